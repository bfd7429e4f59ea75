#include "filterwheel/FilterWheelPanel.h"

#include <commctrl.h>

#include <climits>

#include "component/GenericComponent.h"
#include "contract/PropertyCodes.h"
#include "support/ModuleInstance.h"
#include "support/resource.h"
#include "support/Text.h"
#include "support/DialogCenter.h"

namespace lambda10 {

namespace {
constexpr LONG kFirst = 0;
constexpr LONG kLast = 9;
// Digits enough for any value the extra settling time may take.
constexpr WPARAM kExtraSettlingDigits = 5;
}  // namespace

HRESULT FilterWheelPanel::Run() {
    InitCommonControlsOnce();
    const INT_PTR ended = DialogBoxParamW(ModuleHandle(), MAKEINTRESOURCEW(IDD_FILTERWHEEL_PANEL),
                                          GetActiveWindow(), Proc, reinterpret_cast<LPARAM>(this));
    window_ = nullptr;
    if (ended != -1) return S_OK;
    // The panel never showed (no window could be made): say so, not success.
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

void FilterWheelPanel::ShowLabel(LONG position) {
    if (!window_) return;
    Bstr label;
    if (FAILED(wheel_->GetPositionLabel(position, label.Out()))) return;
    SetDlgItemTextW(window_, IDC_WHEEL_LABEL, label.Text().c_str());
}

HRESULT FilterWheelPanel::MoveAndShow(LONG position) {
    const HRESULT r = wheel_->MoveTo(position, ActionExecute | ActionWait);
    ShowLabel(position);
    return r;
}

void FilterWheelPanel::OnInit() {
    CenterDialog(window_);
    // Titled with the wheel's name, as the shutter panel is, so that the panels of
    // wheel A and wheel B can be told apart; a wheel without a name keeps the
    // template's title.
    Bstr name;
    if (SUCCEEDED(wheel_->GetName(name.Out())) && !name.Text().empty()) {
        SetWindowTextW(window_, name.Text().c_str());
    }
    LONG position = kFirst;
    if (FAILED(wheel_->GetCurrentPosition(&position)) || position < kFirst || position > kLast) position = kFirst;
    HWND spin = GetDlgItem(window_, IDC_WHEEL_SPIN);
    SendMessageW(spin, UDM_SETRANGE32, kFirst, kLast);
    SendMessageW(spin, UDM_SETPOS32, 0, position);  // writes the number into the edit
    ShowLabel(position);
    SendDlgItemMessageW(window_, IDC_WHEEL_EXTRA_SETTLING, EM_LIMITTEXT, kExtraSettlingDigits, 0);
    ShowExtraSettling();
}

void FilterWheelPanel::ShowExtraSettling() {
    Variant value;
    LONG ms = 0;
    if (FAILED(wheel_->GetProperty(PropWheelExtraSettling, value.Out())) || !ToInt32(value.Get(), &ms)) return;
    SetDlgItemInt(window_, IDC_WHEEL_EXTRA_SETTLING, static_cast<UINT>(ms), FALSE);
}

void FilterWheelPanel::CommitExtraSettling() {
    if (!window_) return;
    BOOL number = FALSE;
    const UINT ms = GetDlgItemInt(window_, IDC_WHEEL_EXTRA_SETTLING, &number, FALSE);
    Variant current;
    LONG held = 0;
    if (SUCCEEDED(wheel_->GetProperty(PropWheelExtraSettling, current.Out())) && ToInt32(current.Get(), &held) &&
        number && ms == static_cast<UINT>(held))
        return;
    if (!number || ms > static_cast<UINT>(LONG_MAX) ||
        FAILED(wheel_->SetProperty(PropWheelExtraSettling, Variant::Int32(static_cast<LONG>(ms)).Get()))) {
        MessageBeep(MB_ICONWARNING);
    }
    ShowExtraSettling();
}

void FilterWheelPanel::OnDelta(const NMUPDOWN& change) {
    // The control wraps around at the ends of the range.
    long long next = static_cast<long long>(change.iPos) + change.iDelta;
    if (next > kLast) next = kFirst;
    if (next < kFirst) next = kLast;
    ShowLabel(static_cast<LONG>(next));
}

INT_PTR CALLBACK FilterWheelPanel::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Nothing may unwind through the dialog manager's frames.
    try {
        return Handle(window, message, wParam, lParam);
    } catch (...) {
        return FALSE;
    }
}

INT_PTR FilterWheelPanel::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<FilterWheelPanel*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->window_ = window;
        self->OnInit();
        return TRUE;
    }
    auto* self = reinterpret_cast<FilterWheelPanel*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!self) return FALSE;
    switch (message) {
    case WM_CLOSE:
        self->CommitExtraSettling();
        EndDialog(window, 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_WHEEL_EXTRA_SETTLING && HIWORD(wParam) == EN_KILLFOCUS) {
            self->CommitExtraSettling();
            return TRUE;
        }
        if (LOWORD(wParam) == IDOK) {  // Enter: the panel stays open
            self->CommitExtraSettling();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {  // Escape: the close box alone ends the panel
            self->ShowExtraSettling();
            return TRUE;
        }
        return FALSE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->idFrom == IDC_WHEEL_SPIN && header->code == UDN_DELTAPOS) {
            self->OnDelta(*reinterpret_cast<const NMUPDOWN*>(lParam));
            SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);  // accept the change
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

}  // namespace lambda10
