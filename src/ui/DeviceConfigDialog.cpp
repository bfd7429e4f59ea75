#include "ui/DeviceConfigDialog.h"

#include <atomic>
#include <iterator>
#include <string>
#include <vector>

#include "contract/PropertyCodes.h"
#include "support/OperationFlags.h"
#include "support/ModuleInstance.h"
#include "support/resource.h"
#include "support/ComSupport.h"
#include "support/Text.h"
#include "support/DialogCenter.h"

namespace lambda10 {

namespace {

constexpr LONG kCommandRebuildSettings = 4;

struct PortItem {
    std::wstring text;
    LONG connection;
};
// In list order. The list carries the sorting style, so the items are inserted at
// the end one by one; that keeps this order on screen.
const PortItem kPorts[] = {
    {L"LPT1", 10}, {L"LPT2", 11}, {L"LPT3", 12}, {L"COM1", 1}, {L"COM2", 2}, {L"COM3", 3}, {L"COM4", 4},
};

// The ports a device can be on (COM1 to COM9, LPT1 to LPT4) but the list does not
// offer; shown as one more item so that OK does not quietly move the device.
bool IsUnlistedPort(LONG connection) { return (connection >= 5 && connection <= 9) || connection == 13; }

std::wstring UnlistedPortText(LONG connection) {
    return connection == 13 ? L"LPT4" : L"COM" + std::to_wstring(connection);
}

struct ComponentBox {
    int control;
    LONG typeCode;
};
// In the order the flags are read and written: wheel A, wheel B, shutter A, shutter B.
constexpr ComponentBox kComponentBoxes[] = {
    {IDC_CONFIG_WHEEL_A, 4}, {IDC_CONFIG_WHEEL_B, 1}, {IDC_CONFIG_SHUTTER_A, 2}, {IDC_CONFIG_SHUTTER_B, 3},
};

std::atomic<HelpViewer> g_helpViewer{nullptr};

// The item for a connection number; anything not in the list shows as LPT1.
int PortItemFor(const std::vector<PortItem>& ports, LONG connection) {
    for (int i = 0; i < static_cast<int>(ports.size()); ++i)
        if (ports[i].connection == connection) return i;
    return 0;
}

bool ReadInt(const VARIANT& value, LONG* out) { return ToInt32(value, out); }

// The full path of the running program, however long it is; empty on failure.
std::wstring ProgramPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A full buffer means the path was cut (the error says so on newer systems;
        // older ones only fill the buffer), so grow and ask again.
        if (length < buffer.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return std::wstring(buffer.data(), length);
        if (buffer.size() >= 0x100000) return {};
        buffer.resize(buffer.size() * 2);
    }
}

class DeviceConfigDialog {
public:
    explicit DeviceConfigDialog(IDevice* device) : device_(device) {}

    void Run() {
        DialogBoxParamW(ModuleHandle(), MAKEINTRESOURCEW(IDD_DEVICE_CONFIG), GetActiveWindow(), &DialogProc,
                        reinterpret_cast<LPARAM>(this));
    }

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            try {
                reinterpret_cast<DeviceConfigDialog*>(lParam)->OnInit(dialog);
            } catch (...) {
                // A half-filled dialog would write its gaps back on OK: close it
                // unseen, as if cancelled. Nothing may unwind into the dialog manager.
                EndDialog(dialog, 0);
            }
            return TRUE;  // the dialog manager gives the focus to the port list
        }
        auto* self = reinterpret_cast<DeviceConfigDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (!self) return FALSE;
        try {
            return self->OnMessage(dialog, message, wParam, lParam);
        } catch (...) {
            // Nothing thrown may cross the window procedure into the host's loop.
            return FALSE;
        }
    }

    INT_PTR OnMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_CLOSE:
            // The close box: leave without writing. Handled here because the default
            // handling would turn it into IDCANCEL, which this dialog ignores.
            EndDialog(dialog, 0);
            return TRUE;
        case WM_HELP:
            OnHelp(dialog);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
            case IDC_CONFIG_OK:
                if (HIWORD(wParam) == BN_CLICKED) OnOk(dialog);
                return TRUE;
            case IDC_CONFIG_CANCEL:
                if (HIWORD(wParam) == BN_CLICKED) EndDialog(dialog, 0);
                return TRUE;
            case IDC_CONFIG_LAMBDA10:
                if (HIWORD(wParam) == BN_CLICKED) SetChannelBAvailable(dialog, false);
                return TRUE;
            case IDC_CONFIG_LAMBDA10_2:
                if (HIWORD(wParam) == BN_CLICKED) SetChannelBAvailable(dialog, true);
                return TRUE;
            case IDOK:
            case IDCANCEL:
                // Enter away from a push button and Escape: the buttons have their own
                // ids, so these keys must not end the dialog.
                return TRUE;
            }
            return FALSE;
        }
        return FALSE;
    }

    void OnInit(HWND dialog) {
        CenterDialog(dialog);

        Bstr name;
        std::wstring title;
        if (SUCCEEDED(device_->GetName(name.Out()))) title = name.Text();
        title += L" Settings";
        SetWindowTextW(dialog, title.c_str());

        LONG connection = 0;
        const bool known = ReadProperty(PropConnectionType, &connection);
        ports_.assign(std::begin(kPorts), std::end(kPorts));
        if (known && IsUnlistedPort(connection)) ports_.push_back({UnlistedPortText(connection), connection});

        HWND ports = GetDlgItem(dialog, IDC_CONFIG_PORT);
        for (const PortItem& port : ports_)
            SendMessageW(ports, CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(port.text.c_str()));
        if (known) SendMessageW(ports, CB_SETCURSEL, PortItemFor(ports_, connection), 0);

        LONG controllerType = -1;
        if (ReadProperty(PropControllerType, &controllerType)) {
            if (controllerType == 0) {
                CheckDlgButton(dialog, IDC_CONFIG_LAMBDA10, BST_CHECKED);
                SetChannelBAvailable(dialog, false);
            } else if (controllerType == 1) {
                CheckDlgButton(dialog, IDC_CONFIG_LAMBDA10_2, BST_CHECKED);
                SetChannelBAvailable(dialog, true);
            }
        }

        {
            Variant flags;
            LONG word = 0;
            if (SUCCEEDED(device_->GetOperationFlags(flags.Out())) && ReadInt(flags.Get(), &word) &&
                OperationFlags::Unpack(word).emulate)
                CheckDlgButton(dialog, IDC_CONFIG_EMULATION, BST_CHECKED);
        }

        // After the controller type: a B box disabled above still shows whether its
        // unit is recorded as attached.
        for (const ComponentBox& box : kComponentBoxes) {
            Variant flags;
            LONG word = 0;
            if (SUCCEEDED(device_->GetComponentOperationFlags(box.typeCode, flags.Out())) &&
                ReadInt(flags.Get(), &word) && !OperationFlags::Unpack(word).absent)
                CheckDlgButton(dialog, box.control, BST_CHECKED);
        }
    }

    void OnOk(HWND dialog) {
        const LRESULT item = SendDlgItemMessageW(dialog, IDC_CONFIG_PORT, CB_GETCURSEL, 0, 0);
        const LONG connection =
            item >= 0 && item < static_cast<LRESULT>(ports_.size()) ? ports_[item].connection : 0;
        WriteProperty(PropConnectionType, connection);

        const bool lambda10_2 = IsDlgButtonChecked(dialog, IDC_CONFIG_LAMBDA10_2) == BST_CHECKED;
        WriteProperty(PropControllerType, lambda10_2 ? 1 : 0);

        const bool emulate = IsDlgButtonChecked(dialog, IDC_CONFIG_EMULATION) == BST_CHECKED;
        OperationFlags deviceFlags;
        deviceFlags.emulate = emulate;
        device_->SetOperationFlags(Variant::Int32(deviceFlags.Pack()).Get());

        for (const ComponentBox& box : kComponentBoxes) {
            OperationFlags flags;
            flags.absent = IsDlgButtonChecked(dialog, box.control) != BST_CHECKED;
            flags.emulate = emulate;
            device_->SetComponentOperationFlags(box.typeCode, Variant::Int32(flags.Pack()).Get());
        }

        // Each step runs whatever the one before answered: a refused value simply
        // stays as it was.
        device_->ExecuteCommand(kCommandRebuildSettings);
        device_->ApplyConfiguration();
        EndDialog(dialog, 0);
    }

    void OnHelp(HWND dialog) {
        const std::wstring program = ProgramPath();
        if (program.empty()) return;
        const std::wstring file = HelpFileBeside(program);
        HelpViewer viewer = g_helpViewer.load();
        (viewer ? viewer : &WinHelpW)(dialog, file.c_str(), HELP_CONTEXT, kConfigDialogHelpContext);
    }

    // The B channel exists only on a Lambda 10-2: on a Lambda 10 its boxes are
    // cleared and locked; switching back unlocks them as they are.
    static void SetChannelBAvailable(HWND dialog, bool available) {
        for (int id : {IDC_CONFIG_WHEEL_B, IDC_CONFIG_SHUTTER_B}) {
            if (!available) CheckDlgButton(dialog, id, BST_UNCHECKED);
            EnableWindow(GetDlgItem(dialog, id), available);
        }
    }

    bool ReadProperty(LONG code, LONG* out) {
        Variant value;
        return SUCCEEDED(device_->GetProperty(code, value.Out())) && ReadInt(value.Get(), out);
    }

    void WriteProperty(LONG code, LONG value) { device_->SetProperty(code, Variant::Int32(value).Get()); }

    ComPtr<IDevice> device_;
    std::vector<PortItem> ports_;  // as listed, the device's own unlisted port last
};

}  // namespace

HelpViewer SetConfigDialogHelpViewer(HelpViewer viewer) noexcept { return g_helpViewer.exchange(viewer); }

std::wstring HelpFileBeside(std::wstring_view programPath) {
    const size_t slash = programPath.rfind(L'\\');
    std::wstring file(slash == std::wstring_view::npos ? std::wstring_view() : programPath.substr(0, slash + 1));
    file += L"help\\stadmin.hlp";
    return file;
}

HRESULT ShowDeviceConfigDialog(IDevice* device) {
    if (!device) return S_OK;
    try {
        DeviceConfigDialog dialog(device);
        dialog.Run();
    } catch (...) {
        // Out of memory while building a text: the dialog simply does not show.
    }
    return S_OK;
}

}  // namespace lambda10
