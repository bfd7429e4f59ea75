// The shutter's control panel: a small modal dialog with an open and a close radio
// button that drive the shutter by hand through its IShutter interface.
#pragma once

#include <windows.h>

#include "contract/ComponentInterfaces.h"

namespace lambda10 {

// Runs dialog 107 modally, owned by the active window, for the shutter behind
// `shutter` (asked for IShutter, held while the dialog runs). 0 when the user
// closes it; a failure when the shutter has no IShutter or the dialog cannot start.
HRESULT RunShutterControlPanel(IComponent* shutter);

}  // namespace lambda10
