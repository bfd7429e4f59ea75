// Creates, configures, reserves and initializes the host port component of a device,
// falls back to emulation with a prompt when the port cannot be had, and releases it.
#pragma once

#include <string>
#include <string_view>

#include "contract/ComponentInterfaces.h"
#include "contract/DeviceInterfaces.h"
#include "support/ComSupport.h"

namespace lambda10 {

constexpr LONG kPortOwner = 99;

// Property codes the manager hands to the host port components and reads from the
// device. The device uses the same codes for the same values.
struct PortProperty {
    static constexpr LONG ConnectionType = 0x500003EC;
    static constexpr LONG BaudRate = 0x20002712;
    static constexpr LONG Parity = 0x40002713;
    static constexpr LONG DataBits = 0x20002714;
    static constexpr LONG StopBits = 0x40002715;
    static constexpr LONG RxBufferSize = 0x20002716;
    static constexpr LONG TxBufferSize = 0x20002717;
    static constexpr LONG TxMode = 0x50002718;
    static constexpr LONG TxCharLimit = 0x20002719;
    static constexpr LONG TxDelay = 0x2000271A;
    static constexpr LONG Fixed271C = 0x1000271C;  // always false
    static constexpr LONG Fixed271B = 0x1000271B;  // always true
    static constexpr LONG Fixed271D = 0x2000271D;  // always 1
    static constexpr LONG Fixed271E = 0x2000271E;  // always 0
    static constexpr LONG ComponentEmulation = 0x10000004;
    static constexpr LONG DeviceEmulation = 0x10000001;
};

// The command that makes a host component store its settings.
constexpr LONG kStoreSettingsCommand = 2;

inline constexpr wchar_t kConnectionNotAvailableCaption[] = L"Connection Not Available";

struct SerialPortSettings {
    LONG connectionNumber = 1;
    LONG baudRate = 9600;
    std::wstring parity = L"N";
    LONG dataBits = 8;
    std::wstring stopBits = L"1";
    LONG rxBufferSize = 1024;
    LONG txBufferSize = 1024;
    LONG txMode = 0;
    LONG txCharLimit = 0;
    LONG txDelay = 0;
    bool emulate = false;
};

struct ParallelPortSettings {
    LONG connectionNumber = 10;
    bool emulate = false;
};

enum class PortOutcome { PortConnected, PortEmulatedOnRequest, PortEmulatedAfterFailure, PortFailed };

class ConnectionManager {
public:
    ConnectionManager() = default;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    static SerialPortSettings ParseSerialSettings(std::wstring_view settings, bool emulate);
    static ParallelPortSettings ParseParallelSettings(std::wstring_view settings, bool emulate);

    // `port` is the device's own slot for the port component; it receives an added
    // reference on success.
    PortOutcome CreateSerialPort(IDevice* device, ComPtr<IComponent>* port, const SerialPortSettings& settings);
    PortOutcome CreateParallelPort(IDevice* device, ComPtr<IComponent>* port, const ParallelPortSettings& settings);
    bool ReleaseSerialPort();
    bool ReleaseParallelPort();

    bool HoldsSerialPort() const noexcept { return holdsSerial_; }
    bool HoldsParallelPort() const noexcept { return holdsParallel_; }
    static bool IsSerialNumber(LONG n) noexcept { return n >= 1 && n <= 9; }
    static bool IsParallelNumber(LONG n) noexcept { return n >= 10 && n <= 13; }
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

private:
    enum class PortKind { Serial, Parallel };
    PortOutcome CreatePort(PortKind kind, IDevice* device, ComPtr<IComponent>* port, LONG number,
                           bool emulate, const SerialPortSettings* serial);
    bool ConfigureSerial(const SerialPortSettings& settings);
    bool ReleasePort(bool* holds);
    void ShowPrompt(const std::wstring& text);

    ComPtr<IDevice> device_;
    ComPtr<IComponent> port_;
    bool holdsSerial_ = false;
    bool holdsParallel_ = false;
    LONG number_ = 0;
};

}  // namespace lambda10
