// lambda10-host: a small console host for bench-testing a Lambda 10 / Lambda 10-2
// controller through the driver, without the imaging application. It plays the
// host's part: creates the device through COM, hands it its settings, starts it for
// an owner, holds its wheels and shutters, runs commands and stops it cleanly.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "Bench.h"
#include "DriverInfo.h"
#include "Options.h"
#include "Session.h"
#include "UiWatcher.h"
#include "module/ObjectMap.h"
#include "support/ComSupport.h"
#include "support/Text.h"

namespace {

using namespace lambda10;
using namespace lambda10::console;

// Every line goes to the screen and, with --log, to the session file.
std::mutex g_printLock;
FILE* g_log = nullptr;

void LogOnly(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_printLock);
    if (!g_log) return;
    fputs(line.c_str(), g_log);
    fputc('\n', g_log);
    fflush(g_log);
}

void PrintLine(const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(g_printLock);
        fputs(line.c_str(), stdout);
        fputc('\n', stdout);
        fflush(stdout);
    }
    LogOnly(line);
}

// The version and file of the registered driver and of the driver linked in here.
void PrintVersion() {
    const std::wstring registered = RegisteredDriverFile();
    if (registered.empty()) {
        PrintLine("registered driver: none (the DLL is not registered)");
    } else {
        const std::string version = FileVersion(registered);
        PrintLine("registered driver: version " + (version.empty() ? std::string("unknown (file missing?)") : version) +
                  ", " + Narrow(registered));
    }
    const std::wstring self = ModuleFile(nullptr);
    PrintLine("driver linked into this program: version " + FileVersion(self) + ", " + Narrow(self));
}

std::string DriverLogFile(const std::string& sessionLog) {
    const size_t slash = sessionLog.find_last_of("/\\");
    const size_t dot = sessionLog.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? sessionLog.substr(0, dot)
                                 : sessionLog;
    return stem + ".driver.log";
}

// The end of the session in one line a technician cannot miss: did the bytes reach
// the controller? Returns true when everything meant for it got there.
bool SayWhatReachedTheController(Bench& bench, bool emulatedAtEnd) {
    const Traffic t = bench.Totals();
    const std::string where = (bench.Simulating() ? "the simulated controller on " : "") + bench.PortName();
    const std::string why = t.openFailures ? " - the port could not be opened: " + t.lastOpenError
                            : t.emulationRefused ? " - emulation was refused (--no-emulation)"
                                                 : " - the device ran in emulation";
    if (t.delivered == 0 && (t.emulated || t.openFailures || t.emulationRefused || emulatedAtEnd)) {
        PrintLine((t.emulated || emulatedAtEnd ? "EMULATED: nothing reached " : "NOT REACHED: nothing reached ") + where +
                  why);
        return false;
    }
    std::string line = std::to_string(t.delivered) + " byte(s) reached " + where;
    if (t.failed) line += "; " + std::to_string(t.failed) + " byte(s) could NOT be written";
    if (t.emulated || t.openFailures) {
        // Emulation switched on during the session on purpose is no failure; a port that
        // would not open is.
        PrintLine("PARTLY EMULATED: " + line + "; " + std::to_string(t.emulated) +
                  " byte(s) were taken in emulation and reached nothing" +
                  (t.openFailures ? why : std::string(" - emulation was switched on during the session")));
        return t.openFailures == 0 && t.failed == 0;
    }
    PrintLine(line);
    return t.failed == 0;
}

int RunHost(const Options& options, const std::vector<Setting>& fileSettings) {
    Bench bench;
    UiWatcher watcher(GetCurrentThreadId(), options.answerPrompts, &PrintLine);
    int exitCode = kExitOk;
    bool fromDll = false;
    {
        Session session(bench, watcher, &PrintLine);
        session.SetScreenshot(options.screenshotAfter, options.screenshot);

        PrintLine("== Device");
        if (FAILED(session.CreateDevice(options.inProcessOnly))) return kExitCannotStart;
        session.ShowIdentity();
        if (!options.logFile.empty()) session.OpenDebugLog(DriverLogFile(options.logFile));

        PrintLine("== Settings");
        // The device's defaults first, then the file, then the port and model options,
        // then --set: each later one wins.
        std::vector<Setting> settings = fileSettings;
        if (options.realPort) settings.push_back({L"CONNECTIONTYPE", std::to_wstring(options.port), "--port"});
        if (options.lambda10) settings.push_back({L"CONTROLLERTYPE", L"0", "--lambda10"});
        settings.insert(settings.end(), options.sets.begin(), options.sets.end());
        if (!session.ApplySettings(settings)) return kExitCannotStart;

        PrintLine("== Bench");
        BenchOptions benchOptions;
        benchOptions.simulate = !options.realPort;
        benchOptions.port = session.ConnectionNumber();
        benchOptions.lambda10 = session.IsLambda10();
        benchOptions.faults = options.faults;
        benchOptions.refuseEmulation = options.noEmulation;
        std::vector<std::string> log;
        HRESULT hr = bench.Start(benchOptions, log);
        for (const std::string& line : log) PrintLine("  " + line);
        if (FAILED(hr)) {
            PrintLine("error: the host stand-ins could not be registered: " + ResultText(hr));
            return kExitCannotStart;
        }

        PrintLine("== Start");
        session.Start(options.owner);
        bool go_on = true;
        const Traffic started = bench.Totals();
        if (started.openFailures || started.emulationRefused) {
            if (options.noEmulation) {
                PrintLine("error: " + bench.PortName() + " cannot be used (" +
                          (started.openFailures ? started.lastOpenError : std::string("emulation refused")) +
                          "); --no-emulation: the session ends here");
                go_on = false;
            } else {
                PrintLine("WARNING: " + bench.PortName() + " could not be opened (" + started.lastOpenError +
                          "); the driver fell back to emulation: nothing will reach the controller");
            }
        }
        session.Run("state");

        PrintLine("== Commands");
        for (const std::string& command : options.commands)
            if (go_on) go_on = session.Run(command);
        if (go_on && !options.script.empty()) {
            std::ifstream script(options.script);
            std::string line;
            while (go_on && std::getline(script, line))
                for (const std::string& command : SplitCommands(line))
                    if (go_on) go_on = session.Run(command);
        }
        if (go_on && options.selftest) go_on = session.Run("selftest");
        if (go_on && options.commands.empty() && options.script.empty() && !options.selftest) {
            const bool console = GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR;
            // Typed at a console the command is on the screen already.
            if (console) session.SetEchoToLogOnly(&LogOnly);
            std::string line;
            while (go_on) {
                if (console) {
                    fputs("lambda10> ", stdout);
                    fflush(stdout);
                }
                if (!std::getline(std::cin, line)) break;
                for (const std::string& command : SplitCommands(line))
                    if (go_on) go_on = session.Run(command);
            }
        }

        PrintLine("== Stop");
        fromDll = session.FromRegisteredDll();
        const bool emulatedAtEnd = session.EmulationOn();
        if (!session.Finish()) exitCode = kExitCheckFailed;
        if (session.Failed()) PrintLine("Note: some calls above returned failure codes (a refused move is one).");
        PrintLine("== Controller transcript");
        const std::vector<std::string> transcript = bench.Transcript();
        if (transcript.empty()) PrintLine("  (nothing was sent to the controller)");
        for (const std::string& line : transcript) PrintLine("  " + line);

        PrintLine("== Summary");
        const bool reached = SayWhatReachedTheController(bench, emulatedAtEnd);
        if (options.selftest || session.SelfTestFailed())
            PrintLine(session.SelfTestFailed() ? "Self-test: FAIL (see the table above)" : "Self-test: PASS");
        if (session.SelfTestFailed()) exitCode = kExitCheckFailed;
        if (!reached && options.realPort) exitCode = kExitNotReached;
        if (!go_on && options.noEmulation && (started.openFailures || started.emulationRefused)) exitCode = kExitNotReached;
    }
    RevokeClassObjectsInProcess();
    bench.Stop();
    const LONG live = ModuleLock::Count();
    PrintLine("Reference audit: " + std::to_string(live) + " object(s) of this program still alive (" +
              (fromDll ? "host stand-ins" : "driver code and host stand-ins") + ")" +
              (live == 0 ? " - clean" : " - LEAK"));
    if (live != 0 && exitCode == kExitOk) exitCode = kExitCheckFailed;
    PrintLine("Exit status " + std::to_string(exitCode));
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        fprintf(stderr, "lambda10-host: %s (see --help)\n", error.c_str());
        return kExitCannotStart;
    }
    if (options.help) {
        fputs(HelpText().c_str(), stdout);
        return kExitOk;
    }
    // Everything the session reads from files is checked before the device starts.
    if (!options.script.empty() && !std::ifstream(options.script)) {
        fprintf(stderr, "lambda10-host: cannot read the script %s\n", options.script.c_str());
        return kExitCannotStart;
    }
    std::vector<Setting> fileSettings;
    if (!options.settingsFile.empty()) {
        SettingList pairs;
        if (!ReadSettingsFile(options.settingsFile, &pairs, &error)) {
            fprintf(stderr, "lambda10-host: %s\n", error.c_str());
            return kExitCannotStart;
        }
        for (auto& [key, value] : pairs) fileSettings.push_back({key, value, "settings file"});
    }
    if (!options.logFile.empty()) {
        g_log = fopen(options.logFile.c_str(), "w");
        if (!g_log) {
            fprintf(stderr, "lambda10-host: cannot write the log %s\n", options.logFile.c_str());
            return kExitCannotStart;
        }
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        fprintf(stderr, "lambda10-host: COM did not start\n");
        return kExitCannotStart;
    }
    int code = kExitCannotStart;
    try {
        if (options.version) {
            PrintVersion();
            code = kExitOk;
        } else {
            code = RunHost(options, fileSettings);
        }
    } catch (const std::exception& e) {
        PrintLine(std::string("lambda10-host: ") + e.what());
    }
    CoUninitialize();
    if (g_log) fclose(g_log);
    return code;
}
