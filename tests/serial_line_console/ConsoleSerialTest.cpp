// The console host on a real serial line: it drives the device on one end of a
// pseudo-terminal pair (mapped to Wine COM ports by tests/serial_line.sh), and a
// simulated controller answers on the other end, as a controller on a cable does (or,
// for a cable to nowhere, nothing reads that end at all). The bytes on the line, what
// the host makes of the answers, its self-test verdicts and its stop on Ctrl-C are
// checked. Run directly (no line), the tests skip themselves.
//
// The far end and the host are two Wine processes on a shared machine: their
// scheduling, not the controller, decides the last tens of milliseconds of an answer,
// and a loaded machine only makes answers later. So a sound controller is given a
// margin (--margin) no load reaches before a move counts as late, and the slow one,
// which takes twice its time (400 ms more at speed 3), a margin it exceeds whatever
// the load.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/TestFiles.h"
#include "common/TestSupport.h"
#include "sim/LineController.h"

namespace lambda10 {
namespace {

using testing::ProgramDir;
using testing::ReadText;
using testing::TempFile;
using testing::WriteText;

struct Line {
    int local = 0;   // the port the driver opens
    int remote = 0;  // the controller's end
};

bool ReadLine(Line* line) {
    const char* value = std::getenv("LAMBDA10_SERIAL_LINE");
    return value && std::sscanf(value, "%d:%d", &line->local, &line->remote) == 2;
}

class Program {
public:
    Program(const std::wstring& exe, const std::wstring& arguments, const std::wstring& output, DWORD flags = 0)
        : output_(output) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) return;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
        std::wstring command = L"\"" + ProgramDir() + exe + L"\" " + arguments;
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                                  &process_) != FALSE;
        CloseHandle(out);
    }
    ~Program() {
        if (!started_) return;
        if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1003);
        WaitForSingleObject(process_.hProcess, 10000);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    bool Started() const { return started_; }
    DWORD Id() const { return process_.dwProcessId; }
    // Its exit status, once it ended within `ms` (1002 when it did not).
    DWORD Wait(DWORD ms) {
        DWORD code = 1002;
        if (started_ && WaitForSingleObject(process_.hProcess, ms) == WAIT_OBJECT_0) GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }
    std::string Output() const { return ReadText(output_); }
    // Waits until its output holds `text`; false after `ms`.
    bool WaitForOutput(const std::string& text, DWORD ms) const {
        for (DWORD waited = 0; waited < ms; waited += 50) {
            if (Output().find(text) != std::string::npos) return true;
            Sleep(50);
        }
        return false;
    }

private:
    std::wstring output_;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// The bytes the far end took, once `count` of them came (10 s at most): the host's last
// bytes may still be crossing the line when it ends, longer on a loaded machine.
std::vector<BYTE> TakenBytes(sim::LineController& controller, size_t count) {
    std::vector<BYTE> bytes;
    for (DWORD waited = 0;; waited += 20) {
        bytes.clear();
        for (const sim::Record& record : controller.Simulator().Transcript()) bytes.push_back(record.byte);
        if (bytes.size() >= count || waited >= 10000) break;
        Sleep(20);
    }
    controller.Close();
    bytes.clear();
    for (const sim::Record& record : controller.Simulator().Transcript()) bytes.push_back(record.byte);
    return bytes;
}

// Reads and drops whatever waits on an open port.
void Drain(HANDLE port) {
    COMMTIMEOUTS quick{MAXDWORD, 0, 0, 0, 0};
    SetCommTimeouts(port, &quick);
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    BYTE buffer[4096];
    DWORD got = 0;
    while (ReadFile(port, buffer, sizeof buffer, &got, nullptr) && got) {
    }
}

class ConsoleOnALine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ReadLine(&line)) {
            // A runner that cannot offer a line says why.
            const char* why = std::getenv("LAMBDA10_NO_SERIAL_LINE");
            GTEST_SKIP() << (why ? why : "no serial line (CTest runs this as serial_line_console_pty; or tests/console_serial.sh)");
        }
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((ProgramDir() + L"lambda10-host.exe").c_str()))
            << "build the lambda10-host target first";
        local = L"COM" + std::to_wstring(line.local);
        remote = L"COM" + std::to_wstring(line.remote);
    }
    std::string Port() const { return "COM" + std::to_string(line.local); }
    Line line;
    std::wstring local, remote;
};

TEST_F(ConsoleOnALine, AFullSessionPutsExactlyTheExpectedBytesOnTheLineAndHearsThemAnswered) {
    const std::wstring script = TempFile(L"lambda10-serial-session.txt");
    const std::wstring output = TempFile(L"lambda10-serial-session.log");
    // Moves around a No Visit position, a refused move, both shutters, a restart
    // through SetOperationFlags (emulation on and off) with a move while emulated.
    WriteText(script,
              "move A 5\n"
              "visit A 4 novisit\n"
              "move A 3\n"
              "move A 6\n"
              "expect ResultTargetNoVisit move A 4\n"
              "open A\n"
              "close A\n"
              "toggle B\n"
              "open B\n"
              "emulation on\n"
              "move B 7\n"
              "emulation off\n"
              "state\n");

    sim::LineController controller;
    ASSERT_HR(S_OK, controller.Open(line.remote));
    Program host(L"lambda10-host.exe", L"--in-process --margin 1000 --port " + local + L" --script \"" + script + L"\"", output);
    ASSERT_TRUE(host.Started());
    const DWORD code = host.Wait(180000);
    const std::vector<BYTE> expected = {
        0xEE,                                            // go on line; the wheels start without a byte
        0x35,                                            // A to 5
        0x36, 0x37, 0x38, 0x39, 0x30, 0x31, 0x32, 0x33,  // A to 3 the long way: 4 may not be passed
        0x32, 0x31, 0x30, 0x39, 0x38, 0x37, 0x36,        // A back to 6, again around 4
        0xAA, 0xAC,                                      // shutter A open, close
        0xBC, 0xBA,                                      // shutter B: toggle from unknown closes; open
        0xEE,                                            // emulation off: on line again; the units come
                                                         // back without moving
    };
    const std::vector<BYTE> bytes = TakenBytes(controller, expected.size());
    const std::string log = ReadText(output);
    std::string decoded;
    for (const sim::Record& record : controller.Simulator().Transcript()) decoded += "  " + record.meaning + "\n";
    EXPECT_EQ(expected, bytes) << "the controller decoded:\n" << decoded << "\nhost output:\n" << log;
    EXPECT_EQ(0u, code) << log;
    EXPECT_NE(std::string::npos, log.find("Clean-up: nothing of this program is left alive - clean")) << log;
    EXPECT_NE(std::string::npos, log.find("ResultTargetNoVisit")) << log;
    // The host shows what it wrote to the real port, as the simulator's transcript does,
    // and what came back; the emulated stretch is named but is no failure.
    EXPECT_NE(std::string::npos, log.find(Port() + ": t=")) << log;
    EXPECT_NE(std::string::npos, log.find("byte  54 (0x36)  wheel A -> 6 at speed 3")) << log;
    EXPECT_NE(std::string::npos, log.find("byte  13 (0x0D)  came back: carriage return (done)")) << log;
    EXPECT_NE(std::string::npos, log.find("PARTLY EMULATED: " + std::to_string(expected.size()) + " byte(s) written to " + Port()))
        << log;
    EXPECT_NE(std::string::npos, log.find("Controller's answers: confirmed by the controller (whole session: 22 of 22 "
                                          "byte(s) echoed, 22 of 22 command(s) reported done)"))
        << log;
    // A path of eight steps is waited out step by step: the controller has stopped when
    // the driver says the wheel stands.
    EXPECT_NE(std::string::npos, log.find("all 8 echoed")) << log;
    EXPECT_EQ(std::string::npos, log.find("TOO SLOW")) << log;
    DeleteFileW(script.c_str());
    DeleteFileW(output.c_str());
}

// The self-test is a verdict on the controller only when the controller answered: over
// a cable to nowhere it does not pass, whatever reached the port; a controller that
// echoes and reports each move done confirms it; one slower than the driver's waits
// fails its moves. A controller that stops answering partway fails the steps it left
// unanswered and only those; one that loses a carriage return fails the step whose
// wait it outlasted, and the steps after it cannot be told apart from it (the shutters
// alone show it, without the wheels' time). A plain session on such a line ends with
// the status the self-test would.
TEST_F(ConsoleOnALine, TheSelfTestPassesOnlyWhenTheControllerAnswers) {
    const wchar_t* const whole = L"--selftest";
    const wchar_t* const shutters = L"\"selftest wheels off cycles 1\"";
    const wchar_t* const move = L"\"move A 5\"";
    const struct {
        const char* rig;
        const wchar_t* controller;  // lambda10-sim's options; nullptr: nothing reads the far end
        const wchar_t* margin;
        const wchar_t* test;
        size_t written;
        DWORD status;
        std::vector<std::string> says;
    } rigs[] = {
        {"a cable to nowhere", nullptr, L"1000", whole, 39, 4,
         {"Controller's answers: NO ANSWER", "wheel A -> 0                 FAIL",
          "no answer: nothing came back for this step",
          "Self-test: FAIL - NO ANSWER: 38 of 40 steps failed, as nothing came back from the controller on ",
          "(left out: what the controller does with a byte while it is busy; nothing has come back on this line)"}},
        {"a sound controller", L"", L"1000", whole, 43, 0,
         {"Self-test: PASS - all 41 steps passed; confirmed by the controller (self-test: 42 of 42 byte(s) echoed, 42 of "
          "42 command(s) reported done)",
          "echoed, done after", "A byte sent while the controller was busy: the controller ran it "}},
        {"a controller slower than the driver's table", L"--fault slow", L"250", whole, 43, 1,
         {"TOO SLOW: echoed, done after", "Self-test: FAIL - 26 of 41 steps failed",
          "  TOO SLOW on wheel A (the slowest: step ", " ms would have covered every move measured."}},
        {"a controller that echoes but never reports done", L"--fault no-completion", L"1000", whole, 43, 0,
         {"Self-test: PASS - all 41 steps passed; partly confirmed (self-test: 42 of 42 byte(s) echoed, 0 of 42",
          "cannot tell what the controller did with it: this controller reports no command done"}},
        {"a silent controller", L"--fault silent", L"1000", whole, 39, 4, {"Self-test: FAIL - NO ANSWER"}},
        {"a controller that stops answering after 3 bytes", L"--quiet-after 3", L"1000", shutters, 5, 1,
         {"shutter B open (cycle 1)     FAIL", "no answer to this step; the controller answered earlier ones",
          "Self-test: FAIL - 2 of 4 steps failed"}},
        {"a controller that loses its third carriage return", L"--drop-done 3", L"1000", shutters, 5, 1,
         {"shutter A close (cycle 1)    FAIL", "TOO SLOW: echoed, done after",
          "(done by the order of the carriage returns: later bytes went before it came)",
          "shutter B open (cycle 1)     ?", "cannot tell whether it was done within the driver's wait",
          "Self-test: FAIL - 1 of 4 steps failed, 2 cannot be told apart from earlier answers"}},
        {"a session on a cable to nowhere", nullptr, L"1000", move, 2, 4,
         {"Controller's answers: NO ANSWER", "Exit status 4"}},
        {"a session on a controller slower than the driver's wait", L"--fault slow", L"250", move, 2, 1,
         {"TOO SLOW: echoed, done after", "TOO SLOW: 1 command(s) were reported done more than 250 ms after",
          "Exit status 1"}},
    };
    for (const auto& rig : rigs) {
        const std::wstring farOutput = TempFile(L"lambda10-serial-far.log");
        const std::wstring output = TempFile(L"lambda10-serial-selftest.log");
        HANDLE nowhere = INVALID_HANDLE_VALUE;
        std::unique_ptr<Program> farEnd;
        if (rig.controller) {
            farEnd = std::make_unique<Program>(L"lambda10-sim.exe", L"--port " + remote + L" " + rig.controller, farOutput);
            ASSERT_TRUE(farEnd->WaitForOutput("answers on " + std::string(remote.begin(), remote.end()), 20000))
                << rig.rig << "\n" << farEnd->Output();
        } else {
            nowhere = CreateFileW((L"\\\\.\\" + remote).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, nowhere);
        }
        Program host(L"lambda10-host.exe",
                     L"--in-process --margin " + std::wstring(rig.margin) + L" --port " + local + L" --no-emulation " + rig.test,
                     output);
        ASSERT_TRUE(host.Started());
        const DWORD code = host.Wait(180000);
        const std::string log = host.Output();
        EXPECT_EQ(rig.status, code) << rig.rig << "\n" << log;
        for (const std::string& text : rig.says) EXPECT_NE(std::string::npos, log.find(text)) << rig.rig << ": " << text << "\n" << log;
        EXPECT_NE(std::string::npos, log.find(std::to_string(rig.written) + " byte(s) written to " + Port())) << rig.rig << "\n" << log;
        if (nowhere != INVALID_HANDLE_VALUE) {
            // What nobody read stays in the line: the next rig's controller must not
            // take this session's bytes for its own.
            Drain(nowhere);
            CloseHandle(nowhere);
        }
        farEnd.reset();
        DeleteFileW(output.c_str());
        DeleteFileW(farOutput.c_str());
    }
}

// Ctrl-C in the middle of a session, with shutter A open: the host closes both
// shutters on the line, stops the device with saving and prints the summary, and its
// status says it was interrupted. The console is a new one of the host's own (as a
// window of its own would be); the test joins it only to press Ctrl-C there.
TEST_F(ConsoleOnALine, CtrlCClosesTheShuttersAndStopsCleanly) {
    const std::wstring output = TempFile(L"lambda10-serial-ctrlc.log");
    const std::wstring sessionLog = TempFile(L"lambda10-serial-ctrlc-session.log");
    DeleteFileW(sessionLog.c_str());
    sim::LineController controller;
    ASSERT_HR(S_OK, controller.Open(line.remote));
    Program host(L"lambda10-host.exe",
                 L"--in-process --port " + local + L" --log \"" + sessionLog + L"\" \"open A\" \"wait 600000\"", output,
                 CREATE_NEW_CONSOLE | CREATE_NO_WINDOW);
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.WaitForOutput("> wait 600000", 60000)) << host.Output();
    // Ctrl-C goes to every process of a console: this one ignores it.
    FreeConsole();
    ASSERT_TRUE(AttachConsole(host.Id())) << GetLastError();
    SetConsoleCtrlHandler(nullptr, TRUE);
    EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    const DWORD code = host.Wait(60000);
    FreeConsole();
    SetConsoleCtrlHandler(nullptr, FALSE);
    const std::vector<BYTE> expected = {0xEE, 0xAA, 0xAC, 0xBC};
    const std::vector<BYTE> bytes = TakenBytes(controller, expected.size());
    const std::string log = host.Output();

    EXPECT_EQ(6u, code) << log;
    EXPECT_EQ(expected, bytes) << log;
    for (const char* text : {"== Interrupted (Ctrl-C)", "SetState(closed, execute+wait) on shutter A -> 0x00000000 S_OK",
                             "Uninitialize(save, owner 1) -> 0x00000000 S_OK", "Final settings string",
                             "== Summary", "INTERRUPTED: Ctrl-C ended the session", "Exit status 6"})
        EXPECT_NE(std::string::npos, log.find(text)) << text << "\n" << log;
    // The session log was closed with everything in it.
    const std::string kept = ReadText(sessionLog);
    EXPECT_NE(std::string::npos, kept.find("INTERRUPTED: Ctrl-C ended the session")) << kept;
    EXPECT_NE(std::string::npos, kept.find("Exit status 6")) << kept;
    DeleteFileW(output.c_str());
    DeleteFileW(sessionLog.c_str());
}

}  // namespace
}  // namespace lambda10
