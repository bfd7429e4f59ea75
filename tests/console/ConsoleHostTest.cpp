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

// Runs lambda10-host with `arguments` and collects everything it prints.
HostRun RunHost(const std::wstring& arguments) {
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
    EXPECT_TRUE(run.Has("unknown command or missing arguments: bogus")) << run.output;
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

    EXPECT_EQ(2u, RunHost(L"--frobnicate").exitCode);
    EXPECT_EQ(2u, RunHost(L"--port COM0").exitCode);
    EXPECT_EQ(2u, RunHost(L"--set NOEQUALS").exitCode);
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

}  // namespace
}  // namespace lambda10
