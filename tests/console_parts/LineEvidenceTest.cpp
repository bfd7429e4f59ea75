// What the bench makes of the controller's answers: each byte sent is echoed, done,
// both or neither; the controller runs one command at a time, so its carriage returns
// go to the commands in order, however late; each wait the driver made is measured at
// the call and set against the completion. Exact ticks, no line: the cases are the
// timelines a rig can show.
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "contract/Controller.h"
#include "tools/lambda10-host/LineEvidence.h"

namespace lambda10::console {
namespace {

// Tests for LineEvidence that replay scripted timelines of call edges, bytes sent and bytes
// received into a fresh LineEvidence, then check the verdict and report text for one call, along
// with line-wide tallies. Play is the only driver: it turns each Event into a BeginCall, EndCall,
// Sent or Received call, in the order the events are listed, and returns the call ids in the order
// they began. The first test is table-driven over whole timelines. The later ones probe single
// queries: what became of a byte sent while busy, owed answers, owed command time, overrun and the
// missing-answer text, which is built from hand-filled Counts.
constexpr BYTE kCr = kDoneByte;

// One step of a timeline: at `tick`, a call's edge, a byte sent or a byte back.
struct Event {
    // Begin opens a call. The two End kinds close it and tell EndCall whether the driver waited
    // for the command; Send and Back carry a byte out or in.
    enum Kind { Begin, EndWaited, EndNotWaited, Send, Back } kind;
    // Milliseconds on the same clock for every kind, so the expected durations in the cases are
    // plain differences of these ticks.
    DWORD tick;
    // Read only for Send and Back; the Begin and End initialisers leave it out, so it is zero
    // there.
    BYTE byte;
};
using E = Event;

// Plays a timeline; gives the calls in the order they began.
std::vector<size_t> Play(LineEvidence& evidence, const std::vector<Event>& timeline) {
    // Each BeginCall result is kept so that End events and the cases' judged index can refer back
    // to a call.
    std::vector<size_t> calls;
    for (const Event& e : timeline) {
        switch (e.kind) {
        case Event::Begin: calls.push_back(evidence.BeginCall(e.tick)); break;
        // An End always closes the most recently begun call, so every timeline must list a Begin
        // before its first End; a call cannot be ended after a newer one has begun.
        case Event::EndWaited: evidence.EndCall(calls.back(), true, e.tick); break;
        case Event::EndNotWaited: evidence.EndCall(calls.back(), false, e.tick); break;
        // Events are fed in list order, not tick order: some timelines list an End before a Back
        // with a smaller tick, or a Begin after a later Send. The order of the list is what the
        // evidence sees.
        case Event::Send: evidence.Sent(e.tick, e.byte); break;
        case Event::Back: evidence.Received(e.tick, e.byte); break;
        }
    }
    // Calls that never got an End event are still returned, in the order they began.
    return calls;
}

// One rig's timeline with everything expected of it. The verdict and report fragment are checked
// for one call; heard, late and unclear come from Totals(); stray and extraDone come from their
// own accessors.
struct Case {
    const char* rig;
    LONG model;
    std::vector<Event> timeline;
    // With 0 the check uses calls.back(), the last call that began, which need not be the last one
    // listed as ended.
    size_t judged;  // which call's report is checked (1: the first), 0: the last
    WaitVerdict verdict;
    const char* report;  // what that call's report says
    Heard heard;         // over the whole timeline
    // Counts over the whole timeline: commands judged late, commands whose carriage return cannot
    // be assigned, bytes back that match nothing sent, and carriage returns no command owed.
    size_t late, unclear, stray, extraDone;
};

// Example from the first case: the byte goes out at 100, its carriage return comes at 490 and the
// call ends waited at 500. The report expects "done after 390 ms" (490 − 100) and "waited 400 ms"
// (500 − 100).
TEST(LineEvidence, JudgesEachWaitAtTheCallAgainstTheCompletionsInOrder) {
    // In the three-step path case, the time is measured from the first byte: done 1302 − 100 =
    // 1202 ms against a wait of 1303 − 100 = 1203 ms, so the steps do not each get their own
    // figure.
    const Case cases[] = {
        // ---- in order: one command at a time, each waited for ----
        {"a sound controller: echo at once, done within the driver's 400 ms", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::Back, 490, kCr}, {E::EndWaited, 500}},
         0, WaitVerdict::Covered, "echoed, done after 390 ms (the driver waited 400 ms)", Heard::Confirmed, 0, 0, 0, 0},
        {"done within the margin after the driver's wait is on time", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::Back, 549, kCr}, {E::EndWaited, 500}},
         0, WaitVerdict::Covered, "done after 449 ms (the driver waited 400 ms)", Heard::Confirmed, 0, 0, 0, 0},
        {"the wait is what the call took, not what the byte's speed says (speed 2, the call waited 400 ms)",
         kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x25}, {E::Back, 100, 0x25}, {E::Back, 520, kCr}, {E::EndWaited, 500}},
         0, WaitVerdict::Covered, "done after 420 ms (the driver waited 400 ms)", Heard::Confirmed, 0, 0, 0, 0},
        {"a path round a No Visit position, each step waited out before the next byte", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x32}, {E::Back, 100, 0x32}, {E::Back, 500, kCr}, {E::Send, 501, 0x31},
          {E::Back, 501, 0x31}, {E::Back, 901, kCr}, {E::Send, 902, 0x30}, {E::Back, 902, 0x30}, {E::Back, 1302, kCr},
          {E::EndWaited, 1303}},
         0, WaitVerdict::Covered, "all 3 echoed, done after 1202 ms (the driver waited 1203 ms)", Heard::Confirmed, 0, 0,
         0, 0},
        {"a Lambda 10 has no shutter B: its byte is echoed and owes no carriage return", kLambda10,
         {{E::Begin, 0}, {E::Send, 100, 0xBA}, {E::Back, 100, 0xBA}, {E::EndWaited, 120}},
         0, WaitVerdict::None, "echoed", Heard::Confirmed, 0, 0, 0, 0},
        {"the same byte opens shutter B on a Lambda 10-2, which owes its carriage return", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0xBA}, {E::Back, 100, 0xBA}, {E::Back, 101, kCr}, {E::EndWaited, 120}},
         0, WaitVerdict::Covered, "echoed, done after 1 ms (the driver waited 20 ms)", Heard::Confirmed, 0, 0, 0, 0},
        {"a command the driver did not wait for is not judged", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::EndNotWaited, 102}, {E::Back, 900, kCr}},
         0, WaitVerdict::None, "echoed, done after 800 ms (not waited for)", Heard::Confirmed, 0, 0, 0, 0},

        // ---- late: the carriage return still belongs to its own command ----
        {"a wheel slower than the driver's wait", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::Back, 900, kCr}, {E::EndWaited, 500}},
         0, WaitVerdict::TooSlow, "TOO SLOW: echoed, done after 800 ms, but the driver waited only 400 ms: the wheel",
         Heard::Confirmed, 1, 0, 0, 0},
        {"done long after the bench stopped listening, before any other byte: its own, not a stray", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::EndWaited, 500}, {E::Back, 3100, kCr}},
         0, WaitVerdict::TooSlow, "TOO SLOW: echoed, done after 3000 ms, but the driver waited only 400 ms",
         Heard::Confirmed, 1, 0, 0, 0},
        {"late past the next command's byte: one at a time, the next runs after it and is late too", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::EndWaited, 500},
          {E::Begin, 2000}, {E::Send, 2000, 0xAA}, {E::Back, 2001, 0xAA}, {E::EndWaited, 2010},
          {E::Back, 2500, kCr}, {E::Back, 2501, kCr}},
         1, WaitVerdict::TooSlow, "done after 2400 ms, but the driver waited only 400 ms", Heard::Confirmed, 2, 0, 0, 0},
        {"a path whose steps went before the one before was done", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x32}, {E::Send, 101, 0x31}, {E::Send, 102, 0x30}, {E::Back, 500, kCr},
          {E::Back, 900, kCr}, {E::Back, 1300, kCr}, {E::EndWaited, 502}},
         0, WaitVerdict::TooSlow,
         "its byte 1 of 3 (0x32) was reported done 400 ms after it, but the driver sent its next byte after 1 ms",
         Heard::Partly, 1, 0, 0, 0},

        // ---- overlapping: a byte sent while the controller was busy ----
        {"one at a time: wheel B's byte waits behind wheel A's unwaited move, so the driver's 275 ms are too short",
         kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x75}, {E::Back, 100, 0x75}, {E::EndNotWaited, 101},
          {E::Begin, 200}, {E::Send, 200, 0x85}, {E::Back, 200, 0x85}, {E::EndWaited, 475},
          {E::Back, 1450, kCr}, {E::Back, 1725, kCr}},
         0, WaitVerdict::TooSlow, "done after 1525 ms, but the driver waited only 275 ms", Heard::Confirmed, 1, 0, 0, 0},
        {"two carriage returns that cannot be told apart: B's wait may or may not have covered it", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x75}, {E::Back, 100, 0x75}, {E::EndNotWaited, 101},
          {E::Begin, 200}, {E::Send, 200, 0x85}, {E::Back, 200, 0x85}, {E::Back, 475, kCr}, {E::EndWaited, 475},
          {E::Back, 1450, kCr}},
         0, WaitVerdict::CannotTell, "echoed; cannot tell whether it was done within the driver's wait (275 ms)",
         Heard::Confirmed, 0, 1, 0, 0},
        {"wheel B's byte sent only once wheel A was reported done: judged on its own", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x75}, {E::Back, 100, 0x75}, {E::EndNotWaited, 101}, {E::Back, 1450, kCr},
          {E::Begin, 200}, {E::Send, 1452, 0x85}, {E::Back, 1452, 0x85}, {E::Back, 1727, kCr}, {E::EndWaited, 1727}},
         0, WaitVerdict::Covered, "echoed, done after 275 ms (the driver waited 275 ms)", Heard::Confirmed, 0, 0, 0, 0},

        {"a carriage return within the margin after the next byte went may be that byte's", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::Back, 100, 0x35}, {E::EndWaited, 500},
          {E::Begin, 510}, {E::Send, 510, 0xAA}, {E::Back, 511, 0xAA}, {E::Back, 512, kCr}, {E::EndWaited, 520},
          {E::Back, 900, kCr}},
         1, WaitVerdict::CannotTell, "echoed; cannot tell whether it was done within the driver's wait (400 ms)",
         Heard::Confirmed, 0, 2, 0, 0},
        {"a carriage return that came before the next byte's echo is not that byte's", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::Back, 100, 0x35}, {E::EndWaited, 500},
          {E::Begin, 510}, {E::Send, 510, 0xAA}, {E::Back, 512, kCr}, {E::Back, 513, 0xAA}, {E::Back, 514, kCr},
          {E::EndWaited, 520}},
         1, WaitVerdict::Covered, "echoed, done after 412 ms (the driver waited 400 ms)", Heard::Confirmed, 0, 0, 0, 0},
        {"an echo two unechoed bytes of one value could own says nothing of whose carriage return is whose",
         kLambda10_2,
         {{E::Send, 0, 0xEE}, {E::Back, 0, 0xEE}, {E::Back, 0, kCr},
          {E::Begin, 100}, {E::Send, 100, 0x31}, {E::Back, 100, 0x31}, {E::EndNotWaited, 100},
          {E::Begin, 200}, {E::Send, 200, 0xAC}, {E::EndNotWaited, 200},
          {E::Begin, 450}, {E::Send, 450, 0xAC}, {E::Back, 450, kCr}, {E::Back, 450, 0xAC}, {E::Back, 450, kCr},
          {E::EndWaited, 450},
          {E::Begin, 452}, {E::Send, 452, 0xAC}, {E::Back, 452, 0xAC}, {E::Back, 452, kCr}, {E::EndWaited, 452}},
         3, WaitVerdict::CannotTell, "cannot tell whether it was done within the driver's wait (0 ms)",
         Heard::Partly, 0, 2, 0, 0},

        // ---- missing and extra answers ----
        {"a model that echoes but never reports done", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::EndWaited, 500}},
         0, WaitVerdict::None, "echoed, never reported done", Heard::Partly, 0, 0, 0, 0},
        {"a model that reports done without echoing", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0xAA}, {E::Back, 102, kCr}, {E::EndWaited, 120}},
         0, WaitVerdict::Covered, "no echo, done after 2 ms (the driver waited 20 ms)", Heard::Partly, 0, 0, 0, 0},
        {"a path whose steps a line that reports commands done never reported done", kLambda10_2,
         {{E::Send, 50, 0xEE}, {E::Back, 51, 0xEE}, {E::Back, 52, kCr},
          {E::Begin, 90}, {E::Send, 100, 0x32}, {E::Back, 100, 0x32}, {E::Send, 500, 0x31}, {E::Back, 500, 0x31},
          {E::EndWaited, 901}},
         0, WaitVerdict::NotDone,
         "all 2 echoed, its byte 1 of 2 (0x32) was never reported done, and the driver sent its next byte after 400 ms",
         Heard::Partly, 0, 0, 0, 0},
        {"a cable to nowhere", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0xEE}, {E::Send, 200, 0x35}, {E::EndWaited, 600}},
         0, WaitVerdict::None, "no answer: nothing came back", Heard::NoAnswer, 0, 0, 0, 0},
        {"a lost carriage return: the late one goes to its own command, and the ones after cannot be told", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0xAC}, {E::Back, 100, 0xAC}, {E::EndWaited, 110},
          {E::Begin, 2000}, {E::Send, 2000, 0xBA}, {E::Back, 2000, 0xBA}, {E::Back, 2001, kCr}, {E::EndWaited, 2010},
          {E::Begin, 4000}, {E::Send, 4000, 0xBC}, {E::Back, 4000, 0xBC}, {E::Back, 4001, kCr}, {E::EndWaited, 4010}},
         1, WaitVerdict::TooSlow,
         "TOO SLOW: echoed, done after 1901 ms, but the driver waited only 10 ms: the controller was still busy when "
         "the driver's wait ended (done by the order of the carriage returns: later bytes went before it came)",
         Heard::Partly, 1, 2, 0, 0},
        {"a carriage return with no command owing one is counted apart, not blamed on the baud rate", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0xAA}, {E::Back, 100, 0xAA}, {E::Back, 101, kCr}, {E::EndWaited, 110},
          {E::Back, 300, kCr}},
         0, WaitVerdict::Covered, "echoed, done after 1 ms", Heard::Confirmed, 0, 0, 0, 1},
        {"a wrong baud rate: bytes come back that match nothing, and confirm nothing", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0xAA}, {E::Back, 101, 0xF8}, {E::Back, 102, 0x00}, {E::EndWaited, 120}},
         0, WaitVerdict::None, "no answer", Heard::NoAnswer, 0, 0, 2, 0},
        {"an echo cannot come before its byte was sent", kLambda10_2,
         {{E::Begin, 0}, {E::Back, 99, 0xAA}, {E::Send, 100, 0xAA}, {E::EndWaited, 120}},
         0, WaitVerdict::None, "no answer", Heard::NoAnswer, 0, 0, 1, 0},
        {"an unknown byte is echoed but never done, and owes no carriage return", kLambda10_2,
         {{E::Begin, 0}, {E::Send, 100, 0x3A}, {E::Back, 100, 0x3A}, {E::EndWaited, 120}},
         0, WaitVerdict::None, "echoed", Heard::Confirmed, 0, 0, 0, 0},
    };
    // Every case runs on its own LineEvidence built with the case's model, so no answer or count
    // carries over from one rig to the next.
    for (const Case& c : cases) {
        // The model decides which bytes owe a carriage return. In the shutter case, the same 0xBA
        // is Covered on kLambda10_2 but gets None on kLambda10.
        LineEvidence evidence(c.model, 50);
        const std::vector<size_t> calls = Play(evidence, c.timeline);
        // Totals covers every call and every byte of the timeline, not only the judged call, so a
        // late earlier command still shows in late even when a later call is judged.
        const LineEvidence::Counts totals = evidence.Totals();
        EXPECT_EQ(c.heard, totals.heard) << c.rig;
        EXPECT_EQ(c.late, totals.late) << c.rig;
        EXPECT_EQ(c.unclear, totals.unclear) << c.rig;
        // Stray and ExtraDone are kept apart from Totals. This lets a wrong baud rate (stray
        // bytes) be told from a surplus carriage return (extraDone) in the expectations.
        EXPECT_EQ(c.stray, evidence.Stray()) << c.rig;
        EXPECT_EQ(c.extraDone, evidence.ExtraDone()) << c.rig;
        // judged is 1-based, so subtract one before indexing calls.
        const LineEvidence::CallReport report = evidence.Report(c.judged ? calls[c.judged - 1] : calls.back());
        EXPECT_EQ(c.verdict, report.verdict) << c.rig << "\n  report: " << report.text;
        // Only a substring is required, so the report may carry more than the fragment. For
        // example, the lost-carriage-return case checks a long explanation while others check a
        // short prefix such as "no answer".
        EXPECT_NE(std::string::npos, report.text.find(c.report)) << c.rig << "\n  report: " << report.text;
    }
}

// The bench's own probe: two moves sent back to back, and what the controller did
// with the second. What it dropped owes nothing, so the next command takes the next
// carriage return.
TEST(LineEvidence, TellsWhatTheControllerDidWithAByteWhileBusy) {
    // Each row gives only the controller's answers; the loop builds the shared sending side around
    // them.
    const struct {
        const char* rig;
        // Their ticks follow the second byte, which is sent at 101 while the first command still
        // runs; the call is ended without waiting.
        std::vector<Event> answers;  // after wheel A -> 1 at 100 and wheel B -> 1 at 101
        // RanAfter, RanAtOnce, Dropped or CannotTell, told apart by whether 0x81 was echoed and by
        // the spacing of the carriage returns. For example, 500 and 900 mean one after the other;
        // 500 and 501 mean side by side.
        BusyByteFate fate;
        const char* says;
    } cases[] = {
        {"one command at a time", {{E::Back, 100, 0x31}, {E::Back, 101, 0x81}, {E::Back, 500, kCr}, {E::Back, 900, kCr}},
         BusyByteFate::RanAfter, "the controller ran it after the first (done 400 ms and 800 ms after the first byte)"},
        {"both wheels at once", {{E::Back, 100, 0x31}, {E::Back, 101, 0x81}, {E::Back, 500, kCr}, {E::Back, 501, kCr}},
         BusyByteFate::RanAtOnce, "the controller ran it at once, beside the first"},
        {"dropped, never echoed", {{E::Back, 100, 0x31}, {E::Back, 500, kCr}}, BusyByteFate::Dropped,
         "the controller dropped it: its echo never came"},
        {"dropped after its echo", {{E::Back, 100, 0x31}, {E::Back, 101, 0x81}, {E::Back, 500, kCr}},
         BusyByteFate::Dropped, "the controller dropped it: its carriage return never came (the first's came after 400 ms)"},
        {"a model that reports nothing done", {{E::Back, 100, 0x31}, {E::Back, 101, 0x81}}, BusyByteFate::CannotTell,
         "cannot tell what the controller did with it: this controller reports no command done"},
    };
    for (const auto& c : cases) {
        LineEvidence evidence(kLambda10_2, 50);
        // The 0xEE echo at 50 comes inside the call but before the two moves, so the line is known
        // to echo before the busy byte is sent.
        std::vector<Event> timeline = {{E::Begin, 0}, {E::Back, 50, 0xEE}, {E::Send, 100, 0x31}, {E::Send, 101, 0x81},
                                       {E::EndNotWaited, 101}};
        // A 0xEE sent at 40 is placed first, before the call begins at 0, so it belongs to no
        // call.
        timeline.insert(timeline.begin(), {E::Send, 40, 0xEE});
        // The carriage return at 41 is added after the Send and the Begin, so the line has shown
        // it reports commands done. The CannotTell row leaves it out, which is why its text can
        // say this controller reports no command done.
        if (c.fate != BusyByteFate::CannotTell) timeline.insert(timeline.begin() + 2, {E::Back, 41, kCr});
        // The rig's answers go last, after the second byte and the unwaited end.
        timeline.insert(timeline.end(), c.answers.begin(), c.answers.end());
        const std::vector<size_t> calls = Play(evidence, timeline);
        // SecondByte is asked about the one call that holds both moves.
        const LineEvidence::BusyByte b = evidence.SecondByte(calls.back());
        EXPECT_EQ(c.fate, b.fate) << c.rig << ": " << b.text;
        // The expected text must begin the message, not merely appear in it.
        EXPECT_EQ(0u, b.text.find(c.says)) << c.rig << ": " << b.text;
        // The follow-up call below only makes sense once a byte has been written off.
        if (b.fate != BusyByteFate::Dropped) continue;
        // The bench writes the dropped byte off; wheel B is then moved on its own.
        evidence.Dropped(calls.back());
        // Wheel B is moved again on its own: its byte goes out at 2000, done at 2400, and the call
        // ends waited at 2401.
        const std::vector<size_t> later = Play(evidence, {{E::Begin, 2000}, {E::Send, 2000, 0x81}, {E::Back, 2000, 0x81},
                                                          {E::Back, 2400, kCr}, {E::EndWaited, 2401}});
        const LineEvidence::CallReport after = evidence.Report(later.back());
        // Covered shows that the carriage return at 2400 went to this byte and not to the dropped
        // one.
        EXPECT_EQ(WaitVerdict::Covered, after.verdict) << c.rig << ": " << after.text;
        // The write-off shows up in Totals as exactly one dropped byte for each Dropped row.
        EXPECT_EQ(1u, evidence.Totals().dropped) << c.rig;
        // With the drop recorded, no carriage return in the whole run is left over as extra.
        EXPECT_EQ(0u, evidence.ExtraDone()) << c.rig;
    }
}

// The answers come in the order the controller took the commands; a partial echo
// leaves bytes behind without shifting the others, and a call owes only its own answers.
TEST(LineEvidence, MatchesAnswersInOrderAndKeepsCallsApart) {
    // The bytes of the two calls interleave on the line: the second call's 0xAA is sent before any
    // answer to the first call arrives.
    LineEvidence evidence(kLambda10_2, 50);
    // The first call sends 0xEE and then 0xAA and is ended waited at 150; its CallMs below is 150
    // − 0.
    const size_t first = evidence.BeginCall(0);
    evidence.Sent(100, 0xEE);  // never echoed by this model
    evidence.Sent(101, 0xAA);
    evidence.EndCall(first, true, 150);
    // The second call sends another 0xAA, a byte of the same value, so its echo can only be told
    // apart by order.
    const size_t second = evidence.BeginCall(190);
    evidence.Sent(200, 0xAA);
    evidence.EndCall(second, true, 210);
    evidence.Received(201, 0xAA);  // the echo of the first 0xAA, the oldest not echoed
    // The 0xEE is the oldest byte owing a carriage return, so this one is its completion.
    evidence.Received(202, kCr);   // 0xEE done
    // The first call still owes the carriage return for its 0xAA, and the second still owes its
    // echo. The message at the later check shows that the (true, false) form concerns echoes.
    EXPECT_TRUE(evidence.Owed(first, false, true));
    EXPECT_TRUE(evidence.Owed(second, true, false));
    // The second 0xAA's echo arrives, followed by the carriage returns for the first 0xAA and then
    // the second.
    evidence.Received(203, 0xAA);
    evidence.Received(204, kCr);
    evidence.Received(205, kCr);
    // All carriage returns the first call owed have now come.
    EXPECT_FALSE(evidence.Owed(first, false, true));
    EXPECT_FALSE(evidence.Owed(0, false, true));
    // An echo that never came stays owed for good, even after the command was reported done.
    EXPECT_TRUE(evidence.Owed(first, true, false)) << "0xEE was never echoed";
    // The first call is heard only partly because one of its bytes was never echoed, while the
    // second got every answer.
    EXPECT_EQ(Heard::Partly, evidence.Report(first).counts.heard);
    EXPECT_EQ(Heard::Confirmed, evidence.Report(second).counts.heard);
    // CountFrom agrees with the second call's own report here, since no call begins after it.
    EXPECT_EQ(Heard::Confirmed, evidence.CountFrom(second).heard);
    // Both must be true: at least one echo and at least one carriage return reached the line.
    EXPECT_TRUE(evidence.EverEchoed());
    EXPECT_TRUE(evidence.EverDone());
    DWORD tick = 0;
    // FirstSent and LastSent span every byte the call sent, including the 0xEE that was never
    // echoed.
    ASSERT_TRUE(evidence.FirstSent(first, &tick));
    EXPECT_EQ(100u, tick);
    ASSERT_TRUE(evidence.LastSent(first, &tick));
    EXPECT_EQ(101u, tick);
    EXPECT_EQ(150u, evidence.CallMs(first));
}

// How long the bench listens is bounded by the makers' times of what the controller
// still has to do, one command after the other, up to the call's own.
TEST(LineEvidence, KnowsWhatTheControllerStillHasToDo) {
    // The table and model match the previous tests, so MoveTimeMs gives the expected times
    // directly.
    LineEvidence evidence(kLambda10_2, 50);
    const size_t a = evidence.BeginCall(0);
    evidence.Sent(100, 0x75);  // wheel A at speed 7
    // Wheel A's move is not waited for, so it is still running when wheel B's byte goes out.
    evidence.EndCall(a, false, 101);
    const size_t b = evidence.BeginCall(200);
    evidence.Sent(200, 0x80);  // wheel B at speed 0
    evidence.EndCall(b, true, 475);
    // A call's owed time adds up every unfinished command up to and including its own, because the
    // controller runs them one after the other. So b owes A's move as well as its own.
    EXPECT_EQ(MoveTimeMs(7), evidence.OwedCommandMs(a));
    EXPECT_EQ(MoveTimeMs(7) + MoveTimeMs(0), evidence.OwedCommandMs(b));
    // This carriage return completes A's move, the oldest one owed, leaving only B's.
    evidence.Received(1450, kCr);
    // The expectation is only B's move, so A's time is no longer counted in the remaining work.
    EXPECT_EQ(MoveTimeMs(0), evidence.OwedCommandMs(0));
}


// Where the driver's wait fell short, by how much: the figure an extra settling time
// must cover. A command that starts only when the one before is done is timed from
// then, so a path's lateness does not add up step by step; a carriage return that may
// be a later command's gives no figure.
TEST(LineEvidence, SaysHowMuchLongerThanTheDriversWaitALateCommandTook) {
    // Each row is one timeline and the overrun expected for one call, reported as a count of
    // milliseconds.
    const struct {
        const char* rig;
        std::vector<Event> timeline;
        size_t judged;  // 1: the first call
        // Worked from the path rows. In the first, step 1 is waited 500 − 100 = 400 ms and done at
        // 600, which is 100 over. Step 2 is timed from 600, done at 1000, which is 400 ms against
        // 400, so the overrun stays 100. In the second, step 1 is done at 480 and on time. Step 2
        // runs 500 to 1100, which is 600 ms against 900 − 500 = 400, so the overrun is 200.
        DWORD overrun;
    } cases[] = {
        {"a wheel 400 ms slower than the driver's wait",
         {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::Back, 900, kCr}, {E::EndWaited, 500}}, 1, 400},
        {"on time", {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::Back, 490, kCr}, {E::EndWaited, 500}}, 1, 0},
        {"a path whose first step ran 100 ms over: the second starts when the first is done",
         {{E::Begin, 0}, {E::Send, 100, 0x32}, {E::Send, 500, 0x31}, {E::Back, 600, kCr}, {E::Back, 1000, kCr},
          {E::EndWaited, 900}},
         1, 100},
        {"a path whose second step ran 200 ms over",
         {{E::Begin, 0}, {E::Send, 100, 0x32}, {E::Back, 480, kCr}, {E::Send, 500, 0x31}, {E::Back, 1100, kCr},
          {E::EndWaited, 900}},
         1, 200},
        {"a carriage return that came after a later command's byte may be that command's",
         {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::EndWaited, 500},
          {E::Begin, 2000}, {E::Send, 2000, 0xAA}, {E::Back, 2001, 0xAA}, {E::EndWaited, 2010},
          {E::Back, 2500, kCr}, {E::Back, 2501, kCr}},
         1, 0},
        {"a carriage return that came in the millisecond the next byte went, but before it: its own",
         {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::EndWaited, 500}, {E::Back, 900, kCr},
          {E::Begin, 900}, {E::Send, 900, 0xAA}, {E::Back, 900, 0xAA}, {E::Back, 900, kCr}, {E::EndWaited, 920}},
         1, 400},
        {"a call the driver did not wait for",
         {{E::Begin, 0}, {E::Send, 100, 0x35}, {E::EndNotWaited, 101}, {E::Back, 900, kCr}}, 1, 0},
    };
    // Fresh evidence for each row, always with the two-shutter model, since only the timing
    // differs between rows.
    for (const auto& c : cases) {
        LineEvidence evidence(kLambda10_2, 50);
        const std::vector<size_t> calls = Play(evidence, c.timeline);
        // A carriage return that could belong to a later command, or a call that was not waited
        // for, gives 0 rather than a figure.
        EXPECT_EQ(c.overrun, evidence.Overrun(calls[c.judged - 1])) << c.rig;
    }
}

// What the answers that did not come can mean, told from what did come: any answer
// at all shows the cable brings the controller's bytes back.
TEST(LineEvidence, SaysWhichAnswersWereMissingAndWhatThatCanMean) {
    // The counts are set by hand rather than played, so MissingAnswers is tested on its own.
    const struct {
        size_t sent, echoed, saysDone, done;
        Heard heard;
        const char* says;
    } cases[] = {
        {5, 5, 5, 5, Heard::Confirmed, ""},
        {5, 0, 5, 0, Heard::NoAnswer,
         "nothing came back: the controller may be switched off or on another port, the cable may have no receive line, "
         "or the baud rate may be wrong"},
        {5, 0, 5, 5, Heard::Partly,
         "no byte was echoed, though 5 command(s) were reported done: this controller may not echo, or its echoes are "
         "lost on the way back (a wrong baud rate or parity, a loose contact)"},
        {5, 5, 5, 0, Heard::Partly,
         "no command was reported done (no carriage return came back), though 5 byte(s) were echoed: this controller "
         "may not send them, or they are lost on the way back"},
        {5, 4, 5, 3, Heard::Partly,
         "1 byte(s) were not echoed and 2 command(s) never reported done: answers lost on the way back (a wrong baud "
         "rate or parity, a loose contact), or bytes the controller never got"},
    };
    for (const auto& c : cases) {
        // Only the sent, echoed, saysDone, done and heard fields are set; any other fields keep
        // their defaults.
        LineEvidence::Counts counts;
        counts.sent = c.sent;
        counts.echoed = c.echoed;
        counts.saysDone = c.saysDone;
        counts.done = c.done;
        counts.heard = c.heard;
        // The second row shows how the text is picked: with nothing echoed and nothing done, the
        // message lists ways the line itself can fail. Any answer at all rules those out.
        const std::string said = MissingAnswers(counts);
        // The message must begin with the expected text. For the empty expectation this passes
        // every time, because finding "" always gives 0.
        EXPECT_EQ(0u, said.find(c.says)) << said;
        // This is the check that the all-answered row produces no text and that every other row
        // produces some.
        EXPECT_EQ(said.empty(), *c.says == 0) << said;
    }
}

}  // namespace
}  // namespace lambda10::console
