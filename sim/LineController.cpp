/*
 * Runs the simulated controller behind a real COM port. Open starts the port, an answer thread,
 * and a listener that hands each incoming byte to the simulator and wakes that thread. The thread
 * takes the answers that are due and writes them back. The listener and AnswerLoop share the
 * simulator and the wake event. Open calls Close first, and Close stops the thread before the port
 * and the event go.
 */
#include "sim/LineController.h"

#include <cstdio>

#include "support/Clock.h"

namespace lambda10::sim {

namespace {
// An answer that cannot leave within this time is dropped: nobody is reading the line.
constexpr DWORD kWriteBoundMs = 1000;
}  // namespace

// Walks every bit, lowest first, until the shift carries it out of the unsigned; each set bit
// becomes its own SetFault call.
LineController::LineController(ControllerType type, unsigned faults, Model model) : simulator_(type, model) {
    for (unsigned bit = 1; bit; bit <<= 1)
        if (faults & bit) simulator_.SetFault(static_cast<Fault>(bit));
    simulator_.AnswerOnSerialLine(true);
}

HRESULT LineController::Open(LONG number, const LineSettings& settings) {
    Close();
    const HRESULT hr = port_.Open(number, settings);
    if (FAILED(hr)) return hr;
    simulator_.OpenPort();
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    closing_ = false;
    // The loss counters start afresh at each Open, from the values LoseAnswers stored before it.
    simulator_.LoseAnswers(quietAfter_, dropDone_);
    answering_ = std::thread([this] { AnswerLoop(); });
    port_.Listen([this](BYTE byte, DWORD) {
        simulator_.Write(byte);
        if (observer_) {
            const std::vector<Record> transcript = simulator_.Transcript();
            char line[16];
            std::snprintf(line, sizeof line, "<- 0x%02X  ", byte);
            observer_(line + (transcript.empty() ? std::string() : Describe(transcript.back())));
        }
        // Wakes the loop at once, so the echo that is due now is not held back by a longer wait.
        SetEvent(wake_);
    });
    return S_OK;
}

void LineController::AnswerLoop() {
    Clock& clock = CurrentClock();
    while (!closing_) {
        for (const Answer& answer : simulator_.TakeAnswers(clock.Now(), true)) {
            const bool done = answer.byte == Lambda10Simulator::kCarriageReturn;
            const bool lost = answer.lost;
            const HRESULT hr = lost ? S_FALSE : port_.Write(answer.byte, kWriteBoundMs);
            if (observer_) {
                char line[80];
                std::snprintf(line, sizeof line, "-> 0x%02X  %s%s", answer.byte, done ? "done" : "echo",
                              lost ? " (lost on the line)" : SUCCEEDED(hr) ? "" : " (could not be sent)");
                observer_(line);
            }
        }
        DWORD due = 0;
        DWORD wait = INFINITE;
        if (simulator_.NextAnswer(&due)) {
            // The difference is signed, so a tick already passed gives 0 rather than a huge wait:
            // due 100 and now 105 gives -5, which becomes 0.
            const LONG left = static_cast<LONG>(due - clock.Now());
            wait = left > 0 ? static_cast<DWORD>(left) : 0;
        }
        WaitForSingleObject(wake_, wait);
    }
}

void LineController::Close() {
    // The flag is set before the event, so the woken loop sees it; the thread is joined before the
    // port closes.
    closing_ = true;
    if (wake_) SetEvent(wake_);
    if (answering_.joinable()) answering_.join();
    port_.Close();
    if (wake_) CloseHandle(wake_);
    wake_ = nullptr;
    simulator_.ClosePort();
}

}  // namespace lambda10::sim
