#include <functional>

#include "common/TestFiles.h"
#include "common/TestSupport.h"
#include "sim/Lambda10Simulator.h"
#include "support/Clock.h"
#include "version.h"

namespace lambda10 {
namespace {

using sim::ControllerType;
using sim::Fault;
using sim::Lambda10Simulator;
using sim::Model;

constexpr BYTE kCr = Lambda10Simulator::kCarriageReturn;
constexpr Model kModels[] = {Model::Queue, Model::Parallel, Model::DropBusy, Model::DropBusyNoEcho};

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

TEST(Simulator, ModelsAreFoundByTheirNames) {
    const struct { const char* name; bool found; Model model; } rows[] = {
        {"queue", true, Model::Queue},
        {"Parallel", true, Model::Parallel},
        {"DROP-BUSY", true, Model::DropBusy},
        {"drop-busy-no-echo", true, Model::DropBusyNoEcho},
        {"drop", false, Model::Queue},
        {"", false, Model::Queue},
    };
    for (const auto& r : rows) {
        Model model = Model::Queue;
        EXPECT_EQ(r.found, sim::FindModel(r.name, &model)) << r.name;
        EXPECT_EQ(r.model, model) << r.name;
        if (r.found) {
            EXPECT_NE(std::string::npos, sim::ModelNameList().find(sim::NameOf(r.model))) << r.name;
        }
    }
    EXPECT_EQ(Model::Queue, Lambda10Simulator().GetModel());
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
    EXPECT_NE(std::string::npos, dump.find("0xEE  go on line; done at once")) << dump;
    EXPECT_NE(std::string::npos, dump.find("0x35  ignored off line: wheel A -> 5 at speed 3\n")) << dump;
    sim.ClearTranscript();
    EXPECT_TRUE(sim.Transcript().empty());
}

// Every speed a Lambda 10 has, with the time the driver gives it: the table's, and its
// slowest for the speeds beyond it.
TEST(Simulator, BusyLineFollowsTheMoveTimeForEverySpeed) {
    VirtualClock clock(0xFFFFFF00u);  // the moves cross the 32-bit wrap
    ScopedClock scoped(clock);
    const DWORD driverWaits[16] = {275, 300, 350, 400, 475, 625, 850, 1350, 2400, 4750,
                                   4750, 4750, 4750, 4750, 4750, 4750};
    for (int speed = 0; speed < 16; ++speed) {
        EXPECT_EQ(driverWaits[speed], Lambda10Simulator::MoveTime(speed));
        // A Lambda 10 takes speeds 8 to 15 through bit 7.
        Lambda10Simulator sim(ControllerType::Lambda10);
        sim.Write(0xEE);
        sim.Write(BYTE((speed & 7) << 4 | (speed >> 3) << 7 | 4));
        const DWORD time = driverWaits[speed];
        BYTE status = 0;
        ASSERT_TRUE(sim.ReadStatus(&status));
        EXPECT_EQ(Lambda10Simulator::kIdleStatus, status) << "busy rises only after a moment";
        clock.Advance(Lambda10Simulator::kBusyDelay);
        ASSERT_TRUE(sim.ReadStatus(&status));
        EXPECT_EQ(Lambda10Simulator::kIdleStatus | 0x80, status) << speed;
        EXPECT_TRUE(sim.WheelMoving(0));
        EXPECT_EQ(speed, sim.WheelSpeed(0));
        EXPECT_EQ(0, sim.WheelPosition(0));
        clock.Advance(time - Lambda10Simulator::kBusyDelay - 1);
        EXPECT_TRUE(sim.Busy()) << speed;
        clock.Advance(1);
        EXPECT_FALSE(sim.Busy()) << speed;
        EXPECT_EQ(4, sim.WheelPosition(0));
    }
}

// Moves of one wheel sent while it turns run one after the other, whether the
// controller runs one command at a time or its units at once; the busy line stays high
// from the first to the last.
TEST(Simulator, MovesSentWhileMovingRunAfterEachOther) {
    for (Model model : {Model::Queue, Model::Parallel}) {
        VirtualClock clock(1000);
        ScopedClock scoped(clock);
        Lambda10Simulator sim(ControllerType::Lambda10, model);
        sim.Write(0xEE);
        sim.Write(0x03);  // speed 0: 275 ms
        clock.Advance(100);
        sim.Write(0x16);  // speed 1: 300 ms, starts at 275
        clock.Advance(175);
        EXPECT_EQ(3, sim.WheelPosition(0)) << sim::NameOf(model);
        EXPECT_TRUE(sim.Busy()) << sim::NameOf(model);
        EXPECT_EQ(1, sim.WheelSpeed(0)) << sim::NameOf(model);
        clock.Advance(299);
        EXPECT_TRUE(sim.Busy()) << sim::NameOf(model);
        EXPECT_EQ(3, sim.WheelPosition(0)) << sim::NameOf(model);
        clock.Advance(1);
        EXPECT_FALSE(sim.Busy()) << sim::NameOf(model);
        EXPECT_EQ(6, sim.WheelPosition(0)) << sim::NameOf(model);
    }
}

TEST(Simulator, PortAndBusyFaultsUnderEveryModel) {
    for (Model model : kModels) {
        SCOPED_TRACE(sim::NameOf(model));
        VirtualClock clock;
        ScopedClock scoped(clock);
        Lambda10Simulator sim(ControllerType::Lambda10_2, model);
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
        sim.ClearFaults();
        EXPECT_TRUE(sim.Busy());
    }
}

// ---- what comes back on a serial line, and when ------------------------------------------

using Answers = std::vector<std::pair<DWORD, BYTE>>;  // (ms after the first byte, byte)

// The same bytes under every model: on line at 0 with wheel A -> 5 at speed 3 (400 ms);
// wheel B -> 2 at speed 3 at 10 and shutter A open at 20, both while wheel A turns; an
// unknown byte at 30. (A byte before the controller went on line is taken in silence.)
struct Timeline {
    Model model;
    Answers answers;
    Answers slowAnswers;  // with SlowMoves
    std::vector<std::string> transcript;
    DWORD busyUntil;  // the busy line falls then
    int wheelB;       // where wheel B ends
    bool shutterA;    // whether shutter A ends open
};

const Timeline kTimelines[] = {
    {Model::Queue,
     {{0, 0xEE}, {0, kCr}, {0, 0x35}, {10, 0xB2}, {20, 0xAA}, {30, 0x3A}, {400, kCr}, {800, kCr}, {800, kCr}},
     {{0, 0xEE}, {0, kCr}, {0, 0x35}, {10, 0xB2}, {20, 0xAA}, {30, 0x3A}, {800, kCr}, {1600, kCr}, {1600, kCr}},
     {"ignored off line: wheel A -> 5 at speed 3", "go on line; done at once",
      "wheel A -> 5 at speed 3; started +0 ms, done +400 ms",
      "wheel B -> 2 at speed 3; kept while busy: started +390 ms, done +790 ms",
      "shutter A open; kept while busy: done +780 ms", "unknown command; echoed, never done"},
     800, 2, true},
    {Model::Parallel,
     {{0, 0xEE}, {0, kCr}, {0, 0x35}, {10, 0xB2}, {20, 0xAA}, {20, kCr}, {30, 0x3A}, {400, kCr}, {410, kCr}},
     {{0, 0xEE}, {0, kCr}, {0, 0x35}, {10, 0xB2}, {20, 0xAA}, {20, kCr}, {30, 0x3A}, {800, kCr}, {810, kCr}},
     {"ignored off line: wheel A -> 5 at speed 3", "go on line; done at once",
      "wheel A -> 5 at speed 3; started +0 ms, done +400 ms", "wheel B -> 2 at speed 3; started +0 ms, done +400 ms",
      "shutter A open; done at once", "unknown command; echoed, never done"},
     410, 2, true},
    {Model::DropBusy,
     {{0, 0xEE}, {0, kCr}, {0, 0x35}, {10, 0xB2}, {20, 0xAA}, {30, 0x3A}, {400, kCr}},
     {{0, 0xEE}, {0, kCr}, {0, 0x35}, {10, 0xB2}, {20, 0xAA}, {30, 0x3A}, {800, kCr}},
     {"ignored off line: wheel A -> 5 at speed 3", "go on line; done at once",
      "wheel A -> 5 at speed 3; started +0 ms, done +400 ms",
      "wheel B -> 2 at speed 3; DROPPED: came while busy (echoed, no carriage return)",
      "shutter A open; DROPPED: came while busy (echoed, no carriage return)",
      "unknown command; DROPPED: came while busy (echoed, no carriage return)"},
     400, 0, false},
    {Model::DropBusyNoEcho,
     {{0, 0xEE}, {0, kCr}, {0, 0x35}, {400, kCr}},
     {{0, 0xEE}, {0, kCr}, {0, 0x35}, {800, kCr}},
     {"ignored off line: wheel A -> 5 at speed 3", "go on line; done at once",
      "wheel A -> 5 at speed 3; started +0 ms, done +400 ms",
      "wheel B -> 2 at speed 3; DROPPED: came while busy (not echoed, no carriage return)",
      "shutter A open; DROPPED: came while busy (not echoed, no carriage return)",
      "unknown command; DROPPED: came while busy (not echoed, no carriage return)"},
     400, 0, false},
};

const struct { DWORD at; BYTE byte; } kScript[] = {{0, 0xEE}, {0, 0x35}, {10, 0xB2}, {20, 0xAA}, {30, 0x3A}};

// Plays the script; `setup` runs once the controller answers, before the first byte.
// Returns every answer due by 2000 ms (lost ones marked when `withLost`).
std::vector<sim::Answer> Play(Lambda10Simulator& sim, VirtualClock& clock,
                              const std::function<void(Lambda10Simulator&)>& setup, bool withLost = false) {
    const DWORD origin = clock.Now();
    sim.Write(0x35);  // off line: taken in silence
    sim.AnswerOnSerialLine(true);
    if (setup) setup(sim);
    for (const auto& step : kScript) {
        clock.Set(origin + step.at);
        sim.Write(step.byte);
    }
    clock.Set(origin + 2000);
    std::vector<sim::Answer> answers = sim.TakeAnswers(clock.Now(), withLost);
    for (sim::Answer& a : answers) a.tick -= origin;
    EXPECT_TRUE(sim.TakeAnswers(clock.Now(), withLost).empty()) << "each answer is handed over once";
    return answers;
}

Answers Plain(const std::vector<sim::Answer>& answers) {
    Answers plain;
    for (const sim::Answer& a : answers) plain.emplace_back(a.tick, a.byte);
    return plain;
}

// When each command starts and ends, what comes back, the busy line and where the
// units end, for each model; the transcript says the same in words.
TEST(Simulator, ByteTimelinesUnderEachModel) {
    for (const Timeline& t : kTimelines) {
        SCOPED_TRACE(sim::NameOf(t.model));
        VirtualClock clock(0xFFFFFE00u);  // the answers cross the 32-bit wrap
        ScopedClock scoped(clock);
        const DWORD origin = clock.Now();
        Lambda10Simulator sim(ControllerType::Lambda10_2, t.model);
        sim.Write(0x35);
        sim.AnswerOnSerialLine(true);
        for (const auto& step : kScript) {
            clock.Set(origin + step.at);
            sim.Write(step.byte);
        }
        Answers got;
        auto take = [&] {
            for (const sim::Answer& a : sim.TakeAnswers(clock.Now())) got.emplace_back(a.tick - origin, a.byte);
        };
        take();
        DWORD next = 0;
        EXPECT_EQ(t.answers.back().first > 30, sim.NextAnswer(&next));
        // The busy line, from the first move's rise to the last move's end.
        clock.Set(origin + 31);
        EXPECT_TRUE(sim.Busy());
        clock.Set(origin + t.busyUntil - 1);
        EXPECT_TRUE(sim.Busy());
        clock.Set(origin + t.busyUntil);
        EXPECT_FALSE(sim.Busy());
        clock.Set(origin + 2000);
        take();
        EXPECT_EQ(t.answers, got);
        EXPECT_EQ(5, sim.WheelPosition(0));
        EXPECT_EQ(t.wheelB, sim.WheelPosition(1));
        EXPECT_EQ(t.shutterA, sim.ShutterOpen(0));
        std::vector<std::string> transcript;
        for (const sim::Record& r : sim.Transcript()) transcript.push_back(sim::Describe(r));
        EXPECT_EQ(t.transcript, transcript);
    }
}

// The answer faults do the same under every model: Silent sends nothing, NoCompletion
// only the echoes, SlowMoves makes every move twice as long; a line that goes quiet
// after three bytes loses everything due from the fourth byte on, even what was due
// for the earlier ones; a line that loses the second carriage return loses that one.
TEST(Simulator, AnswerFaultsUnderEveryModel) {
    for (const Timeline& t : kTimelines) {
        SCOPED_TRACE(sim::NameOf(t.model));
        auto play = [&](std::function<void(Lambda10Simulator&)> setup, bool withLost = false) {
            VirtualClock clock(0xFFFFFE00u);
            ScopedClock scoped(clock);
            Lambda10Simulator sim(ControllerType::Lambda10_2, t.model);
            return Play(sim, clock, setup, withLost);
        };
        auto fault = [](Fault f) { return [f](Lambda10Simulator& s) { s.SetFault(f); }; };
        EXPECT_EQ(t.answers, Plain(play(nullptr)));
        EXPECT_EQ(Answers{}, Plain(play(fault(Fault::Silent))));
        Answers echoes;
        for (const auto& a : t.answers)
            if (a.second != kCr) echoes.push_back(a);
        EXPECT_EQ(echoes, Plain(play(fault(Fault::NoCompletion))));
        EXPECT_EQ(t.slowAnswers, Plain(play(fault(Fault::SlowMoves))));

        // The fourth byte taken is shutter A's, at 20 ms.
        using Setup = std::function<void(Lambda10Simulator&)>;
        const Setup quiet = [](Lambda10Simulator& s) { s.LoseAnswers(3, 0); };
        const Setup dropSecondDone = [](Lambda10Simulator& s) { s.LoseAnswers(0, 2); };
        Answers beforeQuiet, withoutSecondDone;
        std::vector<bool> quietLost, secondDoneLost;
        int dones = 0;
        for (const auto& a : t.answers) {
            quietLost.push_back(a.first >= 20);
            if (a.first < 20) beforeQuiet.push_back(a);
            const bool second = a.second == kCr && ++dones == 2;
            secondDoneLost.push_back(second);
            if (!second) withoutSecondDone.push_back(a);
        }
        EXPECT_EQ(beforeQuiet, Plain(play(quiet)));
        EXPECT_EQ(withoutSecondDone, Plain(play(dropSecondDone)));
        // A program that shows what the line lost gets every answer, the lost ones marked.
        const std::pair<Setup, std::vector<bool>> marks[] = {{quiet, quietLost}, {dropSecondDone, secondDoneLost}};
        for (const auto& [setup, lost] : marks) {
            const std::vector<sim::Answer> all = play(setup, true);
            EXPECT_EQ(t.answers, Plain(all));
            std::vector<bool> marked;
            for (const sim::Answer& a : all) marked.push_back(a.lost);
            EXPECT_EQ(lost, marked);
        }
    }
}

// A shutter byte sent while a wheel turns: the shutter takes its state when its command
// runs, which under one command at a time is when the move is done.
TEST(Simulator, AShutterDuringAMoveOpensWhenItsCommandRuns) {
    const struct { Model model; DWORD opens; DWORD done; } rows[] = {
        {Model::Queue, 400, 400},       // kept until wheel A stands
        {Model::Parallel, 100, 100},    // at once
        {Model::DropBusy, 0, 0},        // never (0: never)
        {Model::DropBusyNoEcho, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(sim::NameOf(r.model));
        VirtualClock clock(1000);
        ScopedClock scoped(clock);
        Lambda10Simulator sim(ControllerType::Lambda10, r.model);
        sim.AnswerOnSerialLine(true);
        sim.Write(0xEE);
        sim.Write(0x35);  // wheel A -> 5 at speed 3: 400 ms
        clock.Advance(100);
        sim.Write(0xAA);
        Answers doneAnswers;
        for (DWORD at : {100u, 399u, 400u, 1000u}) {
            clock.Set(1000 + at);
            EXPECT_EQ(r.opens && at >= r.opens, sim.ShutterOpen(0)) << at;
            for (const sim::Answer& a : sim.TakeAnswers(clock.Now()))
                if (a.byte == kCr) doneAnswers.emplace_back(a.tick - 1000, a.byte);
        }
        Answers expected = {{0, kCr}};  // going on line
        if (r.done && r.done < 400) expected.push_back({r.done, kCr});
        expected.push_back({400, kCr});  // the move
        if (r.done == 400) expected.push_back({400, kCr});
        EXPECT_EQ(expected, doneAnswers);
    }
}

// A Lambda 10's speeds beyond the table take as long as the driver waits for them:
// the slowest time, 4750 ms, under every model.
TEST(Simulator, ASpeedBeyondTheTableIsDoneWhenTheDriverStopsWaiting) {
    for (Model model : kModels) {
        SCOPED_TRACE(sim::NameOf(model));
        VirtualClock clock(1000);
        ScopedClock scoped(clock);
        Lambda10Simulator sim(ControllerType::Lambda10, model);
        sim.AnswerOnSerialLine(true);
        sim.Write(0xEE);
        sim.Write(0xC5);  // wheel A -> 5 at speed 12
        EXPECT_EQ("wheel A -> 5 at speed 12; started +0 ms, done +4750 ms", sim::Describe(sim.Transcript().back()));
        clock.Advance(4749);
        EXPECT_EQ(0, sim.WheelPosition(0));
        EXPECT_TRUE(sim.Busy());
        clock.Advance(1);
        EXPECT_EQ(5, sim.WheelPosition(0));
        EXPECT_FALSE(sim.Busy());
        EXPECT_EQ((Answers{{0, 0xEE}, {0, kCr}, {0, 0xC5}, {4750, kCr}}), Plain([&] {
                      std::vector<sim::Answer> answers = sim.TakeAnswers(clock.Now());
                      for (sim::Answer& a : answers) a.tick -= 1000;
                      return answers;
                  }()));
    }
}

// The simulated controller program says what it is: not the driver it shares code with.
TEST(Simulator, TheProgramCarriesItsOwnVersionBlock) {
    const std::wstring exe = testing::ProgramDir() + L"lambda10-sim.exe";
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_NE(0u, size) << GetLastError();
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
    auto value = [&](const wchar_t* name) {
        wchar_t* text = nullptr;
        UINT length = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        return VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) && text
                   ? std::wstring(text)
                   : std::wstring();
    };
    EXPECT_EQ(L"lambda10-sim.exe", value(L"OriginalFilename"));
    EXPECT_EQ(L"Lambda10 / Lambda10-2 simulated controller", value(L"FileDescription"));
    EXPECT_EQ(Widen(LAMBDA10_VERSION_TEXT), value(L"FileVersion"));
    EXPECT_EQ(Widen(LAMBDA10_VERSION_TEXT), value(L"ProductVersion"));
    // None of the driver's resources came with it.
    HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(image);
    EXPECT_FALSE(FindResourceW(image, MAKEINTRESOURCEW(1), L"TYPELIB"));
    EXPECT_FALSE(FindResourceW(image, MAKEINTRESOURCEW(101), L"REGISTRY"));
    FreeLibrary(image);
}

}  // namespace
}  // namespace lambda10
