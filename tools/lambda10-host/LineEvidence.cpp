#include "LineEvidence.h"

#include <algorithm>
#include <cstdio>

#include "contract/Controller.h"

namespace lambda10::console {

namespace {

constexpr BYTE kCarriageReturn = 13;
constexpr BYTE kOnline = 0xEE, kOpenA = 0xAA, kCloseA = 0xAC, kOpenB = 0xBA, kCloseB = 0xBC;

bool IsMove(BYTE byte) {
    if (byte == kOnline || byte == kOpenA || byte == kCloseA || byte == kOpenB || byte == kCloseB) return false;
    return (byte & 0x0F) <= 9;
}

// `later` is at or after `earlier` (wrap-safe).
bool NotBefore(DWORD later, DWORD earlier) { return static_cast<LONG>(later - earlier) >= 0; }

// Whether an answer coming now can still be this byte's.
bool EchoOwed(const LineEvidence::SentByte& s) { return !s.echoed && !s.echoLost; }
bool DoneOwed(const LineEvidence::SentByte& s) { return s.saysDone && !s.done && !s.doneLost; }

}  // namespace

const char* HeardName(Heard heard) {
    switch (heard) {
    case Heard::Confirmed: return "confirmed by the controller";
    case Heard::Partly: return "partly confirmed";
    case Heard::NoAnswer: return "NO ANSWER";
    case Heard::NothingSent: break;
    }
    return "nothing sent";
}

std::string LineEvidence::Counts::Text() const {
    return std::to_string(echoed) + " of " + std::to_string(sent) + " byte(s) echoed, " + std::to_string(done) + " of " +
           std::to_string(saysDone) + " command(s) reported done";
}

DWORD LineEvidence::SettlingFor(BYTE byte) const {
    if (!IsMove(byte)) return 0;
    int speed = (byte >> 4) & 0x07;
    if (lambda10_) speed |= (byte >> 7) << 3;
    return MoveTimeMs(speed);
}

void LineEvidence::Sent(DWORD tick, BYTE byte) {
    const bool saysDone = byte == kOnline || byte == kOpenA || byte == kCloseA ||
                          (!lambda10_ && (byte == kOpenB || byte == kCloseB)) || IsMove(byte);
    SentByte s{tick, byte, saysDone};
    s.call = current_;
    sent_.push_back(s);
}

void LineEvidence::Received(DWORD tick, BYTE byte) {
    if (byte == kCarriageReturn) {
        // The controller finishes its commands in the order it took them.
        while (doneFrom_ < sent_.size() && !DoneOwed(sent_[doneFrom_])) ++doneFrom_;
        for (size_t i = doneFrom_; i < sent_.size(); ++i) {
            SentByte& s = sent_[i];
            if (DoneOwed(s) && NotBefore(tick, s.tick)) {
                s.done = true;
                s.doneTick = tick;
                everDone_ = true;
                return;
            }
        }
    } else {
        // The oldest byte not yet echoed that this can be the echo of; a model that
        // echoes only part leaves some bytes behind.
        while (echoFrom_ < sent_.size() && !EchoOwed(sent_[echoFrom_])) ++echoFrom_;
        for (size_t i = echoFrom_; i < sent_.size(); ++i) {
            SentByte& s = sent_[i];
            if (EchoOwed(s) && s.byte == byte && NotBefore(tick, s.tick)) {
                s.echoed = true;
                s.echoTick = tick;
                everEchoed_ = true;
                return;
            }
        }
    }
    stray_.push_back(byte);
}

size_t LineEvidence::BeginCall() {
    calls_.push_back(CallInfo{});
    current_ = calls_.size() - 1;
    return current_;
}

void LineEvidence::EndCall(size_t call, bool waited) {
    if (call == 0 || call >= calls_.size()) return;
    calls_[call].waited = waited;
    calls_[call].open = false;
    if (current_ == call) current_ = 0;
}

bool LineEvidence::Owed(size_t call, bool echo, bool done) const {
    for (const SentByte& s : sent_)
        if ((call == 0 || s.call == call) && ((echo && EchoOwed(s)) || (done && DoneOwed(s)))) return true;
    return false;
}

void LineEvidence::GiveUp(size_t call) {
    for (SentByte& s : sent_) {
        if (call != 0 && s.call != call) continue;
        s.echoLost = s.echoLost || !s.echoed;
        s.doneLost = s.doneLost || DoneOwed(s);
    }
}

bool LineEvidence::LastSent(size_t call, DWORD* tick) const {
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it)
        if (call == 0 || it->call == call) {
            *tick = it->tick;
            return true;
        }
    return false;
}

DWORD LineEvidence::ExpectedMs(size_t call) const {
    DWORD total = 0;
    for (const SentByte& s : sent_)
        if (call == 0 || s.call == call) total += SettlingFor(s.byte);
    return total;
}

// A waited move is late when its last carriage return came after the driver's wait
// (its settling time, counted from the last byte) by more than the margin.
bool LineEvidence::Late(size_t call, DWORD* measured, DWORD* waited) const {
    if (call == 0 || call >= calls_.size() || !calls_[call].waited) return false;
    const SentByte* first = nullptr;
    const SentByte* last = nullptr;
    const SentByte* lastMove = nullptr;
    DWORD doneAt = 0;
    for (const SentByte& s : sent_) {
        if (s.call != call) continue;
        if (!first) first = &s;
        last = &s;
        if (IsMove(s.byte)) lastMove = &s;
        if (s.saysDone && !s.done) return false;  // no evidence (yet)
        if (s.saysDone && (doneAt == 0 || NotBefore(s.doneTick, doneAt))) doneAt = s.doneTick;
    }
    if (!lastMove) return false;
    *measured = doneAt - first->tick;
    *waited = (last->tick - first->tick) + SettlingFor(lastMove->byte);
    return *measured > *waited + margin_;
}

LineEvidence::Counts LineEvidence::Count(size_t from, size_t to) const {
    Counts c;
    for (const SentByte& s : sent_) {
        if (s.call < from || s.call > to) continue;
        ++c.sent;
        c.echoed += s.echoed;
        c.saysDone += s.saysDone;
        c.done += s.saysDone && s.done;
    }
    DWORD measured = 0, waited = 0;
    for (size_t k = std::max<size_t>(from, 1); k < calls_.size() && k <= to; ++k)
        c.late += Late(k, &measured, &waited) ? 1 : 0;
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
    r.counts = call ? Count(call, call) : Totals();
    const Counts& c = r.counts;
    if (c.heard == Heard::NothingSent) return r;
    if (c.heard == Heard::NoAnswer) {
        r.text = "no answer: nothing came back";
        return r;
    }
    const std::string n = std::to_string(c.sent);
    std::string text = c.echoed == c.sent ? (c.sent == 1 ? "echoed" : "all " + n + " echoed")
                       : c.echoed == 0    ? "no echo"
                                          : std::to_string(c.echoed) + " of " + n + " echoed";
    r.waitedMove = call != 0 && call < calls_.size() && calls_[call].waited && ExpectedMs(call) > 0;
    const bool waited = call != 0 && call < calls_.size() && calls_[call].waited;
    if (c.saysDone) {
        DWORD first = 0;
        DWORD doneAt = 0;
        bool any = false;
        for (const SentByte& s : sent_) {
            if (call != 0 && s.call != call) continue;
            if (!any) first = s.tick;
            any = true;
            if (s.saysDone && s.done && (doneAt == 0 || NotBefore(s.doneTick, doneAt))) doneAt = s.doneTick;
        }
        // A time says something for one command, or for a move the driver waited for
        // as a whole; across a call's unrelated commands it would not.
        if (c.done == c.saysDone && (c.sent == 1 || r.waitedMove))
            text += ", done after " + std::to_string(doneAt - first) + " ms";
        else if (c.done == c.saysDone)
            text += ", all reported done";
        else if (!waited)
            text += ", not reported done yet (not waited for)";
        else if (c.done == 0)
            text += ", never reported done";
        else
            text += ", " + std::to_string(c.done) + " of " + std::to_string(c.saysDone) + " reported done";
    }
    if (Late(call, &r.measured, &r.waited)) {
        r.text = "TOO SLOW: " + text + ", but the driver waited only " + std::to_string(r.waited) +
                 " ms: the wheel still turned when the driver said it stood";
        return r;
    }
    if (r.waitedMove && c.done == c.saysDone) text += " (the driver waited " + std::to_string(r.waited) + " ms)";
    r.text = text;
    return r;
}

std::string LineEvidence::StraySample() const {
    std::string text;
    for (size_t i = 0; i < stray_.size() && i < 8; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", stray_[i]);
        text += (i ? " " : "") + std::string(hex);
    }
    if (stray_.size() > 8) text += " ...";
    return text;
}

}  // namespace lambda10::console
