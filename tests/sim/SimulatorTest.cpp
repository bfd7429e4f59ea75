#include "common/TestSupport.h"
#include "sim/Lambda10Simulator.h"
#include "support/Clock.h"

namespace lambda10 {
namespace {

using sim::ControllerType;
using sim::Fault;
using sim::Lambda10Simulator;

TEST(Simulator, DecodesEveryKindOfByte) {
    struct Row { BYTE byte; ControllerType type; const char* meaning; } rows[] = {
        {0xEE, ControllerType::Lambda10_2, "go on line"},
        {0xEE, ControllerType::Lambda10, "go on line"},
        {0xAA, ControllerType::Lambda10_2, "shutter A open"},
        {0xAC, ControllerType::Lambda10, "shutter A close"},
        {0xBA, ControllerType::Lambda10_2, "shutter B open"},
        {0xBC, ControllerType::Lambda10_2, "shutter B close"},
        {0xBA, ControllerType::Lambda10, "unknown command"},  // no shutter B on a Lambda 10
        {0x35, ControllerType::Lambda10_2, "wheel A -> 5 at speed 3"},
        {0xB5, ControllerType::Lambda10_2, "wheel B -> 5 at speed 3"},
        {0x00, ControllerType::Lambda10_2, "wheel A -> 0 at speed 0"},
        {0xF9, ControllerType::Lambda10_2, "wheel B -> 9 at speed 7"},
        {0xB5, ControllerType::Lambda10, "wheel A -> 5 at speed 11"},  // bit 7 is speed bit 3
        {0xF9, ControllerType::Lambda10, "wheel A -> 9 at speed 15"},
        {0x3A, ControllerType::Lambda10_2, "unknown command"},
        {0x0F, ControllerType::Lambda10, "unknown command"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.meaning, Lambda10Simulator::Decode(r.byte, r.type)) << std::hex << int(r.byte);
}

TEST(Simulator, TracksWheelsAndShuttersAndIgnoresCommandsOffLine) {
    VirtualClock clock(500);
    ScopedClock scoped(clock);
    Lambda10Simulator sim(ControllerType::Lambda10_2);
    ASSERT_TRUE(sim.OpenPort());
    sim.Write(0x35);  // before 238: ignored
    sim.Write(0xAA);
    EXPECT_EQ(0, sim.WheelPosition(0));
    EXPECT_FALSE(sim.ShutterOpen(0));
    EXPECT_FALSE(sim.Busy());

    sim.Write(0xEE);
    sim.Write(0xAA);
    sim.Write(0xBA);
    sim.Write(0xBC);
    sim.Write(0x97);  // wheel B -> 7 at speed 1
    EXPECT_TRUE(sim.Online());
    EXPECT_TRUE(sim.ShutterOpen(0));
    EXPECT_FALSE(sim.ShutterOpen(1));
    clock.Advance(Lambda10Simulator::MoveTime(1));
    EXPECT_EQ(7, sim.WheelPosition(1));
    EXPECT_EQ(0, sim.WheelPosition(0));
    EXPECT_EQ(1, sim.WheelSpeed(1));

    std::vector<std::string> expected = {"ignored off line: wheel A -> 5 at speed 3", "ignored off line: shutter A open",
                                         "go on line", "shutter A open", "shutter B open", "shutter B close",
                                         "wheel B -> 7 at speed 1"};
    EXPECT_EQ(expected, sim.Meanings());
    auto transcript = sim.Transcript();
    ASSERT_EQ(7u, transcript.size());
    EXPECT_EQ(500u, transcript[0].tick);
    EXPECT_EQ(0x97, transcript[6].byte);
    std::string dump = sim.Dump();
    EXPECT_NE(std::string::npos, dump.find("0xEE  go on line")) << dump;
    sim.ClearTranscript();
    EXPECT_TRUE(sim.Transcript().empty());
}

TEST(Simulator, BusyLineFollowsTheMoveTimeForEverySpeed) {
    VirtualClock clock(0xFFFFFF00u);  // the moves cross the 32-bit wrap
    ScopedClock scoped(clock);
    const DWORD documented[] = {275, 300, 350, 400, 475, 625, 850, 1350, 2400, 4750};
    for (int speed = 0; speed < 10; ++speed) {
        EXPECT_EQ(documented[speed], Lambda10Simulator::MoveTime(speed));
        // A Lambda 10 takes speeds 8 and 9 through bit 7.
        Lambda10Simulator sim(ControllerType::Lambda10);
        sim.Write(0xEE);
        sim.Write(BYTE((speed & 7) << 4 | (speed >> 3) << 7 | 4));
        const DWORD time = Lambda10Simulator::MoveTime(speed);
        BYTE status = 0;
        ASSERT_TRUE(sim.ReadStatus(&status));
        EXPECT_EQ(Lambda10Simulator::kIdleStatus, status) << "busy rises only after a moment";
        clock.Advance(Lambda10Simulator::kBusyDelay);
        ASSERT_TRUE(sim.ReadStatus(&status));
        EXPECT_EQ(Lambda10Simulator::kIdleStatus | 0x80, status) << speed;
        EXPECT_TRUE(sim.WheelMoving(0));
        EXPECT_EQ(0, sim.WheelPosition(0));
        clock.Advance(time - Lambda10Simulator::kBusyDelay - 1);
        EXPECT_TRUE(sim.Busy()) << speed;
        clock.Advance(1);
        EXPECT_FALSE(sim.Busy()) << speed;
        EXPECT_EQ(4, sim.WheelPosition(0));
    }
    for (int speed = 10; speed < 16; ++speed) EXPECT_GT(Lambda10Simulator::MoveTime(speed), 4750u);
}

TEST(Simulator, MovesSentWhileMovingRunAfterEachOther) {
    VirtualClock clock(1000);
    ScopedClock scoped(clock);
    Lambda10Simulator sim(ControllerType::Lambda10);
    sim.Write(0xEE);
    sim.Write(0x03);  // speed 0: 275 ms
    clock.Advance(100);
    sim.Write(0x16);  // speed 1: 300 ms, starts at 275
    clock.Advance(175);
    EXPECT_EQ(3, sim.WheelPosition(0));
    EXPECT_TRUE(sim.Busy());
    clock.Advance(299);
    EXPECT_TRUE(sim.Busy());
    EXPECT_EQ(3, sim.WheelPosition(0));
    clock.Advance(1);
    EXPECT_FALSE(sim.Busy());
    EXPECT_EQ(6, sim.WheelPosition(0));
}

TEST(Simulator, Faults) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    Lambda10Simulator sim;
    for (Fault f : {Fault::PortMissing, Fault::PortHeld}) {
        sim.SetFault(f);
        EXPECT_FALSE(sim.OpenPort());
        EXPECT_FALSE(sim.IsPortOpen());
        sim.SetFault(f, false);
    }
    EXPECT_TRUE(sim.OpenPort());

    sim.SetFault(Fault::ClaimRefused);
    EXPECT_FALSE(sim.Claim());
    sim.ClearFaults();
    EXPECT_TRUE(sim.Claim());
    EXPECT_EQ(1u, sim.ClaimDepth());
    EXPECT_TRUE(sim.ReleaseClaim());
    EXPECT_FALSE(sim.ReleaseClaim());

    sim.SetFault(Fault::WritesRefused);
    EXPECT_FALSE(sim.Write(0xEE));
    EXPECT_TRUE(sim.Transcript().empty());
    EXPECT_FALSE(sim.Online());
    sim.ClearFaults();
    ASSERT_TRUE(sim.Write(0xEE));

    BYTE status = 0x55;
    sim.SetFault(Fault::StatusReadFails);
    EXPECT_FALSE(sim.ReadStatus(&status));
    EXPECT_EQ(0x55, status);
    sim.ClearFaults();

    sim.SetFault(Fault::BusyStuck);
    EXPECT_TRUE(sim.Busy());
    sim.ClearFaults();
    EXPECT_FALSE(sim.Busy());

    sim.SetFault(Fault::BusyNeverRises);
    sim.Write(0x75);
    clock.Advance(10);
    EXPECT_FALSE(sim.Busy());
    EXPECT_TRUE(sim.WheelMoving(0));  // the wheel still moves; only the line is dead
    EXPECT_TRUE(sim.HasFault(Fault::BusyNeverRises));
}

// On a serial line the controller answers every byte it takes with its echo at once
// and a carriage return when the command is done; the faults play the models that
// answer less, and a wheel slower than the documented times. Answers come at their
// time, not before.
TEST(Simulator, AnswersOnASerialLineAsEachModelDoes) {
    const BYTE kCr = Lambda10Simulator::kCarriageReturn;
    using Answers = std::vector<std::pair<DWORD, BYTE>>;  // (ms after the first byte, byte)
    const struct {
        const char* model;
        Fault fault;
        Answers expected;
    } cases[] = {
        // On line at 0; wheel A -> 5 at speed 3 at 10 (done at 410), and -> 6 at speed 0
        // sent at 20 while it turns (done 275 after that, at 685); shutter A opens at 30;
        // an unknown byte is echoed and never done.
        {"full answers", Fault::None,
         {{0, 0xEE}, {0, kCr}, {10, 0x35}, {20, 0x06}, {30, 0xAA}, {30, kCr}, {40, 0x3A}, {410, kCr}, {685, kCr}}},
        {"silent", Fault::Silent, {}},
        {"echo only", Fault::NoCompletion, {{0, 0xEE}, {10, 0x35}, {20, 0x06}, {30, 0xAA}, {40, 0x3A}}},
        {"slow wheels", Fault::SlowMoves,
         {{0, 0xEE}, {0, kCr}, {10, 0x35}, {20, 0x06}, {30, 0xAA}, {30, kCr}, {40, 0x3A}, {810, kCr}, {1360, kCr}}},
    };
    for (const auto& c : cases) {
        VirtualClock clock(0xFFFFFE00u);  // the answers cross the 32-bit wrap
        ScopedClock scoped(clock);
        const DWORD origin = clock.Now();
        Lambda10Simulator sim(ControllerType::Lambda10_2);
        sim.Write(0x35);  // off line: taken in silence
        sim.AnswerOnSerialLine(true);
        if (c.fault != Fault::None) sim.SetFault(c.fault);
        sim.Write(0x36);  // still off line
        for (BYTE byte : {0xEE, 0x35, 0x06, 0xAA, 0x3A}) {
            sim.Write(byte);
            clock.Advance(10);
        }
        Answers got;
        for (const sim::Answer& a : sim.TakeAnswers(clock.Now())) got.emplace_back(a.tick - origin, a.byte);
        DWORD next = 0;
        EXPECT_EQ(!c.expected.empty() && c.expected.back().first >= 50, sim.NextAnswer(&next)) << c.model;
        clock.Advance(2000);
        for (const sim::Answer& a : sim.TakeAnswers(clock.Now())) got.emplace_back(a.tick - origin, a.byte);
        EXPECT_EQ(c.expected, got) << c.model;
        EXPECT_TRUE(sim.TakeAnswers(clock.Now()).empty()) << "each answer is handed over once: " << c.model;
    }
}

}  // namespace
}  // namespace lambda10
