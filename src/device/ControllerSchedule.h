// When the controller a device is connected to can take its next byte. The controller
// runs one command at a time, whichever unit sent it, and says nothing over a serial
// line that the driver reads; what it does with a byte that arrives while it is still
// busy (keep it for later, or drop it) is not known. So every byte of the connection
// waits until the command before it is done and the pause the makers recommend between
// commands has passed: then no byte meets a busy controller, and each unit's wait,
// counted from its own byte, covers its own command.
//
// Over a serial line the end of a command is the one the driver plans its waits by:
// a move's the time its wheel waits for it (its speed's time and the wheel's extra
// settling time), a shutter's or the go-on-line byte's the controller's own command
// time. Over a parallel port the controller shows a move on its busy line, and that
// is the evidence: a byte after a move waits for the line to fall, for as long as a
// move's end is ever waited for; a line that does not fall then is the move's own
// wait's failure to report, and the byte goes as it always did. In emulation nothing
// is sent to a controller and nothing is waited for.
//
// The controller's time is its own, not the connection's: a device that stops and
// connects again (a restart, a configuration applied, a stop and a start) finds the
// controller still busy with what it was sent before, and its go-on-line byte waits for
// that like any other byte.
#pragma once

#include <windows.h>

namespace lambda10 {

class ControllerSchedule {
public:
    enum class Line { None, Serial, Parallel, Emulated };

    // A new connection (or none). When the controller will be ready stays as the
    // last connection left it; a busy line still owed is looked for only on a
    // parallel line.
    void Connected(Line line) noexcept;
    void Disconnected() noexcept { Connected(Line::None); }

    // Returns when the controller can take the next byte. `busyLine(context)` reads
    // the parallel port's busy line (true: busy).
    using BusyLine = bool (*)(void* context);
    void AwaitReady(BusyLine busyLine, void* context) noexcept;
    // A byte was written at `sentAt` (microseconds on the clock) that keeps the
    // controller busy for `busyMs`.
    void Written(ULONGLONG sentAt, DWORD busyMs) noexcept;

    Line Connection() const noexcept { return line_; }
    // Microseconds on the clock from which the controller is ready, as far as time
    // alone says (0: at once).
    ULONGLONG ReadyAt() const noexcept { return readyAt_; }

private:
    Line line_ = Line::None;
    ULONGLONG readyAt_ = 0;
    // Parallel: a move was written whose end the busy line has not been seen to show,
    // and when (milliseconds on the clock).
    bool lineOwed_ = false;
    DWORD lineSince_ = 0;
};

}  // namespace lambda10
