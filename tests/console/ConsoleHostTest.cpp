// The console host as a user runs it: a separate process against the simulated
// controller, its output read back. Catches a host that hangs on a modal window, leaks
// an object, loses the bytes' order or misreports a result.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/TestSupport.h"

namespace lambda10 {
namespace {

std::wstring ProgramDir() {
    wchar_t path[MAX_PATH * 2] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring dir = path;
    return dir.substr(0, dir.rfind(L'\\') + 1);
}

std::wstring TempFile(const wchar_t* name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

void WriteText(const std::wstring& file, const std::string& text) {
    FILE* f = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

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

// Runs lambda10-host with `arguments` (and `input` as its standard input) and collects
// everything it prints.
HostRun RunHost(const std::wstring& arguments, const std::string* input = nullptr) {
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
    std::wstring command = L"\"" + host + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(output);
        ADD_FAILURE() << "cannot start lambda10-host";
        return run;
    }
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        ADD_FAILURE() << "lambda10-host did not finish (a window left open?)";
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(output);
    if (stdinFile != INVALID_HANDLE_VALUE) CloseHandle(stdinFile);
    if (input) DeleteFileW(inputFile.c_str());
    FILE* f = _wfopen(log.c_str(), L"rb");
    if (f) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
            for (size_t i = 0; i < got; ++i)
                if (buffer[i] != '\r') run.output += buffer[i];
        fclose(f);
    }
    DeleteFileW(log.c_str());
    return run;
}

TEST(ConsoleHost, RunsASessionAgainstTheSimulatorAndLeavesNothingAlive) {
    const std::wstring script = TempFile(L"lambda10-host-test.txt");
    WriteText(script,
              "# comments and blank lines are skipped\n\n"
              "move A 5\n"
              "visit A 4 novisit\n"
              "move A 4\n"
              "open B\n"
              "port unavailable\n"
              "restart\n"
              "move A 7\n"
              "bogus command\n");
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
    EXPECT_TRUE(run.Has("shutter B open")) << run.output;
    // The busy port: the prompt is shown and answered, the device goes on emulated
    // and the host still holds its units.
    EXPECT_TRUE(run.Has("[message box] \"Connection Not Available\": The connection for Lambda 10/10-2 on COM1 is "
                        "not available. Lambda 10/10-2 will be emulated."))
        << run.output;
    EXPECT_TRUE(run.Has("emulation on")) << run.output;
    EXPECT_TRUE(run.HasLine("MoveTo(7, execute+wait) on wheel A [", "now at 7] -> 0x00000000 S_OK")) << run.output;
    EXPECT_FALSE(run.Has("wheel A -> 7")) << "an emulated move reached the controller\n" << run.output;
    EXPECT_TRUE(run.Has("unknown command \"bogus\"")) << run.output;
    EXPECT_TRUE(run.Has("Uninitialize(save, owner 1) -> 0x00000000 S_OK")) << run.output;
    EXPECT_TRUE(run.Has("@@LAMBDA10DEV_OPERATION:2$$")) << "the emulation mode is saved\n" << run.output;
    EXPECT_TRUE(run.Has("Reference audit: 0 object(s)")) << run.output;
}

TEST(ConsoleHost, ShowsTheDialogsAndKeepsTheUnitsHeld) {
    HostRun run = RunHost(L"--in-process --lambda10 \"move A 3\" \"config ok; panel A; panel shutter A; move B 1; state\"");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("(o) Lambda 10\n")) << run.output;
    EXPECT_TRUE(run.Has("[x] Filter Wheel A")) << run.output;
    EXPECT_TRUE(run.Has("[x] Filter Wheel B  (disabled)")) << "present, but locked on a Lambda 10\n" << run.output;
    EXPECT_TRUE(run.Has("host: wheel A is still held (the device kept it)")) << run.output;
    EXPECT_TRUE(run.Has("[dialog] \"Lambda10-2 Shutter A\"")) << run.output;
    EXPECT_TRUE(run.Has("the device has no wheel B")) << run.output;
    EXPECT_TRUE(run.Has("[0] wheel A \"Lambda10-2 Wheel A\", reserved by 1, initialized; position 3")) << run.output;
    EXPECT_TRUE(run.Has("Reference audit: 0 object(s)")) << run.output;
}

TEST(ConsoleHost, ExplainsItselfAndRefusesBadOptions) {
    HostRun help = RunHost(L"--help");
    EXPECT_EQ(0u, help.exitCode);
    for (const char* word : {"--port COMn", "--set KEY=VALUE", "--settings-file", "move A|B", "toggle A|B",
                             "emulation on|off", "panel [wheel|shutter]"})
        EXPECT_TRUE(help.Has(word)) << word;

    for (const wchar_t* bad : {L"--frobnicate", L"--port COM0", L"--set NOEQUALS", L"--set LABEL=a$$b",
                               L"--owner 99999999999", L"--fault sticky", L"--port COM3 --fault held",
                               L"--script no-such-script.txt"}) {
        HostRun run = RunHost(bad);
        EXPECT_EQ(2u, run.exitCode) << run.output;
        EXPECT_FALSE(run.Has("== Device")) << "the device started before the options were checked\n" << run.output;
    }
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

// --set gets the driver's own verdict: what the device takes, what it writes back in
// another form, what it refuses and keys it does not have; a value that cannot stand
// in a settings text stops the host before the device starts.
TEST(ConsoleHost, SetTellsTheDriversVerdict) {
    HostRun run = RunHost(L"--in-process --set SER_DATABITS=7 --set CONTROLLERTYPE=5 --set SER_BAUDRATE=12345 "
                          L"--set \"SER_TXMODE= 2\" --set SER_BAUD=19200 state");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("read back @@SER_DATABITS:7$$: yes")) << run.output;
    EXPECT_TRUE(run.Has("read back @@CONTROLLERTYPE:5$$: NO, the device has \"1\" (refused)")) << run.output;
    EXPECT_TRUE(run.Has("read back @@SER_BAUDRATE:12345$$: NO, the device has \"9600\" (refused)")) << run.output;
    EXPECT_TRUE(run.Has("read back @@SER_TXMODE: 2$$: yes, written back as \"2\"")) << run.output;
    EXPECT_TRUE(run.Has("read back @@SER_BAUD:19200$$: unknown key")) << run.output;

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
    std::string utf16 = "\xFF\xFE";
    for (char c : stored) utf16 += std::string{c, '\0'};
    for (const std::string& text : {stored, utf16}) {
        WriteText(file, text);
        HostRun run = RunHost(L"--in-process --settings-file \"" + file + L"\" state");
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_TRUE(run.Has("read back @@CONNECTIONTYPE:3$$: yes")) << run.output;
        EXPECT_TRUE(run.Has("read back @@CONTROLLERTYPE:0$$: yes")) << run.output;
        EXPECT_TRUE(run.Has("simulated Lambda 10 on COM3")) << run.output;
        EXPECT_TRUE(run.Has("device: initialized, port COM3, Lambda 10,")) << run.output;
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
        {std::string("S\0E\0R\0", 6), "UTF-16 without its byte-order mark"},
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
// from an unknown command; nothing wrong is sent to the device.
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
    const std::wstring file = TempFile(L"lambda10-host-checks.txt");
    WriteText(file, script);
    HostRun run = RunHost(L"--in-process --script \"" + file + L"\"");
    DeleteFileW(file.c_str());
    EXPECT_EQ(0u, run.exitCode) << run.output;
    for (const auto& c : cases) EXPECT_TRUE(run.Has(c.answer)) << c.command << "\n" << run.output;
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
}

// A technician's port with nothing on it: the host says why, and the session does not
// pass for a success. With --no-emulation it ends before any command.
TEST(ConsoleHost, APortThatCannotBeOpenedIsNotASuccess) {
    HostRun run = RunHost(L"--in-process --port COM7 \"move A 3\"");
    EXPECT_EQ(3u, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("COM7: NOT OPENED: no such port")) << run.output;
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
    HostRun run = RunHost(L"--in-process \"visit A 4 novisit; visit B 2 nostop; selftest speeds 0 cycles 2\"");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("Self-test: PASS - all 30 steps passed")) << run.output;
    EXPECT_TRUE(run.HasLine("wheel A -> 4", "PASS") && run.HasLine("wheel A -> 4", "No Visit: refused, as it must be"))
        << run.output;
    EXPECT_TRUE(run.HasLine("wheel B -> 2", "No Stop: refused, as it must be")) << run.output;
    EXPECT_TRUE(run.HasLine("shutter B close (cycle 2)", "PASS")) << run.output;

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

// --log keeps the whole session in a file, and the driver's debug log beside it.
TEST(ConsoleHost, LogsTheSessionAndTheDriversDebugLog) {
    const std::wstring log = TempFile(L"lambda10-host-session.log");
    const std::wstring driverLog = TempFile(L"lambda10-host-session.driver.log");
    HostRun run = RunHost(L"--in-process --log \"" + log + L"\" \"move A 4\"");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    std::string written;
    if (FILE* f = _wfopen(log.c_str(), L"rb")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) written.append(buffer, got);
        fclose(f);
    }
    for (const char* text : {"> move A 4", "MoveTo(4, execute+wait) on wheel A", "wheel A -> 4", "Reference audit"})
        EXPECT_NE(std::string::npos, written.find(text)) << text << "\n" << written;
    std::string driver;
    if (FILE* f = _wfopen(driverLog.c_str(), L"rb")) {
        char buffer[512];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) driver.append(buffer, got);
        fclose(f);
    }
    EXPECT_NE(std::string::npos, driver.find("Opening log file for Lambda10")) << driver;
    EXPECT_NE(std::string::npos, driver.find("Closing log file for Lambda10")) << driver;
    DeleteFileW(log.c_str());
    DeleteFileW(driverLog.c_str());
}

}  // namespace
}  // namespace lambda10
