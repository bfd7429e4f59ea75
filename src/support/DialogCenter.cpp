/*
 * Places a dialog at the center of its owner or of the work area, pulls it back inside the work
 * area, and registers the common control classes once per process.
 */
#include "support/DialogCenter.h"

#include <commctrl.h>

namespace lambda10 {

void CenterDialog(HWND dialog) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT around = work;
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);

    RECT self{};
    GetWindowRect(dialog, &self);
    const LONG width = self.right - self.left;
    const LONG height = self.bottom - self.top;
    // Example: an owner spanning x 100 to 900 and a 400-wide dialog give left = 500 - 200 = 300.
    LONG left = (around.left + around.right) / 2 - width / 2;
    LONG top = (around.top + around.bottom) / 2 - height / 2;

    // Far edges are clamped before near ones, so a dialog bigger than the work area ends pinned at
    // its top-left corner.
    if (left + width > work.right) left = work.right - width;
    if (top + height > work.bottom) top = work.bottom - height;
    if (left < work.left) left = work.left;
    if (top < work.top) top = work.top;
    SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void InitCommonControlsOnce() {
    static const bool done = [] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
        return InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)done;
}

}  // namespace lambda10
