// The device configuration dialog (port, controller type, attached components,
// emulation), run modally over the active window. It reads its starting state from
// the device's properties and operation flags, and writes everything back on OK.
#pragma once

#include <string>
#include <string_view>

#include "contract/DeviceInterfaces.h"

namespace lambda10 {

// Shows the dialog for `device`; returns 0 however the dialog ends.
HRESULT ShowDeviceConfigDialog(IDevice* device);

// The help request behind F1: the system help viewer's call. Replaceable so that a
// test or a bench program can see the request without starting a viewer.
using HelpViewer = BOOL(WINAPI*)(HWND window, LPCWSTR file, UINT command, ULONG_PTR data);
// Installs `viewer` (nullptr restores the system's) and returns the previous one.
HelpViewer SetConfigDialogHelpViewer(HelpViewer viewer) noexcept;

// The help file that sits beside the host program: everything after the last
// backslash of `programPath` becomes "help\stadmin.hlp".
std::wstring HelpFileBeside(std::wstring_view programPath);

// The help topic of the configuration dialog.
inline constexpr UINT kConfigDialogHelpContext = 12130;

}  // namespace lambda10
