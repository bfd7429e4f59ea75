/*
 * Turns the host's argv into an Options record and builds the --help text. ParseOptions reads the
 * arguments once, from argv[1] on. An option that takes a value consumes the next argument through
 * a shared lambda. Any argument not starting with '-' or '/' is split into commands, which are
 * appended in order. The first problem stops parsing with a message in `error` and leaves `o`
 * partly filled. After the loop, the simulator-only options are refused for a real port, so the
 * order of the arguments does not matter to that check.
 */
#include "Options.h"

#include "CommandLine.h"
#include "sim/Lambda10Simulator.h"
#include "TextFile.h"
#include "support/Text.h"

namespace lambda10::console {

namespace {

// The option list is plain text: an option added to ParseOptions needs its own line here as well.
const char kHelpHead[] =
    "lambda10-host - drive a Lambda 10 / Lambda 10-2 controller through the driver\n"
    "\n"
    "usage: lambda10-host [options] [command ...]\n"
    "\n"
    "Without a port option the device runs on a simulated controller (a Lambda 10-2 on\n"
    "COM1 unless the settings say otherwise), so the program works on any machine; the\n"
    "controller's transcript (time, byte, meaning) is printed after each command. On a\n"
    "real port every byte written to the port is printed the same way.\n"
    "\n"
    "options:\n"
    "  --port COMn             drive a real controller on serial port COMn (n = 1..9; an\n"
    "                          adapter on COM10 or above must be renumbered first)\n"
    "  --no-emulation          when the port cannot be used, fail (exit 3) instead of\n"
    "                          letting the driver fall back to emulation\n"
    "  --selftest              run the commissioning self-test (see 'selftest' below)\n"
    "  --confirm               the self-test asks after each step whether you saw the\n"
    "                          wheel stand at its position or the shutter click (y/n)\n"
    "  --margin MS             a command the controller reports done up to MS ms after\n"
    "                          the driver's wait ended is on time (default 50: the line's\n"
    "                          own delay)\n"
    "  --lambda10              a Lambda 10 (wheel A and shutter A only) instead of a 10-2\n"
    "  --set KEY=VALUE         change one device setting before the start, e.g.\n"
    "                          --set SER_BAUDRATE=19200 (repeatable; wins over everything)\n"
    "  --settings-file FILE    device settings: a stored settings string (@@KEY:VALUE$$...)\n"
    "                          or one KEY=VALUE a line; wins over the defaults\n"
    "  --owner N               the owner the device and its units are held for (default 1)\n"
    "  --script FILE           run the commands in FILE (one a line, # starts a comment)\n"
    "  --log FILE              add the whole session to FILE (after a header; an earlier\n"
    "                          session stays above it), and open the driver's debug log\n"
    "                          in FILE's name + .driver.log (a new name if that exists)\n"
    "                          and the driver's support trace in FILE's name + .trace.txt\n"
    "                          (unless LAMBDA10_TRACE names another file);\n"
    "                          a FILE without a folder goes beside the settings file or\n"
    "                          script, else in your Documents folder\n"
    "  --model NAME            what the simulated controller does with a byte that comes\n"
    "                          while it is busy: queue (default: kept, and run when the\n"
    "                          running command is done), parallel (the units run at once),\n"
    "                          drop-busy (echoed and dropped), drop-busy-no-echo\n"
    "  --fault NAME            start the simulated controller with a fault: missing, held,\n"
    "                          writes, claim, status, busy-never, busy-stuck, or how it\n"
    "                          answers: silent, no-completion, slow (repeatable)\n"
    "  --in-process            use the driver code linked into this program even when the\n"
    "                          DLL is registered\n"
    "  --no-answer             leave message boxes to the user (default: print and answer OK)\n"
    "  --screenshot FILE       capture the next dialog or panel to FILE (BMP) before closing it\n"
    "                          (a FILE without a folder goes where --log puts one)\n"
    "  --screenshot-after MS   keep that dialog open MS milliseconds first (default 800)\n"
    "  --version               the driver's version and file, then exit\n"
    "  --help                  this text\n"
    "\n"
    "Commands are given as arguments (one argument a command; ';' separates several),\n"
    "from --script, or typed on standard input (';' works there too; the end of the\n"
    "input ends the session):\n";

// The exit codes and their order of precedence are also kept as constants in Options.h, and the
// two must agree.
const char kHelpTail[] =
    "\n"
    "At the end the device is uninitialized (saving), its final settings string is\n"
    "printed, everything is released, the objects still alive are counted (it must be\n"
    "0), and a summary says how many bytes reached the controller and what it answered:\n"
    "confirmed (every byte echoed, every command reported done), partly confirmed, or\n"
    "no answer. Ctrl-C or closing the window stops the same way, shutters closed first.\n"
    "\n"
    "exit status: 0 all well; 1 the self-test failed, on a real port a command was\n"
    "reported done after the driver's wait for it ended (TOO SLOW), or objects were\n"
    "left alive; 2 the session could not start (options, files, mistakes in the script\n"
    "or the command arguments, a setting the device did not take, an unknown key, no\n"
    "device, the device did not start); 3 on a real port: the controller was not\n"
    "reached (the port did not open, writes failed, or the whole session ran\n"
    "emulated); 4 no answer from the controller (the self-test, or any session on a\n"
    "real port: written, but nothing came back); 5 commands read from the input had\n"
    "mistakes; 6 interrupted (Ctrl-C, window closed); 7 a command failed (a call\n"
    "returned a failure code, the device has no such unit, a switch did not take;\n"
    "'expect RESULT COMMAND' for a refusal wanted). When several apply: the first of\n"
    "6, 2, 3, 4, 1, 7, 5.\n";

}  // namespace

// The session's command list goes between the two halves, after the paragraph on how commands are
// given and before the notes on how a session ends.
std::string HelpText() { return std::string(kHelpHead) + Session::CommandHelp() + kHelpTail; }

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and moves i past it, so the loop never
        // reads the value again as an option or a command. A value-taking option given last fails:
        // argv {prog, --port} gives "--port needs a value".
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // Shared by both lambdas and by the branches below; each value-taking option overwrites
        // it.
        std::string v;
        // An option's value in milliseconds, 0 to `most`.
        auto milliseconds = [&](LONG most, DWORD* out) {
            LONG ms = 0;
            if (!value(v)) return false;
            // The range goes to ReadNumber, and the message repeats its upper end, e.g. "--margin
            // takes milliseconds (0 to 60000)".
            if (!ReadNumber(v, 0, most, &ms)) {
                error = arg + " takes milliseconds (0 to " + std::to_string(most) + ")";
                return false;
            }
            *out = static_cast<DWORD>(ms);
            return true;
        };
        // Help does not end parsing, so a bad option after --help still returns an error.
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--port") {
            if (!value(v)) return false;
            LONG number = 0;
            // COM is matched in any case, and the digits must follow it directly. A sign or a
            // leading zero right after COM is refused, so "COM+3", "COM-3" and "COM03" get the
            // plain error. "com12" passes with number 12 and gets the renumbering advice.
            const bool com = v.size() > 3 && Upper(v.substr(0, 3)) == "COM" && ReadNumber(v.substr(3), 1, 65535, &number) &&
                             v[3] != '+' && v[3] != '-' && v[3] != '0';
            // A well-formed number from 10 to 65535 is not taken, but it gets the Device Manager
            // advice rather than the bare range message.
            if (com && number <= 9) {
                o.port = number;
                o.realPort = true;
            } else if (com) {
                // A USB adapter often gets such a number; the driver stores COM1 to COM9 only
                // (10 to 13 are the parallel ports), so the adapter has to be renumbered.
                error = "--port " + v + ": the driver can use COM1 to COM9 only. Give the adapter a number from COM1 to "
                        "COM9 in Device Manager (Ports (COM & LPT), the adapter's Properties, Port Settings, "
                        "Advanced..., COM Port Number; the user guide's \"A controller on COM5 or above\" has the "
                        "steps), then run with that number";
                return false;
            } else {
                error = "--port takes COM1 to COM9";
                return false;
            }
        } else if (arg == "--lambda10") {
            o.lambda10 = true;
        } else if (arg == "--no-emulation") {
            o.noEmulation = true;
        } else if (arg == "--selftest") {
            o.selftest = true;
        } else if (arg == "--confirm") {
            o.confirm = true;
        } else if (arg == "--margin") {
            // --margin and --screenshot-after share the helper but have different caps: 60000 and
            // 600000 ms.
            if (!milliseconds(60000, &o.marginMs)) return false;
        } else if (arg == "--set") {
            if (!value(v)) return false;
            const size_t eq = v.find('=');
            // eq == 0 refuses an empty key such as "=5". An empty value ("KEY=") passes here and
            // is left to CheckSetting.
            if (eq == std::string::npos || eq == 0) {
                error = "--set takes KEY=VALUE";
                return false;
            }
            std::string key = v.substr(0, eq);
            // A key copied from a stored settings string is accepted. "@@SER_BAUDRATE:=19200"
            // loses its leading @@ and trailing colon, and gives the same key as
            // "SER_BAUDRATE=19200".
            if (key.rfind("@@", 0) == 0) key = key.substr(2);
            if (!key.empty() && key.back() == ':') key.pop_back();
            // Each setting is checked while the line is parsed, so a bad key or value stops the
            // start before the device is used. The value is everything after the first '=', so it
            // may contain '=' itself.
            const std::string problem = CheckSetting(FromUtf8(key), FromUtf8(v.substr(eq + 1)));
            if (!problem.empty()) {
                error = "--set " + v + ": " + problem;
                return false;
            }
            // Kept in command-line order and tagged with its source. A repeated key is appended
            // again, not replaced.
            o.sets.push_back({FromUtf8(key), FromUtf8(v.substr(eq + 1)), "--set"});
        } else if (arg == "--settings-file") {
            if (!value(v)) return false;
            o.settingsFile = v;
        } else if (arg == "--owner") {
            if (!value(v)) return false;
            // 0 and negative owners are refused; the upper end is the largest LONG.
            if (!ReadNumber(v, 1, 0x7FFFFFFF, &o.owner)) {
                error = "--owner takes a number from 1 to 2147483647";
                return false;
            }
        } else if (arg == "--script") {
            if (!value(v)) return false;
            o.script = v;
        } else if (arg == "--log") {
            if (!value(v)) return false;
            o.logFile = v;
        } else if (arg == "--fault") {
            if (!value(v)) return false;
            sim::Fault fault;
            if (!sim::FindFault(v, &fault)) {
                error = "--fault takes " + sim::FaultNameList();
                return false;
            }
            // Faults are OR-ed together, so several --fault options combine, and naming one twice
            // changes nothing.
            o.faults |= static_cast<unsigned>(fault);
        } else if (arg == "--model") {
            if (!value(v)) return false;
            sim::Model model;
            if (!sim::FindModel(v, &model)) {
                error = "--model takes " + sim::ModelNameList();
                return false;
            }
            o.model = static_cast<unsigned>(model);
            // Needed because model 0 is also the default, so the value alone cannot show that
            // --model was given.
            o.modelGiven = true;
        } else if (arg == "--in-process") {
            o.inProcessOnly = true;
        } else if (arg == "--no-answer") {
            o.answerPrompts = false;
        } else if (arg == "--screenshot") {
            if (!value(v)) return false;
            o.screenshot = FromUtf8(v);
        } else if (arg == "--screenshot-after") {
            if (!milliseconds(600000, &o.screenshotAfter)) return false;
        } else if (arg.rfind("-", 0) == 0 || arg.rfind("/", 0) == 0) {
            // No command starts so: "-v" is a mistyped option, never a command to run.
            error = "unknown option " + arg;
            return false;
        } else {
            // One argument may hold several commands separated by ';'. They are appended after
            // those of earlier arguments, so all commands keep their command-line order.
            for (const std::string& command : SplitCommands(arg)) o.commands.push_back(command);
        }
    }
    // Checked only after the loop, so --fault is caught whether it comes before or after --port.
    if (o.realPort && o.faults) {
        error = "--fault is for the simulated controller; a real port has the faults it has";
        return false;
    }
    if (o.realPort && o.modelGiven) {
        error = "--model is for the simulated controller; the self-test tells what a real one does";
        return false;
    }
    return true;
}

}  // namespace lambda10::console
