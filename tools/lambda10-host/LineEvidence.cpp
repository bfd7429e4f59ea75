/*
 * Keeps the serial line's history and judges it. Sent and Received log each byte with its tick
 * time. Received pairs each answer with a sent byte: a carriage return (kDoneByte) goes to the
 * oldest command still owing one, and any other byte goes to the oldest unechoed sent byte of the
 * same value within a one-second window; anything left over is stored as stray. BeginCall and
 * EndCall group the sent bytes into calls through current_. The const judges (Judge, JudgeCall,
 * Count, Report, Overrun, SecondByte) read that state afterwards. A call gets a verdict other than
 * None only after EndCall has marked it waited.
 */
#include "LineEvidence.h"

#include <algorithm>
#include <cstdio>

#include "contract/Controller.h"

namespace lambda10::console {

namespace {

// An echo comes as the byte arrives: one that comes later than this after a byte is
// not its echo (an adapter's latency timer and a loaded computer stay well inside it).
constexpr DWORD kEchoWindowMs = 1000;

// `later` is at or after `earlier` (wrap-safe).
bool NotBefore(DWORD later, DWORD earlier) { return static_cast<LONG>(later - earlier) >= 0; }

// "0x%02X" of one byte is five characters plus the terminator, so eight is enough.
std::string Hex(BYTE byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string Ms(DWORD ms) { return std::to_string(ms) + " ms"; }

}  // namespace

// NothingSent breaks out of the switch instead of returning, so it shares the fallback text with
// any value outside the enum.
const char* HeardName(Heard heard) {
    switch (heard) {
    case Heard::Confirmed: return "confirmed by the controller";
    case Heard::Partly: return "partly confirmed";
    case Heard::NoAnswer: return "NO ANSWER";
    case Heard::NothingSent: break;
    }
    return "nothing sent";
}

// For example, "self-test: 36 of 37 byte(s) echoed, 20 of 20 command(s) reported done". The part
// about dropped bytes is added only when their count is non-zero, and an empty `whose` leaves out
// the prefix.
std::string LineEvidence::Counts::Text(const std::string& whose) const {
    std::string text = (whose.empty() ? std::string() : whose + ": ") + std::to_string(echoed) + " of " + std::to_string(sent) + " byte(s) echoed, " +
                       std::to_string(done) + " of " + std::to_string(saysDone) + " command(s) reported done";
    if (dropped) text += "; " + std::to_string(dropped) + " byte(s) the controller dropped while it was busy";
    return text;
}

// Only a Partly line gets an explanation; NoAnswer gets a fixed text, and Confirmed or NothingSent
// gets an empty string.
std::string MissingAnswers(const LineEvidence::Counts& c) {
    // What comes back tells what works: any answer at all means the cable carries the
    // controller's bytes to this computer.
    const std::string lost = "lost on the way back (a wrong baud rate or parity, a loose contact)";
    switch (c.heard) {
    case Heard::NoAnswer:
        return "nothing came back: the controller may be switched off or on another port, the cable may have no "
               "receive line, or the baud rate may be wrong";
    case Heard::Partly: break;
    default: return std::string();
    }
    // These unsigned differences cannot wrap, because Count adds to echoed only for counted bytes
    // and to done only for commands among them.
    const size_t notEchoed = c.sent - c.echoed, notDone = c.saysDone - c.done;
    // Partly with no echo means at least one carriage return came, since no echo and no carriage
    // return would be NoAnswer.
    if (c.echoed == 0)
        return "no byte was echoed, though " + std::to_string(c.done) +
               " command(s) were reported done: this controller may not echo, or its echoes are " + lost;
    if (c.saysDone && c.done == 0)
        return "no command was reported done (no carriage return came back), though " + std::to_string(c.echoed) +
               " byte(s) were echoed: this controller may not send them, or they are " + lost;
    // Partly means at least one of the two differences is non-zero. For example, 2 and 1 read "2
    // byte(s) were not echoed and 1 command(s) never reported done: answers lost ...".
    std::string text;
    if (notEchoed) text = std::to_string(notEchoed) + " byte(s) were not echoed";
    if (notDone) text += (text.empty() ? "" : " and ") + std::to_string(notDone) + " command(s) never reported done";
    return text + ": answers " + lost + ", or bytes the controller never got";
}

// Bytes that decode to Unknown never owe a carriage return. answersBefore records how many answers
// had come so far, so that none of them can later be credited to this byte.
void LineEvidence::Sent(DWORD tick, BYTE byte) {
    SentByte s{tick, byte, DecodeByte(byte, model_).kind != ControllerCommand::Unknown};
    s.call = current_;
    s.answersBefore = received_;
    sent_.push_back(s);
    CallInfo& call = calls_[current_];
    // first is set only once, by the call's first byte; last moves with every byte. Bytes sent
    // outside any call land in calls_[0].
    if (call.first == SIZE_MAX) call.first = sent_.size() - 1;
    call.last = sent_.size() - 1;
}

void LineEvidence::Received(DWORD tick, BYTE byte) {
    // Answers are numbered from 1. A byte sent before any answer has answersBefore 0, so every
    // answer counts as later than it.
    const size_t seq = ++received_;
    if (byte == kDoneByte) {
        doneTicks_.push_back({tick, seq});
        // One command at a time: this is the oldest owed command's, however late.
        while (doneFrom_ < sent_.size() && !Owes(sent_[doneFrom_])) ++doneFrom_;
        // A carriage return that came before the oldest owed byte was even sent cannot be its
        // answer, so it is counted as extra instead.
        if (doneFrom_ < sent_.size() && NotBefore(tick, sent_[doneFrom_].tick)) {
            SentByte& s = sent_[doneFrom_];
            s.done = true;
            s.doneTick = tick;
            s.doneSeq = seq;
            everDone_ = true;
        } else {
            ++extraDone_;
        }
        return;
    }
    // The oldest byte of this value not yet echoed that this can be the echo of; a
    // model that echoes only part leaves some bytes behind.
    while (echoFrom_ < sent_.size() &&
           (sent_[echoFrom_].echoed || sent_[echoFrom_].dropped ||
            static_cast<LONG>(tick - sent_[echoFrom_].tick) > static_cast<LONG>(kEchoWindowMs)))
        ++echoFrom_;
    SentByte* echoed = nullptr;
    bool sure = true;
    // The first match takes the echo. A second candidate of the same value means an earlier one
    // was never echoed, so the pairing is marked unsure. For example, two 0x41 bytes sent 5 ms
    // apart with one echo: the echo goes to the first, and sure is false.
    for (size_t i = echoFrom_; i < sent_.size(); ++i) {
        SentByte& s = sent_[i];
        if (!s.echoed && !s.dropped && s.byte == byte && NotBefore(tick, s.tick) && tick - s.tick <= kEchoWindowMs) {
            if (echoed) {
                sure = false;  // a byte of this value before it was never echoed: whose this is is a guess
                break;
            }
            echoed = &s;
        }
    }
    // A byte that matches no sent byte, by value or by time, only goes into stray_.
    if (!echoed) {
        stray_.push_back(byte);
        return;
    }
    echoed->echoed = true;
    echoed->echoTick = tick;
    echoed->echoSeq = seq;
    echoed->echoSure = sure;
    everEchoed_ = true;
}

// Indices start at 1 because calls_[0] is kept for bytes outside calls. Calls do not nest: a new
// BeginCall takes current_ from any call still open.
size_t LineEvidence::BeginCall(DWORD tick, bool bench) {
    CallInfo info;
    info.begin = tick;
    info.bench = bench;
    calls_.push_back(info);
    current_ = calls_.size() - 1;
    return current_;
}

// Call 0 and unknown indices are ignored. current_ returns to 0 only when the call being ended is
// the current one.
void LineEvidence::EndCall(size_t call, bool waited, DWORD tick) {
    if (call == 0 || call >= calls_.size()) return;
    calls_[call].waited = waited;
    calls_[call].open = false;
    calls_[call].end = tick;
    if (current_ == call) current_ = 0;
}

bool LineEvidence::Owed(size_t call, bool echo, bool done) const {
    for (const SentByte& s : sent_)
        if ((call == 0 || s.call == call) && ((echo && !s.echoed && !s.dropped) || (done && Owes(s)))) return true;
    return false;
}

// Only bytes still owing a carriage return are marked. After that, Received no longer matches
// them, and Count counts them apart.
void LineEvidence::Dropped(size_t call) {
    for (SentByte& s : sent_)
        if (s.call == call && Owes(s)) s.dropped = true;
}

bool LineEvidence::FirstSent(size_t call, DWORD* tick) const {
    // Call 0 here means every byte sent, not the bytes of calls_[0].
    if (call == 0) {
        if (sent_.empty()) return false;
        *tick = sent_.front().tick;
        return true;
    }
    if (call >= calls_.size() || calls_[call].first == SIZE_MAX) return false;
    *tick = sent_[calls_[call].first].tick;
    return true;
}

bool LineEvidence::LastSent(size_t call, DWORD* tick) const {
    if (call == 0) {
        if (sent_.empty()) return false;
        *tick = sent_.back().tick;
        return true;
    }
    if (call >= calls_.size() || calls_[call].last == SIZE_MAX) return false;
    *tick = sent_[calls_[call].last].tick;
    return true;
}

DWORD LineEvidence::CallMs(size_t call) const {
    if (call == 0 || call >= calls_.size() || calls_[call].open) return 0;
    // The difference is unsigned, so it stays right across a wrap of the tick count.
    return calls_[call].end - calls_[call].begin;
}

// The sum starts at doneFrom_, since no byte before it owes anything. With a call given, it also
// includes owed commands of earlier calls up to that call's last byte.
DWORD LineEvidence::OwedCommandMs(size_t call) const {
    size_t last = sent_.size();
    if (call != 0) {
        if (call >= calls_.size() || calls_[call].last == SIZE_MAX) return 0;
        last = calls_[call].last + 1;
    }
    DWORD total = 0;
    for (size_t i = doneFrom_; i < last; ++i)
        if (Owes(sent_[i])) total += CommandTimeMs(DecodeByte(sent_[i].byte, model_));
    return total;
}

// This skips unknown and dropped bytes, but not commands already done. The caller checks done
// itself.
size_t LineEvidence::PreviousCommand(size_t i) const {
    while (i-- > 0)
        if (sent_[i].saysDone && !sent_[i].dropped) return i;
    return SIZE_MAX;
}

// With no carriage return ever received, busy cannot be told, so the answer is false. For a margin
// of 20 ms, a byte at 1000 and the previous carriage return at 1015: strict says busy (1015 >=
// 1000), tolerant says not busy (1020 >= 1015).
bool LineEvidence::SentWhileBusy(size_t i, bool tolerant) const {
    if (!everDone_ || !sent_[i].saysDone || sent_[i].dropped) return false;
    const size_t before = PreviousCommand(i);
    if (before == SIZE_MAX) return false;
    const SentByte& b = sent_[before];
    if (!b.done) return true;
    // Judging, a carriage return that came as the byte went may already be the byte's own.
    return tolerant ? !NotBefore(sent_[i].tick + margin_, b.doneTick) : NotBefore(b.doneTick, sent_[i].tick);
}

// seq > answersBefore means the answer came after the byte was sent. A sure echo that came after
// this carriage return rules it out, since the echo comes before done.
bool LineEvidence::MayOwn(size_t j, DWORD tick, size_t seq) const {
    const SentByte& s = sent_[j];
    return s.saysDone && !s.dropped && NotBefore(tick, s.tick) && seq > s.answersBefore &&
           !(s.echoed && s.echoSure && s.echoSeq > seq);
}

bool LineEvidence::AnyDoneFor(size_t i, DWORD until) const {
    // Walks the carriage returns from the newest back, stopping at the first one older than the
    // byte. Only those that came by `until` are considered.
    for (auto it = doneTicks_.rbegin(); it != doneTicks_.rend(); ++it) {
        if (!NotBefore(it->tick, sent_[i].tick)) return false;  // the carriage returns come in time order
        if (NotBefore(until, it->tick) && MayOwn(i, it->tick, it->seq)) return true;
    }
    return false;
}

LineEvidence::Step LineEvidence::Judge(size_t i, DWORD until) const {
    const SentByte& s = sent_[i];
    // For example, a wait ending at 1400 with a margin of 20 accepts a carriage return at 1410 as
    // in time.
    if (s.done && NotBefore(until + margin_, s.doneTick)) {
        // Its carriage return by the order came in time, unless a command sent after
        // it may have sent that one (a controller that runs units at once, or its own
        // carriage return lost): then it is this one's only by the order.
        for (size_t j = i + 1; j < sent_.size() && NotBefore(s.doneTick, sent_[j].tick); ++j)
            if (MayOwn(j, s.doneTick, s.doneSeq)) return Step::CannotTell;
        return Step::Covered;
    }
    // Nothing else was owed when its byte went: no carriage return by then was its.
    if (!SentWhileBusy(i, false)) return s.done ? Step::Late : Step::NotDone;
    // Owed behind another: unless no carriage return at all came that may be its while
    // it could have been done in time, one that went to the command before might have
    // been its own (that one's lost, or a controller that runs its units at once).
    if (!AnyDoneFor(i, until + margin_)) return s.done ? Step::Late : Step::NotDone;
    return Step::CannotTell;
}

WaitVerdict LineEvidence::JudgeCall(size_t call, std::string* detail) const {
    // The verdict is None for an unknown call, one not waited for, one still open, one with no
    // bytes, or a line that has never sent a carriage return.
    if (call == 0 || call >= calls_.size()) return WaitVerdict::None;
    const CallInfo& info = calls_[call];
    if (!info.waited || info.open || info.first == SIZE_MAX || !everDone_) return WaitVerdict::None;
    bool any = false, late = false, notDone = false, unclear = false;
    // count includes unknown bytes, so "byte 2 of 3" numbers every byte of the call.
    const size_t count = info.last - info.first + 1;
    for (size_t i = info.first; i <= info.last; ++i) {
        const SentByte& s = sent_[i];
        if (!s.saysDone || s.dropped) continue;
        any = true;
        // The driver's wait for a byte ends when it sends the next one, or returns.
        const DWORD until = i < info.last ? sent_[i + 1].tick : info.end;
        const Step step = Judge(i, until);
        if (step == Step::Covered) continue;
        if (step == Step::CannotTell) {
            unclear = true;
            continue;
        }
        // Only the first failing command that is not the call's last byte writes `detail`. For
        // example: "its byte 2 of 3 (0x41) was reported done 450 ms after it, but the driver sent
        // its next byte after 400 ms".
        if (!late && !notDone && count > 1 && i < info.last) {
            const std::string which = "its byte " + std::to_string(i - info.first + 1) + " of " + std::to_string(count) +
                                      " (" + Hex(s.byte) + ")";
            *detail = step == Step::Late ? which + " was reported done " + Ms(s.doneTick - s.tick) +
                                               " after it, but the driver sent its next byte after " + Ms(until - s.tick)
                                         : which + " was never reported done, and the driver sent its next byte after " +
                                               Ms(until - s.tick);
        }
        (step == Step::Late ? late : notDone) = true;
    }
    // Order of precedence: any late command makes the call TooSlow, then NotDone, then CannotTell,
    // and Covered only when every command was covered.
    if (!any) return WaitVerdict::None;
    if (late) return WaitVerdict::TooSlow;
    if (notDone) return WaitVerdict::NotDone;
    return unclear ? WaitVerdict::CannotTell : WaitVerdict::Covered;
}

bool LineEvidence::LaterByteBefore(size_t call, DWORD tick, size_t seq) const {
    if (call == 0 || call >= calls_.size() || calls_[call].last == SIZE_MAX) return false;
    // Scans the bytes sent after the call until one went after the answer, by time or by answer
    // order. The first command byte found before that gives true.
    for (size_t i = calls_[call].last + 1; i < sent_.size(); ++i) {
        if (!NotBefore(tick, sent_[i].tick) || seq <= sent_[i].answersBefore) return false;
        if (sent_[i].saysDone && !sent_[i].dropped) return true;
    }
    return false;
}

// Calls are selected by index, so Totals (0 to SIZE_MAX) includes the bytes outside calls. Dropped
// bytes are counted only in dropped.
LineEvidence::Counts LineEvidence::Count(size_t from, size_t to) const {
    Counts c;
    for (size_t i = 0; i < sent_.size(); ++i) {
        const SentByte& s = sent_[i];
        if (s.call < from || s.call > to) continue;
        if (s.dropped) {
            ++c.dropped;
            continue;
        }
        ++c.sent;
        c.echoed += s.echoed;
        c.saysDone += s.saysDone;
        c.done += s.saysDone && s.done;
        // Bench calls are left out, and the tolerant test keeps a carriage return that arrived
        // while the byte was on its way from counting as busy.
        c.busySends += !calls_[s.call].bench && SentWhileBusy(i, true) ? 1 : 0;
    }
    std::string detail;
    // Judging starts at call 1, because call 0 never has a verdict.
    for (size_t k = std::max<size_t>(from, 1); k < calls_.size() && k <= to; ++k) {
        const WaitVerdict verdict = JudgeCall(k, &detail);
        c.late += verdict == WaitVerdict::TooSlow ? 1 : 0;
        c.unclear += verdict == WaitVerdict::CannotTell ? 1 : 0;
    }
    // For example, 5 sent, 5 echoed, 4 of 4 done gives Confirmed. 5 sent, 0 echoed, 2 of 4 done
    // gives Partly.
    if (c.sent == 0)
        c.heard = Heard::NothingSent;
    else if (c.echoed == c.sent && c.done == c.saysDone)
        c.heard = Heard::Confirmed;
    else if (c.echoed == 0 && c.done == 0)
        c.heard = Heard::NoAnswer;
    else
        c.heard = Heard::Partly;
    return c;
}

LineEvidence::CallReport LineEvidence::Report(size_t call) const {
    CallReport r;
    // Call 0 reports totals over every byte, and it is never treated as a waited call.
    r.counts = call ? Count(call, call) : Totals();
    const Counts& c = r.counts;
    if (c.heard == Heard::NothingSent) return r;
    const bool real = call != 0 && call < calls_.size();
    r.waited = real && calls_[call].waited && !calls_[call].open;
    std::string detail;
    r.verdict = r.waited ? JudgeCall(call, &detail) : WaitVerdict::None;
    if (c.heard == Heard::NoAnswer) {
        r.text = "no answer: nothing came back";
        return r;
    }
    const std::string n = std::to_string(c.sent);
    const std::string echo = c.echoed == c.sent ? (c.sent == 1 ? "echoed" : "all " + n + " echoed")
                             : c.echoed == 0    ? "no echo"
                                                : std::to_string(c.echoed) + " of " + n + " echoed";
    std::string text = echo;
    DWORD first = 0;
    FirstSent(call, &first);
    if (r.waited) r.waitedMs = calls_[call].end - first;
    bool busy = false, move = false;
    DWORD doneAt = first;
    size_t doneSeq = 0;
    for (size_t i = 0; i < sent_.size(); ++i) {
        const SentByte& s = sent_[i];
        if ((call != 0 && s.call != call) || !s.saysDone || s.dropped) continue;
        busy = busy || SentWhileBusy(i, true);
        move = move || DecodeByte(s.byte, model_).kind == ControllerCommand::Move;
        // doneAt ends up at the latest carriage return among the selected commands. It starts at
        // the first byte, so only answers from then on count.
        if (s.done && NotBefore(s.doneTick, doneAt)) {
            doneAt = s.doneTick;
            doneSeq = s.doneSeq;
        }
    }
    const bool allDone = c.saysDone && c.done == c.saysDone;
    // For example, a first byte at 1000 and the last carriage return at 1398 give measured 398.
    if (allDone) r.measured = doneAt - first;
    const std::string driverWaited = "the driver waited " + Ms(r.waitedMs);
    const char* busyNote = " (sent before the controller reported the command before it done)";
    switch (r.verdict) {
    case WaitVerdict::Covered:
        text += ", done after " + Ms(r.measured) + " (" + driverWaited + ")";
        if (busy) text += busyNote;
        break;
    case WaitVerdict::TooSlow:
    case WaitVerdict::NotDone: {
        const std::string tail = move ? ": the wheel still turned when the driver said it stood"
                                      : ": the controller was still busy when the driver's wait ended";
        if (r.verdict == WaitVerdict::NotDone)
            text += detail.empty() ? ", never reported done (" + driverWaited + ")" : ", " + detail;
        else if (!detail.empty())
            text = "TOO SLOW: " + text + ", " + detail + tail;
        else
            text = "TOO SLOW: " + text + ", done after " + Ms(allDone ? r.measured : doneAt - first) +
                   ", but the driver waited only " + Ms(r.waitedMs) + tail;
        // A carriage return that came only after later bytes went is this call's by the
        // order alone: it may be a later command's, this one's being lost.
        if (r.verdict == WaitVerdict::TooSlow && LaterByteBefore(call, doneAt, doneSeq))
            text += " (done by the order of the carriage returns: later bytes went before it came)";
        if (busy) text += busyNote;
        break;
    }
    case WaitVerdict::CannotTell:
        text += "; cannot tell whether it was done within the driver's wait (" + Ms(r.waitedMs) +
                "): its byte went before the controller reported the command before it done, and their carriage "
                "returns cannot be told apart";
        break;
    case WaitVerdict::None:
        // With no command that reports done, the text stays the echo summary alone.
        if (!c.saysDone) break;
        // A time says something for one command, or for a call the driver waited for
        // as a whole; across a call's unrelated commands it would not.
        if (allDone && (c.saysDone == 1 || r.waited))
            text += ", done after " + Ms(r.measured);
        else if (allDone)
            text += ", all reported done";
        else if (real && !r.waited)
            text += ", not reported done yet (not waited for)";
        else if (c.done == 0)
            text += ", never reported done";
        else
            text += ", " + std::to_string(c.done) + " of " + std::to_string(c.saysDone) + " reported done";
        if (real && !r.waited && allDone) text += " (not waited for)";
        if (busy) text += busyNote;
        break;
    }
    r.text = text;
    return r;
}

DWORD LineEvidence::Overrun(size_t call) const {
    // Same preconditions as JudgeCall; otherwise the result is 0.
    if (call == 0 || call >= calls_.size()) return 0;
    const CallInfo& info = calls_[call];
    if (!info.waited || info.open || info.first == SIZE_MAX || !everDone_) return 0;
    DWORD most = 0;
    for (size_t i = info.first; i <= info.last; ++i) {
        const SentByte& s = sent_[i];
        // A carriage return that may belong to a later command is skipped, since its lateness
        // proves nothing.
        if (!s.saysDone || s.dropped || !s.done || LaterByteBefore(call, s.doneTick, s.doneSeq)) continue;
        const DWORD until = i < info.last ? sent_[i + 1].tick : info.end;
        if (Judge(i, until) != Step::Late) continue;
        DWORD start = s.tick;
        const size_t before = PreviousCommand(i);
        // A controller running one command at a time starts this one only when the previous one
        // reported done, if that came after the byte.
        if (before != SIZE_MAX && sent_[before].done && NotBefore(sent_[before].doneTick, start))
            start = sent_[before].doneTick;
        // For example: byte at 1000, previous carriage return at 1100, own at 1550, next byte at
        // 1400. Over = (1550-1100) - (1400-1000) = 50 ms.
        const LONG over = static_cast<LONG>((s.doneTick - start) - (until - s.tick));
        if (over > 0 && static_cast<DWORD>(over) > most) most = static_cast<DWORD>(over);
    }
    return most;
}

LineEvidence::BusyByte LineEvidence::SecondByte(size_t call) const {
    BusyByte b;
    std::vector<const SentByte*> commands;
    // Dropped commands still count here, so a call whose second byte was marked dropped still has
    // two.
    for (const SentByte& s : sent_)
        if (s.call == call && s.saysDone) commands.push_back(&s);
    if (call == 0 || commands.size() != 2) {
        b.text = "cannot tell what the controller did with it: not two commands";
        return b;
    }
    const SentByte& first = *commands[0];
    const SentByte& second = *commands[1];
    // If this line has echoed anything, a missing echo for the second byte is taken as proof that
    // it was dropped.
    if (everEchoed_ && !second.echoed) {
        b.fate = BusyByteFate::Dropped;
        b.text = "the controller dropped it: its echo never came";
        return b;
    }
    if (!everDone_) {
        b.text = "cannot tell what the controller did with it: this controller reports no command done";
        return b;
    }
    if (!first.done) {
        b.text = "cannot tell what the controller did with it: neither was reported done";
        return b;
    }
    const DWORD one = first.doneTick - first.tick;
    if (!second.done) {
        b.fate = BusyByteFate::Dropped;
        b.text = "the controller dropped it: its carriage return never came (the first's came after " + Ms(one) + ")";
        return b;
    }
    // Two moves of one step at one speed: run one after the other, the second is done
    // a whole move after the first; run side by side, both are done together.
    const DWORD two = second.doneTick - first.tick;
    const std::string times = " (done " + Ms(one) + " and " + Ms(two) + " after the first byte)";
    // For example, one = 400 and two = 805 give 2*405 >= 400, so it ran after. One = 400 and two =
    // 410 give 20 < 400, so it ran at once.
    if (2 * (two - one) >= one) {
        b.fate = BusyByteFate::RanAfter;
        b.text = "the controller ran it after the first" + times;
    } else {
        b.fate = BusyByteFate::RanAtOnce;
        b.text = "the controller ran it at once, beside the first" + times;
    }
    return b;
}

std::string LineEvidence::StraySample() const {
    std::string text;
    // At most eight bytes are shown; " ..." marks that more came.
    for (size_t i = 0; i < stray_.size() && i < 8; ++i) text += (i ? " " : "") + Hex(stray_[i]);
    if (stray_.size() > 8) text += " ...";
    return text;
}

}  // namespace lambda10::console
