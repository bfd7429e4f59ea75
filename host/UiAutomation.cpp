/*
 * Helpers that play a user against this process's own windows. WaitForWindow polls EnumWindows
 * through Visit until a visible top-level window matches. The readers fetch text and check state
 * with SendMessageTimeoutW, so a hung owner cannot block the caller for long. Click and
 * PressMessageBoxButton send or post button clicks, while CloseWindow and PressKey only post.
 * RefuseWindowCreation installs a CBT hook on the constructing thread, and ThreadCall uses a
 * message-only window so another thread can run a function synchronously on the thread that
 * created it.
 */
#include "host/UiAutomation.h"

namespace lambda10::host {

namespace {

// Carries the match criteria into Visit through EnumWindows' LPARAM and brings the match back in
// found; a zero thread or a null className or caption matches anything.
struct Search {
    DWORD thread;
    const wchar_t* className;
    const wchar_t* caption;
    HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    DWORD pid = 0;
    DWORD tid = GetWindowThreadProcessId(window, &pid);
    if (pid != GetCurrentProcessId()) return TRUE;
    if (s->thread && tid != s->thread) return TRUE;
    if (!IsWindowVisible(window)) return TRUE;
    if (s->className) {
        wchar_t cls[256] = {};
        GetClassNameW(window, cls, 256);
        // Exact, case-sensitive comparison; a class name longer than 255 characters is cut short
        // before it is compared.
        if (lstrcmpW(cls, s->className) != 0) return TRUE;
    }
    if (s->caption && WindowText(window) != s->caption) return TRUE;
    s->found = window;
    // FALSE stops the enumeration at the first match; EnumWindows' own return value is not looked
    // at.
    return FALSE;
}

}  // namespace

// A fresh Search each pass clears found; passes repeat every 10 ms.
HWND WaitForWindow(DWORD thread, const wchar_t* className, const wchar_t* caption, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        Search s{thread, className, caption};
        EnumWindows(&Visit, reinterpret_cast<LPARAM>(&s));
        if (s.found) return s.found;
        // Unsigned subtraction keeps the elapsed time right across the tick wrap; a timeout of 0
        // still gives one full pass.
        if (GetTickCount() - start >= timeoutMs) return nullptr;
        Sleep(10);
    }
}

std::wstring WindowText(HWND window) {
    wchar_t buffer[1024] = {};
    // WM_GETTEXT across threads is answered by the owning thread's message loop.
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, 5000, nullptr);
    // On a failed or timed-out send the zeroed buffer yields an empty string; text beyond 1023
    // characters is cut off.
    return buffer;
}

std::wstring ControlText(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control ? WindowText(control) : std::wstring();
}

std::wstring MessageBoxText(HWND box) { return ControlText(box, 0xFFFF); }

std::vector<std::wstring> ChildTexts(HWND window) {
    std::vector<std::wstring> texts;
    // Only direct children, walked as siblings from the first child down the Z order.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        texts.push_back(WindowText(child));
    return texts;
}

UINT CheckState(HWND dialog, int id) {
    DWORD_PTR result = 0;
    // result stays 0 when there is no such control or the send times out, so that case reads as
    // unchecked.
    SendMessageTimeoutW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0, SMTO_BLOCK, 5000, &result);
    return static_cast<UINT>(result);
}

bool IsControlEnabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void PressMessageBoxButton(HWND box, int id) {
    HWND button = GetDlgItem(box, id);
    // Without a button of that id, a posted WM_COMMAND stands in for the click; unlike BM_CLICK it
    // returns before the box has handled it.
    if (button) SendMessageW(button, BM_CLICK, 0, 0);
    else PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

void CloseWindow(HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

void PressKey(HWND window, UINT virtualKey) {
    PostMessageW(window, WM_KEYDOWN, virtualKey, 1);
    PostMessageW(window, WM_KEYUP, virtualKey, 0xC0000001);
}

namespace {
LRESULT CALLBACK RefuseCreation(int code, WPARAM wParam, LPARAM lParam) {
    // The hook was set for one thread only, so windows on other threads are still made.
    if (code == HCBT_CREATEWND) return 1;  // nonzero: the window is not created
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
}  // namespace

// If SetWindowsHookExW fails, hook_ stays null and nothing is refused.
RefuseWindowCreation::RefuseWindowCreation()
    : hook_(SetWindowsHookExW(WH_CBT, &RefuseCreation, nullptr, GetCurrentThreadId())) {}

RefuseWindowCreation::~RefuseWindowCreation() {
    if (hook_) UnhookWindowsHookEx(hook_);
}

namespace {
constexpr UINT kRunMessage = WM_APP + 77;
const wchar_t kThreadCallClass[] = L"Lambda10ThreadCall";
}  // namespace

ThreadCall::ThreadCall() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kThreadCallClass;
    RegisterClassW(&wc);  // already registered by an earlier object: fine
    // A message-only window never shows up in EnumWindows, so WaitForWindow cannot find it; if the
    // class could not be registered, window_ stays null and Run returns false.
    window_ = CreateWindowExW(0, kThreadCallClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
}

ThreadCall::~ThreadCall() {
    if (window_) DestroyWindow(window_);
}

bool ThreadCall::Run(const std::function<void()>& work) {
    if (!window_) return false;
    // A message sent to another thread's window is run by that thread whenever it retrieves
    // messages, including inside a modal loop, and SendMessageW blocks until then, so passing the
    // address of `work` is enough.
    SendMessageW(window_, kRunMessage, 0, reinterpret_cast<LPARAM>(&work));
    return true;
}

LRESULT CALLBACK ThreadCall::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunMessage) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace lambda10::host
