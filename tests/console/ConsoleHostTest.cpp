// The console host as a user runs it: a separate process against the simulated
// controller, its output read back. Catches a host that hangs on a modal window, leaks
// an object, loses the bytes' order or misreports a result.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/TestFiles.h"
#include "common/TestSupport.h"

namespace lambda10 {
namespace {

using testing::ProgramDir;
using testing::ReadText;
using testing::TempFile;
using testing::WriteText;

struct HostRun {
    DWORD exitCode = 0;
    std::string output;
    bool Has(const std::string& text) const { return output.find(text) != std::string::npos; }
    // A line holding `head` and then `tail` (what lies between, such as a measured time,
    // may vary).
    bool HasLine(const std::string& head, const std::string& tail) const {
        for (size_t at = output.find(head); at != std::string::npos; at = output.find(head, at + 1)) {
            const size_t end = output.find('\n', at);
            const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.find(tail, head.size()) != std::string::npos) return true;
        }
        return false;
    }
    size_t At(const std::string& text) const { return output.find(text); }
};

// Standard input that is still coming while the host runs: `head`, then `line` over and
// over, written into a pipe until `times` lines went or the host stopped reading.
struct PipedInput {
    std::string head;
    std::string line;
    size_t times = 0;
};

// Runs lambda10-host with `arguments` (and `input`, or a pipe fed by `piped`, as its
// standard input) and collects everything it prints.
HostRun RunHost(const std::wstring& arguments, const std::string* input = nullptr, const PipedInput* piped = nullptr) {
    HostRun run;
    const std::wstring host = ProgramDir() + L"lambda10-host.exe";
    if (GetFileAttributesW(host.c_str()) == INVALID_FILE_ATTRIBUTES) {
        ADD_FAILURE() << "build the lambda10-host target first";
        return run;
    }
    const std::wstring log = TempFile(L"lambda10-host-test.log");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    HANDLE stdinFile = INVALID_HANDLE_VALUE;
    const std::wstring inputFile = TempFile(L"lambda10-host-test.in");
    if (input) {
        WriteText(inputFile, *input);
        stdinFile = CreateFileW(inputFile.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        startup.hStdInput = stdinFile;
    }
    HANDLE pipeRead = nullptr, pipeWrite = nullptr;
    if (piped) {
        if (!CreatePipe(&pipeRead, &pipeWrite, &inherit, 0)) {
            ADD_FAILURE() << "no pipe: error " << GetLastError();
            return run;
        }
        SetHandleInformation(pipeWrite, HANDLE_FLAG_INHERIT, 0);
        startup.hStdInput = pipeRead;
    }
    std::wstring command = L"\"" + host + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    // Wine on a loaded machine now and then fails a process start outright; the host
    // never ran then, so a second try tells nothing apart but that.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt) Sleep(1000);
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        if (!started) error = GetLastError();
    }
    // Only the host holds the pipe's reading end: once it is gone, writing fails.
    if (pipeRead) CloseHandle(pipeRead);
    if (!started) {
        CloseHandle(output);
        if (stdinFile != INVALID_HANDLE_VALUE) CloseHandle(stdinFile);
        if (pipeWrite) CloseHandle(pipeWrite);
        ADD_FAILURE() << "cannot start lambda10-host: error " << error;
        return run;
    }
    std::thread feeder;
    if (piped) {
        feeder = std::thread([piped, pipeWrite] {
            auto write = [pipeWrite](const std::string& text) {
                DWORD done = 0;
                return WriteFile(pipeWrite, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) != FALSE;
            };
            std::string block;
            for (int i = 0; i < 1000; ++i) block += piped->line;
            bool open = write(piped->head);
            for (size_t sent = 0; open && sent < piped->times; sent += 1000) open = write(block);
            CloseHandle(pipeWrite);
        });
    }
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        ADD_FAILURE() << "lambda10-host did not finish (a window left open?)";
    }
    if (feeder.joinable()) feeder.join();
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(output);
    if (stdinFile != INVALID_HANDLE_VALUE) CloseHandle(stdinFile);
    if (input) DeleteFileW(inputFile.c_str());
    run.output = ReadText(log);
    DeleteFileW(log.c_str());
    return run;
}

TEST(ConsoleHost, RunsASessionAgainstTheSimulatorAndLeavesNothingAlive) {
    const std::wstring script = TempFile(L"lambda10-host-test.txt");
    WriteText(script,
              "# comments and blank lines are skipped\n\n"
              "move A 5\n"
              "visit A 4 novisit\n"
              "expect ResultTargetNoVisit move A 4\n"
              "open B\n"
              "port unavailable\n"
              "restart\n"
              "move A 7\n");
    HostRun run = RunHost(L"--in-process --set SER_BAUDRATE=19200 --script \"" + script + L"\"");
    DeleteFileW(script.c_str());

    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("using the driver code linked into this program")) << run.output;
    EXPECT_TRUE(run.Has("read back @@SER_BAUDRATE:19200$$: yes")) << run.output;
    // The controller goes on line before anything else reaches it.
    const size_t online = run.At("byte 238 (0xEE)  go on line");
    ASSERT_NE(std::string::npos, online) << run.output;
    EXPECT_LT(online, run.At("wheel A -> 5")) << run.output;
    // Starting a wheel moves it nowhere: the first byte it sends is the first move.
    EXPECT_FALSE(run.Has("wheel A -> 1")) << run.output;
    EXPECT_TRUE(run.HasLine("MoveTo(4, execute+wait) on wheel A [", "now at 5] -> 0x83E8041A ResultTargetNoVisit"))
        << run.output;
    EXPECT_TRUE(run.Has("as expected: 0x83E8041A ResultTargetNoVisit")) << run.output;
    EXPECT_TRUE(run.Has("shutter B open")) << run.output;
    // The busy port: the prompt is shown and answered, the device goes on emulated
    // and the host still holds its units.
    EXPECT_TRUE(run.Has("[message box] \"Connection Not Available\": The connection for Lambda 10/10-2 on COM1 is "
                        "not available. Lambda 10/10-2 will be emulated."))
        << run.output;
    EXPECT_TRUE(run.Has("emulation on")) << run.output;
    EXPECT_TRUE(run.HasLine("MoveTo(7, execute+wait) on wheel A [", "now at 7] -> 0x00000000 S_OK")) << run.output;
    EXPECT_FALSE(run.Has("wheel A -> 7")) << "an emulated move reached the controller\n" << run.output;
    EXPECT_TRUE(run.Has("Uninitialize(save, owner 1) -> 0x00000000 S_OK")) << run.output;
    EXPECT_TRUE(run.Has("@@LAMBDA10DEV_OPERATION:2$$")) << "the emulation mode is saved\n" << run.output;
    EXPECT_TRUE(run.Has("Clean-up: nothing of this program is left alive - clean")) << run.output;
}

TEST(ConsoleHost, ShowsTheDialogsAndKeepsTheUnitsHeld) {
    HostRun run = RunHost(L"--in-process --lambda10 \"move A 3\" \"config ok; panel A; panel shutter A; move B 1; state\"");
    // A Lambda 10 has no wheel B: that command failed, and the session says so.
    EXPECT_EQ(7u, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("FAILED: 1 command(s) did not do what they were asked:\n  command 5: move B 1 - the device has "
                        "no wheel B\n"))
        << run.output;
    EXPECT_TRUE(run.Has("(o) Lambda 10\n")) << run.output;
    EXPECT_TRUE(run.Has("[x] Filter Wheel A")) << run.output;
    EXPECT_TRUE(run.Has("[x] Filter Wheel B  (disabled)")) << "present, but locked on a Lambda 10\n" << run.output;
    EXPECT_TRUE(run.Has("host: wheel A is still held (the device kept it)")) << run.output;
    EXPECT_TRUE(run.Has("[dialog] \"Lambda10-2 Shutter A\"")) << run.output;
    EXPECT_TRUE(run.Has("the device has no wheel B")) << run.output;
    EXPECT_TRUE(run.Has("[0] wheel A \"Lambda10-2 Wheel A\", held by this session [owner 1], started; position 3"))
        << run.output;
    EXPECT_TRUE(run.Has("Clean-up: nothing of this program is left alive - clean")) << run.output;
}

TEST(ConsoleHost, ExplainsItselfAndRefusesBadOptions) {
    HostRun help = RunHost(L"--help");
    EXPECT_EQ(0u, help.exitCode);
    for (const char* word : {"--port COMn", "--set KEY=VALUE", "--settings-file", "move A|B", "toggle A|B",
                             "emulation on|off", "panel [wheel|shutter]", "--confirm", "--margin MS", "--model NAME",
                             "4 no answer from the controller", "on a real port a command was\nreported done after",
                             "7 a command failed", "expect RESULT COMMAND"})
        EXPECT_TRUE(help.Has(word)) << word;

    // "-v" is a mistyped option, never a command to run.
    for (const wchar_t* bad : {L"--frobnicate", L"-v", L"--port COM0", L"--port COM12", L"--set NOEQUALS", L"--set LABEL=a$$b",
                               L"--owner 99999999999", L"--fault sticky", L"--port COM3 --fault held",
                               L"--model sometimes", L"--port COM3 --model queue",
                               L"--script no-such-script.txt"}) {
        HostRun run = RunHost(bad);
        EXPECT_EQ(2u, run.exitCode) << run.output;
        EXPECT_FALSE(run.Has("== Device")) << "the device started before the options were checked\n" << run.output;
        if (wcsncmp(bad, L"--script", 8) != 0) {
            EXPECT_TRUE(run.Has("\nusage: lambda10-host [options] [command ...]")) << run.output;
        }
    }
    // An adapter numbered past COM9 is told apart from a mistyped port: it must be renumbered.
    HostRun high = RunHost(L"--port COM12");
    EXPECT_TRUE(high.Has("lambda10-host: --port COM12: the driver can use COM1 to COM9 only. Give the adapter a number "
                         "from COM1 to COM9 in Device Manager"))
        << high.output;
    HostRun missing = RunHost(L"--script no-such-script.txt");
    EXPECT_TRUE(missing.Has("cannot read the script no-such-script.txt")) << missing.output;

    HostRun version = RunHost(L"--version");
    EXPECT_EQ(0u, version.exitCode) << version.output;
    EXPECT_TRUE(version.HasLine("driver linked into this program: version ", "lambda10-host.exe")) << version.output;
}

TEST(ConsoleHost, TakesASettingsFile) {
    const std::wstring file = TempFile(L"lambda10-host-settings.txt");
    WriteText(file, "# bench settings: shutter B (type code 3) absent\nSER_PARITY=E\nCMPINFO_00=1|0\nCMPINFO_01=2|0\n"
                    "CMPINFO_02=3|1\nCMPINFO_03=4|0\n");
    HostRun run = RunHost(L"--in-process --settings-file \"" + file + L"\" state");
    DeleteFileW(file.c_str());
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("read back @@SER_PARITY:E$$: yes")) << run.output;
    EXPECT_TRUE(run.Has("read back @@CMPINFO_02:3|1$$: yes")) << run.output;
    EXPECT_FALSE(run.Has("shutter B \"")) << "shutter B was marked absent\n" << run.output;
}

// --set gets the verdict of the text the driver wrote back: what the device took, what
// it wrote back in another form, what it refused and keys it does not have. A value it
// did not take as given stops the host before the start (the device would run on a
// value nobody asked for, or without one somebody asked for); a value that cannot stand
// in a settings text stops it before the device is even made.
TEST(ConsoleHost, SetTellsTheDriversVerdict) {
    HostRun run = RunHost(L"--in-process --set SER_DATABITS=7 --set CONTROLLERTYPE=5 --set SER_BAUDRATE=12345 "
                          L"--set \"SER_TXMODE= 2\" --set SER_BAUD=19200 state");
    EXPECT_EQ(2u, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("error: the driver refused 3 setting(s) above; nothing was started")) << run.output;
    EXPECT_FALSE(run.Has("== Start")) << run.output;
    EXPECT_TRUE(run.Has("read back @@SER_DATABITS:7$$: yes")) << run.output;
    EXPECT_TRUE(run.Has("read back @@CONTROLLERTYPE:5$$: NO, the device has \"1\" (refused)")) << run.output;
    EXPECT_TRUE(run.Has("read back @@SER_BAUDRATE:12345$$: NO, the device has \"9600\" (refused)")) << run.output;
    EXPECT_TRUE(run.Has("read back @@SER_TXMODE: 2$$: yes, written back as \"2\"")) << run.output;
    EXPECT_TRUE(run.Has("read back @@SER_BAUD:19200$$: unknown key")) << run.output;

    // A misspelt key ends the run as a misspelt unit key does; unit entries count only
    // from 00, in two digits, without a gap.
    const struct {
        const wchar_t* sets;
        DWORD status;
        std::vector<std::string> says;
    } cases[] = {
        {L"--set SER_BAUD=19200", 2, {"read back @@SER_BAUD:19200$$: unknown key", "refused 1 setting(s)"}},
        {L"--set \"CMPINFO_01=2|1\" --set \"CMPINFO_5=2|1\"", 2,
         {"read back @@CMPINFO_01:2|1$$: NO", "read back @@CMPINFO_5:2|1$$: NO", "refused 2 setting(s)"}},
        // 12 is LPT3: a user whose adapter is COM12 is told so before anything starts.
        {L"--set CONNECTIONTYPE=12", 0,
         {"NOTE: CONNECTIONTYPE 12 is LPT3, a parallel port, not COM12: the driver numbers COM1 to COM9 as 1 to 9",
          "device: started, port LPT3"}},
        {L"--set \"CMPINFO_00=4|0\" --set \"CMPINFO_01=2|1\"", 0,
         {"read back @@CMPINFO_00:4|0$$: yes, written back as @@CMPINFO_01:4|0$$",
          "read back @@CMPINFO_01:2|1$$: yes, written back as @@CMPINFO_00:2|1$$", "== Start"}},
    };
    for (const auto& c : cases) {
        HostRun given = RunHost(L"--in-process " + std::wstring(c.sets) + L" state");
        EXPECT_EQ(c.status, given.exitCode) << given.output;
        for (const std::string& text : c.says) EXPECT_TRUE(given.Has(text)) << text << "\n" << given.output;
        EXPECT_EQ(c.status == 0, given.Has("== Start")) << given.output;
    }

    HostRun refused = RunHost(L"--in-process --set SER_DATABITS=7$ state");
    EXPECT_EQ(2u, refused.exitCode) << refused.output;
    EXPECT_TRUE(refused.Has("ends in \"$\"")) << refused.output;
    EXPECT_FALSE(refused.Has("== Device")) << refused.output;
}

// What a host stored must win over the bench's defaults: a Lambda 10 on COM3 runs as
// one (simulated there), and the read-back agrees. UTF-16 files (as Windows editors
// save them) read the same; a bad line stops everything before the device starts.
TEST(ConsoleHost, SettingsFilesWinOverTheDefaultsAndBadLinesAreNamed) {
    const std::wstring file = TempFile(L"lambda10-host-stored.txt");
    const std::string stored = "@@CONNECTIONTYPE:3$$@@CONTROLLERTYPE:0$$@@SER_BAUDRATE:19200$$";
    std::string utf16;
    for (char c : stored) utf16 += std::string{c, '\0'};
    for (const std::string& text : {stored, "\xFF\xFE" + utf16}) {
        WriteText(file, text);
        HostRun run = RunHost(L"--in-process --settings-file \"" + file + L"\" state");
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_TRUE(run.Has("read back @@CONNECTIONTYPE:3$$: yes")) << run.output;
        EXPECT_TRUE(run.Has("read back @@CONTROLLERTYPE:0$$: yes")) << run.output;
        EXPECT_TRUE(run.Has("simulated Lambda 10 on COM3")) << run.output;
        EXPECT_TRUE(run.Has("device: started, port COM3, Lambda 10,")) << run.output;
    }
    // --set still wins over the file, and says what it overrode.
    WriteText(file, stored);
    HostRun run = RunHost(L"--in-process --settings-file \"" + file + L"\" --set CONNECTIONTYPE=2 state");
    EXPECT_TRUE(run.Has("CONNECTIONTYPE = 3 (settings file) is overridden by --set")) << run.output;
    EXPECT_TRUE(run.Has("read back @@CONNECTIONTYPE:2$$: yes")) << run.output;

    const struct {
        std::string text;
        const char* message;
    } bad[] = {
        {"SER_PARITY=E\nSER_DATABITS 7\n", ":2: not KEY=VALUE: \"SER_DATABITS 7\""},
        {"# ok\nSER PARITY=E\n", ":2: the key \"SER PARITY\" may hold only letters"},
        {"@@SER_PARITY:E$$ junk\n", ":1: not a settings entry"},
        {"[wheel A]\nPOSLABEL-1 DAPI\n", ":2: not KEY=VALUE"},
    };
    for (const auto& c : bad) {
        WriteText(file, c.text);
        HostRun refused = RunHost(L"--in-process --settings-file \"" + file + L"\" state");
        EXPECT_EQ(2u, refused.exitCode) << refused.output;
        EXPECT_TRUE(refused.Has(c.message)) << c.message << "\n" << refused.output;
        EXPECT_FALSE(refused.Has("== Device")) << refused.output;
    }
    DeleteFileW(file.c_str());
}

// Every command checks its arguments and answers a mistake with its usage line, apart
// from an unknown command; nothing wrong is sent to the device. Read from piped input
// the session goes on, names each mistake's line and ends with status 5.
TEST(ConsoleHost, ChecksEveryCommandsArguments) {
    const struct {
        const char* command;
        const char* answer;
    } cases[] = {
        {"emulation maybe", "usage: emulation on|off  (\"maybe\" is not a switch (on, off))"},
        {"port busy", "usage: port unavailable|available"},
        {"config foo", "usage: config [ok|cancel|user]"},
        {"move A 3 8", "(\"8\" is not a speed of a Lambda 10-2 (0 to 7))"},
        {"move A 99999999999", "(\"99999999999\" is not a position (0 to 9))"},
        {"move C 3", "(\"C\" is not a unit (A or B))"},
        {"move A", "usage: move A|B POS [SPEED] [nowait]  (missing arguments)"},
        {"move A 3 3 fast", "(unexpected \"fast\")"},
        {"step B 4294967297", "usage: step A|B N [nowait]"},
        {"wait 99999999", "(\"99999999\" is not a time in milliseconds (0 to 600000))"},
        {"visit A 4 sometimes", "usage: visit A|B POS normal|nostop|novisit"},
        {"open", "usage: open A|B [nowait]"},
        {"selftest cycles 0", "usage: selftest"},
        {"bogus", "unknown command \"bogus\" (help lists the commands)"},
    };
    std::string script;
    for (const auto& c : cases) script += std::string(c.command) + "\n\n";
    script += "help\nmove A 7\n";
    HostRun run = RunHost(L"--in-process", &script);
    EXPECT_EQ(5u, run.exitCode) << run.output;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(run.Has("input line " + std::to_string(2 * i + 1) + ": " +
                            (std::string(cases[i].answer).rfind("unknown", 0) == 0 ? "" : "usage: ")))
            << cases[i].command << "\n" << run.output;
    for (const auto& c : cases) EXPECT_TRUE(run.Has(c.answer)) << c.command << "\n" << run.output;
    EXPECT_TRUE(run.Has(std::to_string(std::size(cases)) + " command(s) read from the input had mistakes")) << run.output;
    // Only the one sound move reached the controller, and help lists the commands.
    EXPECT_TRUE(run.Has("wheel A -> 7")) << run.output;
    EXPECT_FALSE(run.Has("wheel A -> 3")) << run.output;
    EXPECT_TRUE(run.Has("  selftest [speeds S[,S...]]")) << run.output;
}

// Typed input: ';' separates commands, blank lines are skipped, the end of the input
// ends the session cleanly.
TEST(ConsoleHost, ReadsCommandsFromItsInput) {
    const std::string input = "move A 2; open A\n\n   \necho text; with a semicolon\nclose A";
    HostRun run = RunHost(L"--in-process", &input);
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_LT(run.At("> move A 2"), run.At("> open A")) << run.output;
    EXPECT_LT(run.At("> open A"), run.At("> close A")) << run.output;
    EXPECT_TRUE(run.Has("\ntext; with a semicolon\n")) << run.output;
    EXPECT_TRUE(run.Has("shutter A close")) << run.output;
    EXPECT_TRUE(run.Has("== Stop")) << run.output;

    // `cmd < file` passes a file saved as "Unicode" as it is: UTF-16 with its mark.
    std::string wide = "\xFF\xFE";
    for (char c : std::string("move A 2\r\nclose A\r\n")) wide += {c, '\0'};
    HostRun utf16 = RunHost(L"--in-process", &wide);
    EXPECT_EQ(0u, utf16.exitCode) << utf16.output;
    EXPECT_LT(utf16.At("> move A 2"), utf16.At("> close A")) << utf16.output;
}

// A program that pipes commands may still be writing when a command ends the session:
// the rest is not read, and the host ends as cleanly as it would at the end of its input.
TEST(ConsoleHost, EndsCleanlyWhileItsInputIsStillComing) {
    const PipedInput input{"quit\n", "move A 3\n", 2000000};
    HostRun run = RunHost(L"--in-process", nullptr, &input);
    EXPECT_EQ(0u, run.exitCode) << run.output.substr(run.output.size() > 2000 ? run.output.size() - 2000 : 0);
    EXPECT_TRUE(run.Has("Exit status 0")) << run.output;
    EXPECT_FALSE(run.Has("terminate called")) << run.output;
    EXPECT_FALSE(run.Has("> move A 3")) << "a command after quit ran\n" << run.output;
}

// A technician's port with nothing on it: the host says why, and the session does not
// pass for a success. With --no-emulation it ends before any command.
TEST(ConsoleHost, APortThatCannotBeOpenedIsNotASuccess) {
    HostRun run = RunHost(L"--in-process --port COM7 \"move A 3\"");
    EXPECT_EQ(3u, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("COM7: NOT OPENED: no such port")) << run.output;
    // The driver's own prompt, as the guide shows it.
    EXPECT_TRUE(run.Has("[message box] \"Connection Not Available\": The connection for Lambda 10/10-2 on COM7 is not "
                        "available. Lambda 10/10-2 will be emulated."))
        << run.output;
    EXPECT_TRUE(run.Has("EMULATED: nothing reached COM7")) << run.output;
    EXPECT_TRUE(run.Has("keeps the device in emulation (@@LAMBDA10DEV_OPERATION:2$$)")) << run.output;

    HostRun strict = RunHost(L"--in-process --no-emulation --port COM7 \"move A 3\"");
    EXPECT_EQ(3u, strict.exitCode) << strict.output;
    EXPECT_TRUE(strict.Has("--no-emulation: the session ends here")) << strict.output;
    EXPECT_FALSE(strict.Has("MoveTo(")) << strict.output;
    EXPECT_FALSE(strict.Has("@@LAMBDA10DEV_OPERATION:2$$")) << "the refusal must not be saved as emulation\n"
                                                             << strict.output;

    // Settings that ask for emulation are named at the start, with the way out.
    HostRun sticky = RunHost(L"--in-process --set LAMBDA10DEV_OPERATION=2 state");
    EXPECT_TRUE(sticky.Has("NOTE: the settings put the device in emulation")) << sticky.output;
    EXPECT_TRUE(sticky.Has("To leave it: --set LAMBDA10DEV_OPERATION=0")) << sticky.output;
    EXPECT_TRUE(sticky.Has("EMULATED: nothing reached the simulated controller on COM1")) << sticky.output;
}

// The commissioning self-test against the simulator: passes on a sound controller,
// honours the visiting rules, and fails with its table when the controller is faulty.
TEST(ConsoleHost, SelfTestPassesOnASoundControllerAndFailsOnAFaultyOne) {
    HostRun run = RunHost(L"--in-process \"visit A 4 nostop; visit B 2 nostop; selftest speeds 0 cycles 2\"");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("Self-test: PASS - all 38 steps passed; confirmed by the controller")) << run.output;
    // The bench's own step: wheel B's byte sent while wheel A moves, past the driver,
    // to a neighbour position each wheel may stop at, and each wheel back.
    EXPECT_TRUE(run.HasLine("byte sent while busy", "PASS") &&
                run.HasLine("byte sent while busy", "wheel B -> 0 sent while wheel A moved to ") &&
                run.Has("A byte sent while the controller was busy: the controller ran it "))
        << run.output;
    EXPECT_TRUE(run.HasLine("wheel A -> 4", "PASS") && run.HasLine("wheel A -> 4", "No Stop: refused, as it must be"))
        << run.output;
    EXPECT_TRUE(run.HasLine("wheel B -> 2", "No Stop: refused, as it must be")) << run.output;
    EXPECT_TRUE(run.HasLine("shutter B close (cycle 2)", "PASS")) << run.output;
    // The driver's wait is what its call took, on a real clock: the milliseconds vary.
    EXPECT_TRUE(run.HasLine("wheel A -> 5", "PASS") && run.HasLine("wheel A -> 5", "echoed, done after ") &&
                run.HasLine("wheel A -> 5", " ms (the driver waited "))
        << run.output;

    // Round a No Visit position the driver sends a byte for each step and waits each
    // step out before the next: the controller, which moves step by step, has stopped
    // when the driver says the wheel stands.
    HostRun around = RunHost(L"--in-process --lambda10 \"visit A 4 novisit; selftest speeds 0 cycles 1 shutters off\"");
    EXPECT_EQ(0u, around.exitCode) << around.output;
    EXPECT_TRUE(around.HasLine("wheel A -> 4", "No Visit: refused, as it must be")) << around.output;
    EXPECT_TRUE(around.HasLine("wheel A -> 5", "PASS") && around.HasLine("wheel A -> 5", "all 8 echoed, done after ") &&
                !around.Has("TOO SLOW"))
        << around.output;
    // The longest moves are timed too: half a turn each way.
    EXPECT_TRUE(around.HasLine("wheel A 0 -> 5 (half turn)", "PASS") &&
                around.HasLine("wheel A 0 -> 5 (half turn)", "all 5 echoed, done after "))
        << around.output;

    // A move left running before the self-test is waited out first: it takes no step's answer.
    HostRun busy = RunHost(L"--in-process \"move B 9 7 nowait\" \"selftest speeds 0 shutters off\"");
    EXPECT_EQ(0u, busy.exitCode) << busy.output;
    EXPECT_TRUE(busy.Has("Self-test: first waiting for the controller to report the commands before it done")) << busy.output;
    EXPECT_TRUE(busy.Has("Self-test: PASS - all 28 steps passed")) << busy.output;

    const struct {
        const wchar_t* fault;
        const char* row;
    } faults[] = {
        {L"writes", "ResultCommandFailed"},
        {L"missing", "emulated: nothing reached the controller"},
    };
    for (const auto& f : faults) {
        HostRun bad = RunHost(std::wstring(L"--in-process --selftest --fault ") + f.fault);
        EXPECT_EQ(1u, bad.exitCode) << bad.output;
        EXPECT_TRUE(bad.Has("Self-test: FAIL")) << bad.output;
        EXPECT_TRUE(bad.HasLine("wheel A -> 0", "FAIL")) << bad.output;
        EXPECT_TRUE(bad.Has(f.row)) << f.row << "\n" << bad.output;
    }
}

// --log keeps the whole session in a file, and the driver's debug log beside it. The
// session log is added to, never replaced: each session starts with a header that says
// when, where and with which driver and port; the driver's log of a second session gets
// a name of its own.
TEST(ConsoleHost, LogsTheSessionAndTheDriversDebugLog) {
    const std::wstring log = TempFile(L"lambda10-host-session.log");
    const std::wstring driverLog = TempFile(L"lambda10-host-session.driver.log");
    DeleteFileW(log.c_str());
    DeleteFileW(driverLog.c_str());
    HostRun run = RunHost(L"--in-process --log \"" + log + L"\" \"move A 4\"");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("Log: this session is written to")) << run.output;
    const std::string written = ReadText(log);
    for (const char* text : {"> move A 4", "MoveTo(4, execute+wait) on wheel A", "wheel A -> 4", "Clean-up: "})
        EXPECT_NE(std::string::npos, written.find(text)) << text << "\n" << written;
    const std::string driver = ReadText(driverLog);
    EXPECT_NE(std::string::npos, driver.find("Opening log file for Lambda10")) << driver;
    EXPECT_NE(std::string::npos, driver.find("Closing log file for Lambda10")) << driver;

    HostRun second = RunHost(L"--in-process --log \"" + log + L"\" \"move A 3\"");
    EXPECT_TRUE(second.Has("Log: this session is added to")) << second.output;
    EXPECT_TRUE(second.Has("lambda10-host-session.driver-")) << "a new name for the driver's log\n" << second.output;
    const std::string both = ReadText(log);
    const size_t one = both.find("==================== lambda10-host session, ");
    const size_t two = both.find("==================== lambda10-host session, ", one + 1);
    ASSERT_NE(std::string::npos, two) << both;
    EXPECT_LT(both.find("MoveTo(4"), two) << both;
    EXPECT_LT(two, both.find("MoveTo(3")) << both;
    for (const char* line : {"computer: ", "program:  ", "command:  ", "driver:   version ",
                             "port:     COM1, 9600 bit/s, 8 data bits, parity N, 1 stop bit(s), Lambda 10-2"})
        EXPECT_NE(std::string::npos, both.find(line, two)) << line << "\n" << both;
    EXPECT_LT(both.find("port:     ", two), both.find("== Device", two)) << "the header comes first\n" << both;
    DeleteFileW(log.c_str());
    DeleteFileW(driverLog.c_str());

    // A name without a folder goes beside the settings file, said in full; a file that
    // cannot be written stops the run before anything starts, with the system's reason.
    const std::wstring settings = TempFile(L"lambda10-host-beside.txt");
    const std::wstring beside = TempFile(L"lambda10-host-beside.log");
    WriteText(settings, "SER_PARITY=N\n");
    DeleteFileW(beside.c_str());
    HostRun relative = RunHost(L"--in-process --settings-file \"" + settings + L"\" --log lambda10-host-beside.log state");
    EXPECT_EQ(0u, relative.exitCode) << relative.output;
    EXPECT_TRUE(relative.Has("Log: this session is written to " + std::string(beside.begin(), beside.end()) +
                             " (a new file; a name without a folder goes beside the settings file)"))
        << relative.output;
    EXPECT_NE(std::string::npos, ReadText(beside).find("== Device"));
    HostRun nowhere = RunHost(L"--in-process --log \"" + TempFile(L"no-such-folder\\bench.log") + L"\" state");
    EXPECT_EQ(2u, nowhere.exitCode) << nowhere.output;
    EXPECT_TRUE(nowhere.HasLine("lambda10-host: cannot write the log ", "no-such-folder\\bench.log: ")) << nowhere.output;
    EXPECT_TRUE(nowhere.Has("(error 3)")) << nowhere.output;
    EXPECT_FALSE(nowhere.Has("== Device")) << nowhere.output;
    DeleteFileW(settings.c_str());
    DeleteFileW(beside.c_str());
    DeleteFileW(TempFile(L"lambda10-host-beside.driver.log").c_str());
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(TempFile(L"lambda10-host-session.driver-*.log").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do DeleteFileW(TempFile(found.cFileName).c_str());
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
}

// What a lab meets on its first day, each with the status the guide gives it: a device
// that never started, a script with mistakes (every one named with its line before
// anything starts), and commands that failed.
TEST(ConsoleHost, EndsWithTheDocumentedStatus) {
    const std::wstring script = TempFile(L"lambda10-host-mistakes.txt");
    WriteText(script, "move A 3\nmvoe A 3\nmove A 10\n# fine\nopen C\nlabel A 6 \"unterminated\nmove A 4; state\n");
    const struct {
        std::wstring arguments;
        DWORD status;
        std::vector<std::string> says;
        bool started;
    } cases[] = {
        {L"--in-process --port COM5 --set CONNECTIONTYPE=0 \"move A 3\"", 2,
         {"ResultInitializeFailed", "error: the device did not start", "Exit status 2"}, true},
        // A value the driver refuses would leave the device on a port nobody asked for.
        {L"--in-process --port COM5 --set CONNECTIONTYPE=14 \"move A 3\"", 2,
         {"read back @@CONNECTIONTYPE:14$$: NO, the device has \"1\" (refused)",
          "error: the driver refused 1 setting(s) above; nothing was started"},
         false},
        {L"--in-process --script \"" + script + L"\"", 2,
         {"lambda10-host-mistakes.txt:2: unknown command \"mvoe\"",
          "lambda10-host-mistakes.txt:3: usage: move A|B POS [SPEED] [nowait]  (\"10\" is not a position (0 to 9))",
          "lambda10-host-mistakes.txt:5: usage: open A|B [nowait]  (\"C\" is not a unit (A or B))",
          "lambda10-host-mistakes.txt:6: unterminated quote", "4 mistake(s) in the commands above; nothing was started"},
         false},
        // A command that did not do what it was asked fails the session, whatever the
        // driver's call answered: a unit the device lacks, a switch that did not take,
        // a result other than the one expected; a refusal that was expected does not.
        {L"--in-process --lambda10 \"open B\" \"visit A 4 novisit\" \"expect ResultTargetNoVisit move A 4\"", 7,
         {"the device has no shutter B", "as expected: 0x83E8041A ResultTargetNoVisit",
          "FAILED: 1 command(s) did not do what they were asked:\n  command 1: open B - the device has no shutter B\n",
          "Exit status 7"},
         true},
        {L"--in-process --fault missing \"emulation off\"", 7,
         {"emulation off did NOT take: the device is still in emulation: COM1 could not be opened (no such port",
          "command 1: emulation off - emulation off did NOT take"},
         true},
        {L"--in-process \"expect ResultTargetNoStop move A 2\"", 7,
         {"expected 0x83E80419 ResultTargetNoStop, but the command did not end with it"}, true},
        {L"--in-process \"expect ResultNoSuchThing move A 2\"", 2,
         {"command 1: usage: expect RESULT COMMAND  (\"ResultNoSuchThing\" is not a result"}, false},
    };
    for (const auto& c : cases) {
        HostRun run = RunHost(c.arguments);
        EXPECT_EQ(c.status, run.exitCode) << run.output;
        for (const std::string& text : c.says) EXPECT_TRUE(run.Has(text)) << text << "\n" << run.output;
        EXPECT_EQ(c.started, run.Has("== Start")) << run.output;
        EXPECT_FALSE(run.Has("wheel A -> 3")) << "nothing may move\n" << run.output;
    }
    DeleteFileW(script.c_str());
}

// A script saved by Notepad (UTF-8 with its mark) or by PowerShell's > (UTF-16 with its
// mark) runs the same (every other way Windows saves text: Text.ReadsEveryWayWindowsSavesText);
// a label keeps its letters on the way to the driver and back.
TEST(ConsoleHost, ReadsScriptsAsWindowsSavesThem) {
    const std::wstring text = L"label A 6 \"Gr\u00FCn \u03B1\"\r\nmove A 6\r\nstate\r\n";
    std::string utf16;
    for (wchar_t c : text) utf16 += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    const std::wstring script = TempFile(L"lambda10-host-bom.txt");
    for (const std::string& saved : {"\xEF\xBB\xBF" + utf8, "\xFF\xFE" + utf16}) {
        WriteText(script, saved);
        HostRun run = RunHost(L"--in-process --script \"" + script + L"\"");
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_TRUE(run.Has("position 6 \"Gr\xC3\xBCn \xCE\xB1\"")) << run.output;
        EXPECT_TRUE(run.Has("wheel A -> 6")) << run.output;
    }
    DeleteFileW(script.c_str());
}

// A value a unit does not take would leave it with one the lab did not ask for (another
// speed, no visiting rule): the session ends at the start, before any command.
TEST(ConsoleHost, AUnitValueTheUnitRefusesEndsTheSessionBeforeAnyCommand) {
    const std::wstring file = TempFile(L"lambda10-host-unit-refused.txt");
    WriteText(file, "[wheel A]\nPOSLABEL-0 = DAPI\nCURRENTSPEED=99\n");
    HostRun run = RunHost(L"--in-process --settings-file \"" + file + L"\" \"move A 3\"");
    DeleteFileW(file.c_str());
    EXPECT_EQ(2u, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("read back @@POSLABEL-0:DAPI$$: yes")) << run.output;
    EXPECT_TRUE(run.Has("read back @@CURRENTSPEED:99$$: NO, the unit has \"3\" (refused)")) << run.output;
    EXPECT_TRUE(run.Has("error: the units refused 1 setting(s) of the settings file above")) << run.output;
    EXPECT_FALSE(run.Has("MoveTo(3")) << run.output;
    EXPECT_TRUE(run.Has("Exit status 2")) << run.output;
}

// A lab commissions with its own labels and visiting rules: a settings file's unit
// sections reach the units at the start, the read-back shows each, the self-test keeps
// their rules, and an uninitialize and initialize keeps them, as a restart does.
TEST(ConsoleHost, GivesEachUnitItsSettingsAndKeepsThemAcrossAStop) {
    const std::wstring file = TempFile(L"lambda10-host-units.txt");
    WriteText(file, "SER_BAUDRATE=19200\n[wheel A]\nPOSLABEL-6=Gr\xC3\xBCn\nPOSVS-4 = 2\n[shutter A]\n"
                    "@@OPENDELAY:30$$\n[wheel B]\nPOSLABEL-1=DAPI\n");
    // A Lambda 10: wheel A and shutter A only.
    HostRun run = RunHost(L"--in-process --lambda10 --settings-file \"" + file +
                          L"\" \"expect ResultTargetNoStop move A 4\" uninitialize initialize "
                          L"\"expect ResultTargetNoStop move A 4\" state settings \"selftest speeds 0 cycles 1\"");
    DeleteFileW(file.c_str());
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("wheel A gets its settings (")) << run.output;
    EXPECT_TRUE(run.Has("read back @@POSLABEL-6:Gr\xC3\xBCn$$: yes")) << run.output;
    EXPECT_TRUE(run.Has("read back @@POSVS-4:2$$: yes")) << run.output;
    EXPECT_TRUE(run.Has("read back @@OPENDELAY:30$$: yes")) << run.output;
    EXPECT_TRUE(run.Has("the device has no wheel B: its settings (")) << run.output;
    // Both moves to 4 are refused: the rule came back after the stop, and so did the label.
    size_t refused = 0;
    for (size_t at = run.At("ResultTargetNoStop"); at != std::string::npos; at = run.output.find("ResultTargetNoStop", at + 1))
        ++refused;
    EXPECT_GE(refused, 2u) << run.output;
    EXPECT_TRUE(run.Has("wheel A gets its settings (kept from before the stop)")) << run.output;
    EXPECT_TRUE(run.Has("@@POSLABEL-6:Gr\xC3\xBCn$$")) << run.output;
    EXPECT_TRUE(run.Has("@@OPENDELAY:30$$")) << run.output;
    EXPECT_TRUE(run.HasLine("wheel A -> 4", "No Stop: refused, as it must be")) << run.output;
    EXPECT_TRUE(run.Has("Self-test: PASS")) << run.output;
}

// --confirm: the operator says for each step whether the wheel stood there or the
// shutter clicked, which is what a controller that answers nothing leaves to check.
TEST(ConsoleHost, ConfirmsEachStepByEyeWhenTheControllerIsSilent) {
    const struct {
        std::string answers;
        DWORD status;
        const char* verdict;
    } cases[] = {
        {"y\nyes\nY\ny\n", 0, "Self-test: PASS - all 4 steps passed; NO ANSWER from the controller, every step"},
        {"y\nn\ny\ny\n", 1, "Self-test: FAIL - 1 of 4 steps failed"},
        {"y\n", 4, "Self-test: FAIL - NO ANSWER"},
    };
    for (const auto& c : cases) {
        HostRun run = RunHost(L"--in-process --fault silent --confirm \"selftest cycles 1 wheels off\"", &c.answers);
        EXPECT_EQ(c.status, run.exitCode) << run.output;
        EXPECT_TRUE(run.Has(c.verdict)) << run.output;
        EXPECT_TRUE(run.Has("confirm: did shutter A open (did it click)? (y/n)")) << run.output;
        EXPECT_TRUE(run.Has("Controller's answers: NO ANSWER")) << run.output;
    }
}


// Windows runs the program as the user who starts it and without file virtualization
// (a file it may not write fails in words, instead of landing in a hidden per-user
// copy of the folder), on the versions it is made for: its manifest says so.
TEST(ConsoleHost, CarriesAManifestThatRunsItAsItsUser) {
    const std::wstring host = ProgramDir() + L"lambda10-host.exe";
    HMODULE image = LoadLibraryExW(host.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(nullptr, image) << "error " << GetLastError();
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(nullptr, found) << "no application manifest (RT_MANIFEST 1)";
    const char* text = static_cast<const char*>(LockResource(LoadResource(image, found)));
    const std::string manifest(text, SizeofResource(image, found));
    FreeLibrary(image);
    for (const char* part : {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
                             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(std::string::npos, manifest.find(part)) << part << "\n" << manifest;
    EXPECT_EQ(std::string::npos, manifest.find("<activeCodePage")) << "files saved as ANSI must read as ANSI";
}

}  // namespace
}  // namespace lambda10
