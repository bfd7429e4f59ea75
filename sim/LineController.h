// A simulated controller on the far end of a real serial line, as a technician's
// controller would sit at the end of the cable: every byte that arrives on its port
// goes to the simulator, and the simulator's answers (the echo at once, the carriage
// return when the command is done) go back over the line at their time. The
// simulator's model says how it runs commands that come while it is busy; its faults
// change how it answers (Silent: nothing, NoCompletion: echoes only, SlowMoves: late
// carriage returns), and LoseAnswers plays a line that stops answering partway or
// loses one carriage return.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "sim/ComPort.h"
#include "sim/Lambda10Simulator.h"

namespace lambda10::sim {

class LineController {
public:
    // `faults`: sim::Fault bits, set before the line opens.
    explicit LineController(ControllerType type = ControllerType::Lambda10_2, unsigned faults = 0,
                            Model model = Model::Queue);
    LineController(const LineController&) = delete;
    LineController& operator=(const LineController&) = delete;
    ~LineController() { Close(); }

    // Opens COMn and starts answering; the Win32 error as an HRESULT when it cannot.
    HRESULT Open(LONG number, const LineSettings& settings = {});
    void Close();

    Lambda10Simulator& Simulator() { return simulator_; }
    // Called on the line's threads with one line per byte taken or sent back
    // ("<- 0x35  wheel A -> 5 at speed 3; started +0 ms, done +400 ms", "-> 0x0D  done"),
    // for a program that prints them.
    void SetObserver(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }
    // Before Open: once `quietAfter` bytes were taken nothing more goes back (a cable
    // pulled, a controller switched off; 0: never), and the `dropDone`th carriage return
    // is never sent (0: none is lost). Counted afresh at every Open.
    void LoseAnswers(size_t quietAfter, size_t dropDone) {
        quietAfter_ = quietAfter;
        dropDone_ = dropDone;
    }

private:
    void AnswerLoop();

    Lambda10Simulator simulator_;
    ComPort port_;
    HANDLE wake_ = nullptr;  // a byte came in or the line closes: look at the answers again
    std::atomic<bool> closing_{false};
    std::function<void(const std::string&)> observer_;
    size_t quietAfter_ = 0, dropDone_ = 0;
    std::thread answering_;
};

}  // namespace lambda10::sim
