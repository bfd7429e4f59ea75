// One user's link to the device's shared host parallel port: a byte on the data
// lines, and the status pins (pin 11 is the controller's busy line).
#pragma once

#include "contract/Controller.h"
#include "contract/DeviceInterfaces.h"
#include "contract/PortInterfaces.h"
#include "support/ComSupport.h"

namespace lambda10 {


class ParallelConnection {
public:
    bool Open(IDevice* device);
    bool Close();
    bool IsOpen() const noexcept { return open_; }
    bool WriteByte(BYTE value);
    // Pins 10, 11, 12, 13 and 15 of the standard PC status register; false (and
    // *state untouched) for any other pin, without a port, or when the read fails.
    bool GetPinState(LONG pin, bool* state);

    LONG ConnectionNumber() const noexcept { return number_; }

private:
    LONG number_ = 0;
    ComPtr<IParallelPort> port_;
    bool open_ = false;
};

}  // namespace lambda10
