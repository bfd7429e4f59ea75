// Creates, configures, reserves and initializes the host port component of a device,
// falls back to emulation with a prompt when the port cannot be had, and releases it.
#pragma once

#include <string>
#include <string_view>

#include "component/ComponentInterfaces.h"
#include "device/DeviceInterfaces.h"
#include "support/ComSupport.h"

namespace lambda10 {

constexpr LONG kPortOwner = 99;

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

private:
    ComPtr<IDevice> device_;
    ComPtr<IComponent> port_;
    bool holdsSerial_ = false;
    bool holdsParallel_ = false;
    LONG number_ = 0;
};

}  // namespace lambda10
