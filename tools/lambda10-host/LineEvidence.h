// What the controller said back, set against what was sent: the evidence that a
// controller heard the bench at all. On a serial line the driver only writes; a
// controller echoes each command byte as it takes it and sends a carriage return (13)
// when the command is done, so each byte sent can be echoed, done, both or neither,
// and each move the driver waited for can be timed against that wait. Some models echo
// only part, the oldest nothing; bytes that match nothing sent (a wrong baud rate or
// parity) are counted apart and confirm nothing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lambda10::console {

// Which of three a stretch of the line was (or nothing was sent at all).
enum class Heard { NothingSent, Confirmed, Partly, NoAnswer };

// "confirmed by the controller", "partly confirmed", "NO ANSWER", "nothing sent".
const char* HeardName(Heard heard);

class LineEvidence {
public:
    struct SentByte {
        DWORD tick;
        BYTE byte;
        bool saysDone;  // a command the controller reports done (not an unknown byte)
        bool echoed = false;
        DWORD echoTick = 0;
        bool done = false;
        DWORD doneTick = 0;
        size_t call = 0;  // the call it was sent in (0: none)
        // No longer waited for: a later answer is not taken for this byte's.
        bool echoLost = false, doneLost = false;
    };
    struct Counts {
        size_t sent = 0, echoed = 0, saysDone = 0, done = 0;
        size_t late = 0;  // moves done later than the driver waited (beyond the margin)
        Heard heard = Heard::NothingSent;
        // "37 of 37 byte(s) echoed, 37 of 37 command(s) reported done"
        std::string Text() const;
    };
    // What a call's answers were, once all of them came (or will not come).
    struct CallReport {
        Counts counts;
        bool waitedMove = false;  // a move the driver waited for: timed against the wait
        DWORD measured = 0;       // first byte to its last carriage return (when all are done)
        DWORD waited = 0;         // first byte to the end of the driver's wait
        std::string text;         // "echoed, done after 398 ms (the driver waited 400 ms)"
    };

    // `lambda10`: how move bytes decode (the speed's fourth bit); `marginMs`: how much
    // later than the driver's wait a move may be reported done before it is flagged (the
    // line's own delay: the bytes' transmission, an adapter's latency).
    LineEvidence(bool lambda10, DWORD marginMs) : lambda10_(lambda10), margin_(marginMs) {}

    void Sent(DWORD tick, BYTE byte);
    void Received(DWORD tick, BYTE byte);

    // Every byte sent from BeginCall to EndCall belongs to that call; `waited`: the driver
    // waited for it to settle (for moves, its settling time for the speed).
    size_t BeginCall();
    void EndCall(size_t call, bool waited);

    // Answers still owed for a call (0: all calls): a byte not echoed, a command not done.
    bool Owed(size_t call, bool echo, bool done) const;
    // The answers still owed for a call (0: all calls) are not waited for any more: they
    // were lost on the line, and the answers that come later belong to later bytes.
    void GiveUp(size_t call);
    // When the last byte of the call (0: any) was sent; false when it sent none.
    bool LastSent(size_t call, DWORD* tick) const;
    // The longest the call's commands can take as the driver sees it: its wait for
    // each move byte (the settling time of the byte's speed).
    DWORD ExpectedMs(size_t call) const;

    CallReport Report(size_t call) const;
    Counts Totals() const { return Count(0, SIZE_MAX); }
    // Counts over the calls from `firstCall` on.
    Counts CountFrom(size_t firstCall) const { return Count(firstCall, SIZE_MAX); }
    bool EverEchoed() const { return everEchoed_; }
    bool EverDone() const { return everDone_; }
    size_t Stray() const { return stray_.size(); }
    // Up to eight of the stray bytes, "0xF8 0x00 ...".
    std::string StraySample() const;
    DWORD Margin() const { return margin_; }

    // The driver's serial settling time for the speed a move byte carries (0: not a move).
    DWORD SettlingFor(BYTE byte) const;

private:
    // Over the bytes of calls `from` to `to` (call 0: bytes sent outside any call).
    Counts Count(size_t from, size_t to) const;
    bool Late(size_t call, DWORD* measured, DWORD* waited) const;

    bool lambda10_;
    DWORD margin_;
    std::vector<SentByte> sent_;
    size_t echoFrom_ = 0, doneFrom_ = 0;  // nothing before these is still owed
    std::vector<BYTE> stray_;
    struct CallInfo {
        bool waited = false;
        bool open = true;
    };
    std::vector<CallInfo> calls_{CallInfo{}};  // [0]: bytes outside any call
    size_t current_ = 0;
    bool everEchoed_ = false;
    bool everDone_ = false;
};

}  // namespace lambda10::console
