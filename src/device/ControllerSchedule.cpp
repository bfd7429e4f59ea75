#include "device/ControllerSchedule.h"

#include "contract/Controller.h"
#include "support/Clock.h"

namespace lambda10 {

void ControllerSchedule::Connected(Line line) noexcept {
    line_ = line;
    if (line != Line::Parallel && line != Line::None) lineOwed_ = false;
}

void ControllerSchedule::AwaitReady(BusyLine busyLine, void* context) noexcept {
    if (line_ == Line::None || line_ == Line::Emulated) return;
    Clock& clock = CurrentClock();
    if (line_ == Line::Parallel && lineOwed_) {
        lineOwed_ = false;
        while (busyLine(context) && !Elapsed(lineSince_, clock.Now(), kBusyTimeoutMs)) clock.Sleep(kBusyEndPollMs);
        // When the line fell is known only to within a poll (or a wait of the move's
        // own): the pause between commands counts from now.
        const ULONGLONG paused = clock.NowMicroseconds() + kCommandGapMs * 1000ULL;
        if (paused > readyAt_) readyAt_ = paused;
    }
    // Never before the controller is ready; a little after it costs the host nothing
    // it could see, and sleeping it out keeps the processor free.
    if (clock.NowMicroseconds() < readyAt_) clock.SleepAtLeastUntil(readyAt_);
}

void ControllerSchedule::Written(ULONGLONG sentAt, DWORD busyMs) noexcept {
    switch (line_) {
    case Line::Serial:
        readyAt_ = sentAt + (static_cast<ULONGLONG>(busyMs) + kCommandGapMs) * 1000ULL;
        break;
    case Line::Parallel:
        // The busy line tells when a move is done; time alone keeps only the pause.
        readyAt_ = sentAt + kCommandGapMs * 1000ULL;
        if (busyMs > 0) {
            lineOwed_ = true;
            lineSince_ = CurrentClock().Now();
        }
        break;
    default:
        break;
    }
}

}  // namespace lambda10
