// One console session with the driver: the device created through COM, its settings,
// its start for an owner, the commands a lab user types, and the clean stop with a
// reference audit. The work is spread by concern:
//   Session.cpp          the device's life: creation, settings, start, restart, stop
//   SessionCommands.cpp  the command table, and each command's checks and calls
//   SessionReport.cpp    what the session prints: results, state, settings, the port
//   SelfTest.cpp         the commissioning self-test
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Bench.h"
#include "CommandLine.h"
#include "SelfTest.h"
#include "SettingsText.h"
#include "UiWatcher.h"
#include "contract/ComponentInterfaces.h"
#include "contract/Controller.h"
#include "contract/DeviceInterfaces.h"
#include "support/ComSupport.h"

struct IFilterWheel;
struct IShutter;

namespace lambda10::console {

// One setting for the device, with where it came from ("settings file", "--set").
struct Setting {
    std::wstring key;
    std::wstring value;
    std::string source;
};

class Session {
public:
    using Print = std::function<void(const std::string&)>;
    Session(Bench& bench, UiWatcher& watcher, Print print) : bench_(bench), watcher_(watcher), print_(std::move(print)) {}
    ~Session();

    // Creates the device; says whether the registered DLL or the linked code made it,
    // and which file and version that is.
    HRESULT CreateDevice(bool inProcessOnly);
    // Writes `settings` (later ones win) into the device's settings and has it read them.
    bool ApplySettings(const std::vector<Setting>& settings);
    // Shows identity and the settings the device starts from.
    void ShowIdentity();
    // The port and model the settings give, and whether they ask for emulation.
    LONG ConnectionNumber();
    bool IsLambda10();
    bool EmulationOn();
    // Opens the driver's debug log into `file` (only for the driver code linked into
    // this program); false with a line saying why not.
    bool OpenDebugLog(const std::string& file);
    // Initializes the device for `owner`, gives each unit its settings (those it had
    // before an uninitialize, else those of the settings file) and reserves and
    // initializes the units. A value of the settings file a unit refuses fails the
    // start (E_INVALIDARG) once the units are held: nothing is to run on settings the
    // user did not give.
    HRESULT Start(LONG owner);
    // The units' settings of a settings file's sections, given at the start.
    void SetUnitSettings(std::vector<UnitSettings> units, std::string source) {
        fileUnits_ = std::move(units);
        fileUnitsSource_ = std::move(source);
    }
    // Checks a command as Run would, without running it: false with `problem`.
    bool Check(const std::string& command, std::string* problem);
    // Runs one command; false when the session should end. `where` ("bench.txt:3")
    // names the command in a message about a mistake in it.
    bool Run(const std::string& command, const std::string& where = std::string());
    // Commands answered with a usage line, unknown, or with an unterminated quote.
    int Mistakes() const { return mistakes_; }
    // After an interruption: every shutter the device has is closed.
    void CloseShutters();
    // "COM5, 9600 bit/s, 8 data bits, parity N, 1 stop bit(s)" from the device's settings.
    std::string PortSettingsText();
    // Uninitializes (saving), prints the final settings, releases everything and
    // reports the objects still alive. Returns true when nothing was left alive.
    bool Finish();

    void SetScreenshot(DWORD afterMs, const std::wstring& file) {
        screenshotAfterMs_ = afterMs;
        screenshotFile_ = file;
    }
    // Typed at a console, the command is on the screen already: print it only to the log.
    void SetEchoToLogOnly(std::function<void(const std::string&)> logOnly) { logOnly_ = std::move(logOnly); }
    // With --confirm, the operator who answers the self-test's questions.
    void SetOperator(AskOperator ask) { ask_ = std::move(ask); }
    // The commands that did not do what they were asked (a call returned a failure code,
    // the device lacked the unit, a switch did not take), each "where: command - why";
    // a failure while the device started is listed as the start's.
    const std::vector<std::string>& FailedCommands() const { return failedCommands_; }
    // A unit refused a value of the settings file at the start (the start then fails).
    bool UnitSettingsRefused() const { return unitRefusals_ != 0; }
    // The worst self-test of the session, and its verdict line.
    SelfTestVerdict SelfTestResult() const { return selfTest_; }
    bool SelfTestFailed() const { return selfTest_ == SelfTestVerdict::Failed || selfTest_ == SelfTestVerdict::NoAnswer; }
    const std::string& SelfTestLine() const { return selfTestLine_; }
    bool FromRegisteredDll() const { return fromRegisteredDll_; }
    // "version 1.1.0.0, C:\lab\bkw_d_lambda10.dll": the driver this session uses.
    const std::string& DriverText() const { return driverText_; }

    // The command list for --help and the help command.
    static std::string CommandHelp();

private:
    // --- SessionCommands.cpp -----------------------------------------------------------
    using Handler = bool (Session::*)(Arguments&);
    struct Command {
        const char* name;
        const char* usage;
        const char* summary;
        Handler handler;
    };
    static const Command kCommands[];
    static const Command* FindCommand(const std::string& name);
    bool Dispatch(const std::string& command);
    bool Move(Arguments& args);
    bool Step(Arguments& args);
    bool Visit(Arguments& args);
    bool Label(Arguments& args);
    bool Settling(Arguments& args);
    bool Shutter(Arguments& args);
    bool State(Arguments& args);
    bool Settings(Arguments& args);
    bool Config(Arguments& args);
    bool Panel(Arguments& args);
    bool Restart(Arguments& args);
    bool Emulation(Arguments& args);
    bool Port(Arguments& args);
    bool Fault(Arguments& args);
    bool Initialize(Arguments& args);
    bool Uninitialize(Arguments& args);
    bool TranscriptCommand(Arguments& args);
    bool Wait(Arguments& args);
    bool Echo(Arguments& args);
    bool Help(Arguments& args);
    bool Quit(Arguments& args);
    bool Expect(Arguments& args);
    bool SelfTestCommand(Arguments& args);
    // A speed the controller has (0-7 on a Lambda 10-2, 0-15 on a Lambda 10).
    LONG Speed(Arguments& args, size_t i);

    // --- Session.cpp ---------------------------------------------------------------------
    LONG IndexOf(LONG typeCode);
    ComPtr<IFilterWheel> Wheel(char unit);
    ComPtr<IShutter> ShutterUnit(char unit);
    HRESULT HoldComponents();
    struct HeldUnit {
        LONG typeCode;
        std::wstring settings;
    };
    std::vector<HeldUnit> SnapshotUnits();
    void KeepHold(const std::vector<HeldUnit>& units);
    // Before the units are held: the settings they had, or the settings file's.
    void GiveUnitsTheirSettings();
    // A driver call as the bench saw it: its part of the line's evidence, how long the
    // call took (the driver's own time, waits included), and how long the bench listened
    // for the controller's answers after it.
    struct Driven {
        size_t call = 0;
        DWORD callMs = 0;
        DWORD listenedMs = 0;
    };
    // Runs a driver call that may send bytes as one call of the line's evidence; when
    // the driver waited, the controller's answers are awaited too.
    Driven Drive(bool waited, const std::function<HRESULT()>& call, HRESULT* hr);
    // Prints what the controller answered to a call (on a serial line).
    void ShowAnswers(const Driven& driven);
    // A mistake in a command: printed (with where it came from) or, while checking, kept.
    void Mistake(const std::string& text);
    // The command under way did not do what it was asked: says why, and counts it.
    void Fail(const std::string& why);
    // Counts a failure already said (a result line), with why.
    void CountFailure(const std::string& why);
    // Adds the command (or the start) to the failed ones when it failed since `before`.
    void NoteFailure(int before, const std::string& what);
    LONG OperationWord();

    // --- SessionReport.cpp -----------------------------------------------------------------
    void Result(const std::string& what, HRESULT hr);
    void FlushTranscript();
    void ShowState();
    void ShowSettings();
    void ShowDialog(const std::string& what, std::function<HRESULT()> open, int closeButton);
    std::string ComponentLine(LONG index);
    void ShowDriver(const std::wstring& file, const char* how);
    void TellAboutEmulation();

    Bench& bench_;
    UiWatcher& watcher_;
    Print print_;
    std::function<void(const std::string&)> logOnly_;
    ComPtr<IDevice> device_;
    bool fromRegisteredDll_ = false;
    HMODULE driverModule_ = nullptr;
    std::string driverText_;
    LONG owner_ = 1;
    int failures_ = 0;
    std::string failure_;            // why the command under way failed first
    std::vector<std::string> failedCommands_;
    bool running_ = false;           // a command is under way (Run)
    // `expect RESULT COMMAND`: the result the command must end with, and whether it did.
    bool expecting_ = false;
    HRESULT expected_ = S_OK;
    bool expectedSeen_ = false;
    int unitRefusals_ = 0;
    int mistakes_ = 0;
    std::string where_;              // where the command being run came from
    std::string* problem_ = nullptr; // while checking: the mistake found
    bool checkOnly_ = false;         // handlers stop after reading their arguments
    SelfTestVerdict selfTest_ = SelfTestVerdict::NotRun;
    std::string selfTestLine_;
    AskOperator ask_;
    std::vector<UnitSettings> fileUnits_;
    std::string fileUnitsSource_;
    std::vector<HeldUnit> kept_;     // the units' settings at the last uninitialize
    DWORD screenshotAfterMs_ = 0;
    std::wstring screenshotFile_;
};

// "0x83E803EE ResultNotInitialized" / "0 S_OK".
std::string ResultText(HRESULT hr);
std::string UnitName(LONG typeCode);

// The type code of "wheel A" ... "shutter B"; 0 for any other name.
LONG UnitTypeCode(const std::string& name);

}  // namespace lambda10::console
