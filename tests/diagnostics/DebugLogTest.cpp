/*
 * Tests DebugLog's level filter and its file output. Each file test opens a log at a path made
 * from the test's name, turns file output on, and writes values through the typed Log calls. It
 * then reads the file back and checks the exact lines. TearDown deletes the file, and Body drops
 * the opening line, whose timestamp changes from run to run. ReadFile folds CR LF to "\n" so
 * expectations can use plain line feeds, while ReadBytes keeps the raw bytes for the test that
 * checks line ends.
 */
#include <fstream>
#include <sstream>
#include <string>

#include "common/TestSupport.h"
#include "diagnostics/DebugLog.h"
#include "support/Clock.h"

namespace lambda10 {
namespace {

// The file's bytes as they are on disk.
std::string ReadBytes(const std::string& path) {
    // Binary mode keeps the library from translating line ends, so CR bytes reach the caller as
    // written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file's text with its CR LF line ends read as "\n".
std::string ReadFile(const std::string& path) {
    std::string bytes = ReadBytes(path), text;
    // A CR is dropped only when a LF follows it, and a lone or final CR is kept: "a\r\nb\r"
    // becomes "a\nb\r".
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
    return text;
}

class DebugLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Naming the file after the running test keeps each test off the others' files.
        path_ = "debuglog-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt";
    }
    void TearDown() override { std::remove(path_.c_str()); }
    // The lines after the opening line.
    std::string Body() {
        std::string all = ReadFile(path_);
        // A file with no line break at all, such as one never written, has an empty body.
        size_t nl = all.find('\n');
        return nl == std::string::npos ? std::string() : all.substr(nl + 1);
    }
    std::string path_;
};

// The filter starts as the range 1 to 0xFFFFFFFF, so level 0 is the only level it drops.
TEST(DebugLogFilter, InitialRangeDropsLevelZeroOnly) {
    DebugLog log;
    EXPECT_EQ(0u, log.Outputs());
    EXPECT_EQ(1u, log.RangeLow());
    EXPECT_EQ(0xFFFFFFFFu, log.RangeHigh());
    log.SetLevelRange(5, 3);  // low above high: ignored
    EXPECT_EQ(1u, log.RangeLow());
    // Mode 1 is the set mode: SetLevelRange is ignored here and AddLevel/RemoveLevel edit the set.
    log.SetFilterMode(1);
    log.SetLevelRange(3, 5);  // range only in range mode
    EXPECT_EQ(1u, log.RangeLow());
    log.AddLevel(7);
    log.AddLevel(9);
    log.RemoveLevel(9);
    EXPECT_EQ(std::set<DWORD>{7}, log.Levels());
    // Going back to mode 0 empties the set and restores the full initial range.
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
        // Formats checked below: a double gets three decimals, hex is uppercase with no prefix,
        // strings and chars are quoted, a BSTR is not, and a null BSTR prints as empty.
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
    // The opening line must be the very first text in the file.
    EXPECT_EQ(0u, all.find("Opening log file for Lambda at "));
    EXPECT_NE(std::string::npos, all.find("count = 7\nspeed = 2.500\nflags = 2A\ntext = 'abc'\nc = 'x'\nb = wide\nnull = \n"));
    EXPECT_EQ(std::string::npos, all.find("dropped"));
    EXPECT_NE(std::string::npos, all.find("Closing log file for Lambda at "));
}

TEST_F(DebugLogFile, EveryLineEndsInCrLf) {
    {
        DebugLog log;
        log.OpenLog(path_.c_str(), "Lambda");
        log.SetFileOutput(true);
        log.LogInt("count", 7, 1);
        log.LogString("s", std::string(5000, 's').c_str(), 1);  // cut, line end kept
    }
    const std::string bytes = ReadBytes(path_);
    size_t lines = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        ++lines;
        EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a bare line feed at byte " << i;
    }
    // There are four lines: opening, count, the cut string line and closing. Each must end in CR
    // LF, including the one that was cut.
    EXPECT_EQ(4u, lines);
    EXPECT_NE(std::string::npos, bytes.find("count = 7\r\n"));
    EXPECT_EQ('\n', bytes.back());
}

TEST_F(DebugLogFile, SetModeWritesTheListedLevelsOnly) {
    DebugLog log;
    log.OpenLog(path_.c_str(), "L");
    log.SetFileOutput(true);
    log.SetFilterMode(1);
    log.AddLevel(3);
    log.AddLevel(0x80000000u);
    log.AddLevel(5);
    log.RemoveLevel(5);
    // Each value is logged at its own level, so only levels 3 and 0x80000000, the ones still in
    // the set, reach the file.
    for (DWORD level : {0u, 1u, 2u, 3u, 4u, 5u, 0x80000000u, 0xFFFFFFFFu}) log.LogHex("level", level, level);
    log.SetFilterMode(2);  // a mode that is neither range nor set passes nothing
    log.LogInt("mode2", 1, 3);
    log.SetFilterMode(0);  // back to the full range
    log.LogInt("range", 1, 5);
    log.CloseLog();
    const std::string body = Body();
    // Logging at level 5 after the switch to mode 0 shows that mode 0 passes a level the set no
    // longer held.
    EXPECT_EQ("level = 3\nlevel = 80000000\nrange = 1\n", body.substr(0, body.find("Closing")));
}

TEST_F(DebugLogFile, OpeningAgainClosesTheFirstFile) {
    const std::string second = path_ + ".second";
    {
        DebugLog log;
        log.OpenLog(path_.c_str(), "First");
        log.SetFileOutput(true);
        log.LogInt("one", 1, 1);
        log.OpenLog(second.c_str(), "Second");
        log.LogInt("two", 2, 1);
    }
    const std::string first = ReadFile(path_), next = ReadFile(second);
    std::remove(second.c_str());
    EXPECT_EQ(0u, first.find("Opening log file for First at "));
    const size_t closing = first.find("one = 1\nClosing log file for First at ");
    ASSERT_NE(std::string::npos, closing) << first;
    // closing + 9 lands just past "one = 1\n" (eight characters), inside the closing line, so the
    // next line feed must be the last byte of the file.
    EXPECT_EQ(first.size() - 1, first.find('\n', closing + 9)) << "nothing after the closing line";
    EXPECT_EQ(0u, next.find("Opening log file for Second at ")) << next;
    EXPECT_NE(std::string::npos, next.find("two = 2\nClosing log file for Second at "));
    EXPECT_EQ(std::string::npos, next.find("one"));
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
    // The line with the 5000-character name is cut to kShortLine - 1 characters. Its line break
    // survives the cut.
    EXPECT_EQ(DebugLog::kShortLine - 1, first) << "number line cut to 255 characters, line break kept";
    size_t second = body.find('\n', first + 1);
    ASSERT_NE(std::string::npos, second);
    // The length between the two breaks is the string line, cut to kLongLine - 1 characters.
    EXPECT_EQ(DebugLog::kLongLine - 1, second - first - 1) << "string line cut to 999 characters, line break kept";
}

// The virtual clock starts at 1000. "go" records that time. Each TE line then prints the time
// since the last recorded one (250, then 40), and the time is recorded again. "ignored" runs while
// output is off and records nothing, so lap3 measures from lap2: 1000 + 10 = 1010.
TEST_F(DebugLogFile, TimerMeasuresFromTheLastRecordedStart) {
    VirtualClock clock(1000);
    ScopedClock installed(clock);
    DebugLog log;
    log.OpenLog(path_.c_str(), "T");
    log.TimerClear(1, "off");  // every output off: not even the clock is read
    // TimerStart stays 0 because the clear ran with every output off.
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
    // The timestamp has the form "hh:mm.ss… on …", which the checks at offsets 2 and 5 and the "
    // on " search confirm.
    std::string ts = DebugLog::Timestamp();
    EXPECT_NE(std::string::npos, ts.find(" on ")) << ts;
    EXPECT_EQ(':', ts[2]);
    EXPECT_EQ('.', ts[5]);
}

}  // namespace
}  // namespace lambda10
