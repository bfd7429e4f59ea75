// A model of the filter-wheel and shutter controller, for tests and for running the
// driver without hardware. It takes the bytes a port would carry, decodes them by the
// controller's facts (contract/Controller.h: the same bytes, units and move times the
// driver works from), runs the commands over time, drives the busy line of the
// parallel status register and keeps a transcript that says, for every byte, what it
// meant and what became of it.
//
// Byte protocol:
//   238 (0xEE)        go on line (the controller ignores every byte until then)
//   0xAA / 0xAC       open / close shutter A
//   0xBA / 0xBC       open / close shutter B (Lambda 10-2 only)
//   move byte         bits 3-0 position 0-9, bits 6-4 speed; bit 7 selects wheel B
//                     on a Lambda 10-2, and is the speed's fourth bit on a Lambda 10.
// A move keeps the controller busy for its speed's move time (speeds without a figure
// of their own take the slowest one, as the driver reckons them); a shutter or going
// on line is done at once. A shutter takes its state when its command starts, a wheel
// reaches its target when its move ends.
//
// How commands share the controller is the Model (below): by default one command at a
// time, a byte that comes while the controller is busy kept and run after the running
// command. On a serial line the controller echoes each byte at once and sends a
// carriage return (13) when the command is done; AnswerOnSerialLine turns this on and
// TakeAnswers hands the answers over at their time. The faults Silent (no answer at
// all), NoCompletion (echoes, never a carriage return) and SlowMoves (moves take
// kSlowFactor times their time, carriage return and busy line included) change what
// the controller does; LoseAnswers loses answers on the way back.
// Time is read only through CurrentClock(), so a VirtualClock makes it exact.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "contract/Controller.h"

namespace lambda10::sim {

enum class ControllerType : LONG { Lambda10 = kLambda10, Lambda10_2 = kLambda10_2 };

// How the controller deals with a byte that comes while it is still running a command.
// Its makers say only that it answers each byte at once and sends a carriage return
// when it is ready for the next; the first reading is the one a careful host relies on.
enum class Model : unsigned {
    Queue,           // one command at a time: a byte that comes while busy is kept, and
                     // run when the running command (and any kept before it) is done
    Parallel,        // the units run at once: each wheel's moves one after another,
                     // shutters and going on line at once
    DropBusy,        // one command at a time: a byte that comes while busy is echoed
                     // and dropped (never run, never a carriage return)
    DropBusyNoEcho,  // the same, and the dropped byte is not even echoed
};

// The models by the names a user types (--model NAME), with what each means.
struct ModelName {
    const char* name;
    Model model;
    const char* meaning;
};
extern const ModelName kModelNames[4];
bool FindModel(const std::string& name, Model* model);  // any case; false when there is none
const char* NameOf(Model model);
// "queue, parallel, ..." for a usage line.
std::string ModelNameList(const char* lastJoin = "or");

// Faults the simulated port and controller can show; several may be set at once.
enum class Fault : unsigned {
    None = 0,
    PortMissing = 1u << 0,      // opening the port fails: no such port
    PortHeld = 1u << 1,         // opening the port fails: another program holds it
    WritesRefused = 1u << 2,    // every byte write fails (nothing reaches the controller)
    ClaimRefused = 1u << 3,     // the shared-port claim is refused
    StatusReadFails = 1u << 4,  // reading the parallel status register fails
    BusyNeverRises = 1u << 5,   // the busy line stays low even while a wheel moves
    BusyStuck = 1u << 6,        // the busy line stays high for good
    Silent = 1u << 7,           // on a serial line: answers nothing at all
    NoCompletion = 1u << 8,     // on a serial line: echoes, but never says a command is done
    SlowMoves = 1u << 9,        // moves take kSlowFactor times their time
};

// The faults by the names a user types (--fault NAME), with what each means.
struct FaultName {
    const char* name;
    Fault fault;
    const char* meaning;
};
extern const FaultName kFaultNames[10];
// The fault of that name (any case); false when there is none.
bool FindFault(const std::string& name, Fault* fault);
// "missing, held, ..." for a usage line.
std::string FaultNameList(const char* lastJoin = "or");

// One byte the controller sends back, and when.
struct Answer {
    DWORD tick;
    BYTE byte;
    bool lost = false;  // lost on the way back (LoseAnswers): it never reaches the host
};

// One byte the controller took, and what became of it.
struct Record {
    enum Fate {
        Ignored,     // off line: taken in silence
        NoCommand,   // means nothing to this controller: echoed, never done
        Ran,         // run from `start` to `done`
        Dropped,     // came while busy and was dropped (DropBusy models)
    };
    DWORD tick;
    BYTE byte;
    std::string meaning;  // "go on line", "wheel A -> 5 at speed 3", "shutter B close", ...
    Fate fate = Ran;
    DWORD start = 0, done = 0;  // Ran: when the command started and when it was done
    bool echoed = false;        // Dropped: whether the byte was echoed all the same
};
// What became of the byte, timed from when it came: "done at once", "started +0 ms,
// done +400 ms", "kept while busy: started +390 ms, done +790 ms", "DROPPED: came
// while busy (echoed, no carriage return)"; empty for a byte taken off line.
std::string FateText(const Record& record);
// The meaning and the fate: "wheel A -> 5 at speed 3; started +0 ms, done +400 ms".
std::string Describe(const Record& record);

class Lambda10Simulator {
public:
    // Milliseconds after a move starts before the busy line rises. A move the
    // controller kept while busy starts with the line already high.
    static constexpr DWORD kBusyDelay = 2;
    // Standard PC status register: bit 7 is pin 11 (busy), bit 4 pin 13 (select),
    // bit 3 pin 15 (no error).
    static constexpr BYTE kBusyBit = 0x80;
    static constexpr BYTE kIdleStatus = 0x18;
    // Sent back when a command is done.
    static constexpr BYTE kCarriageReturn = kDoneByte;
    // A wheel with SlowMoves takes this many times its time: longer than any driver
    // that waits the controller's time gives it.
    static constexpr DWORD kSlowFactor = 2;

    explicit Lambda10Simulator(ControllerType type = ControllerType::Lambda10_2, Model model = Model::Queue);
    Lambda10Simulator(const Lambda10Simulator&) = delete;
    Lambda10Simulator& operator=(const Lambda10Simulator&) = delete;

    ControllerType Type() const noexcept { return type_; }
    // The model for the bytes from now on (commands already taken keep their times).
    void SetModel(Model model);
    Model GetModel() const;
    // Move time in ms for a speed (the controller's table; beyond it, its slowest).
    static DWORD MoveTime(int speed) noexcept { return MoveTimeMs(speed); }
    // What a byte means to a controller of this type (no state change).
    static std::string Decode(BYTE byte, ControllerType type);

    // --- the port side --------------------------------------------------------------
    bool OpenPort();             // false with PortMissing or PortHeld
    void ClosePort();
    bool IsPortOpen() const;
    bool Claim();                // false with ClaimRefused
    bool ReleaseClaim();
    bool Write(BYTE byte);       // false with WritesRefused; otherwise the controller takes it
    // The same, for a byte the caller saw go at `tick` (it is timed from then).
    bool Write(BYTE byte, DWORD tick);
    bool ReadStatus(BYTE* status);  // false with StatusReadFails
    // Answers on a serial line from now on (off: the controller says nothing, as on
    // a parallel port).
    void AnswerOnSerialLine(bool on);
    // Answers lost on the way back, as a line loses them: once `quietAfter` bytes were
    // taken nothing more comes back, not even what was still due for earlier bytes (a
    // cable pulled, a controller switched off; 0: never); the `dropDone`th carriage
    // return is lost (0: none). Counted from now.
    void LoseAnswers(size_t quietAfter, size_t dropDone);
    // The answers due by `now`, oldest first; they are handed over once. Lost ones are
    // left out, unless `withLost` (for a program that shows them).
    std::vector<Answer> TakeAnswers(DWORD now, bool withLost = false);
    // When the next answer not yet taken is due; false when none is waiting.
    bool NextAnswer(DWORD* tick) const;

    // --- the controller's state now -------------------------------------------------
    bool Online() const;
    bool Busy() const;                   // the busy line, faults included
    int WheelPosition(int wheel) const;  // 0 A, 1 B
    int WheelSpeed(int wheel) const;     // speed of the last move that started
    bool WheelMoving(int wheel) const;
    bool ShutterOpen(int shutter) const;  // 0 A, 1 B
    unsigned ClaimDepth() const;

    // --- faults and transcript ---------------------------------------------------------
    void SetFault(Fault fault, bool on = true);
    bool HasFault(Fault fault) const;
    void ClearFaults();
    std::vector<Record> Transcript() const;
    std::vector<std::string> Meanings() const;
    void ClearTranscript();
    // One line per record: "    100002  0xEE  go on line; done at once".
    std::string Dump() const;

private:
    // A command taken and not yet done: its effects come at `start` (a shutter's state,
    // a wheel's speed) and at `done` (a wheel's position).
    struct Running {
        ControllerCommand command;
        DWORD arrival, start, done;
        bool started = false;
    };
    void Fold(DWORD now) const;  // applies what has started or ended by `now`
    // When a command that comes at `arrival` can start: at once when what it waits for
    // is idle, else when that is done.
    DWORD FreeAt(const ControllerCommand& command, DWORD arrival) const;
    void Take(BYTE byte, DWORD now, Record& record);
    void QueueAnswer(DWORD tick, BYTE byte);

    const ControllerType type_;
    mutable std::mutex mutex_;
    Model model_;
    mutable std::vector<Running> running_;  // in the order taken
    mutable int positions_[2] = {0, 0};
    mutable int speeds_[2] = {0, 0};
    mutable bool shutters_[2] = {false, false};
    bool online_ = false;
    bool portOpen_ = false;
    unsigned claims_ = 0;
    unsigned faults_ = 0;
    bool answering_ = false;
    std::vector<Answer> answers_;  // in time order
    size_t quietAfter_ = 0, dropDone_ = 0;
    size_t taken_ = 0, doneCounted_ = 0;  // since LoseAnswers
    bool quiet_ = false;
    std::vector<Record> transcript_;
};

}  // namespace lambda10::sim
