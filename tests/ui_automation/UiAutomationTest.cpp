/*
 * Checks the automation helpers against a system message box: a helper thread finds it by caption,
 * reads its caption and text, and presses OK.
 */
#include "common/TestSupport.h"
#include "host/UiAutomation.h"

namespace lambda10 {
namespace {

TEST(UiAutomation, ReadsAndAnswersAModalMessageBox) {
    const DWORD self = GetCurrentThreadId();
    std::wstring caption, text;
    host::UserThread user([&] {
        HWND box = host::WaitForDialog(self, L"Probe Caption");
        ASSERT_NE(nullptr, box);
        caption = host::WindowText(box);
        text = host::MessageBoxText(box);
        host::PressMessageBoxButton(box, IDOK);
    });
    // Blocks this thread until the helper presses OK, so its answer must be IDOK.
    int answer = MessageBoxW(nullptr, L"Probe text", L"Probe Caption", MB_OK);
    user.Join();
    EXPECT_EQ(IDOK, answer);
    EXPECT_EQ(L"Probe Caption", caption);
    EXPECT_EQ(L"Probe text", text);
}

}  // namespace
}  // namespace lambda10
