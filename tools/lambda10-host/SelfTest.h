// The commissioning self-test: drives every unit of a freshly wired controller through
// its whole range and says, step by step, whether it did what it was told, whether the
// bytes reached the port and what the controller answered (echoed, reported done, and
// whether the driver's wait for each command covered the controller's completion of
// it). One step is the bench's own: it sends two moves back to back, past the driver,
// and says what the controller did with the byte that came while it was busy. A run
// the controller never answered proves nothing and does not pass, unless the operator
// confirmed every step by eye (--confirm). Safe by default: the controller's default
// speed (3), a few shutter cycles, each wheel back where it stood and every shutter
// closed at the end.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Bench.h"
#include "contract/Controller.h"
#include "contract/DeviceInterfaces.h"

struct IFilterWheel;

namespace lambda10::console {

constexpr LONG kMostCycles = 100;

// The wheel setting that adds to the driver's settling wait after each move, in ms
// (0 to kMostExtraSettlingMs). The self-test names it where a wheel was too slow for
// the driver's waits, and the `settling` command and the settings file's unit sections
// set it.
constexpr const wchar_t* kExtraSettlingKey = L"EXTRASETTLING";
constexpr LONG kMostExtraSettlingMs = 10000;

enum class SelfTestVerdict { NotRun, Passed, Failed, NoAnswer };

// Asks the operator a yes/no question: 1 yes, 0 no, -1 no answer (the input ended).
using AskOperator = std::function<int(const std::string& question)>;

struct SelfTestPlan {
    std::vector<LONG> speeds{3};  // each wheel visits every position at each of these
    bool speedsGiven = false;     // the user chose them: no others, not even the wheel's own
    LONG cycles = 3;              // open/close cycles of each shutter
    bool wheels = true;
    bool shutters = true;
};

class SelfTest {
public:
    using Print = std::function<void(const std::string&)>;
    SelfTest(IDevice* device, Bench& bench, Print print, std::function<void()> flush)
        : device_(device), bench_(bench), print_(std::move(print)), flush_(std::move(flush)) {}

    // With an operator to ask, each step that moved something is confirmed by eye.
    void SetOperator(AskOperator ask) { ask_ = std::move(ask); }
    // Called between steps: true ends the test early (an interruption).
    void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }

    // Runs the plan and prints the table and the verdict. `emulated`: the device is in
    // emulation, so nothing can reach the controller.
    SelfTestVerdict Run(const SelfTestPlan& plan, bool emulated);
    // The verdict's line ("Self-test: PASS - ...").
    const std::string& VerdictLine() const { return verdictLine_; }

private:
    // A step passes, fails, or cannot be told: its answers cannot be told apart from
    // those of a command before it.
    enum class Result { Pass, Fail, Unclear };
    struct Step {
        std::string what;
        Result result;
        DWORD ms;
        size_t bytes;
        std::string note;
        bool asked = false;  // the operator was asked and said yes
        size_t call = 0;     // the bench's call its bytes went in
        bool failedOnAnswers = false;  // failed by the controller's answers, which may come on
        bool noAnswer = false;  // failed only because nothing at all came back on the line
        LONG unit = 0;          // the unit it drove (type code), for the advice on TOO SLOW
        int open = -1;          // a shutter step: 1 open, 0 close
    };
    // A wheel as the wheel steps left it: where it stands and its visiting rules.
    struct WheelAtRest {
        LONG typeCode;
        LONG position;
        LONG status[kPositionCount];
    };
    void TestWheel(LONG typeCode, const SelfTestPlan& plan);
    // One move of the wheel to `to`, as a step named `what`; the position's visiting
    // rule decides whether it must be refused.
    void MoveStep(IFilterWheel* wheel, LONG typeCode, const std::string& what, LONG to, const LONG (&status)[kPositionCount]);
    // The moves that take longest at the wheel's speed now: half a turn each way and,
    // when a No Visit position makes the driver go round it, the way round. `swept`:
    // the wheel just went to every position in turn at this speed, which took it round
    // every No Visit position but one at the wheel's ends.
    void LongMoves(IFilterWheel* wheel, LONG typeCode, const LONG (&status)[kPositionCount], bool swept);
    // Where a step was reported done later than the driver waited: what setting would
    // have covered it, for each unit.
    void AdviseOnTooSlow();
    void TestShutter(LONG typeCode, const SelfTestPlan& plan);
    // The bench's own step: a move of each wheel, one step to a free neighbour, sent
    // back to back past the driver; then each wheel back, one byte at a time.
    void TestBusyByte(const SelfTestPlan& plan);
    // Finishes a step that sent `bytes`: adds the controller's answers to the note,
    // fails the step when they do not bear it out (JudgeAnswers), and asks the operator
    // when there is one.
    void Conclude(Step& step, size_t call, const std::string& question);
    // What the controller's answers to a step make of it, with the note that says why:
    // a command reported done after the driver's wait for it ended, or never; on a line
    // that answers, a step that got no answer at all; answers that cannot be told apart
    // from an earlier command's. `others`: when the line answered the other steps ("earlier").
    Result JudgeAnswers(const LineEvidence::CallReport& heard, const char* others, std::string* note);
    void Add(Step step);
    size_t Delivered();
    bool Stopped() const { return stop_ && stop_(); }

    IDevice* device_;
    Bench& bench_;
    Print print_;
    std::function<void()> flush_;
    AskOperator ask_;
    std::function<bool()> stop_;
    bool emulated_ = false;
    bool operatorGone_ = false;  // the input ended: no more questions
    std::vector<Step> steps_;
    std::vector<WheelAtRest> wheels_;
    std::string busyByte_;  // what the controller did with a byte sent while it was busy
    std::string verdictLine_;
};

}  // namespace lambda10::console
