// The shutter's control panel and its not-initialized message, as a user meets
// them: the test thread sits in the modal call, a helper thread plays the user.
#include "ShutterTestRig.h"
#include "host/UiAutomation.h"
#include "support/resource.h"

namespace lambda10::testing {
namespace {

using host::UserThread;

// The rig is never started, so both panel slots show the error box and return 1007 instead of
// opening the panel.
TEST(ShutterPanel, NotInitializedShowsTheMessageInsteadOfThePanel) {
    ShutterRig rig(2);
    ASSERT_HR(S_OK, rig.shutter->SetName(Bstr(L"Lambda10-2 Shutter A").Get()));
    ComPtr<IShutterAux> aux;
    ASSERT_HR(S_OK, rig.shutter.As(&aux));
    // The helper thread finds the dialogs owned by this thread's ID.
    const DWORD self = GetCurrentThreadId();
    // Once through IComponent slot 3, once through IShutterAux slot 4.
    for (auto [itf, slot] : {std::pair<void*, int>{rig.shutter.Get(), 3}, std::pair<void*, int>{aux.Get(), 4}}) {
        std::wstring caption, text;
        // The helper plays the user: it reads the box and presses OK. The call on this thread
        // blocks in the modal box until then.
        UserThread user([&] {
            HWND box = host::WaitForDialog(self, L"Shutter Error");
            ASSERT_NE(nullptr, box);
            caption = host::WindowText(box);
            text = host::MessageBoxText(box);
            host::PressMessageBoxButton(box, IDOK);
        });
        EXPECT_EQ(1007, CallSlot(itf, slot));
        // Join before reading caption and text, which the helper thread wrote.
        user.Join();
        EXPECT_EQ(L"Shutter Error", caption);
        EXPECT_EQ(L"Lambda10-2 Shutter A is not initialized", text);
    }
    EXPECT_TRUE(rig.Bytes().empty());
}

TEST(ShutterPanel, ClickingDrivesTheShutterAndTheCloseBoxEndsIt) {
    ShutterRig rig(2);
    ASSERT_HR(S_OK, rig.shutter->SetName(Bstr(L"Lambda10-2 Shutter A").Get()));
    ASSERT_HR(S_OK, rig.Start());
    const DWORD self = GetCurrentThreadId();
    struct Seen {
        std::wstring caption;
        // 99 is not a button check state, so a value never read stays visible.
        UINT openChecked = 99, closedChecked = 99;
        std::vector<BYTE> afterFirstOpen, afterSecondOpen, afterClose;
        unsigned long long sleptAfterFirstOpen = 0, sleptAfterClose = 0;
        bool aliveAfterEscape = false;
    } seen;
    UserThread user([&] {
        HWND panel = host::WaitForDialog(self, L"Lambda10-2 Shutter A");
        ASSERT_NE(nullptr, panel);
        seen.caption = host::WindowText(panel);
        seen.openChecked = host::CheckState(panel, IDC_SHUTTER_OPEN);
        seen.closedChecked = host::CheckState(panel, IDC_SHUTTER_CLOSED);
        host::Click(panel, IDC_SHUTTER_OPEN);
        seen.afterFirstOpen = rig.Bytes();
        seen.sleptAfterFirstOpen = rig.clock.TotalSlept();
        // Open delay 20 per open and close delay 5: 20 after the first click, then 20 + 20 + 5 =
        // 45 after the close.
        host::Click(panel, IDC_SHUTTER_OPEN);  // the selected button drives again
        seen.afterSecondOpen = rig.Bytes();
        host::Click(panel, IDC_SHUTTER_CLOSED);
        seen.afterClose = rig.Bytes();
        seen.sleptAfterClose = rig.clock.TotalSlept();
        // What Escape becomes in a dialog: the panel has no Cancel and stays.
        SendMessageW(panel, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        seen.aliveAfterEscape = IsWindow(panel) && IsWindowVisible(panel);
        host::CloseWindow(panel);
    });
    EXPECT_HR(S_OK, rig.shutter->ShowControlPanel());
    user.Join();

    EXPECT_EQ(L"Lambda10-2 Shutter A", seen.caption);
    EXPECT_EQ(static_cast<UINT>(BST_UNCHECKED), seen.openChecked) << "an undetermined shutter selects neither";
    EXPECT_EQ(static_cast<UINT>(BST_UNCHECKED), seen.closedChecked);
    EXPECT_EQ(std::vector<BYTE>{0xAA}, seen.afterFirstOpen);
    EXPECT_EQ(20u, seen.sleptAfterFirstOpen) << "the click returns once the open has settled";
    EXPECT_EQ((std::vector<BYTE>{0xAA, 0xAA}), seen.afterSecondOpen);
    EXPECT_EQ((std::vector<BYTE>{0xAA, 0xAA, 0xAC}), seen.afterClose);
    EXPECT_EQ(45u, seen.sleptAfterClose);
    // One host notification per click: three.
    EXPECT_EQ(3u, rig.Notifications());
    EXPECT_TRUE(seen.aliveAfterEscape);
    // The panel must release every reference it took, leaving only the rig's.
    EXPECT_EQ(1u, RefCount(rig.shutter.Get())) << "the panel let go of the shutter";
}

// For each start state, the panel must open with that state's button checked. Clicking the other
// button moves the selection even though the refused port write leaves the shutter as it was.
TEST(ShutterPanel, OpensShowingTheStateTheShutterWasDrivenTo) {
    for (VARIANT_BOOL open : {VARIANT_TRUE, VARIANT_FALSE}) {
        ShutterRig rig(3);
        ASSERT_HR(S_OK, rig.shutter->SetName(Bstr(L"Lambda10-2 Shutter B").Get()));
        ASSERT_HR(S_OK, rig.Start());
        ASSERT_HR(S_OK, rig.shutter->SetState(open, 3));
        // From here every port write fails, so the click's drive fails.
        rig.Port().refuseWrites = true;  // a failed drive still moves the selection
        const DWORD self = GetCurrentThreadId();
        UINT openChecked = 99, closedChecked = 99, openAfterClick = 99;
        UserThread user([&] {
            HWND panel = host::WaitForDialog(self, L"Lambda10-2 Shutter B");
            ASSERT_NE(nullptr, panel);
            openChecked = host::CheckState(panel, IDC_SHUTTER_OPEN);
            closedChecked = host::CheckState(panel, IDC_SHUTTER_CLOSED);
            host::Click(panel, open ? IDC_SHUTTER_CLOSED : IDC_SHUTTER_OPEN);
            openAfterClick = host::CheckState(panel, IDC_SHUTTER_OPEN);
            host::CloseWindow(panel);
        });
        EXPECT_HR(S_OK, rig.shutter->ShowControlPanel());
        user.Join();
        EXPECT_EQ(static_cast<UINT>(open ? BST_CHECKED : BST_UNCHECKED), openChecked);
        EXPECT_EQ(static_cast<UINT>(open ? BST_UNCHECKED : BST_CHECKED), closedChecked);
        EXPECT_EQ(static_cast<UINT>(open ? BST_UNCHECKED : BST_CHECKED), openAfterClick);
        VARIANT_BOOL state = 7;
        EXPECT_HR(S_OK, rig.shutter->GetState(&state));
        EXPECT_EQ(open, state) << "the failed drive left the shutter's state alone";
    }
}

}  // namespace
}  // namespace lambda10::testing
