/*
 * Drives the modal device configuration dialog against a fake device that records each call. Each
 * test sets the device's fields and runs the dialog with RunDialog: the dialog shows on the test
 * thread while a helper thread plays the user through Observe, SelectPort and clicks. The test
 * then checks the captured View and the recorded calls in order. The allocation-failure and help
 * tests replace parts of that harness with their own thread loop or viewer hook.
 */
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/AllocationFailure.h"
#include "common/TestSupport.h"
#include "host/UiAutomation.h"
#include "support/resource.h"
#include "ui/DeviceConfigDialog.h"
#include "ui/StubDevice.h"

namespace lambda10 {
namespace {

using testing::StubDevice;

// The two codes the dialog passes to GetProperty and SetProperty; Code prints them as eight hex
// digits, so the expected call strings read "500003EC" and "5000283D".
constexpr LONG kConnectionType = 0x500003EC;
constexpr LONG kControllerType = 0x5000283D;

// A device that answers the dialog's reads from its fields and records every read
// and write in call order ("get 500003EC", "set 500003EC=10:I4", ...).
class RecordingDevice final : public StubDevice {
public:
    std::wstring name = L"Bench 10-2";
    LONG connection = 3;
    LONG controllerType = 1;
    BYTE deviceFlags = 0;
    // Keyed by the component type codes the dialog reads; a code missing from the map makes
    // GetComponentOperationFlags fail. The tests imply 4, 1, 2 and 3 belong to wheel A, wheel B,
    // shutter A and shutter B.
    std::map<LONG, LONG> componentFlags{{4, 0}, {1, 0}, {2, 0}, {3, 0}};
    bool refuseReads = false;
    bool refuseWrites = false;
    bool exhaustMemoryAfterName = false;  // every later allocation of this thread fails
    // One entry per device call, in the order the dialog made them, including calls that were
    // refused.
    std::vector<std::string> calls;

    // Keeps every call whose text does not start with "get", which includes sets, commands and
    // apply; rfind at position 0 is a prefix test.
    std::vector<std::string> Writes() const {
        std::vector<std::string> writes;
        for (const std::string& call : calls)
            if (call.rfind("get", 0) != 0) writes.push_back(call);
        return writes;
    }

    HRESULT STDMETHODCALLTYPE GetName(BSTR* out) override {
        calls.push_back("get name");
        if (refuseReads) return E_FAIL;
        *out = SysAllocString(name.c_str());
        // Armed only after the name string is allocated, so GetName itself succeeds and the
        // dialog's following allocations fail.
        if (exhaustMemoryAfterName) testing::ArmAllocationFailure(0, true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* out) override {
        calls.push_back("get " + Code(code));
        if (refuseReads) return E_FAIL;
        // Any code other than the two known ones fails without touching the variant.
        if (code != kConnectionType && code != kControllerType) return 0x83E8040E;
        out->vt = VT_I4;
        out->lVal = code == kConnectionType ? connection : controllerType;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) override {
        calls.push_back("set " + Code(code) + "=" + Value(value));
        if (refuseWrites) return 0x83E80414;
        (code == kConnectionType ? connection : controllerType) = value.lVal;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOperationFlags(VARIANT* out) override {
        calls.push_back("get flags");
        if (refuseReads) return E_FAIL;
        out->vt = VT_UI1;
        out->bVal = deviceFlags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOperationFlags(VARIANT value) override {
        calls.push_back("set flags=" + Value(value));
        if (refuseWrites) return E_FAIL;
        // Keeps only the low byte of lVal.
        deviceFlags = static_cast<BYTE>(value.lVal);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetComponentOperationFlags(LONG typeCode, VARIANT* out) override {
        calls.push_back("get flags " + std::to_string(typeCode));
        out->vt = VT_I4;
        out->lVal = 1;  // what a device writes for a type code it does not know
        // The value 1 is written before the check, so a refused or unknown read still leaves 1 in
        // the variant, as a real device would.
        if (refuseReads || !componentFlags.count(typeCode)) return 0x83E8041C;
        out->lVal = componentFlags[typeCode];
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetComponentOperationFlags(LONG typeCode, VARIANT value) override {
        calls.push_back("set flags " + std::to_string(typeCode) + "=" + Value(value));
        if (refuseWrites) return 0x83E8041C;
        componentFlags[typeCode] = value.lVal;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) override {
        calls.push_back("command " + std::to_string(code));
        return refuseWrites ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE ApplyConfiguration() override {
        calls.push_back("apply");
        return refuseWrites ? E_FAIL : S_OK;
    }

private:
    static std::string Code(LONG code) {
        char text[16];
        // %08lX on the unsigned value gives fixed-width upper-case hex, e.g. 0x500003EC becomes
        // "500003EC".
        snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(code));
        return text;
    }
    static std::string Value(const VARIANT& value) {
        // Tags a VT_I4 value ":I4" and any other type with its number, so the expected strings
        // also check that every write uses VT_I4, including the device flags that were read as
        // VT_UI1.
        return std::to_string(value.lVal) + (value.vt == VT_I4 ? ":I4" : ":vt" + std::to_string(value.vt));
    }
};

// What the user sees in the dialog.
struct View {
    std::wstring title;
    std::vector<std::wstring> ports;
    std::wstring selected;  // empty: no selection
    // Keyed by control id, holding the BST_ state of each box in kBoxes.
    std::map<int, UINT> checks;
    std::map<int, bool> enabled;
    // Filled only by OpenAndCancel, which reads it while the dialog is still open.
    LONG deviceReferences = 0;
};

// The two controller-type boxes, the four component boxes and the emulation box; Observe records
// the check state and enabled state of each one.
constexpr int kBoxes[] = {IDC_CONFIG_LAMBDA10, IDC_CONFIG_LAMBDA10_2, IDC_CONFIG_WHEEL_A, IDC_CONFIG_WHEEL_B,
                          IDC_CONFIG_SHUTTER_A, IDC_CONFIG_SHUTTER_B, IDC_CONFIG_EMULATION};

std::wstring ComboItem(HWND combo, LRESULT index) {
    wchar_t text[64] = {};
    // A negative index (CB_ERR when nothing is selected) or an item of 64 or more characters gives
    // an empty string instead of overrunning the buffer.
    if (index < 0 || SendMessageW(combo, CB_GETLBTEXTLEN, index, 0) >= 64) return {};
    SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
}

View Observe(HWND dialog) {
    View view;
    view.title = host::WindowText(dialog);
    HWND combo = GetDlgItem(dialog, IDC_CONFIG_PORT);
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) view.ports.push_back(ComboItem(combo, i));
    // With no selection CB_GETCURSEL returns CB_ERR, which ComboItem turns into the empty string
    // that View::selected uses to mean "none".
    view.selected = ComboItem(combo, SendMessageW(combo, CB_GETCURSEL, 0, 0));
    for (int id : kBoxes) {
        view.checks[id] = host::CheckState(dialog, id);
        view.enabled[id] = host::IsControlEnabled(dialog, id);
    }
    return view;
}

void SelectPort(HWND dialog, const wchar_t* text) {
    HWND combo = GetDlgItem(dialog, IDC_CONFIG_PORT);
    // A start index of -1 searches the whole list for an item beginning with the text.
    // CB_SELECTSTRING sends no selection-change notification, so the dialog sees the new port only
    // when it reads the combo, e.g. on OK.
    SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
}

// Shows the dialog on this thread (as the device does) while `user` plays the user
// on a helper thread. Whatever `user` leaves open is closed so a failing test ends.
void RunDialog(RecordingDevice& device, const std::function<void(HWND)>& user) {
    const DWORD self = GetCurrentThreadId();
    // Starts true and is cleared when no dialog appears or when the scenario leaves the dialog
    // open.
    bool found = true;
    host::UserThread helper([&] {
        HWND dialog = host::WaitForDialog(self, nullptr);
        if (!dialog) {
            found = false;
            return;
        }
        user(dialog);
        // Gives the dialog up to 50 × 10 ms = 500 ms to close after the scenario's last click.
        for (int i = 0; i < 50 && IsWindowVisible(dialog); ++i) Sleep(10);
        if (IsWindowVisible(dialog)) {
            found = false;
            // Posted, not sent, so the helper does not block on the dialog thread; the dialog then
            // closes and ShowDeviceConfigDialog can return.
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
    });
    // Blocks this thread until the dialog ends; S_OK is expected whether the user chose OK or
    // Cancel.
    EXPECT_HR(S_OK, ShowDeviceConfigDialog(&device));
    // Joined before found is read, because the helper thread writes it.
    helper.Join();
    EXPECT_TRUE(found) << "the dialog did not show, or the scenario left it open";
    // A count of 1 means only the test's own reference remains.
    EXPECT_EQ(1, device.References()) << "the dialog kept its device reference";
}

// Views the dialog as it opens and leaves by Cancel.
View OpenAndCancel(RecordingDevice& device) {
    View view;
    RunDialog(device, [&](HWND dialog) {
        view = Observe(dialog);
        // Read while the dialog is open; OpensWithTheDeviceState expects 2, its own reference plus
        // the dialog's.
        view.deviceReferences = device.References();
        host::Click(dialog, IDC_CONFIG_CANCEL);
    });
    return view;
}

TEST(DeviceConfigDialog, OpensWithTheDeviceState) {
    RecordingDevice device;
    device.deviceFlags = 0x0A;  // emulate, plus a reserved bit the dialog must ignore
    device.componentFlags = {{4, 0}, {1, 1}, {2, 4}, {3, 0x102}};

    View view = OpenAndCancel(device);

    EXPECT_EQ(L"Bench 10-2 Settings", view.title);
    // Connection 3 selects COM3; the cases below show COM1 to COM4 stored as 1 to 4 and LPT1 to
    // LPT3 as 10 to 12.
    EXPECT_EQ((std::vector<std::wstring>{L"LPT1", L"LPT2", L"LPT3", L"COM1", L"COM2", L"COM3", L"COM4"}), view.ports);
    EXPECT_EQ(L"COM3", view.selected);
    EXPECT_EQ(2, view.deviceReferences) << "the dialog holds the device while it is open";
    EXPECT_EQ(BST_UNCHECKED, view.checks[IDC_CONFIG_LAMBDA10]);
    EXPECT_EQ(BST_CHECKED, view.checks[IDC_CONFIG_LAMBDA10_2]);
    EXPECT_EQ(BST_CHECKED, view.checks[IDC_CONFIG_WHEEL_A]);
    EXPECT_EQ(BST_UNCHECKED, view.checks[IDC_CONFIG_WHEEL_B]);   // absent bit
    EXPECT_EQ(BST_CHECKED, view.checks[IDC_CONFIG_SHUTTER_A]);   // disabled, not absent
    EXPECT_EQ(BST_CHECKED, view.checks[IDC_CONFIG_SHUTTER_B]);   // emulate and high bytes only
    EXPECT_EQ(BST_CHECKED, view.checks[IDC_CONFIG_EMULATION]);
    EXPECT_TRUE(view.enabled[IDC_CONFIG_WHEEL_B]);
    EXPECT_TRUE(view.enabled[IDC_CONFIG_SHUTTER_B]);
    // The dialog reads the name, connection, controller type and device flags, then the components
    // in the order 4, 1, 2, 3.
    EXPECT_EQ((std::vector<std::string>{"get name", "get 500003EC", "get 5000283D", "get flags", "get flags 4",
                                        "get flags 1", "get flags 2", "get flags 3"}),
              device.calls);
}

TEST(DeviceConfigDialog, ShowsTheDevicePortAndWritesTheShownOneBack) {
    struct Case {
        LONG stored;
        const wchar_t* shown;
        LONG written;
    };
    // A port the list does not offer (COM5 to COM9, LPT4) is shown as it is and kept;
    // only numbers that name no port at all fall back to LPT1.
    const Case cases[] = {
        {1, L"COM1", 1},  {2, L"COM2", 2},  {3, L"COM3", 3},  {4, L"COM4", 4},  {10, L"LPT1", 10},
        {11, L"LPT2", 11}, {12, L"LPT3", 12}, {5, L"COM5", 5}, {6, L"COM6", 6}, {9, L"COM9", 9},
        {13, L"LPT4", 13}, {0, L"LPT1", 10}, {14, L"LPT1", 10}, {-5, L"LPT1", 10},
    };
    // Each case uses a fresh device. For example, stored 0 names no port, so the dialog shows LPT1
    // and OK writes 10 back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        RecordingDevice device;
        device.connection = c.stored;
        std::wstring shown;
        RunDialog(device, [&](HWND dialog) {
            shown = Observe(dialog).selected;
            host::Click(dialog, IDC_CONFIG_OK);
        });
        EXPECT_EQ(c.shown, shown);
        EXPECT_EQ(c.written, device.connection);
    }
}

TEST(DeviceConfigDialog, AnUnlistedPortIsOneMoreItemAndTheOthersStillChoosable) {
    RecordingDevice device;
    // 7 is COM7, which the list does not offer, so it is appended as an eighth item after COM4.
    device.connection = 7;
    View view;
    RunDialog(device, [&](HWND dialog) {
        view = Observe(dialog);
        SelectPort(dialog, L"COM2");
        host::Click(dialog, IDC_CONFIG_OK);
    });
    EXPECT_EQ((std::vector<std::wstring>{L"LPT1", L"LPT2", L"LPT3", L"COM1", L"COM2", L"COM3", L"COM4", L"COM7"}),
              view.ports);
    EXPECT_EQ(2, device.connection);

    // The same device is reused with its reads refused, so the stored port is unknown and the list
    // keeps its seven standard items.
    device.refuseReads = true;  // the port is not known: nothing extra, nothing selected
    RunDialog(device, [&](HWND dialog) {
        view = Observe(dialog);
        host::Click(dialog, IDC_CONFIG_CANCEL);
    });
    EXPECT_EQ(7u, view.ports.size());
}

TEST(DeviceConfigDialog, ChoosingAPortWritesItsNumber) {
    RecordingDevice device;
    RunDialog(device, [&](HWND dialog) {
        SelectPort(dialog, L"LPT3");
        host::Click(dialog, IDC_CONFIG_OK);
    });
    // LPT3 is written as 12, as in the stored-to-shown cases above.
    EXPECT_EQ(12, device.connection);
}

TEST(DeviceConfigDialog, OkWritesEverythingInOrderThenApplies) {
    RecordingDevice device;
    device.connection = 2;
    device.componentFlags = {{4, 0}, {1, 0}, {2, 1}, {3, 0x0C}};
    RunDialog(device, [&](HWND dialog) {
        // Device flags start at 0, so this click turns emulation on.
        host::Click(dialog, IDC_CONFIG_EMULATION);
        // Worked through the expected writes: component 3 held 0x0C (disabled plus a reserved bit)
        // and its box is checked, so it becomes 2. Component 2 held 1 (absent) and its box is
        // unchecked, so it becomes 1 | 2 = 3. Command 4 and apply come last.
        host::Click(dialog, IDC_CONFIG_OK);
    });
    // Fresh words: emulation everywhere, the absent bit from the boxes, every other
    // bit (disabled, reserved, high bytes) cleared.
    EXPECT_EQ((std::vector<std::string>{"set 500003EC=2:I4", "set 5000283D=1:I4", "set flags=2:I4",
                                        "set flags 4=2:I4", "set flags 1=2:I4", "set flags 2=3:I4",
                                        "set flags 3=2:I4", "command 4", "apply"}),
              device.Writes());
}

TEST(DeviceConfigDialog, AllBoxesClearedMarksEveryComponentAbsent) {
    RecordingDevice device;
    // 2 is the emulation bit, so the emulation box opens checked; with every component flag at 0,
    // each component box opens checked too.
    device.deviceFlags = 2;
    RunDialog(device, [&](HWND dialog) {
        for (int id : {IDC_CONFIG_WHEEL_A, IDC_CONFIG_WHEEL_B, IDC_CONFIG_SHUTTER_A, IDC_CONFIG_SHUTTER_B,
                       IDC_CONFIG_EMULATION})
            host::Click(dialog, id);
        host::Click(dialog, IDC_CONFIG_OK);
    });
    EXPECT_EQ(0, device.deviceFlags);
    // Each cleared component box writes only the absent bit 1, and clearing emulation writes 0
    // device flags.
    EXPECT_EQ((std::map<LONG, LONG>{{1, 1}, {2, 1}, {3, 1}, {4, 1}}), device.componentFlags);
}

TEST(DeviceConfigDialog, Lambda10LocksTheBChannelButKeepsItsRecordedState) {
    RecordingDevice device;
    // 0 selects Lambda10, which disables the B channel's boxes but leaves their check marks as the
    // device recorded them.
    device.controllerType = 0;
    View opened;
    RunDialog(device, [&](HWND dialog) {
        opened = Observe(dialog);
        host::Click(dialog, IDC_CONFIG_OK);
    });
    EXPECT_EQ(BST_CHECKED, opened.checks[IDC_CONFIG_LAMBDA10]);
    EXPECT_EQ(BST_UNCHECKED, opened.checks[IDC_CONFIG_LAMBDA10_2]);
    EXPECT_EQ(BST_CHECKED, opened.checks[IDC_CONFIG_WHEEL_B]);
    EXPECT_FALSE(opened.enabled[IDC_CONFIG_WHEEL_B]);
    EXPECT_FALSE(opened.enabled[IDC_CONFIG_SHUTTER_B]);
    EXPECT_EQ(0, device.controllerType);
    // Wheel B (type 1) stayed checked while disabled, so OK writes 0 rather than the absent bit.
    EXPECT_EQ(0, device.componentFlags[1]) << "a locked box counts by its check mark";
}

TEST(DeviceConfigDialog, ClickingTheControllerTypesLocksAndUnlocksTheBChannel) {
    RecordingDevice device;
    device.controllerType = 0;
    View afterLambda10, afterLambda10_2;
    RunDialog(device, [&](HWND dialog) {
        // Clicking Lambda10 clears and disables both B-channel boxes; clicking Lambda10-2
        // re-enables them without restoring the marks.
        host::Click(dialog, IDC_CONFIG_LAMBDA10);
        afterLambda10 = Observe(dialog);
        host::Click(dialog, IDC_CONFIG_LAMBDA10_2);
        afterLambda10_2 = Observe(dialog);
        host::Click(dialog, IDC_CONFIG_LAMBDA10);
        host::Click(dialog, IDC_CONFIG_OK);
    });
    EXPECT_EQ(BST_UNCHECKED, afterLambda10.checks[IDC_CONFIG_WHEEL_B]);
    EXPECT_EQ(BST_UNCHECKED, afterLambda10.checks[IDC_CONFIG_SHUTTER_B]);
    EXPECT_FALSE(afterLambda10.enabled[IDC_CONFIG_WHEEL_B]);
    EXPECT_TRUE(afterLambda10_2.enabled[IDC_CONFIG_WHEEL_B]);
    EXPECT_TRUE(afterLambda10_2.enabled[IDC_CONFIG_SHUTTER_B]);
    EXPECT_EQ(BST_UNCHECKED, afterLambda10_2.checks[IDC_CONFIG_WHEEL_B]) << "unlocking keeps the marks";
    // The last click returns to Lambda10, so both B-channel components are written as absent (1)
    // and the controller type as 0.
    EXPECT_EQ(1, device.componentFlags[1]);
    EXPECT_EQ(1, device.componentFlags[3]);
    EXPECT_EQ(0, device.controllerType);
}

TEST(DeviceConfigDialog, UnknownControllerTypeChecksNeitherAndOkWritesLambda10) {
    RecordingDevice device;
    // 7 matches neither controller type, so neither box is checked and the B channel stays
    // enabled; OK then writes 0, the Lambda10 value.
    device.controllerType = 7;
    View view;
    RunDialog(device, [&](HWND dialog) {
        view = Observe(dialog);
        host::Click(dialog, IDC_CONFIG_OK);
    });
    EXPECT_EQ(BST_UNCHECKED, view.checks[IDC_CONFIG_LAMBDA10]);
    EXPECT_EQ(BST_UNCHECKED, view.checks[IDC_CONFIG_LAMBDA10_2]);
    EXPECT_TRUE(view.enabled[IDC_CONFIG_WHEEL_B]);
    EXPECT_EQ(0, device.controllerType);
}

TEST(DeviceConfigDialog, CancelAndTheCloseBoxWriteNothing) {
    // Runs the same edits twice, leaving once through Cancel and once through the window's close
    // box; both ways must record no writes.
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        RecordingDevice device;
        RunDialog(device, [&](HWND dialog) {
            SelectPort(dialog, L"LPT2");
            for (int id : {IDC_CONFIG_LAMBDA10, IDC_CONFIG_WHEEL_A, IDC_CONFIG_SHUTTER_A, IDC_CONFIG_EMULATION})
                host::Click(dialog, id);
            if (closeBox) host::CloseWindow(dialog);
            else host::Click(dialog, IDC_CONFIG_CANCEL);
        });
        EXPECT_EQ(std::vector<std::string>{}, device.Writes());
    }
}

TEST(DeviceConfigDialog, EscapeAndEnterLeaveItOpen) {
    RecordingDevice device;
    bool openAfterKeys = false;
    RunDialog(device, [&](HWND dialog) {
        HWND ports = GetDlgItem(dialog, IDC_CONFIG_PORT);
        HWND box = GetDlgItem(dialog, IDC_CONFIG_WHEEL_A);
        host::PressKey(ports, VK_ESCAPE);
        host::PressKey(ports, VK_RETURN);
        // A wParam holding a control handle with lParam TRUE moves focus to that control, so the
        // second pair of keys reaches a check box instead of the combo.
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(box), TRUE);
        host::PressKey(box, VK_RETURN);
        host::PressKey(box, VK_ESCAPE);
        Sleep(300);  // let the dialog's loop take the keys
        openAfterKeys = IsWindowVisible(dialog) != FALSE;
        host::Click(dialog, IDC_CONFIG_CANCEL);
    });
    EXPECT_TRUE(openAfterKeys);
    EXPECT_EQ(std::vector<std::string>{}, device.Writes());
}

TEST(DeviceConfigDialog, RefusedReadsLeaveTheTemplateStateAndRefusedWritesDoNotStopOk) {
    RecordingDevice device;
    // Refusing reads leaves the controls as the dialog template made them; refusing writes checks
    // that OK still sends every write, the command and apply.
    device.refuseReads = true;
    device.refuseWrites = true;
    View view;
    RunDialog(device, [&](HWND dialog) {
        view = Observe(dialog);
        host::Click(dialog, IDC_CONFIG_OK);
    });
    // The refused name leaves an empty device name, so only the " Settings" suffix remains in the
    // title.
    EXPECT_EQ(L" Settings", view.title);
    EXPECT_EQ(L"", view.selected);
    for (int id : kBoxes) EXPECT_EQ(BST_UNCHECKED, view.checks[id]) << id;
    // All boxes are unchecked, so OK writes 0 for the port, the controller type and the device
    // flags, and the absent bit 1 for each component.
    EXPECT_EQ((std::vector<std::string>{"set 500003EC=0:I4", "set 5000283D=0:I4", "set flags=0:I4",
                                        "set flags 4=1:I4", "set flags 1=1:I4", "set flags 2=1:I4",
                                        "set flags 3=1:I4", "command 4", "apply"}),
              device.Writes());
}

// A window callback is __stdcall: a lambda converts to it only where there is one
// calling convention (64-bit), so it is a named function.
BOOL CALLBACK MarkDialog(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    // "#32770" is the window class the system uses for dialog boxes; the callback returns TRUE so
    // enumeration goes on through every window.
    if (std::wstring(name) == L"#32770") *reinterpret_cast<bool*>(found) = true;
    return TRUE;
}

bool HasDialogOf(DWORD thread) {
    bool found = false;
    EnumThreadWindows(thread, &MarkDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Running out of memory while the dialog fills itself (the title is a new text) must
// not throw through the dialog manager: the dialog ends unseen and writes nothing.
TEST(DeviceConfigDialog, AFailureWhileOpeningClosesItUnseen) {
    RecordingDevice device;
    device.exhaustMemoryAfterName = true;
    std::atomic<bool> done{false};
    bool shown = false;
    // Polls in 50 ms waits until the main thread sets done; if a dialog ever appears it is
    // recorded as shown and cancelled, so the test still ends.
    host::UserThread user([&] {
        while (!done) {
            if (HWND dialog = host::WaitForDialog(0, nullptr, 50)) {
                shown = true;
                host::Click(dialog, IDC_CONFIG_CANCEL);
            }
        }
    });
    const HRESULT hr = ShowDeviceConfigDialog(&device);
    // Read before disarming, while the failure is still armed, so the count covers the dialog's
    // run.
    const size_t refused = testing::RefusedAllocations();
    testing::DisarmAllocationFailure();
    // Set only after disarming, so the helper thread's allocations cannot fail while it is still
    // looping.
    done = true;
    user.Join();
    EXPECT_HR(S_OK, hr);
    EXPECT_GT(refused, 0u);
    EXPECT_FALSE(shown) << "a half-filled dialog was shown";
    // No dialog-class window may remain on this thread after ShowDeviceConfigDialog returns.
    EXPECT_FALSE(HasDialogOf(GetCurrentThreadId())) << "the dialog window was left behind";
    EXPECT_EQ(std::vector<std::string>{}, device.Writes());
    EXPECT_EQ(1, device.References());
}

// The help request, seen instead of a viewer.
struct HelpRequest {
    HWND window = nullptr;
    std::wstring file;
    UINT command = 0;
    ULONG_PTR context = 0;
    int count = 0;
};
// Global because RecordHelp is passed as a plain function pointer with no context argument.
HelpRequest g_help;
BOOL WINAPI RecordHelp(HWND window, LPCWSTR file, UINT command, ULONG_PTR data) {
    // A null file is recorded as empty, and count grows with each call, so a repeated request
    // shows up as 2.
    g_help = {window, file ? file : L"", command, data, g_help.count + 1};
    return TRUE;
}

TEST(DeviceConfigDialog, F1OpensTheHostHelpBesideTheProgram) {
    g_help = {};
    // The previous viewer is restored after RunDialog returns; EXPECT failures inside RunDialog do
    // not skip that step.
    HelpViewer previous = SetConfigDialogHelpViewer(&RecordHelp);
    RecordingDevice device;
    HWND shown = nullptr;
    RunDialog(device, [&](HWND dialog) {
        shown = dialog;
        // Aims the help request at the port combo as a window-type request with no context id.
        HELPINFO info{sizeof info, HELPINFO_WINDOW, 0, GetDlgItem(dialog, IDC_CONFIG_PORT), 0, {}};
        SendMessageW(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        host::Click(dialog, IDC_CONFIG_CANCEL);
    });
    SetConfigDialogHelpViewer(previous);

    wchar_t program[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    std::wstring expected = program;
    // Keeps the program's directory up to and including the last backslash, then appends
    // "help\stadmin.hlp".
    expected = expected.substr(0, expected.rfind(L'\\') + 1) + L"help\\stadmin.hlp";
    EXPECT_EQ(1, g_help.count);
    EXPECT_EQ(shown, g_help.window);
    EXPECT_EQ(expected, g_help.file);
    EXPECT_EQ(static_cast<UINT>(HELP_CONTEXT), g_help.command);
    EXPECT_EQ(12130u, g_help.context);
    EXPECT_EQ(std::vector<std::string>{}, device.Writes());
}

TEST(DeviceConfigDialog, HelpFileReplacesTheProgramName) {
    EXPECT_EQ(L"C:\\Imaging\\help\\stadmin.hlp", HelpFileBeside(L"C:\\Imaging\\host.exe"));
    EXPECT_EQ(L"\\\\server\\share\\app\\help\\stadmin.hlp", HelpFileBeside(L"\\\\server\\share\\app\\x"));
    // "C:\" ends in a backslash, so nothing after it is dropped and the result is
    // "C:\help\stadmin.hlp".
    EXPECT_EQ(L"C:\\help\\stadmin.hlp", HelpFileBeside(L"C:\\"));
}

}  // namespace
}  // namespace lambda10
