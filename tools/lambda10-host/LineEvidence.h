// What the controller said back, set against what was sent: the evidence that a
// controller heard the bench at all, and that the driver waited for it. On a serial
// line the driver only writes; a controller echoes each command byte as it takes it
// and sends a carriage return (13) when the command is done and it is ready for the
// next. A controller may send only some of these answers, or none at all; bytes that
// match nothing sent are counted apart and confirm nothing.
//
// The controller is read as running one command at a time: its carriage returns come
// in the order it took the commands, so each goes to the oldest command still owed
// one, however late it comes, and a byte sent while the controller was still busy runs
// after the command before it. A driver's wait is measured where it ends, at the call:
// the call's return (or, inside a call, the next byte it sent), never re-derived from
// the byte. Where the carriage returns of commands sent while the controller was busy
// cannot be told apart, the evidence says so instead of guessing.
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


// Whether the driver's wait covered the controller's completion of a call's commands.
enum class WaitVerdict {
    None,        // nothing to judge: no wait, no command that is reported done, or a line that reports none
    Covered,     // every command was reported done before the driver's wait for it ended
    TooSlow,     // a command was reported done only after the driver's wait for it ended
    NotDone,     // a command was not reported done when the driver's wait ended, nor since
    CannotTell,  // sent while the controller was busy: whose carriage return is whose cannot be told
};

// What the controller did with a second byte sent while it was busy with the first.
enum class BusyByteFate { CannotTell, RanAfter, RanAtOnce, Dropped };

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
        // Where its answers came among all that came back: the controller echoes a byte
        // before it reports it done, so a carriage return that came before a byte's
        // echo is not that byte's.
        size_t echoSeq = 0, doneSeq = 0;
        // Its echo could have been no other byte's (none of the same value was still
        // waiting for one): only then does the echo's place say anything.
        bool echoSure = false;
        // The bench found that the controller never ran it: it owes no answer.
        bool dropped = false;
        // How many answers had come when it was sent: one that came by then, whatever
        // its time stamp says, came before it and is no answer to it.
        size_t answersBefore = 0;
        size_t call = 0;  // the call it was sent in (0: none)
    };
    struct Counts {
        size_t sent = 0, echoed = 0, saysDone = 0, done = 0;
        size_t dropped = 0;     // bytes the controller was found to have dropped (not in the others)
        size_t late = 0;        // waited calls reported done after the driver's wait (beyond the margin)
        size_t unclear = 0;     // waited calls whose completion cannot be told apart from an earlier one's
        size_t busySends = 0;   // the driver's commands sent before the controller reported the one before done
        Heard heard = Heard::NothingSent;
        // "37 of 37 byte(s) echoed, 37 of 37 command(s) reported done", after "whose: "
        // when given ("self-test: 37 of 37 ...").
        std::string Text(const std::string& whose = std::string()) const;
    };
    // What a call's answers were, as far as they have come.
    struct CallReport {
        Counts counts;
        WaitVerdict verdict = WaitVerdict::None;
        bool waited = false;  // the driver waited for the call's commands
        DWORD measured = 0;   // first byte to the last carriage return (when all are done)
        DWORD waitedMs = 0;   // first byte to the call's return
        std::string text;     // "echoed, done after 398 ms (the driver waited 400 ms)"
    };
    struct BusyByte {
        BusyByteFate fate = BusyByteFate::CannotTell;
        std::string text;  // "the controller ran it after the first (done 402 ms and 805 ms after the first byte)"
    };

    // `model`: how the bytes decode (kLambda10, kLambda10_2); `marginMs`: how much later
    // than the end of the driver's wait a command may be reported done before it is
    // flagged (the line's own delay: the bytes' transmission, an adapter's latency).
    LineEvidence(LONG model, DWORD marginMs) : model_(model), margin_(marginMs) {}

    void Sent(DWORD tick, BYTE byte);
    void Received(DWORD tick, BYTE byte);

    // Every byte sent from BeginCall to EndCall belongs to that call. `tick`: when the
    // call began and when it returned; `waited`: the driver waited for the commands.
    // `bench`: the bench's own bytes, not the driver's.
    size_t BeginCall(DWORD tick, bool bench = false);
    void EndCall(size_t call, bool waited, DWORD tick);

    // Answers still owed for a call (0: all calls): a byte not echoed, a command not done.
    bool Owed(size_t call, bool echo, bool done) const;
    // What the call still owes will not come: the controller did not run those bytes.
    // Only for what the bench has found out itself (it sent them while the controller
    // was busy, on purpose, and waited long enough); a later carriage return then
    // belongs to a later command.
    void Dropped(size_t call);
    // When the first or the last byte of the call (0: any) was sent; false when it sent none.
    bool FirstSent(size_t call, DWORD* tick) const;
    bool LastSent(size_t call, DWORD* tick) const;
    // How long the call lasted, from its start to its return (0 while it runs).
    DWORD CallMs(size_t call) const;
    // The makers' times of the commands still owed up to the call's last byte (0: all),
    // which a controller running one command at a time finishes before the call's own.
    DWORD OwedCommandMs(size_t call) const;

    CallReport Report(size_t call) const;
    // How much longer than the driver waited the slowest of a waited call's late
    // commands took, in ms: each command's own time (from its byte, or from the
    // carriage return of the command before when that came later, as a controller
    // running one command at a time starts it then) against the driver's wait for it.
    // 0 when none was late, or when the only carriage return may be a later command's.
    DWORD Overrun(size_t call) const;
    // What the controller did with the second byte of a call of two, sent back to back.
    BusyByte SecondByte(size_t call) const;
    Counts Totals() const { return Count(0, SIZE_MAX); }
    // Counts over the calls from `firstCall` on.
    Counts CountFrom(size_t firstCall) const { return Count(firstCall, SIZE_MAX); }
    bool EverEchoed() const { return everEchoed_; }
    bool EverDone() const { return everDone_; }
    // Bytes that came back and answer nothing sent, carriage returns apart: a carriage
    // return more than the commands sent is no sign of a wrong baud rate.
    size_t Stray() const { return stray_.size(); }
    size_t ExtraDone() const { return extraDone_; }
    // Up to eight of the stray bytes, "0xF8 0x00 ...".
    std::string StraySample() const;
    DWORD Margin() const { return margin_; }

private:
    struct CallInfo {
        bool waited = false;
        bool open = true;
        bool bench = false;
        DWORD begin = 0, end = 0;
        size_t first = SIZE_MAX, last = SIZE_MAX;  // its bytes in sent_ (inclusive)
    };
    // A command's part in the judgement of its wait.
    enum class Step { Covered, Late, NotDone, CannotTell };

    // Over the bytes of calls `from` to `to` (call 0: bytes sent outside any call).
    Counts Count(size_t from, size_t to) const;
    bool Owes(const SentByte& s) const { return s.saysDone && !s.done && !s.dropped; }
    // The command before `i` that owes (or owed) a carriage return; SIZE_MAX when none.
    size_t PreviousCommand(size_t i) const;
    // Sent before the controller reported the command before it done. `tolerant`: a
    // carriage return that came within the margin after the byte was on its way already.
    bool SentWhileBusy(size_t i, bool tolerant) const;
    // Whether command `i` was reported done before the driver's wait for it ended at `until`.
    Step Judge(size_t i, DWORD until) const;
    // The verdict on a waited call; `detail` says which command failed it and how.
    WaitVerdict JudgeCall(size_t call, std::string* detail) const;
    // A carriage return that came from the byte on and by `until`, and may be command
    // `i`'s (it did not come before the byte's echo).
    bool AnyDoneFor(size_t i, DWORD until) const;
    // Whether a carriage return that came at `tick`, `seq`-th of all answers, may be
    // command `j`'s: sent by then, and not echoed after it.
    bool MayOwn(size_t j, DWORD tick, size_t seq) const;
    // A command after the call's went out before the answer that came at `tick`,
    // `seq`-th of all answers.
    bool LaterByteBefore(size_t call, DWORD tick, size_t seq) const;

    LONG model_;
    DWORD margin_;
    std::vector<SentByte> sent_;
    struct Done {
        DWORD tick;
        size_t seq;
    };
    std::vector<Done> doneTicks_;  // every carriage return that came, in order
    size_t received_ = 0;          // answers that came so far
    size_t echoFrom_ = 0, doneFrom_ = 0;  // nothing before these is still owed
    std::vector<BYTE> stray_;
    size_t extraDone_ = 0;
    std::vector<CallInfo> calls_{CallInfo{}};  // [0]: bytes outside any call
    size_t current_ = 0;
    bool everEchoed_ = false;
    bool everDone_ = false;
};

// Which answers were missing and what that can mean, in plain words; empty when none
// were (or nothing was sent).
std::string MissingAnswers(const LineEvidence::Counts& counts);

}  // namespace lambda10::console
