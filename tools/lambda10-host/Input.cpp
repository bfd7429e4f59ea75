#include "Input.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "Interrupt.h"
#include "TextFile.h"

namespace lambda10::console {

struct Input::Shared {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool ended = false;
    HANDLE ready = nullptr;  // set while a line waits or the input has ended
    // The session is done with its input: the reader stops at its next line, and
    // keeps nothing more of what is still coming.
    std::atomic<bool> unwanted{false};

    Shared() : ready(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Shared() {
        if (ready) CloseHandle(ready);
    }
    // False once the lines are not wanted any more.
    bool Push(std::string line, bool end) {
        if (unwanted.load()) return false;
        std::lock_guard<std::mutex> lock(mutex);
        if (!end) lines.push_back(std::move(line));
        ended = ended || end;
        SetEvent(ready);
        return true;
    }
    void Read(bool console);
};

Input::Input() : shared_(std::make_shared<Shared>()) {
    DWORD mode = 0;
    console_ = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
}

Input::~Input() { shared_->unwanted = true; }

void Input::Start() {
    if (started_) return;
    started_ = true;
    // Not joined: it may sit in a read the user never finishes. Its own share of the
    // state keeps what it uses alive until it ends.
    std::thread([shared = shared_, console = console_] { shared->Read(console); }).detach();
}

void Input::Shared::Read(bool console) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (console) {
        std::wstring pending;
        wchar_t buffer[512];
        int spurious = 0;  // reads ended with nothing and no interruption after them
        for (;;) {
            DWORD got = 0;
            const BOOL read = ReadConsoleW(in, buffer, static_cast<DWORD>(std::size(buffer)), &got, nullptr);
            if (!read || got == 0) {
                // Ctrl-C ends a console read at once with nothing read; the handler that
                // tells the session runs later, on a thread of its own. Give it the time
                // to, so that the interruption is not taken for the end of the input
                // (which would skip the clean stop and leave the shutters as they are).
                const bool aborted = read || GetLastError() == ERROR_OPERATION_ABORTED;
                if (aborted && WaitForSingleObject(interrupt::Event(), 500) != WAIT_OBJECT_0 && ++spurious < 3)
                    continue;
                break;
            }
            spurious = 0;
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
                if (!Push(Utf8(line), false)) return;
            }
        }
        if (!pending.empty()) Push(Utf8(pending), false);
        Push({}, true);
        return;
    }
    // Piped or redirected: UTF-8 (or ANSI), or UTF-16 as `cmd < file` passes a file
    // Windows saved as "Unicode" (told by its mark, or by the zero byte of its first
    // letter). Lines are taken as they come, so a program feeding commands over time works.
    enum class Form { Unknown, Bytes, Utf16Le, Utf16Be } form = Form::Unknown;
    std::string pending;  // bytes not yet a whole line (or, in UTF-16, a whole letter)
    std::wstring wide;    // UTF-16 letters not yet a whole line
    char buffer[4096];
    bool wanted = true;
    auto line = [&](std::wstring text) {
        if (!text.empty() && text.back() == L'\r') text.pop_back();
        wanted = wanted && Push(Utf8(text), false);
    };
    auto take = [&](bool last) {
        if (form == Form::Unknown) {
            if (pending.size() < 2 && !last) return;
            const auto b0 = static_cast<unsigned char>(pending.size() > 0 ? pending[0] : 1);
            const auto b1 = static_cast<unsigned char>(pending.size() > 1 ? pending[1] : 1);
            if ((b0 == 0xFF && b1 == 0xFE) || (b0 != 0 && b1 == 0)) {
                form = Form::Utf16Le;
                if (b0 == 0xFF) pending.erase(0, 2);
            } else if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 != 0)) {
                form = Form::Utf16Be;
                if (b0 == 0xFE) pending.erase(0, 2);
            } else {
                form = Form::Bytes;
                if (pending.rfind("\xEF\xBB\xBF", 0) == 0) pending.erase(0, 3);
            }
        }
        if (form == Form::Bytes) {
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                line(FromUtf8(pending.substr(0, end)));
                pending.erase(0, end + 1);
            }
            if (last && !pending.empty()) line(FromUtf8(pending));
            return;
        }
        pending.erase(0, AppendUtf16(pending, form == Form::Utf16Be, &wide));
        for (size_t end; (end = wide.find(L'\n')) != std::wstring::npos;) {
            line(wide.substr(0, end));
            wide.erase(0, end + 1);
        }
        if (last && !wide.empty()) line(wide);
    };
    while (wanted) {
        DWORD got = 0;
        if (!in || !ReadFile(in, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        pending.append(buffer, got);
        take(false);
    }
    if (!wanted) return;
    take(true);
    Push({}, true);
}

bool Input::NextLine(std::string* line, HANDLE stop) {
    Start();
    Shared& s = *shared_;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (!s.lines.empty()) {
                *line = std::move(s.lines.front());
                s.lines.pop_front();
                if (s.lines.empty() && !s.ended) ResetEvent(s.ready);
                ++number_;
                return true;
            }
            if (s.ended) return false;
        }
        HANDLE both[] = {s.ready, stop};
        const DWORD n = stop ? 2 : 1;
        if (WaitForMultipleObjects(n, both, FALSE, INFINITE) != WAIT_OBJECT_0) return false;
    }
}

}  // namespace lambda10::console
