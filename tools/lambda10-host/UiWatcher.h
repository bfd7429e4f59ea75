// Watches the windows the driver shows on the console host's thread. Message boxes
// (the prompts, the panels' error boxes) are printed and answered with OK unless the
// user answers them; a dialog that a command opened can be described, captured to a
// picture and closed, so scripted sessions never hang on a modal window.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace lambda10::console {

struct DialogPlan {
    bool describe = true;          // print the dialog's controls when it shows
    DWORD closeAfterMs = 0;        // then wait this long
    std::wstring screenshotFile;   // capture the dialog's screen area (BMP) before closing
    int pressButton = 0;           // press this button; 0: the close box; -1: leave it to the user
};

class UiWatcher {
public:
    // `print` is called on the watcher thread with finished lines.
    UiWatcher(DWORD uiThread, bool answerPrompts, std::function<void(const std::string&)> print);
    ~UiWatcher();

    // The plan for the next dialog (not message box) that shows; one use.
    void ExpectDialog(const DialogPlan& plan);
    // Once `now` says so, every window the session's thread shows is closed (as its
    // close box would), so a stop after an interruption is not held up by a dialog.
    void CloseWhen(std::function<bool()> now) {
        std::lock_guard<std::mutex> lock(mutex_);
        closeWhen_ = std::move(now);
    }
    void CancelPlan();

private:
    void Run();
    void HandleMessageBox(HWND box);
    void HandleDialog(HWND dialog, const DialogPlan& plan);

    DWORD uiThread_;
    bool answerPrompts_;
    std::function<void(const std::string&)> print_;
    std::mutex mutex_;
    bool havePlan_ = false;
    DialogPlan plan_;
    std::function<bool()> closeWhen_;
    std::atomic<bool> stop_{false};
    HWND lastBox_ = nullptr;
    std::thread thread_;
};

// Writes the screen area of `window` as a 24-bit BMP file.
bool CaptureWindow(HWND window, const std::wstring& file);

}  // namespace lambda10::console
