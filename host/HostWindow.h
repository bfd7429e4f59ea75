// Stand-in for the host application's main window: a top-level window of class
// "WinShellClass" that records the settle notifications (message 0x5FE) it gets.
// Components look the window up when they are made, so create it first.
#pragma once

#include <windows.h>

#include <utility>
#include <vector>

namespace lambda10::host {

class HostWindow {
public:
    static constexpr UINT kNotifyMessage = WM_USER + 510;

    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Handle() const noexcept { return window_; }
    // Every 0x5FE received, as (wParam, lParam).
    const std::vector<std::pair<WPARAM, LPARAM>>& Notifications() const noexcept { return notifications_; }
    size_t Count() const noexcept { return notifications_.size(); }
    void Clear() { notifications_.clear(); }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
    std::vector<std::pair<WPARAM, LPARAM>> notifications_;
};

}  // namespace lambda10::host
