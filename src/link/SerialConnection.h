// One user's link to the device's shared host serial port. Write-only: one byte per
// call, inside the claim (10001) / release (10002) bracket at the outermost level.
#pragma once

#include "contract/Controller.h"
#include "contract/DeviceInterfaces.h"
#include "contract/PortInterfaces.h"
#include "support/ComSupport.h"

namespace lambda10 {

constexpr LONG kClaimPortCommand = 10001;
constexpr LONG kReleasePortCommand = 10002;

class SerialConnection {
public:
    // Attaches to the device's current port component (GetConnection); false when the
    // device has none, the number is not COM1..COM9 or the port is not a serial port.
    bool Open(IDevice* device);
    bool Close();
    bool IsOpen() const noexcept { return open_; }
    bool WriteByte(BYTE value);
    bool BeginAccess();
    bool EndAccess();

    LONG ConnectionNumber() const noexcept { return number_; }
    LONG AccessDepth() const noexcept { return depth_; }
    bool IsClaimed() const noexcept { return claimed_; }

private:
    ComPtr<ISerialPort> port_;
    LONG number_ = 0;
    bool claimed_ = false;
    LONG depth_ = 0;
    bool open_ = false;
};

}  // namespace lambda10
