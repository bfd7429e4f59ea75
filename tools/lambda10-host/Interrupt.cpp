#include "Interrupt.h"

#include <atomic>

namespace lambda10::console::interrupt {

namespace {

std::atomic<DWORD> g_kind{0xFFFFFFFF};
HANDLE g_event = nullptr;
HANDLE g_done = nullptr;
// Windows ends the process about five seconds after a close event; the stop must fit.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI Handler(DWORD kind) {
    DWORD none = 0xFFFFFFFF;
    g_kind.compare_exchange_strong(none, kind);
    SetEvent(g_event);
    if (kind == CTRL_CLOSE_EVENT || kind == CTRL_LOGOFF_EVENT || kind == CTRL_SHUTDOWN_EVENT) {
        // Returning lets Windows end the process at once: wait for the clean stop first.
        WaitForSingleObject(g_done, kCloseGraceMs);
    }
    return TRUE;
}

}  // namespace

void Install() {
    if (g_event) return;
    g_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A process started in a new process group begins with Ctrl-C ignored.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(&Handler, TRUE);
}

bool Requested() { return g_kind.load() != 0xFFFFFFFF; }

HANDLE Event() { return g_event; }

const char* What() {
    switch (g_kind.load()) {
    case CTRL_C_EVENT: return "Ctrl-C";
    case CTRL_BREAK_EVENT: return "Ctrl-Break";
    case CTRL_CLOSE_EVENT: return "the console window was closed";
    case CTRL_LOGOFF_EVENT: return "the user logged off";
    case CTRL_SHUTDOWN_EVENT: return "Windows shuts down";
    }
    return "nothing";
}

bool Sleep(DWORD ms) {
    if (!g_event) {
        ::Sleep(ms);
        return false;
    }
    return WaitForSingleObject(g_event, ms) == WAIT_OBJECT_0;
}

void Done() {
    if (g_done) SetEvent(g_done);
}

}  // namespace lambda10::console::interrupt
