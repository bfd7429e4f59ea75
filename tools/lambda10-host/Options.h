// The console host's command line: its options, its help text and its exit statuses.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Session.h"

namespace lambda10::console {

// Exit statuses, documented in --help and docs/console-host.md. When several apply,
// the session ends with the first of: interrupted, could not start, not reached, no
// answer, check failed, a command failed, mistakes.
constexpr int kExitOk = 0;
constexpr int kExitCheckFailed = 1;     // self-test failed, TOO SLOW on a real port, or objects left alive
constexpr int kExitCannotStart = 2;     // bad options, files or script; no device; it did not start
constexpr int kExitNotReached = 3;      // a real controller was not (fully) reached
constexpr int kExitNoAnswer = 4;        // the self-test, or a session on a real port, got no answer
constexpr int kExitMistakes = 5;        // commands read from the input had mistakes
constexpr int kExitInterrupted = 6;     // Ctrl-C, Ctrl-Break or the console window closed
constexpr int kExitCommandFailed = 7;   // a command did not do what it was asked

// The one line that says how the program is called.
constexpr const char* kUsageLine = "usage: lambda10-host [options] [command ...]   (--help lists them)";

struct Options {
    bool help = false;
    bool version = false;
    bool realPort = false;
    LONG port = 1;
    bool lambda10 = false;
    bool answerPrompts = true;
    bool noEmulation = false;
    bool selftest = false;
    bool confirm = false;       // the operator confirms each self-test step by eye
    DWORD marginMs = 50;        // how late a command may be reported done before it is flagged
    bool inProcessOnly = false;
    LONG owner = 1;
    unsigned faults = 0;        // simulator faults (sim::Fault bits)
    unsigned model = 0;         // the simulated controller's model (sim::Model)
    bool modelGiven = false;
    std::string script;
    std::string settingsFile;
    std::string logFile;
    DWORD screenshotAfter = 800;
    std::wstring screenshot;
    std::vector<Setting> sets;  // --set, in order
    std::vector<std::string> commands;
};

// False with `error` when an option is unknown, lacks its value or has a bad one.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error);
// The --help text, commands included.
std::string HelpText();

}  // namespace lambda10::console
