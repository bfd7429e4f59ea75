// lambda10-host: a small console host for bench-testing a Lambda 10 / Lambda 10-2
// controller through the driver, without the imaging application. It plays the
// host's part: creates the device through COM, hands it its settings, starts it for
// an owner, holds its wheels and shutters, runs commands and stops it cleanly.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Bench.h"
#include "DriverInfo.h"
#include "Input.h"
#include "Interrupt.h"
#include "Options.h"
#include "OutputFiles.h"
#include "Session.h"
#include "TextFile.h"
#include "UiWatcher.h"
#include "diagnostics/Trace.h"
#include "module/ObjectMap.h"
#include "support/ComSupport.h"
#include "support/Text.h"

namespace {

using namespace lambda10;
using namespace lambda10::console;

// The session log: added to the file after a header, never over an earlier session.
// Lines printed before the header is known (the driver and the port come from the
// device) wait for it.
class SessionLog {
public:
    // Opens `path` (a full path) for adding; `said` tells the user what happens to the
    // file, `error` why it cannot be written.
    bool Open(const std::wstring& path, const std::string& where, std::string* said, std::string* error) {
        file_ = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            *error = SystemErrorText(GetLastError());
            return false;
        }
        const bool earlier = GetLastError() == ERROR_ALREADY_EXISTS && GetFileSize(file_, nullptr) != 0;
        *said = earlier ? "Log: this session is added to " + Utf8(path) + where + "; the earlier sessions in it stay above"
                        : "Log: this session is written to " + Utf8(path) + " (a new file" + where + ")";
        return true;
    }
    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
    void Write(const std::string& line) {
        if (!IsOpen()) return;
        if (!headed_) {
            early_.push_back(line);
            return;
        }
        const std::string text = line + "\r\n";
        DWORD written = 0;
        WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    void Header(const std::vector<std::string>& lines) {
        if (!IsOpen() || headed_) return;
        headed_ = true;
        for (const std::string& line : lines) Write(line);
        for (const std::string& line : early_) Write(line);
        early_.clear();
    }
    void Close(const std::vector<std::string>& header) {
        Header(header);
        if (IsOpen()) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool headed_ = false;
    std::vector<std::string> early_;
};

// Every line goes to the screen and, with --log, to the session file.
std::mutex g_printLock;
SessionLog g_log;

void LogOnly(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_printLock);
    g_log.Write(line);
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
                  ", " + Utf8(registered));
    }
    const std::wstring self = ModuleFile(nullptr);
    PrintLine("driver linked into this program: version " + FileVersion(self) + ", " + Utf8(self));
}

std::string Now(const char* format) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[64];
    snprintf(text, sizeof text, format, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return text;
}

bool Exists(const std::string& path) { return GetFileAttributesW(FromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// FILE's name with .driver.log in place of its extension; a time-stamped name when
// that file is there already (the driver writes its log afresh).
std::string DriverLogFile(const std::string& sessionLog) {
    const size_t slash = sessionLog.find_last_of("/\\");
    const size_t dot = sessionLog.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? sessionLog.substr(0, dot)
                                 : sessionLog;
    const std::string plain = stem + ".driver.log";
    return Exists(plain) ? stem + Now(".driver-%04u%02u%02u-%02u%02u%02u.log") : plain;
}

// What the session says about the driver's trace (nothing without --log).
std::string g_traceSaid;

// FILE's name with .trace.txt in place of its extension: the driver's support trace
// of the session. The trace appends, so an earlier session's lines stay above.
std::string DriverTraceFile(const std::string& sessionLog) {
    const size_t slash = sessionLog.find_last_of("/\\");
    const size_t dot = sessionLog.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? sessionLog.substr(0, dot)
                                 : sessionLog;
    return stem + ".trace.txt";
}

// With --log, the driver's trace goes beside the log unless LAMBDA10_TRACE already says
// where it goes. The variable reaches the registered DLL, which reads it when it loads
// (after this); the driver code linked into this program read it before main, so it is
// started here as well. Returns what the session says about it.
std::string StartDriverTrace(const std::string& sessionLog) {
    if (sessionLog.empty()) return std::string();
    wchar_t given[MAX_PATH + 1] = {};
    const DWORD n = GetEnvironmentVariableW(L"LAMBDA10_TRACE", given, MAX_PATH + 1);
    if (n > 0 && n <= MAX_PATH) return "Driver trace: where LAMBDA10_TRACE says (" + Utf8(given) + ")";
    const std::string file = DriverTraceFile(sessionLog);
    const std::wstring wide = FromUtf8(file);
    SetEnvironmentVariableW(L"LAMBDA10_TRACE", wide.c_str());
    if (!lambda10::trace::StartFile(wide.c_str())) return "Driver trace: " + file + " could NOT be written";
    return "Driver trace: " + file;
}

// The log's header: when, where, with what.
std::vector<std::string> LogHeader(const std::string& driver, const std::string& port) {
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(computer, &size);
    wchar_t user[257] = {};
    DWORD userSize = 257;
    GetUserNameW(user, &userSize);
    const std::wstring self = ModuleFile(nullptr);
    return {
        "==================== lambda10-host session, " + Now("%04u-%02u-%02u %02u:%02u:%02u") + " (local time)",
        "computer: " + Utf8(computer) + " (user " + Utf8(user) + ")",
        "program:  " + Utf8(self) + ", version " + FileVersion(self),
        "command:  " + Utf8(GetCommandLineW()),
        "driver:   " + (driver.empty() ? std::string("not created") : driver),
        "port:     " + (port.empty() ? std::string("not known (the device was not set up)") : port),
    };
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
    // On a real line a written byte is only written: the answers below say whether a
    // controller took it.
    std::string line = std::to_string(t.delivered) + (bench.Simulating() ? " byte(s) reached " : " byte(s) written to ") + where;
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

// Which of three the whole session was, from what came back on the line, and whether
// the driver's waits covered what the controller reported. Gives the counts.
LineEvidence::Counts SayWhatTheControllerAnswered(Bench& bench) {
    if (!bench.Listening()) return {};
    const LineEvidence& evidence = bench.Evidence();
    const LineEvidence::Counts c = evidence.Totals();
    if (!c.sent) return c;
    const std::string counts = c.Text("whole session");
    const std::string missing = MissingAnswers(c);
    switch (c.heard) {
    case Heard::Confirmed:
        PrintLine("Controller's answers: confirmed by the controller (" + counts + ")");
        break;
    case Heard::Partly:
        PrintLine("Controller's answers: partly confirmed (" + counts + "): " + missing);
        break;
    case Heard::NoAnswer:
        PrintLine("Controller's answers: NO ANSWER - " + std::to_string(c.sent) + " byte(s) written to " +
                  bench.PortName() + ", " + missing + "; nothing confirms a controller received anything");
        break;
    case Heard::NothingSent: break;
    }
    if (c.late)
        PrintLine("TOO SLOW: " + std::to_string(c.late) + " command(s) were reported done more than " +
                  std::to_string(evidence.Margin()) +
                  " ms after the driver's wait for them ended: on this rig the driver's waits are too short, and an "
                  "exposure would start before the controller is done");
    if (c.busySends)
        PrintLine(std::to_string(c.busySends) +
                  " byte(s) went before the controller reported the command before them done: it may run such a byte "
                  "after that command, at once, or drop it (the self-test measures which)");
    if (c.unclear)
        PrintLine(std::to_string(c.unclear) +
                  " command(s) cannot be told apart from the one before: whether the driver's wait covered them "
                  "cannot be told from the carriage returns");
    if (evidence.ExtraDone())
        PrintLine(std::to_string(evidence.ExtraDone()) + " carriage return(s) came back with no command owing one");
    if (evidence.Stray())
        PrintLine(std::to_string(evidence.Stray()) + " byte(s) came back that answer nothing sent (" +
                  evidence.StraySample() + "): a wrong baud rate or parity?");
    return c;
}

// One command and where it came from ("bench.txt:3", "command 2").
struct Command {
    std::string text;
    std::string where;
};

// The answer to a question of the self-test: 1 yes, 0 no, -1 the input ended.
int AskOperator(Input& input, const std::string& question) {
    for (int tries = 0; tries < 3; ++tries) {
        PrintLine("  confirm: " + question + " (y/n)");
        std::string line;
        if (!input.NextLine(&line, interrupt::Event())) return -1;
        if (!input.IsConsole()) PrintLine("  > " + line);
        const size_t from = line.find_first_not_of(" \t"), to = line.find_last_not_of(" \t\r");
        const std::string answer = from == std::string::npos ? std::string() : Lower(line.substr(from, to - from + 1));
        if (answer == "y" || answer == "yes") return 1;
        if (answer == "n" || answer == "no") return 0;
    }
    return -1;
}

int RunHost(const Options& options, const SettingsFile& fileSettings, const std::vector<Command>& given) {
    Bench bench;
    UiWatcher watcher(GetCurrentThreadId(), options.answerPrompts, &PrintLine);
    watcher.CloseWhen([] { return interrupt::Requested(); });
    Input input;
    int exitCode = kExitOk;
    bool fromDll = false;
    std::string driver, port;
    // A run that cannot start still ends through the stand-ins' release, the audit and
    // the exit status line below.
    do {
        Session session(bench, watcher, &PrintLine);
        session.SetScreenshot(options.screenshotAfter, options.screenshot);
        if (options.confirm) session.SetOperator([&input](const std::string& q) { return AskOperator(input, q); });

        PrintLine("== Device");
        if (FAILED(session.CreateDevice(options.inProcessOnly))) {
            exitCode = kExitCannotStart;
            break;
        }
        driver = session.DriverText() + (session.FromRegisteredDll() ? " (the registered DLL)" : "");
        session.ShowIdentity();
        if (!options.logFile.empty()) session.OpenDebugLog(DriverLogFile(options.logFile));
        if (!g_traceSaid.empty()) PrintLine(g_traceSaid);

        PrintLine("== Settings");
        // The device's defaults first, then the file, then the port and model options,
        // then --set: each later one wins.
        std::vector<Setting> settings;
        for (const auto& [key, value] : fileSettings.device) settings.push_back({key, value, "settings file"});
        if (options.realPort) settings.push_back({L"CONNECTIONTYPE", std::to_wstring(options.port), "--port"});
        if (options.lambda10) settings.push_back({L"CONTROLLERTYPE", L"0", "--lambda10"});
        settings.insert(settings.end(), options.sets.begin(), options.sets.end());
        if (!session.ApplySettings(settings)) {
            exitCode = kExitCannotStart;
            break;
        }
        session.SetUnitSettings(fileSettings.units, options.settingsFile);
        port = session.PortSettingsText();
        g_log.Header(LogHeader(driver, port));

        // Every command given is checked before anything starts: a mistake in line 30
        // must not leave the first 29 done.
        int mistakes = 0;
        for (const Command& command : given) {
            std::string problem;
            if (!session.Check(command.text, &problem)) {
                PrintLine("error: " + command.where + ": " + problem);
                ++mistakes;
            }
        }
        if (mistakes) {
            PrintLine("error: " + std::to_string(mistakes) +
                      " mistake(s) in the commands above; nothing was started");
            exitCode = kExitCannotStart;
            break;
        }

        PrintLine("== Bench");
        BenchOptions benchOptions;
        benchOptions.simulate = !options.realPort;
        benchOptions.port = session.ConnectionNumber();
        benchOptions.lambda10 = session.IsLambda10();
        benchOptions.faults = options.faults;
        benchOptions.model = options.model;
        benchOptions.refuseEmulation = options.noEmulation;
        benchOptions.marginMs = options.marginMs;
        benchOptions.interrupt = interrupt::Event();
        std::vector<std::string> log;
        HRESULT hr = bench.Start(benchOptions, log);
        for (const std::string& line : log) PrintLine("  " + line);
        if (FAILED(hr)) {
            PrintLine("error: the host stand-ins could not be registered: " + ResultText(hr));
            exitCode = kExitCannotStart;
            break;
        }

        PrintLine("== Start");
        // Interrupted while it was being set up: the device is not started at all.
        const HRESULT started = interrupt::Requested() ? E_ABORT : session.Start(options.owner);
        bool go_on = true;
        bool neverStarted = false;
        const Traffic opened = bench.Totals();
        if (opened.openFailures || opened.emulationRefused) {
            if (options.noEmulation) {
                PrintLine("error: " + bench.PortName() + " cannot be used (" +
                          (opened.openFailures ? opened.lastOpenError : std::string("emulation refused")) +
                          "); --no-emulation: the session ends here");
                go_on = false;
            } else {
                PrintLine("WARNING: " + bench.PortName() + " could not be opened (" + opened.lastOpenError +
                          "); the driver fell back to emulation: nothing will reach the controller");
            }
        } else if (session.UnitSettingsRefused()) {
            go_on = false;  // said above
            neverStarted = true;
        } else if (FAILED(started)) {
            PrintLine("error: the device did not start (" + ResultText(started) + "); the session ends here");
            go_on = false;
            neverStarted = true;
        }
        if (go_on) session.Run("state");

        PrintLine("== Commands");
        for (const Command& command : given)
            if (go_on) go_on = session.Run(command.text, command.where);
        if (go_on && options.selftest) go_on = session.Run("selftest");
        int inputMistakes = 0;
        if (go_on && given.empty() && !options.selftest) {
            // Typed at a console the command is on the screen already, and a typing
            // mistake is put right by typing again.
            if (input.IsConsole()) session.SetEchoToLogOnly(&LogOnly);
            std::string line;
            while (go_on) {
                if (input.IsConsole()) {
                    fputs("lambda10> ", stdout);
                    fflush(stdout);
                }
                if (!input.NextLine(&line, interrupt::Event())) break;
                const int before = session.Mistakes();
                const std::string where = input.IsConsole() ? std::string() : "input line " + std::to_string(input.LineNumber());
                for (const std::string& command : SplitCommands(line))
                    if (go_on) go_on = session.Run(command, where);
                if (!input.IsConsole()) inputMistakes += session.Mistakes() - before;
            }
        }

        const bool interrupted = interrupt::Requested();
        if (interrupted) {
            PrintLine(std::string("== Interrupted (") + interrupt::What() +
                      "): the shutters are closed and the device is stopped with saving");
            session.CloseShutters();
        }
        // Answers still on their way belong to this session.
        bench.AwaitAnswers(0);

        PrintLine("== Stop");
        fromDll = session.FromRegisteredDll();
        const bool emulatedAtEnd = session.EmulationOn();
        const bool nothingLeft = session.Finish();
        PrintLine("== Controller transcript");
        const std::vector<std::string> transcript = bench.Transcript();
        if (transcript.empty()) PrintLine("  (nothing was sent to the controller)");
        for (const std::string& line : transcript) PrintLine("  " + line);

        PrintLine("== Summary");
        const bool reached = SayWhatReachedTheController(bench, emulatedAtEnd);
        const LineEvidence::Counts answered = SayWhatTheControllerAnswered(bench);
        if (session.SelfTestResult() != SelfTestVerdict::NotRun) PrintLine(session.SelfTestLine());
        const std::vector<std::string>& failed = session.FailedCommands();
        if (!failed.empty()) {
            PrintLine("FAILED: " + std::to_string(failed.size()) + " command(s) did not do what they were asked:");
            for (const std::string& command : failed) PrintLine("  " + command);
        }
        if (inputMistakes)
            PrintLine(std::to_string(inputMistakes) + " command(s) read from the input had mistakes (see above)");
        if (interrupted) PrintLine(std::string("INTERRUPTED: ") + interrupt::What() + " ended the session");

        // The first that applies: interrupted, never started, not reached, no answer,
        // a failed check, a failed command, mistakes. On a real port a session that nothing answered, or
        // whose waits the controller outran, fails as the self-test would.
        const bool noAnswer = session.SelfTestResult() == SelfTestVerdict::NoAnswer ||
                              (options.realPort && answered.heard == Heard::NoAnswer);
        const bool tooSlow = options.realPort && answered.late != 0;
        const bool notReached = (!reached && options.realPort) ||
                                (!go_on && options.noEmulation && (opened.openFailures || opened.emulationRefused));
        if (interrupted)
            exitCode = kExitInterrupted;
        else if (neverStarted)
            exitCode = kExitCannotStart;
        else if (notReached)
            exitCode = kExitNotReached;
        else if (noAnswer)
            exitCode = kExitNoAnswer;
        else if (session.SelfTestFailed() || tooSlow || !nothingLeft)
            exitCode = kExitCheckFailed;
        else if (!failed.empty())
            exitCode = kExitCommandFailed;
        else if (inputMistakes)
            exitCode = kExitMistakes;
    } while (false);
    RevokeClassObjectsInProcess();
    bench.Stop();
    const LONG live = ModuleLock::Count();
    const std::string counted = fromDll ? "host stand-ins" : "driver code and host stand-ins";
    PrintLine(live == 0 ? "Clean-up: nothing of this program is left alive - clean [0 objects: " + counted + "]"
                        : "Clean-up: " + std::to_string(live) +
                              " object(s) of this program are still alive - NOT CLEAN: a fault of the driver or of this "
                              "program (send this output to support) [" + counted + "]");
    // A leak is a failed check, which comes before failed commands and mistakes in the
    // order above.
    if (live != 0 && (exitCode == kExitOk || exitCode == kExitMistakes || exitCode == kExitCommandFailed))
        exitCode = kExitCheckFailed;
    PrintLine("Exit status " + std::to_string(exitCode));
    return exitCode;
}

// The command line as UTF-8 words: a label or a file name keeps its letters whatever
// the ANSI code page is.
std::vector<std::string> CommandLineWords() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; words && i < count; ++i) args.push_back(Utf8(words[i]));
    if (words) LocalFree(words);
    return args;
}

// The commands given as arguments, then the script's, each with where it came from.
bool GatherCommands(const Options& options, std::vector<Command>* commands, std::string* error) {
    for (size_t i = 0; i < options.commands.size(); ++i)
        commands->push_back({options.commands[i], "command " + std::to_string(i + 1)});
    if (options.script.empty()) return true;
    std::wstring text;
    if (!ReadTextFile(options.script, &text, error)) {
        *error = "cannot read the script " + *error;
        return false;
    }
    ForEachLine(text, [&](int number, const std::wstring& line) {
        for (const std::string& command : SplitCommands(Utf8(line)))
            commands->push_back({command, options.script + ":" + std::to_string(number)});
    });
    return true;
}

}  // namespace

int main() {
    std::vector<std::string> args = CommandLineWords();
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    Options options;
    std::string error;
    if (!ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error)) {
        fprintf(stderr, "lambda10-host: %s\n%s\n", error.c_str(), kUsageLine);
        return kExitCannotStart;
    }
    // Output is UTF-8; a console is told so, and is set back afterwards.
    const UINT outputCodePage = GetConsoleOutputCP();
    if (outputCodePage) SetConsoleOutputCP(CP_UTF8);
    struct RestoreCodePage {
        UINT codePage;
        ~RestoreCodePage() {
            if (codePage) SetConsoleOutputCP(codePage);
        }
    } restore{outputCodePage};
    if (options.help) {
        fputs(HelpText().c_str(), stdout);
        return kExitOk;
    }
    // Everything the session reads from files is checked before the device starts.
    std::vector<Command> commands;
    if (!GatherCommands(options, &commands, &error)) {
        fprintf(stderr, "lambda10-host: %s\n", error.c_str());
        return kExitCannotStart;
    }
    SettingsFile fileSettings;
    if (!options.settingsFile.empty() && !ReadSettingsFile(options.settingsFile, &fileSettings, &error)) {
        fprintf(stderr, "lambda10-host: %s\n", error.c_str());
        return kExitCannotStart;
    }
    // Files the host writes go where the user can write: a name without a folder beside
    // the settings file or script, else in the Documents folder.
    const std::string beside = !options.settingsFile.empty() ? options.settingsFile : options.script;
    const std::wstring documents = DocumentsFolder();
    auto whereItGoes = [&](const std::string& name) {
        if (IsAbsolutePath(FromUtf8(name))) return std::string();
        if (!beside.empty())
            return std::string("; a name without a folder goes beside the ") +
                   (beside == options.settingsFile ? "settings file" : "script");
        return std::string(documents.empty() ? "; a name without a folder goes in the current folder"
                                             : "; a name without a folder goes in your Documents folder");
    };
    std::string said;
    if (!options.logFile.empty()) {
        const std::string given = options.logFile;
        const std::wstring path = OutputPath(FromUtf8(given), FromUtf8(beside), documents);
        options.logFile = Utf8(path);
        std::string why;
        if (!g_log.Open(path, whereItGoes(given), &said, &why)) {
            const std::string instead = documents.empty() ? std::string() : ", such as " + Utf8(documents) + "\\bench.log";
            fprintf(stderr, "lambda10-host: cannot write the log %s: %s\n  (give --log a file in a folder you may write to%s)\n",
                    options.logFile.c_str(), why.c_str(), instead.c_str());
            return kExitCannotStart;
        }
    }
    g_traceSaid = StartDriverTrace(options.logFile);
    if (!options.screenshot.empty()) options.screenshot = OutputPath(options.screenshot, FromUtf8(beside), documents);
    interrupt::Install();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        fprintf(stderr, "lambda10-host: COM did not start\n");
        return kExitCannotStart;
    }
    if (!said.empty()) PrintLine(said);
    int code = kExitCannotStart;
    try {
        if (options.version) {
            PrintVersion();
            code = kExitOk;
        } else {
            code = RunHost(options, fileSettings, commands);
        }
    } catch (const std::exception& e) {
        PrintLine(std::string("lambda10-host: ") + e.what());
    }
    CoUninitialize();
    g_log.Close(LogHeader(std::string(), std::string()));
    interrupt::Done();
    return code;
}
