// The small modal control panel of a filter wheel (dialog 106): an up-down control
// over the positions 0 to 9 with the number in a read-only edit, and the label of
// the position shown. Browsing never moves the wheel; the panel starts at the
// wheel's current position. Below, the wheel's extra settling time, which the user
// may change: taken when the number loses the focus, on Enter and when the panel
// closes (the panel has no OK button to wait for); Escape puts back the wheel's value.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "contract/FilterWheelInterfaces.h"
#include "support/ComSupport.h"

namespace lambda10 {

class FilterWheelPanel {
public:
    explicit FilterWheelPanel(IFilterWheel* wheel) : wheel_(wheel) {}

    // Runs the dialog with the active window as parent; 0 when it closes.
    HRESULT Run();

    // Shows the label of `position` in the label field.
    void ShowLabel(LONG position);
    // Moves the wheel there (waiting until it settled), then shows the label.
    HRESULT MoveAndShow(LONG position);

private:
    static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnInit();
    void OnDelta(const NMUPDOWN& change);
    // The extra settling time as the wheel has it, into the field.
    void ShowExtraSettling();
    // The field's number to the wheel, by the property's rule; a number it refuses
    // (or no number) is replaced by the wheel's value again.
    void CommitExtraSettling();

    HWND window_ = nullptr;
    ComPtr<IFilterWheel> wheel_;
};

}  // namespace lambda10
