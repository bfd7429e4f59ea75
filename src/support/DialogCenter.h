// Centering shared by the driver's dialogs: over the owner window, or over the
// desktop work area when the owner is missing, hidden or minimized; then kept
// inside the work area. Size, Z order and activation are left alone.
#pragma once

#include <windows.h>

namespace lambda10 {

void CenterDialog(HWND dialog);

// Ensures the common controls (the up-down control) are registered.
void InitCommonControlsOnce();

}  // namespace lambda10
