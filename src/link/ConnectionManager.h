// Creates, configures, reserves and initializes the host port component of a device,
// falls back to emulation with a prompt when the port cannot be had, and releases it.
#pragma once

#include <string>
#include <string_view>

#include "contract/ComponentInterfaces.h"
#include "contract/Controller.h"
#include "contract/DeviceInterfaces.h"
#include "contract/PropertyCodes.h"
#include "support/ComSupport.h"
#include "support/SettingsString.h"

namespace lambda10 {

constexpr LONG kPortOwner = 99;

// The command that makes a host component store its settings.
constexpr LONG kStoreSettingsCommand = 2;

inline constexpr wchar_t kConnectionNotAvailableCaption[] = L"Connection Not Available";

// What the serial port takes, the one rule for each serial value: the device's
// properties, its settings reader and the validators below all go by these.
inline constexpr SettingRule kBaudRateRule = SettingRule::OneOf(kBaudRates);
inline constexpr SettingRule kParityRule = SettingRule::OneOf(kParities);
inline constexpr SettingRule kDataBitsRule = SettingRule::Range(kFewestDataBits, kMostDataBits);
inline constexpr SettingRule kStopBitsRule = SettingRule::OneOf(kStopBits);
inline constexpr SettingRule kTxModeRule = SettingRule::Range(0, kLastTxMode);

// The parameters handed to the host's serial port component; the device fills them
// from its fields, so the port gets exactly what the device reports.
struct SerialPortSettings {
    LONG connectionNumber = kFirstSerialPort;
    LONG baudRate = kDefaultBaudRate;
    std::wstring parity = kDefaultParity;
    LONG dataBits = kDefaultDataBits;
    std::wstring stopBits = kDefaultStopBits;
    LONG rxBufferSize = kDefaultBufferSize;
    LONG txBufferSize = kDefaultBufferSize;
    LONG txMode = 0;
    LONG txCharLimit = 0;
    LONG txDelay = 0;
    bool emulate = false;
};

struct ParallelPortSettings {
    LONG connectionNumber = kFirstParallelPort;
    bool emulate = false;
};

enum class PortOutcome { PortConnected, PortEmulatedOnRequest, PortEmulatedAfterFailure, PortFailed };

class ConnectionManager {
public:
    ConnectionManager() = default;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // `port` is the device's own slot for the port component; it receives an added
    // reference on success.
    PortOutcome CreateSerialPort(IDevice* device, ComPtr<IComponent>* port, const SerialPortSettings& settings);
    PortOutcome CreateParallelPort(IDevice* device, ComPtr<IComponent>* port, const ParallelPortSettings& settings);
    bool ReleaseSerialPort();
    bool ReleaseParallelPort();

    // References the port component took on the device when it was attached to it and
    // keeps while the manager holds it (a host component may keep the device it is
    // attached to). The device, which owns this manager, counts them as its own.
    LONG DeviceReferencesHeldByPort() const noexcept { return portHoldsDevice_; }

    bool HoldsSerialPort() const noexcept { return holdsSerial_; }
    bool HoldsParallelPort() const noexcept { return holdsParallel_; }
    static bool IsSerialNumber(LONG n) noexcept { return IsSerialPort(n); }
    static bool IsParallelNumber(LONG n) noexcept { return IsParallelPort(n); }
    bool CurrentIsSerial() const noexcept { return IsSerialNumber(number_); }
    bool CurrentIsParallel() const noexcept { return IsParallelNumber(number_); }
    LONG ConnectionNumber() const noexcept { return number_; }
    std::wstring PortName() const { return PortName(number_); }
    static std::wstring PortName(LONG number);  // "COM1", "LPT2", "Undefined Connection", ...

    static bool IsValidBaudRate(const VARIANT& value);
    static bool IsValidDataBits(const VARIANT& value);
    static bool IsValidParity(const VARIANT& value);
    static bool IsValidStopBits(const VARIANT& value);
    static bool IsValidTxMode(const VARIANT& value);

    // The two prompt texts (shown only after a fallback into emulation).
    static std::wstring SerialPromptText(std::wstring_view deviceName, std::wstring_view portName);
    static std::wstring ParallelPromptText(std::wstring_view portName);

    // Why the last CreateSerialPort/CreateParallelPort failed or fell back to
    // emulation (null when it did neither), and what the port's own start returned when
    // it failed (S_OK when it did not).
    const char* LastFailure() const noexcept { return failure_; }
    HRESULT LastPortResult() const noexcept { return portResult_; }

private:
    enum class PortKind { Serial, Parallel };
    PortOutcome CreatePort(PortKind kind, IDevice* device, ComPtr<IComponent>* port, LONG number,
                           bool emulate, const SerialPortSettings* serial);
    bool ConfigureSerial(const SerialPortSettings& settings);
    bool ReleasePort(bool* holds);
    void ShowPrompt(const std::wstring& text);

    // The device is not held: it owns this manager, and a reference back would keep
    // both alive. A creation holds it for its own length only.
    ComPtr<IComponent> port_;
    LONG portHoldsDevice_ = 0;
    bool holdsSerial_ = false;
    const char* failure_ = nullptr;
    HRESULT portResult_ = S_OK;
    bool holdsParallel_ = false;
    LONG number_ = 0;
};

}  // namespace lambda10
