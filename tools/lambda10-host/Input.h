// The session's standard input, read on a thread of its own so that neither a Ctrl-C
// at the prompt nor a question of the self-test waits behind a blocking read. Typed at
// a console it is read as Unicode; piped or redirected, as UTF-8 (or ANSI when the
// bytes are not UTF-8). Lines come out as UTF-8.
#pragma once

#include <windows.h>

#include <deque>
#include <mutex>
#include <string>

namespace lambda10::console {

class Input {
public:
    Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool IsConsole() const { return console_; }
    // The next line; false at the end of the input or when `stop` (an event) is set first.
    bool NextLine(std::string* line, HANDLE stop);
    // The number of the line NextLine gave last (1 for the first).
    int LineNumber() const { return number_; }

private:
    void Start();
    void Read();
    void Push(std::string line, bool end);

    bool console_ = false;
    bool started_ = false;
    std::mutex mutex_;
    std::deque<std::string> lines_;
    bool ended_ = false;
    HANDLE ready_ = nullptr;  // set while a line waits or the input has ended
    int number_ = 0;
};

}  // namespace lambda10::console
