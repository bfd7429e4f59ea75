#include "Input.h"

#include <thread>

#include "TextFile.h"

namespace lambda10::console {

Input::Input() {
    DWORD mode = 0;
    console_ = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void Input::Start() {
    if (started_) return;
    started_ = true;
    // Never joined: it may sit in a read the user never finishes; the process ending
    // ends it.
    std::thread([this] { Read(); }).detach();
}

void Input::Push(std::string line, bool end) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!end) lines_.push_back(std::move(line));
    ended_ = ended_ || end;
    SetEvent(ready_);
}

void Input::Read() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (console_) {
        std::wstring pending;
        wchar_t buffer[512];
        for (;;) {
            DWORD got = 0;
            if (!ReadConsoleW(in, buffer, static_cast<DWORD>(std::size(buffer)), &got, nullptr) || got == 0) break;
            pending.append(buffer, got);
            // Ctrl-Z at the start of a line ends the input, as it does for every console program.
            for (size_t end; (end = pending.find(L'\n')) != std::wstring::npos;) {
                std::wstring line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!line.empty() && line.back() == L'\r') line.pop_back();
                if (!line.empty() && line[0] == 0x1A) {
                    Push({}, true);
                    return;
                }
                Push(Utf8(line), false);
            }
        }
        if (!pending.empty()) Push(Utf8(pending), false);
        Push({}, true);
        return;
    }
    std::string pending;
    bool first = true;
    char buffer[4096];
    auto line = [&](std::string text) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (first && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
        first = false;
        Push(Utf8(FromUtf8(text)), false);
    };
    for (;;) {
        DWORD got = 0;
        if (!in || !ReadFile(in, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        pending.append(buffer, got);
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            line(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    if (!pending.empty()) line(pending);
    Push({}, true);
}

bool Input::NextLine(std::string* line, HANDLE stop) {
    Start();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!lines_.empty()) {
                *line = std::move(lines_.front());
                lines_.pop_front();
                if (lines_.empty() && !ended_) ResetEvent(ready_);
                ++number_;
                return true;
            }
            if (ended_) return false;
        }
        HANDLE both[] = {ready_, stop};
        const DWORD n = stop ? 2 : 1;
        if (WaitForMultipleObjects(n, both, FALSE, INFINITE) != WAIT_OBJECT_0) return false;
    }
}

}  // namespace lambda10::console
