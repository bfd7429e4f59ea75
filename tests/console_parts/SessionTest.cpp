// A console session run inside the test on the virtual clock, against the simulated
// controller: what it prints is exact, so the driver's own time and the bench's
// listening for answers can be told apart to the millisecond, and the self-test's
// verdict on each model of controller is read as it stands.
#include <cstdio>
#include <string>
#include <vector>

#include "common/TestFiles.h"
#include "common/TestSupport.h"
#include "diagnostics/Trace.h"
#include "module/ObjectMap.h"
#include "sim/Lambda10Simulator.h"
#include "support/Clock.h"
#include "tools/lambda10-host/Bench.h"
#include "tools/lambda10-host/Session.h"
#include "tools/lambda10-host/SettingsText.h"
#include "tools/lambda10-host/UiWatcher.h"

namespace lambda10::console {
namespace {

// The session of the console host, started on the simulated controller of `options`.
class InProcessSession {
public:
    // `units`: the units' settings, as a settings file's sections give them.
    explicit InProcessSession(const BenchOptions& options, std::vector<UnitSettings> units = {}) {
        InstallClock(&clock_);
        std::vector<std::string> said;
        std::vector<Setting> settings;
        if (options.lambda10) settings.push_back({L"CONTROLLERTYPE", std::to_wstring(kLambda10), "the test"});
        session_.SetUnitSettings(std::move(units), "bench.txt");
        started_ = SUCCEEDED(session_.CreateDevice(true)) && session_.ApplySettings(settings) &&
                   SUCCEEDED(bench_.Start(options, said)) && SUCCEEDED(session_.Start(1));
    }
    ~InProcessSession() {
        session_.Finish();
        RevokeClassObjectsInProcess();
        bench_.Stop();
        InstallClock(nullptr);
    }
    bool Started() const { return started_; }
    void Run(const std::string& command) { session_.Run(command); }
    // The last line of the output that holds `head`, or "" when none does.
    std::string Line(const std::string& head) const {
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
            if (it->find(head) != std::string::npos) return *it;
        return std::string();
    }
    std::string All() const {
        std::string all;
        for (const std::string& line : lines_) all += line + "\n";
        return all;
    }

private:
    VirtualClock clock_;
    std::vector<std::string> lines_;
    Bench bench_;
    UiWatcher watcher_{GetCurrentThreadId(), true, [](const std::string&) {}};
    Session session_{bench_, watcher_, [this](const std::string& line) { lines_.push_back(line); }};
    bool started_ = false;
};

// A wheel slower than the driver's wait: the call's time is the driver's wait alone,
// and the bench's listening for the late carriage return is said apart.
TEST(SessionOnTheVirtualClock, ShowsTheDriversCallApartFromTheBenchsListening) {
    InProcessSession session{BenchOptions{}};
    ASSERT_TRUE(session.Started()) << session.All();
    session.Run("fault slow on");
    session.Run("move A 5 0");
    const DWORD wait = MoveTimeMs(0), slow = 2 * MoveTimeMs(0);
    EXPECT_NE(std::string::npos,
              session.Line("MoveTo(5, execute+wait) on wheel A").find("[" + std::to_string(wait) + " ms, now at 5]"))
        << session.All();
    EXPECT_EQ("  simulated controller on COM1: TOO SLOW: echoed, done after " + std::to_string(slow) +
                  " ms, but the driver waited only " + std::to_string(wait) +
                  " ms: the wheel still turned when the driver said it stood [the bench listened " +
                  std::to_string(slow - wait) + " ms more for answers]",
              session.Line("TOO SLOW"))
        << session.All();
}

// Whatever the controller does with a byte that comes while it is busy, the self-test
// says which, and a sound controller passes: what it dropped takes no later answer.
TEST(SessionOnTheVirtualClock, TheSelfTestSaysWhatTheControllerDoesWithAByteWhileBusy) {
    const std::string a = std::to_string(MoveTimeMs(0)), two = std::to_string(2 * MoveTimeMs(0));
    const struct {
        sim::Model model;
        bool lambda10;
        std::string says;
    } cases[] = {
        {sim::Model::Queue, false,
         "the controller ran it after the first (done " + a + " ms and " + two + " ms after the first byte)"},
        {sim::Model::Queue, true,
         "the controller ran it after the first (done " + a + " ms and " + two + " ms after the first byte)"},
        {sim::Model::Parallel, false,
         "the controller ran it at once, beside the first (done " + a + " ms and " + a + " ms after the first byte)"},
        {sim::Model::DropBusy, false,
         "the controller dropped it: its carriage return never came (the first's came after " + a + " ms)"},
        {sim::Model::DropBusyNoEcho, false, "the controller dropped it: its echo never came"},
    };
    for (const auto& c : cases) {
        BenchOptions options;
        options.model = static_cast<unsigned>(c.model);
        options.lambda10 = c.lambda10;
        InProcessSession session{options};
        ASSERT_TRUE(session.Started()) << session.All();
        session.Run("selftest speeds 0 shutters off");
        const std::string name = sim::NameOf(c.model) + std::string(c.lambda10 ? " (Lambda 10)" : "");
        EXPECT_EQ("  A byte sent while the controller was busy: " + c.says, session.Line("A byte sent while"))
            << name << "\n" << session.All();
        EXPECT_NE(std::string::npos, session.Line("byte sent while busy").find(" PASS ")) << name << "\n" << session.All();
        EXPECT_EQ(0u, session.Line("  Self-test: ").find("  Self-test: PASS - all ")) << name << "\n" << session.All();
    }
}


// The self-test's table as printed: each row's result and the bytes it sent.
struct Row {
    std::string result;
    size_t bytes;
};

std::vector<Row> TableRows(const std::string& all) {
    std::vector<Row> rows;
    const size_t table = all.find("  Self-test table:\n");
    if (table == std::string::npos) return rows;
    size_t at = all.find('\n', all.find('\n', table) + 1) + 1;  // past the heading line
    while (at < all.size()) {
        const size_t end = all.find('\n', at);
        const std::string line = all.substr(at, end - at);
        size_t number = 0, bytes = 0;
        unsigned long ms = 0;
        // "  %3zu  %-28s %-5s %6lu ms  %5zu  note"
        if (line.size() < 58 || sscanf(line.c_str(), "%zu", &number) != 1 ||
            sscanf(line.c_str() + 42, "%lu ms %zu", &ms, &bytes) != 2)
            break;
        std::string result = line.substr(36, 5);
        result.erase(result.find_last_not_of(' ') + 1);
        rows.push_back({result, bytes});
        at = end + 1;
    }
    return rows;
}

// What the table says and what the lines under it say agree, on every kind of
// controller: a row that got no answer fails like the verdict, the verdict counts the
// failed rows, and the rows' bytes add up to the bytes the self-test says it sent.
// Where the controller was slower than the driver's waits, the self-test names the
// extra settling time that would have covered the slowest move.
TEST(SessionOnTheVirtualClock, TheSelfTestsRowsAgreeWithItsVerdictAndItsCounts) {
    const struct {
        const char* fault;  // of the simulated controller from the start, or nothing
        const char* verdict;
        std::string says;
    } cases[] = {
        {"", "Self-test: PASS - all ", "Controller's answers to the self-test: confirmed by the controller (self-test: "},
        {"silent", "Self-test: FAIL - NO ANSWER: ",
         "Controller's answers to the self-test: NO ANSWER (self-test: 0 of "},
        {"no-completion", "Self-test: PASS - all ",
         "no command was reported done (no carriage return came back), though "},
        {"slow", "Self-test: FAIL - ",
         // The way back runs at the wheel's own speed, 3: the slowest move.
         "  TOO SLOW on wheel A (the slowest: step 14, wheel A back to 1, took " + std::to_string(MoveTimeMs(3)) +
             " ms longer than the driver waited): an extra settling time of " +
             std::to_string((MoveTimeMs(3) + 9) / 10 * 10) + " ms would have covered every move measured."},
    };
    for (const auto& c : cases) {
        BenchOptions options;
        options.lambda10 = true;
        sim::Fault fault;
        if (*c.fault && sim::FindFault(c.fault, &fault)) options.faults = static_cast<unsigned>(fault);
        InProcessSession session{options};
        ASSERT_TRUE(session.Started()) << session.All();
        session.Run("selftest speeds 0 cycles 1");
        const std::string all = session.All();
        const std::vector<Row> rows = TableRows(all);
        ASSERT_FALSE(rows.empty()) << c.fault << "\n" << all;
        size_t failed = 0, bytes = 0;
        for (const Row& row : rows) {
            failed += row.result == "FAIL";
            bytes += row.bytes;
        }
        const std::string verdict = session.Line("  Self-test: ");
        EXPECT_EQ(2u, verdict.find(c.verdict)) << c.fault << "\n" << all;
        if (verdict.find("PASS") != std::string::npos)
            EXPECT_EQ(0u, failed) << c.fault << "\n" << all;
        else
            EXPECT_NE(std::string::npos, verdict.find(" " + std::to_string(failed) + " of " + std::to_string(rows.size()) +
                                                      " steps failed"))
                << c.fault << "\n" << all;
        EXPECT_NE(std::string::npos, session.Line("Controller's answers to the self-test").find(
                                         " of " + std::to_string(bytes) + " byte(s) echoed"))
            << c.fault << "\n" << all;
        EXPECT_NE(std::string::npos, all.find(c.says)) << c.fault << "\n" << all;
    }
}


// The moves that take the controller longest are timed too: half a turn each way and
// the way round a No Visit position, at the speed tested and at the wheel's own (the
// one the lab's experiments run at), unless the speeds were named.
// A move of `steps` positions one at a time: each step takes its time, and the
// controller's short pause lies between one and the next.
std::string Steps(LONG steps, LONG speed) {
    return std::to_string(steps * MoveTimeMs(speed) + (steps - 1) * kCommandGapMs) + " ms";
}

TEST(SessionOnTheVirtualClock, TheSelfTestTimesTheLongestMovesAtTheWheelsOwnSpeed) {
    BenchOptions options;
    options.lambda10 = true;
    InProcessSession session{options};
    ASSERT_TRUE(session.Started()) << session.All();
    session.Run("visit A 9 novisit");
    session.Run("move A 1 5");  // the wheel's own speed is now 5
    session.Run("selftest cycles 1 shutters off");
    const std::string all = session.All();
    const std::string own = std::to_string(MoveTimeMs(5));
    const struct {
        const char* row;
        std::string note;
    } rows[] = {
        {"wheel A 8 -> 3 (half turn)", "all 5 echoed, done after " + Steps(5, 3)},
        {"wheel A 3 -> 8 (half turn)", "all 5 echoed"},
        {"wheel A 8 -> 0 (round 9)", "all 8 echoed, done after " + Steps(8, 3)},
        {"wheel A speed 5 (its own)", ""},
        {"wheel A 0 -> 5 (half turn)", "all 5 echoed, done after " + Steps(5, 5)},
        {"wheel A 5 -> 0 (half turn)", "all 5 echoed"},
        {"wheel A 0 -> 8 (round 9)", "all 8 echoed, done after " + Steps(8, 5)},
        {"wheel A back to 1", "echoed"},
    };
    for (const auto& r : rows) {
        const std::string line = session.Line(r.row);
        EXPECT_NE(std::string::npos, line.find(" PASS ")) << r.row << "\n" << all;
        EXPECT_NE(std::string::npos, line.find(r.note)) << r.row << "\n" << all;
    }
    session.Run("selftest speeds 0 cycles 1 shutters off");
    EXPECT_EQ(std::string::npos, session.All().find("(its own)", all.size())) << "the speeds were named\n" << session.All();
}

// A visiting rule that is none of the three is taken by the driver and moves as
// normal: a typo would lift a position's guard. Wherever one is given - a settings
// file's unit section, the visit command - the host names the unit and the position,
// and the self-test's row for that position says it went there as to a normal one.
TEST(SessionOnTheVirtualClock, AVisitingRuleOutsideTheThreeIsNamed) {
    InProcessSession session{BenchOptions{},
                             {{"wheel A", {{L"POSVS-4", L"0"}, {L"POSVS-6", L"3"}}}, {"wheel B", {{L"POSVS-3", L"-1"}}}}};
    ASSERT_TRUE(session.Started()) << session.All();
    const struct {
        const char* command;  // nothing: the settings file
        std::string says;
    } cases[] = {
        {"", "WARNING: wheel A, position 4: visiting rule 0 is none of 1 (normal), 2 (no stop), 3 (no visit); the "
             "driver keeps it and treats the position as normal, so the wheel may stop at it and pass it. Give 2 or 3 "
             "to keep a guard there."},
        {"", "WARNING: wheel B, position 3: visiting rule -1 is none of 1 (normal)"},
        {"visit B 5 5", "WARNING: wheel B, position 5: visiting rule 5 is none of 1 (normal)"},
        {"visit A 8 4", "WARNING: wheel A, position 8: visiting rule 4 is none of 1 (normal)"},
    };
    for (const auto& c : cases) {
        if (*c.command) session.Run(c.command);
        EXPECT_NE(std::string::npos, session.All().find(c.says)) << c.command << "\n" << session.All();
    }
    // The rules of the three are taken without a word, by name or by number.
    for (const char* command : {"visit A 1 2", "visit A 2 normal", "visit B 1 3"}) session.Run(command);
    EXPECT_EQ(std::string::npos, session.All().find("position 6: visiting rule")) << session.All();
    EXPECT_EQ(std::string::npos, session.All().find("position 1: visiting rule")) << session.All();
    EXPECT_EQ(std::string::npos, session.All().find("position 2: visiting rule")) << session.All();
    session.Run("selftest speeds 0 shutters off");
    EXPECT_NE(std::string::npos,
              session.Line("wheel A -> 4 ").find("visiting rule 0 is none of 1-3: moved to as a normal position"))
        << session.All();
    EXPECT_NE(std::string::npos, session.Line("wheel A -> 6 ").find("No Visit: refused, as it must be")) << session.All();
}

// A wheel that stands on the position just marked No Visit (a new wheel stands at 1)
// leaves it: every other position is tested, none is left out, and the verdict passes.
TEST(SessionOnTheVirtualClock, AWheelStandingOnANoVisitPositionIsTestedFromThere) {
    InProcessSession session{BenchOptions{}, {{"wheel A", {{L"POSVS-1", L"3"}}}}};
    ASSERT_TRUE(session.Started()) << session.All();
    session.Run("selftest speeds 0 shutters off");
    const std::string all = session.All();
    for (LONG p : {0, 2, 5, 9})
        EXPECT_NE(std::string::npos, session.Line("wheel A -> " + std::to_string(p) + " ").find(" PASS ")) << p << "\n"
                                                                                                        << all;
    EXPECT_NE(std::string::npos, session.Line("wheel A -> 1 ").find("No Visit: refused, as it must be")) << all;
    EXPECT_EQ(std::string::npos, all.find("(left out")) << all;
    EXPECT_NE(std::string::npos, session.Line("Self-test:").find("PASS")) << all;
    // It cannot go back to where it stood, and says so.
    EXPECT_EQ(std::string::npos, all.find("wheel A back to")) << all;
    EXPECT_NE(std::string::npos, all.find("(wheel A stays at ")) << all;
    EXPECT_NE(std::string::npos, all.find(": position 1, where it stood before the self-test, may not be stopped at)")) << all;
}

// The driver's support trace of one session reads as what happened, in order: the
// start and its port, moves on both wheels with their bytes and waits, a No Visit
// target refused and the long way round one, a shutter opened and closed, a setting its
// rule refuses, a port that stops taking bytes (with the cause at the failed call), and
// a port that does not open at the next start.
TEST(SessionOnTheVirtualClock, TheDriversTraceTellsTheSessionsStory) {
    const std::wstring file = lambda10::testing::TempFile(L"lambda10-session-trace.txt");
    DeleteFileW(file.c_str());
    ASSERT_TRUE(trace::StartFile(file.c_str()));
    std::string printed;
    {
        // A wheel has no position 12, and a Lambda 10-2 no speed 12 (the session's
        // start says so, and goes on).
        InProcessSession session{BenchOptions{}, {{"wheel B", {{L"CURRENTPOSITION", L"12"}, {L"CURRENTSPEED", L"12"}}}}};
        for (const char* command : {"move A 3 2", "move B 5", "visit A 9 novisit", "move A 9", "move A 0", "open A",
                                    "close A", "fault writes on", "move B 1", "fault writes off",
                                    "port unavailable", "restart"})
            session.Run(command);
        printed = session.All();
    }
    trace::Stop();
    const std::string text = lambda10::testing::ReadText(file);
    DeleteFileW(file.c_str());

    // Each step: the object the line is about, and what the line says; in this order.
    const struct {
        const char* who;
        std::string says;
    } story[] = {
        {" device#", "call Initialize(owner=1)"},
        {" device#", "note connect COM1 at 9600 baud, 8 data bits, parity N, stop bits 1 to a Lambda 10-2: connected"},
        {" device#", "go on line (port)"},
        {" wheel B#", "refuse SetSettings(@@CURRENTPOSITION:12$$): the value breaks its setting's rule; the setting keeps "},
        {" wheel B#", "note SetSettings(@@CURRENTSPEED:12$$) is read as 7"},
        {" wheel A#", "call MoveTo(position=3, "},
        {" wheel A#", "wheel A to 3 at speed 2 (serial)"},
        {" wheel A#", "wait move settling: asked " + std::to_string(MoveTimeMs(2)) + ".000 ms"},
        {" wheel B#", "call MoveTo(position=5, "},
        {" device#", "wait controller ready for the next byte"},
        {" wheel B#", "wheel B to 5 at speed "},
        {" wheel A#", "refuse MoveTo: the target position is marked No Visit (0x83E8041A ResultTargetNoVisit)"},
        {" wheel A#", "note a No Visit position lies forwards from 3 to 0: the wheel goes backwards, one step at a time"},
        {" wheel A#", "wheel A to 2 at speed 2 (serial)"},
        {" wheel A#", "wheel A to 0 at speed 2 (serial)"},
        {" shutter A#", "call SetState(open, "},
        {" shutter A#", "open shutter A (serial)"},
        {" shutter A#", "close shutter A (serial)"},
        {" wheel B#", "call MoveTo(position=1, "},
        {" wheel B#", "fail MoveTo: 0x83E80426 ResultCommandFailed: the serial port refused the byte"},
        {" device#", "call ExecuteCommand(code=3)"},
        {" device#", "note connect COM1 at 9600 baud, 8 data bits, parity N, stop bits 1 to a Lambda 10-2: emulated, because the port did not open"},
        {" device#", "the port did not open (missing, or held by another program)"},
    };
    size_t at = 0;
    for (const auto& step : story) {
        size_t found = std::string::npos;
        for (size_t line = at; line < text.size();) {
            const size_t end = std::min(text.find('\n', line), text.size());
            const std::string_view one(text.data() + line, end - line);
            if (one.find(step.who) != std::string::npos && one.find(step.says) != std::string::npos) {
                found = end;
                break;
            }
            line = end + 1;
        }
        ASSERT_NE(std::string::npos, found) << "no line of" << step.who << " saying \"" << step.says
                                            << "\" after what came before\n--- trace:\n" << text << "--- session:\n" << printed;
        at = found;
    }
}

}  // namespace
}  // namespace lambda10::console
