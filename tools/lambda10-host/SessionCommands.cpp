// The commands a session takes: one table (name, usage, what it does, handler), and
// each handler's checks of its arguments and its calls into the driver. A handler
// reads its arguments through Arguments, which throws UsageError on the first one
// that does not fit; the table's usage line is then printed.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Session.h"
#include "Interrupt.h"
#include "SelfTest.h"
#include "TextFile.h"
#include "component/GenericComponent.h"
#include "contract/FilterWheelInterfaces.h"
#include "contract/PropertyCodes.h"
#include "contract/ResultCodes.h"
#include "filterwheel/GenericFilterWheelComponent.h"
#include "contract/ShutterInterfaces.h"
#include "sim/Lambda10Simulator.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace lambda10::console {

namespace {

// Longer pauses are typing mistakes (a session has no reason to sleep ten minutes).
constexpr LONG kLongestWait = 600000;
// Steps beyond one turn either way are typing mistakes too.
constexpr LONG kMostSteps = 99;

// Flags pairs the action bits handed to a move or shutter call with the words printed for them in
// the result line, so the two always agree.
struct Flags {
    LONG flags;
    std::string text;
};

// With wait true the driver gets ActionExecute|ActionWait and the line says "execute+wait". Each
// command that takes "nowait" passes !TakeFlag("nowait"), so waiting is the default.
Flags ActionFlags(bool wait) {
    return wait ? Flags{ActionExecute | ActionWait, "execute+wait"} : Flags{ActionExecute, "execute"};
}

}  // namespace

// The order here is the order help prints. FindCommand returns the first match, so a repeated name
// would never be reached. Several names share a handler: open, close and toggle all go to Shutter,
// which reads the typed name back, and quit and exit both go to Quit.
const Session::Command Session::kCommands[] = {
    {"move", "move A|B POS [SPEED] [nowait]", "move a wheel to position 0-9 (at speed 0-7, 0-15 on a Lambda 10)",
     &Session::Move},
    {"step", "step A|B N [nowait]", "move N positions on (negative: back; -99 to 99)", &Session::Step},
    {"visit", "visit A|B POS normal|nostop|novisit|1|2|3", "a position's visiting rule, by name or number",
     &Session::Visit},
    {"label", "label A|B POS TEXT", "a position's label (quote a label with spaces)", &Session::Label},
    {"settling", "settling A|B MS", "a wheel's extra settling time: added to the driver's wait after each move (0 to 10000 ms)",
     &Session::Settling},
    {"open", "open A|B [nowait]", "open a shutter (and wait out its delay)", &Session::Shutter},
    {"close", "close A|B [nowait]", "close a shutter", &Session::Shutter},
    {"toggle", "toggle A|B [nowait]", "switch a shutter", &Session::Shutter},
    {"selftest", "selftest [speeds S[,S...]] [cycles N] [wheels off] [shutters off]",
     "commissioning self-test: every position and the longest moves of each wheel, N open/close cycles of "
     "each shutter (light reaches the sample), a pass/fail table",
     &Session::SelfTestCommand},
    {"state", "state", "device and unit state", &Session::State},
    {"settings", "settings", "device and unit settings, one entry a line", &Session::Settings},
    {"config", "config [ok|cancel|user]", "the configuration dialog: shown, then Cancel (default), OK, or left to you",
     &Session::Config},
    {"panel", "panel [wheel|shutter] A|B [user]", "a unit's control panel (closed after showing it)", &Session::Panel},
    {"restart", "restart", "device command 3: stop and start again", &Session::Restart},
    {"emulation", "emulation on|off", "switch the device's emulation mode (it restarts)", &Session::Emulation},
    {"port", "port unavailable|available", "make the simulated port held by another program, or free again",
     &Session::Port},
    {"fault", "fault missing|held|writes|claim|status|busy-never|busy-stuck|silent|no-completion|slow on|off",
     "set or clear a fault of the simulated controller", &Session::Fault},
    {"initialize", "initialize", "start the device (and hold its units)", &Session::Initialize},
    {"uninitialize", "uninitialize", "stop the device (saving)", &Session::Uninitialize},
    {"transcript", "transcript", "the controller transcript so far", &Session::TranscriptCommand},
    {"wait", "wait MS", "pause (0 to 600000 ms)", &Session::Wait},
    {"echo", "echo TEXT", "print TEXT", &Session::Echo},
    {"help", "help", "this list", &Session::Help},
    {"expect", "expect RESULT COMMAND",
     "run COMMAND, which must end with RESULT (e.g. ResultTargetNoVisit): a refusal the lab wants to see",
     &Session::Expect},
    {"quit", "quit", "end the session (so does the end of the input)", &Session::Quit},
    {"exit", "exit", "the same as quit", &Session::Quit},
};

// The typed name is lowered and compared with each table name as written, so only lower-case table
// names can ever match. Any case of a typed name works, and null comes back when nothing matches.
const Session::Command* Session::FindCommand(const std::string& name) {
    const std::string lower = Lower(name);
    for (const Command& command : kCommands)
        if (lower == command.name) return &command;
    return nullptr;
}

// Each entry is "  " plus the usage, padded to column 36, then the summary. Example: "  wait MS"
// is 9 characters, so 27 blanks follow. A usage of 36 characters or more (such as fault's) ends
// its own line, and the summary goes on the next, indented 36 blanks. Every entry ends with "\n",
// which Help relies on to split the text.
std::string Session::CommandHelp() {
    std::string text;
    for (const Command& command : kCommands) {
        std::string line = "  " + std::string(command.usage);
        line += line.size() < 36 ? std::string(36 - line.size(), ' ') : std::string("\n") + std::string(36, ' ');
        text += line + command.summary + "\n";
    }
    return text;
}

// While problem_ is set (only during Check) the text is stored instead of printed, and a later
// mistake overwrites it. The count still rises, so Check can tell that the line went wrong.
void Session::Mistake(const std::string& text) {
    ++mistakes_;
    if (problem_) {
        *problem_ = text;
        return;
    }
    // A mistake ran nothing: it is counted as a mistake, not as a failed command.
    print_("  " + (where_.empty() ? std::string() : where_ + ": ") + text);
}

// This is a dry run: Dispatch goes through the handlers with checkOnly_ set, so every argument is
// read and every UsageError raised, but each handler returns before it reaches the device. Blank
// and '#' lines pass. The mistake count is put back afterwards, and problem is written only when
// the line is not sound.
bool Session::Check(const std::string& raw, std::string* problem) {
    const size_t first = raw.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || raw[first] == '#') return true;
    std::string found;
    problem_ = &found;
    checkOnly_ = true;
    const int before = mistakes_;
    try {
        Dispatch(raw.substr(first));
    } catch (const std::exception& e) {
        found = e.what();
        ++mistakes_;
    }
    // These are reset before the result is worked out, so later Run calls print their mistakes and
    // run handlers for real.
    checkOnly_ = false;
    problem_ = nullptr;
    // A check is not a mistake of the session: it only tells.
    const bool sound = mistakes_ == before;
    mistakes_ = before;
    if (!sound) *problem = found;
    return sound;
}

// Returns false to end the session. That happens when an interrupt is pending before or after the
// command, or when the handler asks to stop (quit, an interrupted wait). Leading blanks and
// trailing whitespace are cut. Blank and '#' lines do nothing and keep the session going.
bool Session::Run(const std::string& raw, const std::string& where) {
    if (interrupt::Requested()) return false;
    const size_t first = raw.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || raw[first] == '#') return true;
    std::string command = raw.substr(first);
    while (!command.empty() && isspace(static_cast<unsigned char>(command.back()))) command.pop_back();
    const std::vector<std::string> words = Words(command);
    if (words.empty()) return true;
    // echo is printed from the trimmed line itself, not from its split words, so inner spacing
    // stays as typed; it is neither shown with "> " nor counted. Example: "echo  a   b" prints "a
    // b".
    if (Lower(words[0]) == "echo") {
        const size_t at = command.find_first_not_of(" \t", words[0].size());
        print_(at == std::string::npos ? std::string() : command.substr(at));
        return true;
    }
    // With logOnly_ set, the command line goes only to that callback; otherwise it is printed
    // above its results.
    if (logOnly_)
        logOnly_("> " + command);
    else
        print_("> " + command);
    bool go_on = true;
    where_ = where;
    running_ = true;
    // failure_ holds only this command's first failure reason; NoteFailure pairs it with the
    // command when failures_ has grown past before.
    failure_.clear();
    const int before = failures_;
    try {
        go_on = Dispatch(command);
    } catch (const std::exception& e) {
        Fail(std::string("error: ") + e.what());
    }
    // This is cleared here as well as in Expect, so an exception thrown under expect cannot leave
    // later commands treating the expected result as met.
    expecting_ = false;
    running_ = false;
    NoteFailure(before, (where.empty() ? std::string() : where + ": ") + command);
    where_.clear();
    // The controller traffic of this command is printed right after it, before the next command
    // runs.
    FlushTranscript();
    return go_on && !interrupt::Requested();
}

bool Session::Dispatch(const std::string& line) {
    // A line with an open quote is refused before any word is read; like an unknown command, this
    // is a mistake that does not stop the session.
    if (!QuotesClosed(line)) {
        Mistake("unterminated quote (a text with spaces goes between two \"): " + line);
        return true;
    }
    Arguments args(Words(line));
    const Command* command = FindCommand(args.Command());
    if (!command) {
        Mistake("unknown command \"" + args.Command() + "\" (help lists the commands)");
        return true;
    }
    try {
        // During a check, a handler's false (quit) is turned into true, so checking a script goes
        // on through all of its lines.
        return (this->*command->handler)(args) || checkOnly_;
    } catch (const UsageError& e) {
        Mistake(std::string("usage: ") + command->usage + "  (" + e.what() + ")");
        return true;
    }
}

// The allowed range follows the model in use: from kFastestSpeed to SlowestSpeed of that model
// (per the table, 0-7, or 0-15 on a Lambda 10). The model's name goes into the error text.
LONG Session::Speed(Arguments& args, size_t i) {
    const LONG model = IsLambda10() ? kLambda10 : kLambda10_2;
    const std::string what = "speed of a " + Utf8(ModelName(model));
    return args.Number(i, what.c_str(), kFastestSpeed, SlowestSpeed(model));
}

bool Session::Move(Arguments& args) {
    // "nowait" is taken out first, wherever it stands, so the positions read by AtMost and Number
    // count only the remaining words.
    const Flags flags = ActionFlags(!args.TakeFlag("nowait"));
    args.AtMost(3);
    const char unit = args.Unit(1);
    const LONG position = args.Number(2, "position", kFirstPosition, kLastPosition);
    const bool withSpeed = args.Has(3);
    const LONG speed = withSpeed ? Speed(args, 3) : 0;
    // Every argument check lies above this line, so a check run meets all usage errors without
    // touching the device.
    if (checkOnly_) return true;
    ComPtr<IFilterWheel> wheel = Wheel(unit);
    if (!wheel) return true;
    // The speed is set before the move and reported on its own line; the move goes ahead even when
    // setting the speed failed.
    if (withSpeed)
        Result("speed := " + std::to_string(speed),
               wheel->SetProperty(PropWheelSpeed, Variant::Double(static_cast<double>(speed)).Get()));
    HRESULT hr = S_OK;
    // Drive runs the call, times it into callMs and collects the controller's answers; hr receives
    // the call's own result. Its first argument is true only when the move waits.
    const Driven driven = Drive(flags.flags & ActionWait, [&] { return wheel->MoveTo(position, flags.flags); }, &hr);
    const DWORD took = driven.callMs;
    LONG now = -1;
    // The position is read after the call whatever hr was; the printed "now at" stays -1 when the
    // read leaves it untouched.
    wheel->GetCurrentPosition(&now);
    Result("MoveTo(" + std::to_string(position) + ", " + flags.text + ") on wheel " + unit + " [" +
               std::to_string(took) + " ms, now at " + std::to_string(now) + "]",
           hr);
    ShowAnswers(driven);
    return true;
}

bool Session::Step(Arguments& args) {
    const Flags flags = ActionFlags(!args.TakeFlag("nowait"));
    args.AtMost(2);
    const char unit = args.Unit(1);
    // A negative count moves back; zero passes the check and is handed to MoveRelative as it is.
    const LONG steps = args.Number(2, "number of steps", -kMostSteps, kMostSteps);
    if (checkOnly_) return true;
    ComPtr<IFilterWheel> wheel = Wheel(unit);
    if (!wheel) return true;
    HRESULT hr = S_OK;
    // The same path as Move, but through MoveRelative, with no speed.
    const Driven driven = Drive(flags.flags & ActionWait, [&] { return wheel->MoveRelative(steps, flags.flags); }, &hr);
    const DWORD took = driven.callMs;
    LONG now = -1;
    wheel->GetCurrentPosition(&now);
    Result("MoveRelative(" + std::to_string(steps) + ", " + flags.text + ") on wheel " + unit + " [" +
               std::to_string(took) + " ms, now at " + std::to_string(now) + "]",
           hr);
    ShowAnswers(driven);
    return true;
}

bool Session::Visit(Arguments& args) {
    args.AtMost(3);
    const char unit = args.Unit(1);
    const LONG position = args.Number(2, "position", kFirstPosition, kLastPosition);
    // By name, or by the number a settings text holds (1 normal, 2 no stop, 3 no visit;
    // the driver keeps any other number too, and a host may write one).
    std::string rule;
    LONG status = 0;
    // Any number that fits a LONG is taken as given, unchecked against 1 to 3; only a word that is
    // not a number goes through the named choice. Example: "visit A 4 2" sends 2 and prints
    // "position 4 := 2", while "visit A 4 nostop" sends VisitNoStop and prints "nostop".
    if (ReadNumber(args.At(3), LONG_MIN, LONG_MAX, &status)) {
        rule = std::to_string(status);
    } else {
        rule = args.Choice(3, "visiting rule", {"normal", "nostop", "novisit"});
        status = rule == "normal" ? VisitNormal : rule == "nostop" ? VisitNoStop : VisitNoVisit;
    }
    if (checkOnly_) return true;
    ComPtr<IFilterWheel> wheel = Wheel(unit);
    if (!wheel) return true;
    const HRESULT hr = wheel->SetPositionProperty(position, PropPositionVisitStatus, Variant::Int32(status).Get());
    Result("position " + std::to_string(position) + " := " + rule, hr);
    // The warning is printed only after the driver took the rule; an empty text from
    // VisitRuleWarning means there is nothing to say.
    const std::string warning = VisitRuleWarning(UnitName(unit == 'A' ? WheelTypeA : WheelTypeB), position, status);
    if (SUCCEEDED(hr) && !warning.empty()) print_("  " + warning);
    return true;
}

bool Session::Label(Arguments& args) {
    args.AtMost(3);
    const char unit = args.Unit(1);
    const LONG position = args.Number(2, "position", kFirstPosition, kLastPosition);
    // At(3) is a single word, so a label with spaces has to be quoted to arrive whole.
    const std::string text = args.At(3);
    if (checkOnly_) return true;
    ComPtr<IFilterWheel> wheel = Wheel(unit);
    if (!wheel) return true;
    // The driver takes Unicode: the label keeps every letter it was typed with.
    Bstr label(FromUtf8(text));
    Result("label of position " + std::to_string(position) + " := \"" + text + "\"",
           wheel->SetPositionLabel(position, label.Get()));
    return true;
}

bool Session::Settling(Arguments& args) {
    args.AtMost(2);
    const char unit = args.Unit(1);
    const LONG ms = args.Number(2, "time in milliseconds", 0, kMostExtraSettlingMs);
    if (checkOnly_) return true;
    // The value goes in through the device's component index, not the wheel interface. Wheel is
    // still asked first, so a unit that cannot be reached stops the command here.
    const LONG typeCode = unit == 'A' ? WheelTypeA : WheelTypeB;
    const LONG index = IndexOf(typeCode);
    ComPtr<IFilterWheel> wheel = Wheel(unit);
    if (!wheel) return true;
    // Through the wheel's settings, as a settings file gives it: its fields into its
    // text, the one entry changed, the text read back into its fields (a running wheel
    // stays where it stands).
    const std::string key = Utf8(kExtraSettlingKey);
    // Component command 2 runs before each read of the settings, here and again before the
    // read-back, so both reads follow the same step.
    device_->ExecuteComponentCommand(index, 2);
    Bstr current;
    device_->GetComponentSettings(index, current.Out());
    std::wstring now;
    // A settings text with no such entry means the driver cannot take the value: a counted
    // failure, not a usage mistake.
    if (!FindSetting(current.Text(), kExtraSettlingKey, &now)) {
        Fail("this driver has no extra settling time: wheel " + std::string(1, unit) + " writes no " + key +
             " in its settings");
        return true;
    }
    // Only this entry's value is replaced; the rest of the settings text goes back as it was read.
    Bstr updated(WithSetting(current.Text(), kExtraSettlingKey, std::to_wstring(ms)));
    HRESULT hr = device_->SetComponentSettings(index, updated.Get(), VARIANT_FALSE);
    // Component command 1 runs only when the settings were accepted; the printed hr is that of the
    // first step that failed.
    if (SUCCEEDED(hr)) hr = device_->ExecuteComponentCommand(index, 1);
    // The brackets show the entry as a settings text writes it. Example: 250 ms prints "[@@" plus
    // the key, then ":250$$]".
    Result("extra settling time of wheel " + std::string(1, unit) + " := " + std::to_string(ms) + " ms [@@" + key + ":" +
               std::to_string(ms) + "$$]",
           hr);
    if (FAILED(hr)) return true;
    Bstr back;
    device_->ExecuteComponentCommand(index, 2);
    device_->GetComponentSettings(index, back.Out());
    LONG has = -1;
    // The read-back must hold exactly ms. A missing entry, text that is not a number, or a
    // different number is counted as a failure.
    if (!FindSetting(back.Text(), kExtraSettlingKey, &now) || !TextToInt32(now, &has) || has != ms)
        Fail("wheel " + std::string(1, unit) + " did not take it: it has \"" + Utf8(now) + "\"");
    return true;
}

bool Session::Shutter(Arguments& args) {
    // The typed word (open, close or toggle) chooses the call, since all three share this handler.
    const std::string command = Lower(args.Command());
    const Flags flags = ActionFlags(!args.TakeFlag("nowait"));
    args.AtMost(1);
    const char unit = args.Unit(1);
    if (checkOnly_) return true;
    ComPtr<IShutter> shutter = ShutterUnit(unit);
    if (!shutter) return true;
    HRESULT hr = S_OK;
    const Driven driven = Drive(flags.flags & ActionWait, [&] {
        // toggle calls ToggleState; otherwise SetState gets true only for "open", so "close" sends
        // false.
        return command == "toggle" ? shutter->ToggleState(flags.flags)
                                   : shutter->SetState(command == "open" ? VARIANT_TRUE : VARIANT_FALSE, flags.flags);
    }, &hr);
    const DWORD took = driven.callMs;
    VARIANT_BOOL open = 0;
    // The state is read after the call; when that read fails, "unknown" is printed instead of a
    // guess.
    const std::string now = SUCCEEDED(shutter->GetState(&open)) ? (open ? "open" : "closed") : "unknown";
    Result(std::string(command == "toggle" ? "ToggleState(" : command == "open" ? "SetState(open, " : "SetState(closed, ") +
               flags.text + ") on shutter " + unit + " [" + std::to_string(took) + " ms, now " + now + "]",
           hr);
    ShowAnswers(driven);
    return true;
}

bool Session::State(Arguments& args) {
    args.AtMost(0);
    if (checkOnly_) return true;
    ShowState();
    return true;
}

bool Session::Settings(Arguments& args) {
    args.AtMost(0);
    if (checkOnly_) return true;
    ShowSettings();
    return true;
}

bool Session::TranscriptCommand(Arguments& args) {
    args.AtMost(0);
    if (checkOnly_) return true;
    // Prints the whole transcript so far, while FlushTranscript prints only what is new since it
    // last ran.
    for (const std::string& line : bench_.Transcript()) print_("  " + line);
    return true;
}

bool Session::Config(Arguments& args) {
    args.AtMost(1);
    // With no argument the dialog is closed with cancel.
    const std::string how = args.Has(1) ? args.Choice(1, "way to close the dialog", {"ok", "cancel", "user"}) : "cancel";
    // The choice becomes the button code handed to the dialog watcher; -1 leaves the dialog to the
    // operator, as "user" does in Panel.
    const int button = how == "ok" ? 208 : how == "user" ? -1 : 264;
    if (checkOnly_) return true;
    // Held units are noted before the dialog because OK restarts the device; KeepHold uses this
    // list afterwards.
    const std::vector<HeldUnit> held = SnapshotUnits();
    // OK restarts the device: its go-on-line byte is answered like any other.
    Driven driven;
    // The call is bracketed by hand with BeginCall/EndCall instead of Drive, because ShowDialog
    // reports the result itself; AwaitAnswers then gathers what the controller answered meanwhile.
    driven.call = bench_.BeginCall();
    ShowDialog("Configure", [this] { return device_->Configure(0); }, button);
    bench_.EndCall(driven.call, true);
    driven.listenedMs = bench_.AwaitAnswers(driven.call);
    ShowAnswers(driven);
    KeepHold(held);
    return true;
}

bool Session::Panel(Arguments& args) {
    // "user" may stand anywhere; without it, 0 goes to the dialog watcher as the button.
    const int button = args.TakeFlag("user") ? -1 : 0;
    args.AtMost(2);
    // "panel A" is wheel A; "panel shutter B" names the kind.
    std::string kind = "wheel";
    size_t unitAt = 1;
    // With two words, the first names the kind; with one word the kind stays wheel. Example:
    // "panel B user" leaves one word after the flag, so wheel B's panel is shown and left to the
    // operator.
    if (args.Has(2)) {
        kind = args.Choice(1, "kind of unit", {"wheel", "shutter"});
        unitAt = 2;
    }
    const char unit = args.Unit(unitAt);
    if (checkOnly_) return true;
    const LONG typeCode = kind == "wheel" ? (unit == 'A' ? WheelTypeA : WheelTypeB)
                                          : (unit == 'A' ? ShutterTypeA : ShutterTypeB);
    const LONG index = IndexOf(typeCode);
    // A negative index means the device lists no unit of that type.
    if (index < 0) {
        Fail("the device has no " + UnitName(typeCode));
        return true;
    }
    ShowDialog("ShowComponentControlPanel(" + std::to_string(index) + ")",
               [this, index] { return device_->ShowComponentControlPanel(index); }, button);
    return true;
}

bool Session::Restart(Arguments& args) {
    args.AtMost(0);
    if (checkOnly_) return true;
    // As with OK in Config, the held units are noted before the restart and handed back to
    // KeepHold after it.
    const std::vector<HeldUnit> held = SnapshotUnits();
    HRESULT hr = S_OK;
    const Driven driven = Drive(true, [&] { return device_->ExecuteCommand(3); }, &hr);
    Result("ExecuteCommand(3) (restart)", hr);
    ShowAnswers(driven);
    // The restart's traffic is printed before ShowState, so it appears above the new state.
    FlushTranscript();
    KeepHold(held);
    ShowState();
    return true;
}

bool Session::Emulation(Arguments& args) {
    args.AtMost(1);
    const bool on = args.Choice(1, "switch", {"on", "off"}) == "on";
    if (checkOnly_) return true;
    // Only the emulate bit of the current operation word changes; the other flags are packed back
    // as they were.
    LONG word = OperationWord();
    OperationFlags flags = OperationFlags::Unpack(word);
    flags.emulate = on;
    word = flags.Pack();
    const std::vector<HeldUnit> held = SnapshotUnits();
    // The port totals taken before the switch let the check below tell whether an open failed
    // during it.
    const Traffic before = bench_.Totals();
    HRESULT hr = S_OK;
    const Driven driven = Drive(true, [&] { return device_->SetOperationFlags(Variant::Int32(word).Get()); }, &hr);
    Result(std::string("switch emulation ") + (on ? "on" : "off") + " (the device restarts) [SetOperationFlags(" +
               std::to_string(word) + ")]",
           hr);
    ShowAnswers(driven);
    FlushTranscript();
    KeepHold(held);
    ShowState();
    // The call can succeed while the switch does not take: a port that still cannot be
    // opened puts the device straight back into emulation.
    if (SUCCEEDED(hr) && EmulationOn() != on) {
        const Traffic after = bench_.Totals();
        // Example: openFailures rising from 2 to 3 names the port and its last open error; with no
        // rise, no reason is given.
        const std::string why = after.openFailures > before.openFailures
                                    ? ": " + bench_.PortName() + " could not be opened (" + after.lastOpenError +
                                          "), so the driver fell back to emulation again"
                                    : std::string();
        Fail(std::string("emulation ") + (on ? "on" : "off") + " did NOT take: the device is " +
             (on ? "not in emulation" : "still in emulation") + why);
    }
    return true;
}

bool Session::Port(Arguments& args) {
    args.AtMost(1);
    const bool unavailable = args.Choice(1, "port state", {"unavailable", "available"}) == "unavailable";
    if (checkOnly_) return true;
    // SetFault returns false when the bench is not the simulator; that is then counted as a
    // failure.
    if (!bench_.SetFault(static_cast<unsigned>(sim::Fault::PortHeld), unavailable))
        Fail("only the simulated port can be made unavailable");
    else
        print_(std::string("  the simulated port is now ") +
               (unavailable ? "held by another program (it will not open)" : "free"));
    return true;
}

bool Session::Fault(Arguments& args) {
    args.AtMost(2);
    sim::Fault fault;
    // The fault name is checked before the switch word, so a wrong name gets the list of known
    // faults.
    if (!sim::FindFault(args.At(1), &fault))
        throw UsageError("\"" + args.At(1) + "\" is not a fault (" + sim::FaultNameList() + ")");
    const bool on = args.Choice(2, "switch", {"on", "off"}) == "on";
    if (checkOnly_) return true;
    // Each table entry for this fault is set and prints its meaning.
    for (const sim::FaultName& f : sim::kFaultNames) {
        if (fault != f.fault) continue;
        if (!bench_.SetFault(static_cast<unsigned>(f.fault), on))
            Fail("faults can only be set on the simulated controller");
        else
            print_(std::string("  simulated controller: ") + (on ? "" : "no longer: ") + f.meaning);
    }
    return true;
}

bool Session::Initialize(Arguments& args) {
    args.AtMost(0);
    if (checkOnly_) return true;
    // owner_ is passed so the units are held for this session's owner number, the same number
    // Uninitialize and ComponentLine use.
    Start(owner_);
    return true;
}

bool Session::Uninitialize(Arguments& args) {
    args.AtMost(0);
    if (checkOnly_) return true;
    // The units are let go with the device; their settings come back at the next start,
    // as a host keeps them.
    std::vector<HeldUnit> held = SnapshotUnits();
    Result("Uninitialize(save, owner " + std::to_string(owner_) + ")", device_->Uninitialize(VARIANT_TRUE, owner_));
    // kept_ is replaced only when units were held, so uninitializing a device that held none keeps
    // the earlier list.
    if (!held.empty()) kept_ = std::move(held);
    return true;
}

bool Session::Wait(Arguments& args) {
    args.AtMost(1);
    const LONG ms = args.Number(1, "time in milliseconds", 0, kLongestWait);
    if (checkOnly_) return true;
    // interrupt::Sleep returns true when interrupted; the false returned then ends the session as
    // quit does.
    if (interrupt::Sleep(static_cast<DWORD>(ms))) {
        print_("  wait interrupted");
        return false;
    }
    print_("  waited " + std::to_string(ms) + " ms");
    return true;
}

bool Session::Echo(Arguments& args) {
    if (checkOnly_) return true;
    // Run prints echo lines itself, so in a real run this handler prints only when echo comes
    // through expect.
    print_(args.Rest(1));
    return true;
}

bool Session::Help(Arguments& args) {
    args.AtMost(0);
    if (checkOnly_) return true;
    print_("  Commands (';' separates several on one line; # starts a comment):");
    std::string text = CommandHelp();
    // CommandHelp's text is split at each '\n'; because every entry ends with one, the loop stops
    // right after the last line.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        print_(text.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

bool Session::Quit(Arguments& args) {
    args.AtMost(0);
    // false ends the session; during a check, Dispatch turns it into true.
    return false;
}

namespace {

// A result by its name (any case) or its code ("0x83E8041A").
bool FindResult(const std::string& text, HRESULT* code) {
    // Every known result name is compared case-insensitively; S_OK is accepted even when the table
    // does not list it.
    const std::string lower = Lower(text);
    for (size_t i = 0; i < kResultNameCount; ++i)
        if (lower == Lower(kResultNames[i].name)) {
            *code = kResultNames[i].code;
            return true;
        }
    if (lower == "s_ok") {
        *code = S_OK;
        return true;
    }
    // A code must be "0x" and exactly eight more characters, all hex: strtoul stops at the first
    // other character, and anything left over refuses the text.
    if (lower.rfind("0x", 0) != 0 || lower.size() != 10) return false;
    char* end = nullptr;
    const unsigned long value = strtoul(lower.c_str() + 2, &end, 16);
    if (*end) return false;
    *code = static_cast<HRESULT>(value);
    return true;
}

// A word as it would be typed: quoted when it holds a blank or ';'.
std::string Quoted(const std::string& word) {
    // Empty words and words holding a blank, tab or ';' are wrapped in quotes, so that splitting
    // the rebuilt line gives the same words back.
    return word.empty() || word.find_first_of(" \t;") != std::string::npos ? "\"" + word + "\"" : word;
}

}  // namespace

bool Session::Expect(Arguments& args) {
    HRESULT code = S_OK;
    if (!FindResult(args.At(1), &code))
        throw UsageError("\"" + args.At(1) + "\" is not a result (a name such as ResultTargetNoVisit, or 0x83E8041A)");
    std::string command;
    // The words after the result are joined into one command line, each quoted as needed, for
    // Dispatch to split again.
    for (size_t i = 2; args.Has(i); ++i) command += (i > 2 ? " " : "") + Quoted(args.At(i));
    if (command.empty()) throw UsageError("missing arguments");
    if (Lower(args.At(2)) == "expect") throw UsageError("one expect to a command");
    // In a check, only the inner command is checked; nothing is set up to catch its result.
    if (checkOnly_) return Dispatch(command);
    expecting_ = true;
    expected_ = code;
    expectedSeen_ = false;
    const int mistakes = mistakes_;
    const bool go_on = Dispatch(command);
    expecting_ = false;
    if (mistakes_ != mistakes) return go_on;  // answered with its usage line: it ran nothing
    if (expectedSeen_)
        print_("  as expected: " + ResultText(code));
    else
        Fail("expected " + ResultText(code) + ", but the command did not end with it");
    return go_on;
}

bool Session::SelfTestCommand(Arguments& args) {
    SelfTestPlan plan;
    // Settings come as key and value, so i moves by two; a key with no value after it is a usage
    // error.
    for (size_t i = 1; args.Has(i); i += 2) {
        const std::string key = args.Choice(i, "self-test setting", {"speeds", "cycles", "wheels", "shutters"});
        if (!args.Has(i + 1)) throw UsageError(key + " needs a value");
        if (key == "cycles") {
            plan.cycles = args.Number(i + 1, "number of cycles", 1, kMostCycles);
        } else if (key == "speeds") {
            // A given list replaces the default speeds entirely; speedsGiven tells the test that
            // the list was typed.
            plan.speeds.clear();
            plan.speedsGiven = true;
            const std::string list = args.At(i + 1);
            // Because the test is at <= list.size(), an empty last piece is read too, so "3," or
            // "" yields an empty word that Speed refuses. Each piece becomes a two-word Arguments
            // so Speed checks it against the model's range. Example: "0,7" gives 0, then 7.
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                Arguments piece({"speeds", list.substr(at, comma - at)});
                plan.speeds.push_back(Speed(piece, 1));
                at = comma + 1;
            }
        } else {
            const bool on = args.Choice(i + 1, "switch", {"on", "off"}) == "on";
            (key == "wheels" ? plan.wheels : plan.shutters) = on;
        }
    }
    if (checkOnly_) return true;
    // FlushTranscript is handed to the test so it can print controller traffic between its steps.
    SelfTest test(device_.Get(), bench_, print_, [this] { FlushTranscript(); });
    if (ask_) test.SetOperator(ask_);
    test.SetStop([] { return interrupt::Requested(); });
    const SelfTestVerdict verdict = test.Run(plan, EmulationOn());
    // The worst of the session's self-tests counts: no answer, then a failure.
    if (selfTest_ == SelfTestVerdict::NotRun || verdict == SelfTestVerdict::NoAnswer ||
        (verdict == SelfTestVerdict::Failed && selfTest_ == SelfTestVerdict::Passed)) {
        selfTest_ = verdict;
        selfTestLine_ = test.VerdictLine();
    }
    return true;
}

}  // namespace lambda10::console
