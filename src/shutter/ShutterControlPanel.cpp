#include "shutter/ShutterControlPanel.h"

#include "support/ModuleInstance.h"
#include "support/resource.h"
#include "contract/ShutterInterfaces.h"
#include "support/ComSupport.h"
#include "support/Text.h"
#include "support/DialogCenter.h"

namespace lambda10 {

namespace {

struct ShutterPanel {
    ComPtr<IShutter> shutter;
};

void InitializePanel(HWND dialog, ShutterPanel& panel) {
    CenterDialog(dialog);
    BSTR name = nullptr;
    if (SUCCEEDED(panel.shutter->GetName(&name))) SetWindowTextW(dialog, name ? name : L"");
    SysFreeString(name);
    // Show what the shutter was last driven to; a shutter that has not been driven
    // since its state was loaded selects neither button rather than guess.
    VARIANT_BOOL open = VARIANT_FALSE;
    if (panel.shutter->GetState(&open) == S_OK) {
        CheckRadioButton(dialog, IDC_SHUTTER_OPEN, IDC_SHUTTER_CLOSED, open ? IDC_SHUTTER_OPEN : IDC_SHUTTER_CLOSED);
    }
}

INT_PTR CALLBACK PanelProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* panel = reinterpret_cast<ShutterPanel*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            InitializePanel(dialog, *reinterpret_cast<ShutterPanel*>(lParam));
            return TRUE;
        case WM_COMMAND:
            if (!panel || HIWORD(wParam) != BN_CLICKED) return FALSE;
            // The radio buttons select themselves; a failed drive is not shown, and
            // clicking the selected button drives again.
            if (LOWORD(wParam) == IDC_SHUTTER_OPEN) {
                panel->shutter->SetState(VARIANT_TRUE, 3);
                return TRUE;
            }
            if (LOWORD(wParam) == IDC_SHUTTER_CLOSED) {
                panel->shutter->SetState(VARIANT_FALSE, 3);
                return TRUE;
            }
            return FALSE;  // Escape (IDCANCEL) does not end the panel: only the close box does
        case WM_CLOSE:
            EndDialog(dialog, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

HRESULT RunShutterControlPanel(IComponent* shutter) {
    if (!shutter) return E_POINTER;
    ShutterPanel panel;
    HRESULT hr = shutter->QueryInterface(__uuidof(IShutter), reinterpret_cast<void**>(panel.shutter.GetAddressOf()));
    if (FAILED(hr)) return hr;
    INT_PTR ended = DialogBoxParamW(ModuleHandle(), MAKEINTRESOURCEW(IDD_SHUTTER_PANEL), GetActiveWindow(), PanelProc,
                                    reinterpret_cast<LPARAM>(&panel));
    if (ended != -1) return S_OK;
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace lambda10
