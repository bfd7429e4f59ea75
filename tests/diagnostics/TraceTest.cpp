/*
 * Tests the trace module. Each test starts a trace on a temporary file named after the test,
 * writes lines through the trace calls on trace::Subject objects, stops the trace, and parses the
 * file back against kPrefix. The fixture stops any running trace before and after every test,
 * restores the rollover setting and clears LAMBDA10_TRACE, so no test inherits another's state. It
 * also deletes the file and its .1 to .3 rollover copies. trace::LinesFormatted counts formatted
 * lines, which lets tests show that an off trace does no formatting work.
 */
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/TestFiles.h"
#include "common/TestSupport.h"
#include "contract/ResultCodes.h"
#include "diagnostics/Trace.h"

namespace lambda10 {
namespace {

using testing::ReadText;
using testing::TempFile;

// "2026-05-04 14:03:07.123 +       1.234 T4242 " before every line's text.
const char* const kPrefix = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \+ *\d+\.\d{3} T(\d+) )";

// std::getline drops each "\n". Text ending in a break yields no empty last element, and an
// unterminated last line still counts.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A folder also counts as existing here, because only the attributes lookup is tested.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class TraceFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The trace is stopped first in case an earlier test or the environment left one running
        // into this test's file.
        trace::Stop();
        path_ = TempFile((L"lambda10-trace-" + Widen(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                          L".txt")
                             .c_str());
        Remove();
    }
    void TearDown() override {
        trace::Stop();
        // Puts back the rollover settings that the rollover test changes.
        trace::SetRollover(0, 2);
        SetEnvironmentVariableW(L"LAMBDA10_TRACE", nullptr);
        Remove();
    }
    void Remove() {
        for (const wchar_t* end : {L"", L".1", L".2", L".3"}) DeleteFileW((path_ + end).c_str());
    }
    std::wstring path_;
};

TEST_F(TraceFile, EachKindOfLineCarriesItsFields) {
    trace::Subject wheel("wheel A");
    trace::Subject shutter("shutter B");
    EXPECT_EQ(wheel.Instance() + 1, shutter.Instance());  // in the order they were made
    const std::string wheelName = "wheel A#" + std::to_string(wheel.Instance());
    const std::string shutterName = "shutter B#" + std::to_string(shutter.Instance());
    // Worked cases in the table below. The byte 0x143 is shown as 0x43, its low eight bits. A wait
    // of 20.4125 ms against 20 asked prints 20.413 and +0.413. The CR LF in a note becomes two
    // spaces, so one call stays one line. A new tag is cut to its first 15 characters ("wheel B, a
    // long"). A code the driver does not know is printed without a name.
    struct Case {
        std::function<void()> write;
        std::string text;
    } cases[] = {
        {[&] { trace::Call(wheel, "MoveTo", "position=%ld, flags=0x%lX", 3L, 3UL); },
         wheelName + " call MoveTo(position=3, flags=0x3)"},
        {[&] { trace::Call(shutter, "Uninitialize", "%s", ""); }, shutterName + " call Uninitialize()"},
        {[&] { trace::Byte(wheel, 0x143, "move to %d at speed %d", 3, 4); }, wheelName + " byte 0x43 move to 3 at speed 4"},
        {[&] { trace::Wait(shutter, "settling", 20.0, 20.4125); },
         shutterName + " wait settling: asked 20.000 ms, took 20.413 ms (+0.413)"},
        {[&] { trace::Refuse(wheel, "SetProperty(speed=19)", "a Lambda 10 has speeds 0 to 15"); },
         wheelName + " refuse SetProperty(speed=19): a Lambda 10 has speeds 0 to 15"},
        {[&] { trace::Fail(wheel, "MoveTo", ResultWheelTimeout, "the busy line did not fall"); },
         wheelName + " fail MoveTo: 0x83E803F3 ResultWheelTimeout: the busy line did not fall"},
        {[&] { trace::Fail(shutter, "Attach", HRESULT(0x80070057), "the port refused"); },
         shutterName + " fail Attach: 0x80070057: the port refused"},  // not one of the driver's codes: no name
        {[&] { trace::Note(wheel, "settings %s", "@@A:1$$\r\n@@B:2$$"); }, wheelName + " note settings @@A:1$$  @@B:2$$"},
        {[&] { wheel.SetTag("wheel B, a long tag cut short"); trace::Note(wheel, "renamed"); },
         "wheel B, a long#" + std::to_string(wheel.Instance()) + " note renamed"},
    };
    ASSERT_TRUE(trace::StartFile(path_.c_str()));
    EXPECT_TRUE(trace::On());
    for (const Case& c : cases) c.write();
    trace::Stop();

    const std::vector<std::string> lines = Lines(ReadText(path_));
    // One header line plus exactly one line per case: no call may split or drop a line.
    ASSERT_EQ(std::size(cases) + 1, lines.size());
    // The header names the driver build, the process and the Windows version, each matched only by
    // shape.
    const std::regex header(std::string(kPrefix) +
                            R"(trace began: lambda10 driver \d+\.\d+\.\d+ \(.+, (32|64)-bit\) in .+\.exe \(process \d+\), )"
                            R"(Windows \d+\.\d+\.\d+ (32|64)-bit)");
    EXPECT_TRUE(std::regex_match(lines[0], header)) << lines[0];
    const std::string thread = std::to_string(GetCurrentThreadId());
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::smatch m;
        const std::string& line = lines[i + 1];
        // The prefix is anchored at the line start. Its group 1 captures the thread id, which must
        // be this thread's for every line.
        ASSERT_TRUE(std::regex_search(line, m, std::regex(std::string("^") + kPrefix))) << line;
        EXPECT_EQ(thread, m[1].str()) << line;
        // Everything after the prefix must equal the case's text exactly.
        EXPECT_EQ(cases[i].text, line.substr(m[0].length())) << line;
    }
}

TEST_F(TraceFile, LongLineIsCutAndSaysSo) {
    trace::Subject device("device");
    ASSERT_TRUE(trace::StartFile(path_.c_str()));
    trace::Note(device, "%s", std::string(5000, 'x').c_str());
    trace::Stop();
    const std::vector<std::string> lines = Lines(ReadText(path_));
    ASSERT_EQ(2u, lines.size());
    // The 5000-character note is cut well short, and the cut line ends with the " [cut]" marker.
    EXPECT_LT(lines[1].size(), 2100u);
    EXPECT_EQ(" [cut]", lines[1].substr(lines[1].size() - 6));
}

TEST_F(TraceFile, OffFormatsNothingAndCreatesNoFile) {
    trace::Subject wheel("wheel A");
    const unsigned long long before = trace::LinesFormatted();
    // The variable unset: reading it leaves the trace off.
    SetEnvironmentVariableW(L"LAMBDA10_TRACE", nullptr);
    // With the variable unset, StartFromEnvironment leaves the trace off.
    trace::StartFromEnvironment();
    EXPECT_FALSE(trace::On());
    trace::Call(wheel, "MoveTo", "position=%d", 3);
    trace::Byte(wheel, 0x43, "move");
    trace::Wait(wheel, "settling", 1, 2);
    trace::Refuse(wheel, "MoveTo", "rule");
    trace::Fail(wheel, "MoveTo", E_FAIL, "cause");
    trace::Note(wheel, "note");
    // No call formatted a line, so an off trace costs no formatting. No file was created either.
    EXPECT_EQ(before, trace::LinesFormatted());
    EXPECT_FALSE(Exists(path_));
    // Stopped after running: the same.
    ASSERT_TRUE(trace::StartFile(path_.c_str()));
    trace::Stop();
    // A trace that was started and then stopped behaves the same: later calls format nothing.
    const unsigned long long stopped = trace::LinesFormatted();
    trace::Note(wheel, "after the stop");
    EXPECT_EQ(stopped, trace::LinesFormatted());
}

TEST_F(TraceFile, RollsOverAtItsSizeKeepingTwoEarlierFiles) {
    const unsigned long long limit = 2000;
    // Files roll over at 2000 bytes and two earlier files are kept, so 200 lines must spread over
    // the live file, .1 and .2, with nothing in .3.
    trace::SetRollover(limit, 2);
    trace::Subject wheel("wheel A");
    ASSERT_TRUE(trace::StartFile(path_.c_str()));
    for (int i = 0; i < 200; ++i) trace::Note(wheel, "line %03d of the rollover test", i);
    trace::Stop();
    EXPECT_FALSE(Exists(path_ + L".3"));
    const std::regex note(std::string(kPrefix) + R"(wheel A#\d+ note line (\d{3}) of the rollover test)");
    int last = -1;
    // Oldest first: every file begins with the header, stays within its size (a line
    // may take it past), and the lines run on from file to file in order.
    for (const wchar_t* end : {L".2", L".1", L""}) {
        // The files are read oldest first so the line numbers can be checked as one run across all
        // three.
        const std::string text = ReadText(path_ + end);
        ASSERT_FALSE(text.empty()) << "file" << Narrow(end);
        // The 100 bytes of slack allow for the last line that carries a file past its limit.
        EXPECT_LE(text.size(), limit + 100);
        const std::vector<std::string> lines = Lines(text);
        EXPECT_NE(std::string::npos, lines[0].find("trace began: lambda10 driver"));
        for (size_t i = 1; i < lines.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[i], m, note)) << lines[i];
            // m[2] is the line number, because group 1 of kPrefix is the thread id.
            const int n = std::stoi(m[2].str());
            if (last >= 0) {
                // Each line must follow the previous one, including across a file boundary, so
                // rollover loses and repeats nothing.
                EXPECT_EQ(last + 1, n);
            }
            last = n;
        }
    }
    EXPECT_EQ(199, last);
}

TEST_F(TraceFile, TwoThreadsWriteWholeLines) {
    const int perThread = 1500;
    ASSERT_TRUE(trace::StartFile(path_.c_str()));
    auto writer = [&](const char* tag, char fill) {
        trace::Subject who(tag);
        const std::string payload(120, fill);
        for (int i = 0; i < perThread; ++i) trace::Note(who, "%d %s", i, payload.c_str());
    };
    std::thread a(writer, "wheel A", 'a');
    std::thread b(writer, "shutter B", 'b');
    a.join();
    b.join();
    trace::Stop();
    const std::vector<std::string> lines = Lines(ReadText(path_));
    // 2 × 1500 notes plus one header: no line from either thread is lost or merged.
    ASSERT_EQ(size_t(2 * perThread + 1), lines.size());
    const std::regex whole(std::string(kPrefix) + R"((wheel A|shutter B)#\d+ note (\d+) (a{120}|b{120}))");
    int next[2] = {0, 0};
    for (size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, whole)) << lines[i];
        // m[2] is the subject, m[3] the counter and m[4] the 120-character payload. A payload
        // letter that matches its subject shows no line mixes text from both threads.
        const int who = m[2].str() == "wheel A" ? 0 : 1;
        EXPECT_EQ(who ? 'b' : 'a', m[4].str()[0]) << lines[i];
        // next[who] counts each thread's lines independently, so the two threads may interleave
        // but each keeps its own order.
        EXPECT_EQ(next[who]++, std::stoi(m[3].str())) << lines[i];  // each thread's lines in its own order
    }
    EXPECT_EQ(perThread, next[0]);
    EXPECT_EQ(perThread, next[1]);
}

TEST_F(TraceFile, VariableStartsTheTraceAtTheFirstLine) {
    SetEnvironmentVariableW(L"LAMBDA10_TRACE", path_.c_str());
    trace::StartFromEnvironment();
    EXPECT_TRUE(trace::On());
    EXPECT_FALSE(Exists(path_));  // nothing opened until there is a line
    trace::Subject device("device");
    trace::Call(device, "Initialize", "flags=%d", 1);
    trace::Stop();
    const std::vector<std::string> lines = Lines(ReadText(path_));
    // The first line written opens the file and writes the header before it.
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("trace began: "));
    EXPECT_NE(std::string::npos, lines[1].find(" call Initialize(flags=1)"));
    // Started again: appended after a new header.
    ASSERT_TRUE(trace::StartFile(path_.c_str()));
    trace::Note(device, "again");
    trace::Stop();
    // Starting again appends: two headers and two lines make four.
    EXPECT_EQ(4u, Lines(ReadText(path_)).size());
}

TEST_F(TraceFile, DebugSendsLinesToTheDebuggerNotAFile) {
    // The value "Debug" sends lines to the debugger: lines are formatted, but neither a file
    // called Debug nor the test file appears.
    SetEnvironmentVariableW(L"LAMBDA10_TRACE", L"Debug");
    trace::StartFromEnvironment();
    EXPECT_TRUE(trace::On());
    const unsigned long long before = trace::LinesFormatted();
    trace::Subject device("device");
    trace::Note(device, "to the debugger");
    EXPECT_LT(before, trace::LinesFormatted());
    EXPECT_FALSE(Exists(L"Debug"));
    EXPECT_FALSE(Exists(path_));
}

TEST_F(TraceFile, UnwritablePathStopsTheTraceAndNothingElse) {
    // A file inside a folder that does not exist under the temporary directory.
    const std::wstring missing = TempFile(L"lambda10-no-such-folder\\trace.txt");
    wchar_t temp[MAX_PATH] = {};
    // The temporary directory itself, a path that names a folder rather than a file.
    GetTempPathW(MAX_PATH, temp);
    struct Case {
        const char* what;
        std::wstring path;
    } cases[] = {
        {"a folder that does not exist", missing},
        {"a folder, not a file", temp},
    };
    trace::Subject wheel("wheel A");
    for (const Case& c : cases) {
        // Asked for directly: refused at once.
        EXPECT_FALSE(trace::StartFile(c.path.c_str())) << c.what;
        EXPECT_FALSE(trace::On()) << c.what;
        // Named by the variable: on until the first line finds it cannot write.
        SetEnvironmentVariableW(L"LAMBDA10_TRACE", c.path.c_str());
        trace::StartFromEnvironment();
        EXPECT_TRUE(trace::On()) << c.what;
        // This first line finds the path unwritable and turns the trace off.
        trace::Call(wheel, "MoveTo", "position=%d", 2);
        EXPECT_FALSE(trace::On()) << c.what;
        const unsigned long long stopped = trace::LinesFormatted();
        trace::Note(wheel, "after");
        // Once the trace has stopped itself, later calls format nothing.
        EXPECT_EQ(stopped, trace::LinesFormatted()) << c.what;
    }
    // The failed attempt did not create the missing folder.
    EXPECT_FALSE(Exists(missing));
}

}  // namespace
}  // namespace lambda10
