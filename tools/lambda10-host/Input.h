// The session's standard input, read on a thread of its own so that neither a Ctrl-C
// at the prompt nor a question of the self-test waits behind a blocking read. Typed at
// a console it is read as Unicode; piped or redirected, as UTF-8 (or ANSI when the
// bytes are not UTF-8). Lines come out as UTF-8.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace lambda10::console {

class Input {
public:
    Input();
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool IsConsole() const { return console_; }
    // The next line; false at the end of the input or when `stop` (an event) is set first.
    bool NextLine(std::string* line, HANDLE stop);
    // The number of the line NextLine gave last (1 for the first).
    int LineNumber() const { return number_; }

private:
    // What the reader thread and this object share. The thread may sit in a read that
    // never returns (a console nobody types at, a pipe its writer keeps open), so it
    // cannot be joined; it holds its own share instead, and nothing it touches goes
    // away while it runs, whenever this object does.
    struct Shared;

    void Start();

    bool console_ = false;
    bool started_ = false;
    std::shared_ptr<Shared> shared_;
    int number_ = 0;
};

}  // namespace lambda10::console
