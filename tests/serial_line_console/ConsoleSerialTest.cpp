// The console host on a real serial line: it drives the device on one end of a
// pseudo-terminal pair (mapped to a Wine COM port by tests/serial_line.sh), and a
// simulated controller listens on the other end. The whole session must put exactly
// the expected bytes on the line. Run directly (no line), the test skips itself.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/TestSupport.h"
#include "sim/Lambda10Simulator.h"

namespace lambda10 {
namespace {

struct Line {
    int local = 0;   // the port the driver opens
    int remote = 0;  // the controller's end
};

bool ReadLine(Line* line) {
    const char* value = std::getenv("LAMBDA10_SERIAL_LINE");
    return value && std::sscanf(value, "%d:%d", &line->local, &line->remote) == 2;
}

std::wstring ProgramDir() {
    wchar_t path[MAX_PATH * 2] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring dir = path;
    return dir.substr(0, dir.rfind(L'\\') + 1);
}

// The controller's end of the line: every byte that arrives goes to the simulator.
class ControllerEnd {
public:
    explicit ControllerEnd(int port) {
        const std::wstring name = L"\\\\.\\COM" + std::to_wstring(port);
        handle_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) return;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = 10;
        timeouts.ReadTotalTimeoutConstant = 50;
        SetCommTimeouts(handle_, &timeouts);
        simulator_.OpenPort();
        thread_ = std::thread([this] {
            while (!stop_) {
                BYTE buffer[64];
                DWORD got = 0;
                if (!ReadFile(handle_, buffer, sizeof buffer, &got, nullptr)) {
                    Sleep(10);
                    continue;
                }
                for (DWORD i = 0; i < got; ++i) simulator_.Write(buffer[i]);
            }
        });
    }
    ~ControllerEnd() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }
    std::vector<sim::Record> Received() const { return simulator_.Transcript(); }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    sim::Lambda10Simulator simulator_{sim::ControllerType::Lambda10_2};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Runs the console host with `arguments`; its output goes to `outputFile`.
DWORD RunHost(const std::wstring& arguments, const std::wstring& outputFile) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return 1000;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    startup.hStdInput = nullptr;
    std::wstring command = L"\"" + ProgramDir() + L"lambda10-host.exe\" " + arguments;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(output);
        return 1001;
    }
    DWORD code = 1002;
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    else TerminateProcess(process.hProcess, 1003);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(output);
    return code;
}

std::string ReadText(const std::wstring& file) {
    std::string text;
    FILE* f = _wfopen(file.c_str(), L"rb");
    if (!f) return text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    fclose(f);
    return text;
}

void WriteText(const std::wstring& file, const std::string& text) {
    FILE* f = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

TEST(ConsoleHostOnASerialLine, AFullSessionPutsExactlyTheExpectedBytesOnTheLine) {
    Line line;
    if (!ReadLine(&line)) {
        // A runner that cannot offer a line (the emulated i386 machine has none) says why.
        const char* why = std::getenv("LAMBDA10_NO_SERIAL_LINE");
        GTEST_SKIP() << (why ? why : "no serial line (CTest runs this as serial_line_console_pty; or tests/console_serial.sh)");
    }
    const std::wstring host = ProgramDir() + L"lambda10-host.exe";
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(host.c_str())) << "build the lambda10-host target first";

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring script = std::wstring(temp) + L"lambda10-serial-session.txt";
    const std::wstring output = std::wstring(temp) + L"lambda10-serial-session.log";
    // Moves around a No Visit position, a refused move, both shutters, a restart
    // through SetOperationFlags (emulation on and off) with a move while emulated.
    WriteText(script,
              "move A 5\n"
              "visit A 4 novisit\n"
              "move A 3\n"
              "move A 6\n"
              "move A 4\n"
              "open A\n"
              "close A\n"
              "toggle B\n"
              "open B\n"
              "emulation on\n"
              "move B 7\n"
              "emulation off\n"
              "state\n");

    ControllerEnd controller(line.remote);
    ASSERT_TRUE(controller.Open()) << "cannot open COM" << line.remote;
    const DWORD code = RunHost(L"--in-process --port COM" + std::to_wstring(line.local) + L" --script \"" + script + L"\"",
                               output);
    Sleep(300);  // the last bytes cross the line
    const std::string log = ReadText(output);

    std::vector<BYTE> bytes;
    std::string decoded;
    for (const sim::Record& record : controller.Received()) {
        bytes.push_back(record.byte);
        decoded += "  " + record.meaning + "\n";
    }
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
    EXPECT_EQ(expected, bytes) << "the controller decoded:\n" << decoded << "\nhost output:\n" << log;
    EXPECT_EQ(0u, code) << log;
    EXPECT_NE(std::string::npos, log.find("0 object(s) of this program still alive")) << log;
    EXPECT_NE(std::string::npos, log.find("ResultTargetNoVisit")) << log;
    // The host shows what it wrote to the real port, as the simulator's transcript does,
    // and counts it; the emulated stretch is named but is no failure.
    const std::string port = "COM" + std::to_string(line.local);
    EXPECT_NE(std::string::npos, log.find(port + ": t=")) << log;
    EXPECT_NE(std::string::npos, log.find("byte  54 (0x36)  wheel A -> 6 at speed 3")) << log;
    EXPECT_NE(std::string::npos, log.find("PARTLY EMULATED: " + std::to_string(expected.size()) + " byte(s) reached " + port))
        << log;
    DeleteFileW(script.c_str());
    DeleteFileW(output.c_str());
}

}  // namespace
}  // namespace lambda10
