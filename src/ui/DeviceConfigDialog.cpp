// Placeholder until the dialog lands: shows nothing.
#include "ui/DeviceConfigDialog.h"

namespace lambda10 {
HRESULT ShowDeviceConfigDialog(IDevice*) { return S_OK; }
}  // namespace lambda10
