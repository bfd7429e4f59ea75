// A console session run inside the test on the virtual clock, against the simulated
// controller: what it prints about the driver's calls is exact, so the driver's own
// time and the bench's listening for answers can be told apart to the millisecond.
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "module/ObjectMap.h"
#include "support/Clock.h"
#include "tools/lambda10-host/Bench.h"
#include "tools/lambda10-host/Session.h"
#include "tools/lambda10-host/UiWatcher.h"

namespace lambda10::console {
namespace {

class SessionOnTheVirtualClock : public ::testing::Test {
protected:
    void SetUp() override {
        InstallClock(&clock_);
        ASSERT_HR(S_OK, session_.CreateDevice(true));
        ASSERT_TRUE(session_.ApplySettings({}));
        std::vector<std::string> said;
        ASSERT_HR(S_OK, bench_.Start(BenchOptions{}, said));
        ASSERT_HR(S_OK, session_.Start(1));
    }
    void TearDown() override {
        session_.Finish();
        RevokeClassObjectsInProcess();
        bench_.Stop();
        InstallClock(nullptr);
    }
    // The line of the output that holds `head`, or "" when none does.
    std::string Line(const std::string& head) const {
        for (const std::string& line : lines_)
            if (line.find(head) != std::string::npos) return line;
        return std::string();
    }
    std::string All() const {
        std::string all;
        for (const std::string& line : lines_) all += line + "\n";
        return all;
    }

    VirtualClock clock_;
    std::vector<std::string> lines_;
    Bench bench_;
    UiWatcher watcher_{GetCurrentThreadId(), true, [](const std::string&) {}};
    Session session_{bench_, watcher_, [this](const std::string& line) { lines_.push_back(line); }};
};

// A wheel slower than the driver's wait: the call's time is the driver's wait alone,
// and the bench's listening for the late carriage return is said apart.
TEST_F(SessionOnTheVirtualClock, ShowsTheDriversCallApartFromTheBenchsListening) {
    session_.Run("fault slow on");
    session_.Run("move A 5 0");
    const DWORD wait = MoveTimeMs(0), slow = 2 * MoveTimeMs(0);
    EXPECT_NE(std::string::npos, Line("MoveTo(5, execute+wait) on wheel A").find("[" + std::to_string(wait) + " ms, now at 5]"))
        << All();
    EXPECT_EQ("  simulated controller on COM1: TOO SLOW: echoed, done after " + std::to_string(slow) +
                  " ms, but the driver waited only " + std::to_string(wait) +
                  " ms: the wheel still turned when the driver said it stood [the bench listened " +
                  std::to_string(slow - wait) + " ms more for answers]",
              Line("TOO SLOW")) << All();
}

}  // namespace
}  // namespace lambda10::console
