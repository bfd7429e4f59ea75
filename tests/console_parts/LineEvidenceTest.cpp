// What the bench makes of the controller's answers: each byte sent is echoed, done,
// both or neither; a waited move is timed against the driver's wait for it. Exact
// ticks, no line: the cases are the timelines a rig can show.
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "tools/lambda10-host/LineEvidence.h"

namespace lambda10::console {
namespace {

constexpr BYTE kCr = 13;

// One step of a timeline: at `tick`, a byte sent, a byte back, or a call's edge.
struct Event {
    enum Kind { Send, Back, Begin, EndWaited, EndNotWaited } kind;
    DWORD tick;
    BYTE byte;
};

struct Case {
    const char* rig;
    bool lambda10;
    std::vector<Event> timeline;
    Heard heard;
    size_t late;
    const char* report;  // what the (last) call's report says
    size_t stray;
};

TEST(LineEvidence, TellsWhatTheControllerAnswered) {
    using E = Event;
    const Case cases[] = {
        {"a sound controller: echo at once, done within the driver's 400 ms (speed 3)", false,
         {{E::Begin, 0, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::Back, 490, kCr}, {E::EndWaited, 500, 0}},
         Heard::Confirmed, 0, "echoed, done after 390 ms (the driver waited 400 ms)", 0},
        {"done within the margin after the driver's wait is on time", false,
         {{E::Begin, 0, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::Back, 549, kCr}, {E::EndWaited, 550, 0}},
         Heard::Confirmed, 0, "done after 449 ms (the driver waited 400 ms)", 0},
        {"a wheel slower than the driver's table", false,
         {{E::Begin, 0, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::Back, 900, kCr}, {E::EndWaited, 500, 0}},
         Heard::Confirmed, 1, "TOO SLOW: echoed, done after 800 ms, but the driver waited only 400 ms", 0},
        {"a path round a No Visit position: three bytes, one wait after the last", false,
         {{E::Begin, 0, 0},
          {E::Send, 100, 0x32}, {E::Back, 100, 0x32}, {E::Send, 101, 0x31}, {E::Back, 101, 0x31},
          {E::Send, 102, 0x30}, {E::Back, 102, 0x30},
          {E::Back, 500, kCr}, {E::Back, 900, kCr}, {E::Back, 1300, kCr}, {E::EndWaited, 502, 0}},
         Heard::Confirmed, 1, "TOO SLOW: all 3 echoed, done after 1200 ms, but the driver waited only 402 ms", 0},
        {"a move the driver did not wait for is not timed", false,
         {{E::Begin, 0, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::EndNotWaited, 102, 0}, {E::Back, 900, kCr}},
         Heard::Confirmed, 0, "echoed, done after 800 ms", 0},
        {"a Lambda 10 at speed 9 (bit 7 is the speed's fourth bit) waits 4750 ms", true,
         {{E::Begin, 0, 0}, {E::Send, 100, 0x95}, {E::Back, 100, 0x95}, {E::Back, 4800, kCr}, {E::EndWaited, 4850, 0}},
         Heard::Confirmed, 0, "done after 4700 ms (the driver waited 4750 ms)", 0},
        {"the same byte on a Lambda 10-2 is wheel B at speed 1: 300 ms", false,
         {{E::Begin, 0, 0}, {E::Send, 100, 0x95}, {E::Back, 100, 0x95}, {E::Back, 4800, kCr}, {E::EndWaited, 400, 0}},
         Heard::Confirmed, 1, "but the driver waited only 300 ms", 0},
        {"a model that echoes but never reports done", false,
         {{E::Begin, 0, 0}, {E::Send, 100, 0x35}, {E::Back, 101, 0x35}, {E::EndWaited, 500, 0}},
         Heard::Partly, 0, "echoed, never reported done", 0},
        {"a model that reports done without echoing", false,
         {{E::Begin, 0, 0}, {E::Send, 100, 0xAA}, {E::Back, 102, kCr}, {E::EndWaited, 120, 0}},
         Heard::Partly, 0, "no echo, done after 2 ms", 0},
        {"a cable to nowhere", false,
         {{E::Begin, 0, 0}, {E::Send, 100, 0xEE}, {E::Send, 200, 0x35}, {E::EndWaited, 600, 0}},
         Heard::NoAnswer, 0, "no answer: nothing came back", 0},
        {"a wrong baud rate: bytes come back that match nothing, and confirm nothing", false,
         {{E::Begin, 0, 0}, {E::Send, 100, 0xAA}, {E::Back, 101, 0xF8}, {E::Back, 102, 0x00}, {E::EndWaited, 120, 0}},
         Heard::NoAnswer, 0, "no answer", 2},
        {"an echo cannot come before its byte was sent", false,
         {{E::Begin, 0, 0}, {E::Back, 99, 0xAA}, {E::Send, 100, 0xAA}, {E::EndWaited, 120, 0}},
         Heard::NoAnswer, 0, "no answer", 1},
        {"an unknown byte is echoed but never done, and owes no carriage return", false,
         {{E::Begin, 0, 0}, {E::Send, 100, 0x3A}, {E::Back, 100, 0x3A}, {E::EndWaited, 120, 0}},
         Heard::Confirmed, 0, "echoed", 0},
    };
    for (const Case& c : cases) {
        LineEvidence evidence(c.lambda10, 50);
        size_t call = 0;
        for (const Event& e : c.timeline) {
            switch (e.kind) {
            case Event::Send: evidence.Sent(e.tick, e.byte); break;
            case Event::Back: evidence.Received(e.tick, e.byte); break;
            case Event::Begin: call = evidence.BeginCall(); break;
            case Event::EndWaited: evidence.EndCall(call, true); break;
            case Event::EndNotWaited: evidence.EndCall(call, false); break;
            }
        }
        const LineEvidence::Counts totals = evidence.Totals();
        EXPECT_EQ(c.heard, totals.heard) << c.rig;
        EXPECT_EQ(c.late, totals.late) << c.rig;
        EXPECT_EQ(c.stray, evidence.Stray()) << c.rig;
        const std::string report = evidence.Report(call).text;
        EXPECT_NE(std::string::npos, report.find(c.report)) << c.rig << "\n  report: " << report;
    }
}

// The answers come in the order the controller took the commands; a partial echo
// leaves bytes behind without shifting the others, and a call owes only its own answers.
TEST(LineEvidence, MatchesAnswersInOrderAndKeepsCallsApart) {
    LineEvidence evidence(false, 50);
    const size_t first = evidence.BeginCall();
    evidence.Sent(100, 0xEE);  // never echoed by this model
    evidence.Sent(101, 0xAA);
    evidence.EndCall(first, true);
    const size_t second = evidence.BeginCall();
    evidence.Sent(200, 0xAA);
    evidence.EndCall(second, true);
    evidence.Received(201, 0xAA);  // the echo of the first 0xAA, the oldest not echoed
    evidence.Received(202, kCr);   // 0xEE done
    EXPECT_TRUE(evidence.Owed(first, false, true));
    EXPECT_TRUE(evidence.Owed(second, true, false));
    evidence.Received(203, 0xAA);
    evidence.Received(204, kCr);
    evidence.Received(205, kCr);
    EXPECT_FALSE(evidence.Owed(first, false, true));
    EXPECT_FALSE(evidence.Owed(0, false, true));
    EXPECT_TRUE(evidence.Owed(first, true, false)) << "0xEE was never echoed";
    EXPECT_EQ(Heard::Partly, evidence.Report(first).counts.heard);
    EXPECT_EQ(Heard::Confirmed, evidence.Report(second).counts.heard);
    EXPECT_EQ(Heard::Confirmed, evidence.CountFrom(second).heard);
    EXPECT_TRUE(evidence.EverEchoed());
    EXPECT_TRUE(evidence.EverDone());
    DWORD last = 0;
    ASSERT_TRUE(evidence.LastSent(first, &last));
    EXPECT_EQ(101u, last);
}

// An answer the bench gave up on is lost: the next one is not taken for it, so one
// lost carriage return (or echo) does not make every later command look late.
TEST(LineEvidence, ALostAnswerShiftsNothing) {
    LineEvidence evidence(false, 50);
    std::vector<size_t> calls;
    // Wheel A to 1, 2, 3 at speed 3 (400 ms each); the first carriage return is lost.
    for (BYTE byte : {0x31, 0x32, 0x33}) {
        const DWORD at = 1000 * static_cast<DWORD>(calls.size());
        calls.push_back(evidence.BeginCall());
        evidence.Sent(at, byte);
        evidence.EndCall(calls.back(), true);
        evidence.Received(at + 1, byte);
        if (byte != 0x31) evidence.Received(at + 398, kCr);
        evidence.GiveUp(calls.back());
    }
    // Shutter A opened twice; the first echo is lost.
    const size_t open1 = evidence.BeginCall();
    evidence.Sent(3000, 0xAA);
    evidence.EndCall(open1, true);
    evidence.Received(3001, kCr);
    evidence.GiveUp(open1);
    const size_t open2 = evidence.BeginCall();
    evidence.Sent(4000, 0xAA);
    evidence.EndCall(open2, true);
    evidence.Received(4001, 0xAA);
    evidence.Received(4002, kCr);

    EXPECT_EQ("echoed, never reported done", evidence.Report(calls[0]).text);
    for (size_t call : {calls[1], calls[2]})
        EXPECT_EQ("echoed, done after 398 ms (the driver waited 400 ms)", evidence.Report(call).text);
    EXPECT_EQ("no echo, done after 1 ms", evidence.Report(open1).text);
    EXPECT_EQ(Heard::Confirmed, evidence.Report(open2).counts.heard);
    EXPECT_EQ(0u, evidence.Totals().late);
    EXPECT_FALSE(evidence.Owed(0, true, true)) << "nothing given up is waited for again";
    EXPECT_EQ(0u, evidence.Stray());
}

}  // namespace
}  // namespace lambda10::console
