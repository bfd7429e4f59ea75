// Drives modal dialogs and message boxes the way a user would, from a helper thread
// while the thread under test sits in the modal loop: find the window, read its
// caption and texts, click a control, close it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace lambda10::host {

// Waits (real time, up to timeoutMs) for a visible top-level window owned by `thread`
// (0: any thread of this process) whose class is `className` (nullptr: any) and,
// if given, whose caption is `caption`. Returns null on timeout.
HWND WaitForWindow(DWORD thread, const wchar_t* className, const wchar_t* caption = nullptr, DWORD timeoutMs = 10000);
// A message box or dialog is class "#32770".
inline HWND WaitForDialog(DWORD thread, const wchar_t* caption = nullptr, DWORD timeoutMs = 10000) {
    return WaitForWindow(thread, L"#32770", caption, timeoutMs);
}

std::wstring WindowText(HWND window);
std::wstring ControlText(HWND dialog, int id);
// The message text of a message box (its static control 0xFFFF).
std::wstring MessageBoxText(HWND box);
// Texts of all child controls, in Z order (for dumps in failure messages).
std::vector<std::wstring> ChildTexts(HWND window);
// Button check state (BST_CHECKED / BST_UNCHECKED), enabled state.
UINT CheckState(HWND dialog, int id);
bool IsControlEnabled(HWND dialog, int id);
// Clicks a button (BM_CLICK, sent: returns when the dialog has handled it).
void Click(HWND dialog, int id);
// Presses a message box's button (IDOK for an OK-only box).
void PressMessageBoxButton(HWND box, int id = IDOK);
// The close box (WM_CLOSE, as the system menu's close command does).
void CloseWindow(HWND window);
// Keys a user types into the focused control (posted WM_KEYDOWN/WM_KEYUP).
void PressKey(HWND window, UINT virtualKey);

// While it lives, no window can be made on the constructing thread (a CBT hook refuses
// every creation): how a test plays a system out of window resources.
class RefuseWindowCreation {
public:
    RefuseWindowCreation();
    ~RefuseWindowCreation();
    RefuseWindowCreation(const RefuseWindowCreation&) = delete;
    RefuseWindowCreation& operator=(const RefuseWindowCreation&) = delete;

private:
    HHOOK hook_ = nullptr;
};

// Lets a helper thread run code on the thread that made this object, inside whatever
// message loop that thread sits in (a message box's, a dialog's): how a host's
// window procedure calls back into the driver while the driver waits on the user.
class ThreadCall {
public:
    ThreadCall();
    ~ThreadCall();
    ThreadCall(const ThreadCall&) = delete;
    ThreadCall& operator=(const ThreadCall&) = delete;
    // Called from another thread; returns when `work` has run (false: no window).
    bool Run(const std::function<void()>& work);

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
};

// Runs `work` on a helper thread; Join waits for it. Use it for the part of a test
// that plays the user while the test thread blocks in a modal call.
class UserThread {
public:
    explicit UserThread(std::function<void()> work) : thread_(std::move(work)) {}
    ~UserThread() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

}  // namespace lambda10::host
