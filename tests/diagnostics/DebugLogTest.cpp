#include <fstream>
#include <sstream>
#include <string>

#include "common/TestSupport.h"
#include "diagnostics/DebugLog.h"
#include "support/Clock.h"

namespace lambda10 {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DebugLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = "debuglog-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt";
    }
    void TearDown() override { std::remove(path_.c_str()); }
    // The lines after the opening line.
    std::string Body() {
        std::string all = ReadFile(path_);
        size_t nl = all.find('\n');
        return nl == std::string::npos ? std::string() : all.substr(nl + 1);
    }
    std::string path_;
};

TEST(DebugLogFilter, InitialRangeDropsLevelZeroOnly) {
    DebugLog log;
    EXPECT_EQ(0u, log.Outputs());
    EXPECT_EQ(1u, log.RangeLow());
    EXPECT_EQ(0xFFFFFFFFu, log.RangeHigh());
    log.SetLevelRange(5, 3);  // low above high: ignored
    EXPECT_EQ(1u, log.RangeLow());
    log.SetFilterMode(1);
    log.SetLevelRange(3, 5);  // range only in range mode
    EXPECT_EQ(1u, log.RangeLow());
    log.AddLevel(7);
    log.AddLevel(9);
    log.RemoveLevel(9);
    EXPECT_EQ(std::set<DWORD>{7}, log.Levels());
    log.SetFilterMode(0);
    EXPECT_TRUE(log.Levels().empty());
    EXPECT_EQ(1u, log.RangeLow());
    EXPECT_EQ(0xFFFFFFFFu, log.RangeHigh());
    log.AddLevel(4);  // set only in set mode
    EXPECT_TRUE(log.Levels().empty());
}

TEST_F(DebugLogFile, WritesOpeningValueAndClosingLines) {
    {
        DebugLog log;
        log.OpenLog(path_.c_str(), "Lambda");
        log.SetFileOutput(true);
        log.LogInt("count", 7, 1);
        log.LogInt("dropped", 1, 0);  // level 0 does not pass the initial range
        log.LogDouble("speed", 2.5, 1);
        log.LogHex("flags", 0x2A, 3);
        log.LogString("text", "abc", 1);
        log.LogChar("c", 'x', 1);
        Bstr wide(L"wide");
        log.LogBstr("b", wide.Get(), 1);
        log.LogBstr("null", nullptr, 1);
    }  // destruction closes the log
    std::string all = ReadFile(path_);
    EXPECT_EQ(0u, all.find("Opening log file for Lambda at "));
    EXPECT_NE(std::string::npos, all.find("count = 7\nspeed = 2.500\nflags = 2A\ntext = 'abc'\nc = 'x'\nb = wide\nnull = \n"));
    EXPECT_EQ(std::string::npos, all.find("dropped"));
    EXPECT_NE(std::string::npos, all.find("Closing log file for Lambda at "));
}

TEST_F(DebugLogFile, LongLinesAreCutAndTerminated) {
    DebugLog log;
    log.OpenLog(path_.c_str(), "L");
    log.SetFileOutput(true);
    std::string huge(5000, 'n');
    log.LogInt(huge.c_str(), 1, 1);
    log.LogString("s", huge.c_str(), 1);
    log.CloseLog();
    std::string body = Body();
    size_t first = body.find('\n');
    ASSERT_NE(std::string::npos, first);
    EXPECT_EQ(DebugLog::kShortLine - 1, first) << "number line cut to 255 characters, line break kept";
    size_t second = body.find('\n', first + 1);
    ASSERT_NE(std::string::npos, second);
    EXPECT_EQ(DebugLog::kLongLine - 1, second - first - 1) << "string line cut to 999 characters, line break kept";
}

TEST_F(DebugLogFile, TimerMeasuresFromTheLastRecordedStart) {
    VirtualClock clock(1000);
    ScopedClock installed(clock);
    DebugLog log;
    log.OpenLog(path_.c_str(), "T");
    log.TimerClear(1, "off");  // every output off: not even the clock is read
    EXPECT_EQ(0u, log.TimerStart());
    log.SetFileOutput(true);
    log.TimerClear(1, "go");
    clock.Advance(250);
    log.TimerElapsed(1, "lap");
    clock.Advance(40);
    log.TimerElapsed(1, "lap2");
    log.SetFileOutput(false);
    clock.Advance(1000);
    log.TimerClear(1, "ignored");
    log.SetFileOutput(true);
    clock.Advance(10);
    log.TimerElapsed(1, "lap3");
    log.CloseLog();
    EXPECT_EQ("TC : go - 1000\nTE : lap - 250\nTE : lap2 - 40\nTE : lap3 - 1010\n", Body().substr(0, Body().find("Closing")));
}

TEST(DebugLogClosed, ClosingANeverOpenedLogWritesNothing) {
    DebugLog log;
    log.CloseLog();
    EXPECT_FALSE(log.IsOpen());
    std::string ts = DebugLog::Timestamp();
    EXPECT_NE(std::string::npos, ts.find(" on ")) << ts;
    EXPECT_EQ(':', ts[2]);
    EXPECT_EQ('.', ts[5]);
}

}  // namespace
}  // namespace lambda10
