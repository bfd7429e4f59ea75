// The device as the module makes it: wired to its configuration dialog, which sits a
// layer above the device. (A file of its own: the device's and the components' headers
// each define the component property codes, so one file cannot include both.)
#include "module/ObjectMap.h"

#include "device/Lambda10Dev.h"
#include "ui/DeviceConfigDialog.h"

namespace lambda10 {

HRESULT CreateLambda10Dev(REFIID iid, void** out) { return MakeLambda10Dev(&ShowDeviceConfigDialog, iid, out); }

}  // namespace lambda10
