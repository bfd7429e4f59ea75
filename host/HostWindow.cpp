/*
 * Creates the host's top-level window and routes its messages through Proc, which appends each
 * 0x5FE notification to the owning HostWindow and passes every other message to DefWindowProcW.
 */
#include "host/HostWindow.h"

namespace lambda10::host {

namespace {
constexpr wchar_t kClassName[] = L"WinShellClass";

void RegisterOnce() {
    // The lambda runs once per process, so every later HostWindow reuses the class.
    static const bool done = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
        return true;
    }();
    (void)done;
}
}  // namespace

HostWindow::HostWindow() {
    RegisterOnce();
    window_ = CreateWindowExW(0, kClassName, L"Host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_) {
        // The owner pointer is stored before Proc is installed, so Proc always finds it; messages
        // sent during CreateWindowExW go to DefWindowProcW.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostWindow::Proc));
    }
}

HostWindow::~HostWindow() {
    if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK HostWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kNotifyMessage) {
        auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self) self->notifications_.emplace_back(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace lambda10::host
