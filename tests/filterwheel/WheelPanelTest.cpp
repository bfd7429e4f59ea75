// What the user sees of a wheel: the control panel, the "not initialized" box,
// the debug box, and the host's settings page.
#include "filterwheel/WheelRig.h"
#include "host/HostSettings.h"
#include "host/UiAutomation.h"
#include "support/resource.h"

namespace lambda10::testing {
namespace {

struct BoxSeen {
    std::wstring caption, text;
};

// Runs `call` on this thread while a helper answers the message box it shows.
template <class Call>
HRESULT AnswerBox(Call call, BoxSeen* seen) {
    const DWORD self = GetCurrentThreadId();
    host::UserThread user([&] {
        HWND box = host::WaitForDialog(self);
        if (!box) return;
        seen->caption = host::WindowText(box);
        seen->text = host::MessageBoxText(box);
        host::PressMessageBoxButton(box, IDOK);
    });
    const HRESULT hr = call();
    user.Join();
    return hr;
}

TEST(WheelPanel, NotInitializedShowsABoxAndReturns1007) {
    WheelRig rig;
    Bstr name(L"Lambda10-2 Wheel A");
    rig.wheel->SetName(name.Get());
    ComPtr<IComponentAux> aux;
    ASSERT_HR(S_OK, rig.wheel.As(&aux));
    for (auto [itf, slot] : {std::pair<void*, int>{rig.wheel.Get(), 3}, {aux.Get(), 4}}) {
        BoxSeen seen;
        EXPECT_EQ(1007, AnswerBox([&, itf = itf, slot = slot] { return CallSlot(itf, slot); }, &seen));
        EXPECT_EQ(L"Lambda 10 Error", seen.caption);
        EXPECT_EQ(L"Lambda10-2 Wheel A is not initialized", seen.text);
    }
}

TEST(WheelPanel, DebugDumpShowsItsBox) {
    WheelRig rig;
    ComPtr<IComponentAux> aux;
    ASSERT_HR(S_OK, rig.wheel.As(&aux));
    LONG data = 0;
    BoxSeen seen;
    EXPECT_HR(S_OK, AnswerBox([&] { return CallSlot(rig.wheel.Get(), 38, LONG{1}, static_cast<void*>(&data)); }, &seen));
    EXPECT_EQ(L"GenericFilterWheelComponent::CmpDebugDump()", seen.caption);
    EXPECT_EQ(L"Debug Info", seen.text);
    // The null-pointer check of the base does not stop the box.
    seen = {};
    EXPECT_HR(S_OK, AnswerBox([&] { return CallSlot(aux.Get(), 25, LONG{1}, static_cast<void*>(nullptr)); }, &seen));
    EXPECT_EQ(L"Debug Info", seen.text);
}

TEST(WheelPanel, BrowsesPositionsWithoutMovingAndClosesWithZero) {
    WheelRig rig;
    ASSERT_HR(S_OK, rig.wheel->SetName(Bstr(L"Lambda10-2 Wheel B").Get()));
    ASSERT_HR(S_OK, rig.Start());
    ASSERT_HR(S_OK, rig.wheel->MoveTo(9, ActionExecute));
    Bstr label(L"Cy5");
    rig.wheel->SetPositionLabel(0, label.Get());
    rig.Port().ClearEvents();

    const DWORD self = GetCurrentThreadId();
    std::wstring title, startNumber, startLabel, nextNumber, nextLabel;
    bool insideWorkArea = false;
    host::UserThread user([&] {
        HWND dialog = host::WaitForDialog(self, L"Lambda10-2 Wheel B");
        if (!dialog) return;
        title = host::WindowText(dialog);
        startNumber = host::ControlText(dialog, IDC_WHEEL_POSITION);
        startLabel = host::ControlText(dialog, IDC_WHEEL_LABEL);
        RECT work{}, r{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        GetWindowRect(dialog, &r);
        insideWorkArea = r.left >= work.left && r.top >= work.top && r.right <= work.right && r.bottom <= work.bottom;
        // One click on the up arrow: 9 wraps around to 0.
        HWND spin = GetDlgItem(dialog, IDC_WHEEL_SPIN);
        RECT s{};
        GetClientRect(spin, &s);
        const LPARAM at = MAKELPARAM(s.right / 2, s.bottom / 4);
        SendMessageW(spin, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(spin, WM_LBUTTONUP, 0, at);
        nextNumber = host::ControlText(dialog, IDC_WHEEL_POSITION);
        nextLabel = host::ControlText(dialog, IDC_WHEEL_LABEL);
        host::CloseWindow(dialog);
    });
    const HRESULT hr = CallSlot(rig.wheel.Get(), 3);
    user.Join();
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(L"Lambda10-2 Wheel B", title);  // the wheel's name tells the panels of A and B apart
    EXPECT_EQ(L"9", startNumber);
    EXPECT_EQ(L"Filter 9", startLabel);
    EXPECT_EQ(L"0", nextNumber);
    EXPECT_EQ(L"Cy5", nextLabel);
    EXPECT_TRUE(insideWorkArea);
    EXPECT_TRUE(rig.Bytes().empty());
    EXPECT_EQ(9, rig.Position());
    EXPECT_EQ(1u, RefCount(rig.wheel.Get()));  // the panel let go of the wheel
}

// The extra settling time in the panel: shown as the wheel has it, taken by the
// property's rule when the number loses the focus, on Enter and when the panel closes;
// a number the rule refuses, or none, puts the wheel's value back; Escape puts it back.
TEST(WheelPanel, TheExtraSettlingTimeIsShownAndTakenWhenLeft) {
    enum How { Close, Enter, LeaveTheField, Escape };
    struct Case {
        const char* what;
        const wchar_t* typed;
        How how;
        const wchar_t* shownAfter;  // before the close (nullptr: not looked at)
        LONG taken;                 // the wheel's value once the panel closed
    } const cases[] = {
        {"closed", L"250", Close, nullptr, 250},
        {"Enter: taken, the panel stays", L"250", Enter, L"250", 250},
        {"the focus moves on", L"1500", LeaveTheField, L"1500", 1500},
        {"the bound", L"10000", Enter, L"10000", 10000},
        {"beyond the bound: refused, the wheel's value back", L"20000", Enter, L"120", 120},
        {"nothing: the wheel's value back", L"", Enter, L"120", 120},
        {"no number: the wheel's value back", L"-5", Close, nullptr, 120},
        {"Escape: the wheel's value back, nothing taken", L"75", Escape, L"120", 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WheelRig rig;
        ASSERT_HR(S_OK, rig.Start());
        ASSERT_HR(S_OK, rig.wheel->SetProperty(PropWheelExtraSettling, Variant::Int32(120).Get()));
        const DWORD self = GetCurrentThreadId();
        std::wstring shownFirst, shownAfter;
        host::UserThread user([&] {
            HWND dialog = host::WaitForDialog(self);
            if (!dialog) return;
            HWND field = GetDlgItem(dialog, IDC_WHEEL_EXTRA_SETTLING);
            shownFirst = host::ControlText(dialog, IDC_WHEEL_EXTRA_SETTLING);
            SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
            SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed));
            // What the dialog manager makes of the keys: Enter is IDOK, Escape IDCANCEL.
            if (c.how == Enter) SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            if (c.how == Escape) SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            if (c.how == LeaveTheField)
                SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_WHEEL_POSITION)), TRUE);
            shownAfter = host::ControlText(dialog, IDC_WHEEL_EXTRA_SETTLING);
            host::CloseWindow(dialog);
        });
        const HRESULT hr = CallSlot(rig.wheel.Get(), 3);
        user.Join();
        EXPECT_HR(S_OK, hr);
        EXPECT_EQ(L"120", shownFirst);
        if (c.shownAfter) {
            EXPECT_EQ(c.shownAfter, shownAfter);
        }
        EXPECT_EQ(c.taken, rig.Object().ExtraSettling());
        EXPECT_TRUE(rig.Bytes().empty());
        EXPECT_EQ(1u, RefCount(rig.wheel.Get()));
    }
}

TEST(WheelPanel, SettingsGoToTheHostsFilterWheelPage) {
    WheelRig rig;
    ASSERT_HR(S_OK, host::RegisterHostSettingsClass());
    host::HostSettingsLog().Reset();
    host::HostSettingsLog().result = E_ABORT;
    EXPECT_HR(E_ABORT, CallSlot(rig.wheel.Get(), 4));
    ASSERT_EQ(1u, host::HostSettingsLog().calls.size());
    EXPECT_EQ(4, host::HostSettingsLog().calls[0].slot);
    EXPECT_EQ(static_cast<IComponent*>(rig.wheel.Get()), host::HostSettingsLog().calls[0].component);
    host::RevokeHostSettingsClass();
    host::HostSettingsLog().Reset();
    EXPECT_TRUE(FAILED(rig.wheel->ShowSettings()));
}

}  // namespace
}  // namespace lambda10::testing
