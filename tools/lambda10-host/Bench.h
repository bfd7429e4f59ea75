// The bench around the driver: the host application's stand-ins (port components,
// placeholder component, settings editor, main window) registered in this process,
// the simulated controller that the port feeds when no real port is used, and the
// record of what went over the port.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "LineEvidence.h"

namespace lambda10::console {

struct BenchOptions {
    bool simulate = true;       // route the port to the simulated controller
    LONG port = 1;              // connection number the device is configured for
    bool lambda10 = false;      // a Lambda 10 (wheel A, shutter A) instead of a 10-2
    unsigned faults = 0;        // simulator faults (sim::Fault bits) set from the start
    unsigned model = 0;         // the simulator's model (sim::Model): how it takes a byte while busy
    bool refuseEmulation = false;  // the port stand-ins refuse to emulate
    DWORD marginMs = 50;        // how late a command may be reported done before it is flagged
    HANDLE interrupt = nullptr; // an event that ends waits for answers early
};

// What went over the port during the session.
struct Traffic {
    size_t delivered = 0;      // bytes that went out (to the port or the simulator)
    size_t emulated = 0;       // bytes taken in emulation: they reached nothing
    size_t failed = 0;         // bytes whose write failed
    size_t openFailures = 0;   // attempts to open the port that failed
    std::string lastOpenError; // why the last one failed ("no such port", ...)
    bool emulationRefused = false;
};

class Bench {
public:
    Bench() = default;
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    ~Bench();

    // Registers the stand-ins' class objects for this process and, when simulating,
    // connects the simulated controller to the port. Describes what it did in `log`.
    HRESULT Start(const BenchOptions& options, std::vector<std::string>& log);
    void Stop();

    // Lines about the port since the last take: the controller transcript ("tick byte
    // meaning") of the simulator, or the bytes written to a real port in the same form,
    // each attempt to open the port, and bytes taken in emulation.
    std::vector<std::string> TakeTranscript();
    // The whole transcript since the start.
    std::vector<std::string> Transcript() const;
    Traffic Totals();
    bool Simulating() const { return simulating_; }
    std::string PortName() const;

    // Sets or clears a simulator fault; false when the bench cannot (a real port).
    bool SetFault(unsigned fault, bool on);

    // --- what the controller answered (a serial line, real or simulated) ---------------
    // True when the port is a serial line, whose answers are the evidence.
    bool Listening() const;
    // Every byte sent from BeginCall to EndCall belongs to that call; each is stamped
    // with the time, so the call's own duration is the driver's wait. `waited`: the
    // driver waited for the unit to settle; `own`: the bytes are the bench's, not the driver's.
    size_t BeginCall(bool own = false);
    void EndCall(size_t call, bool waited);
    // Listens until the call (0: everything sent) has all the answers this line gives:
    // the echoes at once, the carriage returns when the commands are done. Bounded by
    // twice what the call took or what the controller still has to do before and with
    // it, and a second more; a line that never echoed or never reported a command done
    // is not listened to again. An answer that comes later still counts, for its own
    // command. Gives how long it listened.
    DWORD AwaitAnswers(size_t call);
    LineEvidence::CallReport Report(size_t call);
    // Counts over every call from `firstCall` on (0: everything).
    LineEvidence::Counts CountsFrom(size_t firstCall);
    const LineEvidence& Evidence();

    // Writes a byte on the serial line past the driver, through the port the device
    // holds (the bench's own probes of the controller); fails when the port is not open
    // on a line (emulated, parallel, not started).
    HRESULT WriteDirect(BYTE byte);
    // The controller did not run what the call still owes (the bench found it out).
    void Dropped(size_t call);
    // What the controller did with the second of the call's two bytes.
    LineEvidence::BusyByte SecondByte(size_t call);

private:
    void Collect();
    bool echoGivenUp_ = false;  // an echo wait ran out before the line ever echoed
    bool doneGivenUp_ = false;  // the same for carriage returns
    bool started_ = false;
    bool simulating_ = false;
    size_t taken_ = 0;
    struct State;
    State* state_ = nullptr;
};

// "COM3", "LPT1" for a connection number; "none (0)" for one that is no port.
std::string PortName(LONG number);
// "no such port", "held by another program", ... for an error of opening a port.
std::string OpenErrorText(HRESULT hr);

}  // namespace lambda10::console
