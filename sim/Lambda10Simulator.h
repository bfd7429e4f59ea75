// A model of the filter-wheel and shutter controller as its own documentation
// describes it, for tests and for running the driver without hardware. It takes the
// bytes a port would carry, decodes them by the controller's byte protocol (written
// here independently of the driver), tracks the wheels and shutters over time, drives
// the busy line of the parallel status register and keeps a transcript.
//
// Byte protocol:
//   238 (0xEE)        go on line (the controller ignores commands until then)
//   0xAA / 0xAC       open / close shutter A
//   0xBA / 0xBC       open / close shutter B (Lambda 10-2 only)
//   move byte         bits 3-0 position 0-9, bits 6-4 speed; bit 7 selects wheel B
//                     on a Lambda 10-2, and is the speed's fourth bit on a Lambda 10.
// On a serial line the controller answers: it echoes each command byte as it takes it
// and sends a carriage return (13) when the command is done (a move when the wheel
// stands). AnswerOnSerialLine turns this on; TakeAnswers hands the answers over at
// their time. Some models echo only part, and the oldest say nothing: the faults
// Silent and NoCompletion play those.
// Time is read only through CurrentClock(), so a VirtualClock makes it exact.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace lambda10::sim {

enum class ControllerType : LONG { Lambda10 = 0, Lambda10_2 = 1 };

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
    SlowMoves = 1u << 9,        // wheels take kSlowFactor times their documented time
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
};

struct Record {
    DWORD tick;
    BYTE byte;
    std::string meaning;  // "go on line", "wheel A -> 5 at speed 3", "shutter B close", ...
};

class Lambda10Simulator {
public:
    // Milliseconds after a move byte before the busy line rises.
    static constexpr DWORD kBusyDelay = 2;
    // Standard PC status register: bit 7 is pin 11 (busy), bit 4 pin 13 (select),
    // bit 3 pin 15 (no error).
    static constexpr BYTE kBusyBit = 0x80;
    static constexpr BYTE kIdleStatus = 0x18;
    // Sent back when a command is done.
    static constexpr BYTE kCarriageReturn = 13;
    // A wheel with SlowMoves takes this many times its documented time: longer than
    // any driver that waits the documented time gives it.
    static constexpr DWORD kSlowFactor = 2;

    explicit Lambda10Simulator(ControllerType type = ControllerType::Lambda10_2);
    Lambda10Simulator(const Lambda10Simulator&) = delete;
    Lambda10Simulator& operator=(const Lambda10Simulator&) = delete;

    ControllerType Type() const noexcept { return type_; }
    // Move time in ms for a speed 0-15 (the slowest speeds only exist on a Lambda 10).
    static DWORD MoveTime(int speed) noexcept;
    // What a byte means to a controller of this type (no state change).
    static std::string Decode(BYTE byte, ControllerType type);

    // --- the port side --------------------------------------------------------------
    bool OpenPort();             // false with PortMissing or PortHeld
    void ClosePort();
    bool IsPortOpen() const;
    bool Claim();                // false with ClaimRefused
    bool ReleaseClaim();
    bool Write(BYTE byte);       // false with WritesRefused; otherwise the controller takes it
    // The same, for a byte the caller saw go at `tick` (its answers are timed from then).
    bool Write(BYTE byte, DWORD tick);
    bool ReadStatus(BYTE* status);  // false with StatusReadFails
    // Answers on a serial line from now on (off: the controller says nothing, as on
    // a parallel port).
    void AnswerOnSerialLine(bool on);
    // The answers due by `now`, oldest first; they are handed over once.
    std::vector<Answer> TakeAnswers(DWORD now);
    // When the next answer not yet taken is due; false when none is waiting.
    bool NextAnswer(DWORD* tick) const;

    // --- the controller's state now -------------------------------------------------
    bool Online() const;
    bool Busy() const;
    int WheelPosition(int wheel) const;  // 0 A, 1 B
    int WheelSpeed(int wheel) const;     // speed of the last move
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
    std::string Dump() const;  // one line per record: "100002  0xEE  go on line"

private:
    // A run of back-to-back moves of one wheel: busy from origin + kBusyDelay until
    // origin + length; each queued target is reached at its end offset.
    struct Wheel {
        int position = 0;        // where the wheel stands before the run
        int speed = 0;
        DWORD origin = 0;
        DWORD length = 0;        // 0: no run yet
        std::vector<std::pair<DWORD, int>> stops;  // end offset from origin, target
    };
    void Settle(Wheel& wheel, DWORD now) const;  // folds finished moves into position
    bool Moving(const Wheel& wheel, DWORD now) const;
    void Apply(BYTE byte, DWORD now, std::string& meaning);
    // Queues the echo at `now` and, when `doneAt` is given, the carriage return then.
    void QueueAnswer(BYTE byte, DWORD now, const DWORD* doneAt);

    const ControllerType type_;
    mutable std::mutex mutex_;
    mutable Wheel wheels_[2];
    bool shutters_[2] = {false, false};
    bool online_ = false;
    bool portOpen_ = false;
    unsigned claims_ = 0;
    unsigned faults_ = 0;
    bool answering_ = false;
    std::vector<Answer> answers_;  // in time order
    std::vector<Record> transcript_;
};

}  // namespace lambda10::sim
