// The device configuration dialog (port, controller type, attached components,
// emulation), run modally over the active window.
#pragma once

#include "device/DeviceInterfaces.h"

namespace lambda10 {

// Shows the dialog for `device`; returns 0 however the dialog ends.
HRESULT ShowDeviceConfigDialog(IDevice* device);

}  // namespace lambda10
