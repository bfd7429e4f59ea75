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
#include "Session.h"
#include "UiWatcher.h"
#include "module/ObjectMap.h"
#include "support/ComSupport.h"
#include "support/Text.h"

namespace {

using namespace lambda10;
using namespace lambda10::console;

const char kHelp[] =
    "lambda10-host - drive a Lambda 10 / Lambda 10-2 controller through the driver\n"
    "\n"
    "usage: lambda10-host [options] [command ...]\n"
    "\n"
    "Without a port option the device runs on a simulated Lambda 10-2 on COM1, so the\n"
    "program works on any machine; the controller's transcript (time, byte, meaning)\n"
    "is printed after each command.\n"
    "\n"
    "options:\n"
    "  --port COMn             drive a real controller on serial port COMn (n = 1..9)\n"
    "  --lambda10              a Lambda 10 (wheel A and shutter A only) instead of a 10-2\n"
    "  --set KEY=VALUE         change one device setting before the start, e.g.\n"
    "                          --set SER_BAUDRATE=19200 (repeatable)\n"
    "  --settings-file FILE    device settings: a stored settings string (@@KEY:VALUE$$...)\n"
    "                          or one KEY=VALUE a line\n"
    "  --owner N               the owner the device and its units are held for (default 1)\n"
    "  --script FILE           run the commands in FILE (one a line, # starts a comment)\n"
    "  --in-process            use the driver code linked into this program even when the\n"
    "                          DLL is registered\n"
    "  --no-answer             leave message boxes to the user (default: print and answer OK)\n"
    "  --screenshot FILE       capture the next dialog or panel to FILE (BMP) before closing it\n"
    "  --screenshot-after MS   keep that dialog open MS milliseconds first (default 800)\n"
    "  --help                  this text\n"
    "\n"
    "Commands are given as arguments (one argument a command; ';' separates several),\n"
    "from --script, or typed on standard input:\n"
    "  move A|B POS [SPEED] [nowait]   move a wheel to position 0-9 (speed 0-7)\n"
    "  step A|B N [nowait]             move N positions on (negative: back)\n"
    "  visit A|B POS normal|nostop|novisit   a position's visiting rule\n"
    "  label A|B POS TEXT              a position's label\n"
    "  open A|B [nowait]               open a shutter (and wait out its delay)\n"
    "  close A|B [nowait]              close a shutter\n"
    "  toggle A|B [nowait]             switch a shutter\n"
    "  state                           device and unit state\n"
    "  settings                        device and unit settings, one entry a line\n"
    "  config [ok|cancel|user]         the configuration dialog: shown, then Cancel (default),\n"
    "                                  OK, or left to the user\n"
    "  panel [wheel|shutter] A|B [user]   a unit's control panel (closed after showing it)\n"
    "  restart                         device command 3: stop and start again\n"
    "  emulation on|off                switch the device's emulation mode (it restarts)\n"
    "  port unavailable|available      make the simulated port busy or free again\n"
    "  initialize | uninitialize       start or stop the device\n"
    "  transcript                      the controller transcript so far\n"
    "  wait MS                         pause\n"
    "  echo TEXT                       print TEXT\n"
    "  quit                            stop here\n"
    "\n"
    "At the end the device is uninitialized (saving), its final settings string is\n"
    "printed, everything is released, and the number of objects still alive is\n"
    "reported (it must be 0).\n";

struct Options {
    bool help = false;
    bool realPort = false;
    LONG port = 1;
    bool lambda10 = false;
    bool answerPrompts = true;
    std::string script;
    DWORD screenshotAfter = 800;
    std::wstring screenshot;
    SessionOptions session;
    std::vector<std::string> commands;
};

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            o.help = true;
        } else if (arg == "--port") {
            if (!value(v)) return false;
            if ((v.size() == 4 && (v.rfind("COM", 0) == 0 || v.rfind("com", 0) == 0)) && v[3] >= '1' && v[3] <= '9') {
                o.port = v[3] - '0';
                o.realPort = true;
            } else {
                error = "--port takes COM1 to COM9";
                return false;
            }
        } else if (arg == "--lambda10") {
            o.lambda10 = true;
        } else if (arg == "--set") {
            if (!value(v)) return false;
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "--set takes KEY=VALUE";
                return false;
            }
            std::string key = v.substr(0, eq);
            if (key.rfind("@@", 0) == 0) key = key.substr(2);
            if (!key.empty() && key.back() == ':') key.pop_back();
            o.session.settings.emplace_back(Widen(key), Widen(v.substr(eq + 1)));
        } else if (arg == "--settings-file") {
            if (!value(v)) return false;
            o.session.settingsFile = Widen(v);
        } else if (arg == "--owner") {
            if (!value(v)) return false;
            o.session.owner = atol(v.c_str());
        } else if (arg == "--script") {
            if (!value(v)) return false;
            o.script = v;
        } else if (arg == "--in-process") {
            o.session.inProcessOnly = true;
        } else if (arg == "--no-answer") {
            o.answerPrompts = false;
        } else if (arg == "--screenshot") {
            if (!value(v)) return false;
            o.screenshot = Widen(v);
        } else if (arg == "--screenshot-after") {
            if (!value(v)) return false;
            o.screenshotAfter = static_cast<DWORD>(atol(v.c_str()));
        } else if (arg.rfind("--", 0) == 0) {
            error = "unknown option " + arg;
            return false;
        } else {
            size_t start = 0;
            for (;;) {
                const size_t semi = arg.find(';', start);
                o.commands.push_back(arg.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
                if (semi == std::string::npos) break;
                start = semi + 1;
            }
        }
    }
    return true;
}

std::mutex g_printLock;
void PrintLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_printLock);
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

int RunHost(const Options& options) {
    Bench bench;
    UiWatcher watcher(GetCurrentThreadId(), options.answerPrompts, &PrintLine);
    int exitCode = 0;
    bool fromDll = false;
    {
        Session session(bench, watcher, &PrintLine);
        session.SetScreenshot(options.screenshotAfter, options.screenshot);

        PrintLine("== Device");
        if (FAILED(session.CreateDevice(options.session.inProcessOnly))) return 2;
        session.ShowIdentity();

        PrintLine("== Settings");
        SessionOptions settings = options.session;
        // The bench's port and controller model go first, so a settings file or a
        // --set can still say otherwise.
        settings.settings.insert(settings.settings.begin(),
                                 {{L"CONNECTIONTYPE", std::to_wstring(options.port)},
                                  {L"CONTROLLERTYPE", options.lambda10 ? L"0" : L"1"}});
        if (!session.ApplySettings(settings)) return 2;

        PrintLine("== Bench");
        BenchOptions benchOptions;
        benchOptions.simulate = !options.realPort;
        benchOptions.port = options.port;
        benchOptions.lambda10 = options.lambda10;
        std::vector<std::string> log;
        HRESULT hr = bench.Start(benchOptions, log);
        for (const std::string& line : log) PrintLine("  " + line);
        if (FAILED(hr)) {
            PrintLine("error: the host stand-ins could not be registered: " + ResultText(hr));
            return 2;
        }

        PrintLine("== Start");
        session.Start(options.session.owner);
        session.Run("state");

        PrintLine("== Commands");
        bool go_on = true;
        for (const std::string& command : options.commands)
            if (go_on) go_on = session.Run(command);
        if (go_on && !options.script.empty()) {
            std::ifstream script(options.script);
            if (!script) {
                PrintLine("error: cannot read the script " + options.script);
                exitCode = 2;
            }
            std::string line;
            while (go_on && std::getline(script, line)) go_on = session.Run(line);
        }
        if (go_on && options.commands.empty() && options.script.empty()) {
            const bool console = GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR;
            std::string line;
            for (;;) {
                if (console) {
                    fputs("lambda10> ", stdout);
                    fflush(stdout);
                }
                if (!std::getline(std::cin, line) || !session.Run(line)) break;
            }
        }

        PrintLine("== Stop");
        fromDll = session.FromRegisteredDll();
        if (!session.Finish()) exitCode = 1;
        if (session.Failed()) PrintLine("Note: some calls above returned failure codes (a refused move is one).");
        PrintLine("== Controller transcript");
        const std::vector<std::string> transcript = bench.Transcript();
        if (transcript.empty()) PrintLine("  (nothing was sent to a simulated controller)");
        for (const std::string& line : transcript) PrintLine("  " + line);
    }
    RevokeClassObjectsInProcess();
    bench.Stop();
    const LONG live = ModuleLock::Count();
    PrintLine("Reference audit: " + std::to_string(live) + " object(s) of this program still alive (" +
              (fromDll ? "host stand-ins" : "driver code and host stand-ins") + ")" +
              (live == 0 ? " - clean" : " - LEAK"));
    if (live != 0) exitCode = 1;
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        fprintf(stderr, "lambda10-host: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        fputs(kHelp, stdout);
        return 0;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        fprintf(stderr, "lambda10-host: COM did not start\n");
        return 2;
    }
    int code = 2;
    try {
        code = RunHost(options);
    } catch (const std::exception& e) {
        fprintf(stderr, "lambda10-host: %s\n", e.what());
    }
    CoUninitialize();
    return code;
}
