#include "SelfTest.h"

#include <algorithm>
#include <cstdio>

#include "Session.h"
#include "SettingsText.h"
#include "TextFile.h"
#include "component/GenericComponent.h"
#include "contract/FilterWheelInterfaces.h"
#include "contract/PropertyCodes.h"
#include "contract/ResultCodes.h"
#include "contract/ShutterInterfaces.h"
#include "filterwheel/GenericFilterWheelComponent.h"
#include "support/Clock.h"
#include "support/ComSupport.h"
#include "support/Text.h"

namespace lambda10::console {

namespace {

constexpr LONG kExecuteAndWait = ActionExecute | ActionWait;

// A step's note when nothing at all has come back on the line.
constexpr const char* kNothingCameBack = "no answer: nothing came back for this step";

template <class Unit>
ComPtr<Unit> Find(IDevice* device, LONG typeCode) {
    ComPtr<Unit> unit;
    LONG index = -1;
    ComPtr<IComponent> component;
    if (SUCCEEDED(device->GetComponentIndex(typeCode, &index)) && index >= 0 &&
        SUCCEEDED(device->GetComponent(index, component.GetAddressOf())))
        component.As(&unit);
    return unit;
}

std::string Row(size_t number, const std::string& what, const char* result, DWORD ms, size_t bytes,
                const std::string& note) {
    char text[200];
    snprintf(text, sizeof text, "  %3zu  %-28s %-5s %6lu ms  %5zu  ", number, what.c_str(), result,
             static_cast<unsigned long>(ms), bytes);
    return text + note;
}

LONG ReadLong(IDevice* device, LONG code, LONG fallback) {
    Variant value;
    LONG out = fallback;
    if (SUCCEEDED(device->GetProperty(code, value.Out()))) ToInt32(value.Get(), &out);
    return out;
}

}  // namespace

size_t SelfTest::Delivered() { return bench_.Totals().delivered; }

namespace {

const char* ResultName(int result) {
    static const char* const names[] = {"PASS", "FAIL", "?"};
    return names[result];
}

}  // namespace

void SelfTest::Add(Step step) {
    steps_.push_back(step);
    print_(Row(steps_.size(), step.what, ResultName(static_cast<int>(step.result)), step.ms, step.bytes, step.note));
    flush_();
}

SelfTest::Result SelfTest::JudgeAnswers(const LineEvidence::CallReport& heard, const char* others, std::string* note) {
    const LineEvidence::Counts& c = heard.counts;
    const LineEvidence& line = bench_.Evidence();
    // The driver said the unit stood while the controller was still at it: an exposure
    // started then would be spoilt.
    if (heard.verdict == WaitVerdict::TooSlow) {
        *note = heard.text;
        return Result::Fail;
    }
    // A controller that answered before and says nothing now did not hear this step: a
    // cable pulled, a controller switched off. Only a line that never answered is left
    // to the verdict (no answer), and a model that echoes only part still answers.
    if (c.heard == Heard::NoAnswer && (line.EverEchoed() || line.EverDone())) {
        *note = std::string("no answer to this step; the controller answered ") + others + " ones";
        return Result::Fail;
    }
    // A line that reports commands done reports every one: without it nothing says the
    // unit ever stood.
    if (heard.verdict == WaitVerdict::NotDone || (c.done < c.saysDone && line.EverDone() && heard.verdict == WaitVerdict::None)) {
        *note = heard.text + "; the controller reported " + others + " commands done";
        return Result::Fail;
    }
    if (heard.verdict == WaitVerdict::CannotTell) {
        *note = heard.text;
        return Result::Unclear;
    }
    *note = heard.text;
    return Result::Pass;
}

void SelfTest::Conclude(Step& step, size_t call, const std::string& question) {
    step.call = call;
    if (step.bytes == 0) return;
    bench_.AwaitAnswers(call);
    const LineEvidence::CallReport heard = bench_.Report(call);
    const LineEvidence& line = bench_.Evidence();
    // Nothing has come back on this line at all: nothing confirms the step, and only
    // the operator's eye can.
    bool silent = false;
    if (heard.counts.sent && heard.counts.heard == Heard::NoAnswer && !line.EverEchoed() && !line.EverDone()) {
        silent = true;
        if (step.note.empty()) step.note = kNothingCameBack;
    } else if (heard.counts.sent) {
        std::string note;
        const Result result = JudgeAnswers(heard, "earlier", &note);
        if (result != Result::Pass || step.note.empty()) {
            if (step.result == Result::Pass || result == Result::Fail) {
                step.failedOnAnswers = result == Result::Fail && step.result != Result::Fail;
                step.result = result;
            }
            if (step.note.empty() || result != Result::Pass) step.note = note;
        }
    }
    auto unconfirmed = [&] {
        if (!silent || step.result != Result::Pass) return;
        step.result = Result::Fail;
        step.noAnswer = true;
        step.failedOnAnswers = true;  // answers that come later may still bear it out
    };
    if (step.result == Result::Fail || !ask_ || operatorGone_) {
        unconfirmed();
        return;
    }
    const int answer = ask_(question);
    if (answer < 0) {
        operatorGone_ = true;
        step.note += step.note.empty() ? "not confirmed by eye (no answer)" : "; not confirmed by eye (no answer)";
        unconfirmed();
        return;
    }
    step.asked = answer == 1;
    if (!step.asked) step.result = Result::Fail;
    step.note += std::string(step.note.empty() ? "" : "; ") + (step.asked ? "seen: yes" : "seen: NO");
}

namespace {

std::string TableHead() { return "    #  step                         result   time     bytes  note"; }

}  // namespace

SelfTestVerdict SelfTest::Run(const SelfTestPlan& plan, bool emulated) {
    emulated_ = emulated;
    steps_.clear();
    wheels_.clear();
    busyByte_.clear();
    // A measurement starts from a controller with nothing left to do: a command still
    // running would take the first step's answer, or delay it.
    if (bench_.Listening() && bench_.Evidence().Owed(0, false, true) && bench_.Evidence().EverDone()) {
        print_("  Self-test: first waiting for the controller to report the commands before it done");
        bench_.AwaitAnswers(0);
    }
    const size_t firstCall = bench_.BeginCall();
    bench_.EndCall(firstCall, false);
    std::string speeds;
    for (LONG s : plan.speeds) speeds += (speeds.empty() ? "" : ",") + std::to_string(s);
    print_("  Self-test: " +
           (plan.wheels ? "every position of each wheel at speed " + speeds +
                              ", and its longest moves (half a turn each way, the way round a No Visit position) at " +
                              (plan.speedsGiven ? "the same" : "that speed and at the wheel's own")
                        : std::string("no wheels")) +
           "; " +
           (plan.shutters ? "then " + std::to_string(plan.cycles) +
                                " open/close cycle(s) of each shutter: light reaches the sample while a shutter is open"
                          : std::string("no shutters")));
    if (emulated_)
        print_("  EMULATED: the device is in emulation, so nothing can reach the controller; every step will fail");
    if (ask_)
        print_("  --confirm: after each step that moves something you are asked whether you saw it (y or n)");
    print_(TableHead());
    if (plan.wheels) {
        for (LONG typeCode : {WheelTypeA, WheelTypeB}) TestWheel(typeCode, plan);
        TestBusyByte(plan);
    }
    if (plan.shutters && !Stopped()) {
        const bool any = Find<IShutter>(device_, ShutterTypeA) || Find<IShutter>(device_, ShutterTypeB);
        if (any)
            print_("  Next: each shutter opens and closes " + std::to_string(plan.cycles) +
                   " time(s). Light reaches the sample while a shutter is open: switch the light source off or "
                   "cover the sample if it must not be lit ('selftest shutters off' leaves the shutters out).");
        for (LONG typeCode : {ShutterTypeA, ShutterTypeB}) TestShutter(typeCode, plan);
    }

    // Answers that came after a step was done with can still fail it: a controller
    // that answered only the later steps did not hear this one, and a carriage return
    // that came late is late. A step nothing had answered is judged again once the line
    // has answered anything.
    const LineEvidence& line = bench_.Evidence();
    for (Step& step : steps_) {
        if ((step.result == Result::Fail && !step.failedOnAnswers) || !step.call || !step.bytes) continue;
        const LineEvidence::CallReport heard = bench_.Report(step.call);
        if (step.noAnswer) {
            if (!line.EverEchoed() && !line.EverDone()) continue;
            step.noAnswer = false;
            step.result = heard.counts.sent ? JudgeAnswers(heard, "later", &step.note) : Result::Pass;
            continue;
        }
        std::string note;
        const Result result = heard.counts.sent ? JudgeAnswers(heard, "later", &note) : Result::Pass;
        if (result == Result::Pass) continue;
        if (result == Result::Fail) step.failedOnAnswers = step.failedOnAnswers || step.result != Result::Fail;
        if (result == Result::Fail || step.result == Result::Pass) step.result = result;
        if (step.result == result) step.note = note;
    }
    size_t failed = 0, silent = 0, unclear = 0, confirmedByEye = 0;
    for (const Step& step : steps_) {
        failed += step.result == Result::Fail && !step.noAnswer ? 1 : 0;
        silent += step.noAnswer ? 1 : 0;
        unclear += step.result == Result::Unclear ? 1 : 0;
        confirmedByEye += step.asked ? 1 : 0;
    }
    print_("  Self-test table:");
    print_(TableHead());
    for (size_t i = 0; i < steps_.size(); ++i)
        print_(Row(i + 1, steps_[i].what, ResultName(static_cast<int>(steps_[i].result)), steps_[i].ms, steps_[i].bytes,
                   steps_[i].note));

    // What the controller said over the whole test: every byte it sent is in a step.
    const LineEvidence::Counts heard = bench_.CountsFrom(firstCall);
    std::string answers;
    if (bench_.Listening() && heard.sent) {
        answers = std::string(HeardName(heard.heard)) + " (" + heard.Text("self-test") + ")";
        const std::string missing = MissingAnswers(heard);
        print_("  Controller's answers to the self-test: " + answers + (missing.empty() ? "" : ": " + missing));
        if (heard.late)
            print_("  TOO SLOW: " + std::to_string(heard.late) +
                   " command(s) were reported done later than the driver waited for them: on this rig the driver's "
                   "waits are too short, and an exposure would start before the controller is done");
    }
    AdviseOnTooSlow();
    if (!busyByte_.empty()) print_("  A byte sent while the controller was busy: " + busyByte_);
    const bool interrupted = Stopped();
    const std::string ran = interrupted ? " (interrupted after " + std::to_string(steps_.size()) + " steps)" : "";
    const std::string cannotTell = unclear ? ", " + std::to_string(unclear) + " cannot be told apart from earlier answers" : "";
    const std::string of = " of " + std::to_string(steps_.size()) + " steps";
    SelfTestVerdict verdict = SelfTestVerdict::Passed;
    if (steps_.empty()) {
        verdictLine_ = "Self-test: FAIL - the device has no unit to test";
        verdict = SelfTestVerdict::Failed;
    } else if (failed) {
        verdictLine_ = "Self-test: FAIL - " + std::to_string(failed + silent) + of + " failed" +
                       (silent ? " (" + std::to_string(silent) + " of them got no answer)" : std::string()) + cannotTell +
                       ran;
        verdict = SelfTestVerdict::Failed;
    } else if (heard.late) {
        // Not a step's move, but as late: the verdict must not pass it.
        verdictLine_ = "Self-test: FAIL - no step failed, but " + std::to_string(heard.late) +
                       " command(s) were reported done later than the driver waited for them" + cannotTell;
        verdict = SelfTestVerdict::Failed;
    } else if (unclear) {
        // Nothing failed, and nothing confirms these steps either: no pass on them.
        verdictLine_ = "Self-test: FAIL - no step failed, but " + std::to_string(unclear) + of +
                       " cannot be told apart from earlier answers: their bytes went before the controller reported the "
                       "command before them done" + ran;
        verdict = SelfTestVerdict::Failed;
    } else if (silent) {
        verdictLine_ = "Self-test: FAIL - NO ANSWER: " + std::to_string(silent) + of +
                       " failed, as nothing came back from the controller on " + bench_.PortName() +
                       ": nothing confirms it received anything (check the controller's power, the port, the cable's "
                       "receive line and the baud rate; or run with --confirm to check each step by eye)" + ran;
        verdict = SelfTestVerdict::NoAnswer;
    } else if (interrupted) {
        verdictLine_ = "Self-test: FAIL" + ran;
        verdict = SelfTestVerdict::Failed;
    } else if (bench_.Listening() && heard.heard == Heard::NoAnswer) {
        // Every step that sent something was seen by the operator.
        verdictLine_ = "Self-test: PASS - all " + std::to_string(steps_.size()) +
                       " steps passed; NO ANSWER from the controller, every step that moved something "
                       "confirmed by eye (" + std::to_string(confirmedByEye) + ")";
    } else {
        verdictLine_ = "Self-test: PASS - all " + std::to_string(steps_.size()) + " steps passed" +
                       (answers.empty() ? std::string() : "; " + answers) +
                       (confirmedByEye ? "; " + std::to_string(confirmedByEye) + " confirmed by eye" : std::string());
    }
    print_("  " + verdictLine_);
    return verdict;
}

namespace {

bool MayStop(LONG status) { return status != VisitNoStop && status != VisitNoVisit; }

LONG Wrap(LONG p) { return ((p - kFirstPosition) % kPositionCount + kPositionCount) % kPositionCount + kFirstPosition; }

// Whether the wheel may go from `from` to `to` in one direction, as the driver decides
// it: every position passed must not be No Visit (the one it stands on it may leave).
bool WayClear(LONG from, LONG to, bool forward, const LONG (&status)[kPositionCount]) {
    for (LONG p = Wrap(forward ? from + 1 : from - 1), guard = 0; from != to && p != to && guard <= kPositionCount; ++guard) {
        if (status[p - kFirstPosition] == VisitNoVisit) return false;
        p = Wrap(forward ? p + 1 : p - 1);
    }
    return true;
}

double ReadSpeed(IFilterWheel* wheel) {
    Variant now;
    double got = -1;
    if (SUCCEEDED(wheel->GetProperty(PropWheelSpeed, now.Out()))) ToDouble(now.Get(), &got);
    return got;
}

std::string SpeedText(double speed) {
    char text[32];
    snprintf(text, sizeof text, "%g", speed);
    return text;
}

}  // namespace

void SelfTest::MoveStep(IFilterWheel* wheel, LONG typeCode, const std::string& what, LONG p,
                        const LONG (&status)[kPositionCount]) {
    Clock& clock = CurrentClock();
    const std::string name = UnitName(typeCode);
    const size_t before = Delivered();
    const DWORD start = clock.Now();
    const size_t call = bench_.BeginCall();
    const HRESULT hr = wheel->MoveTo(p, kExecuteAndWait);
    bench_.EndCall(call, true);
    const DWORD took = clock.Now() - start;
    const size_t bytes = Delivered() - before;
    if (!MayStop(status[p - kFirstPosition])) {
        // The position's rule must hold: the move is refused and nothing is sent.
        const bool noStop = status[p - kFirstPosition] == VisitNoStop;
        const HRESULT expected = noStop ? ResultTargetNoStop : ResultTargetNoVisit;
        const bool pass = hr == expected && bytes == 0;
        Step step{what, pass ? Result::Pass : Result::Fail, took, bytes,
                  std::string(noStop ? "No Stop" : "No Visit") +
                      (pass ? ": refused, as it must be" : ": NOT refused as it must be (" + ResultText(hr) + ")")};
        step.unit = typeCode;
        step.call = call;
        Add(step);
        return;
    }
    LONG at = -1;
    wheel->GetCurrentPosition(&at);
    std::string note;
    if (FAILED(hr))
        note = ResultText(hr);
    else if (at != p)
        note = "the wheel says it is at " + std::to_string(at);
    else if (bytes == 0)
        note = emulated_ ? "emulated: nothing reached the controller" : "nothing reached the controller";
    Step step{what, note.empty() ? Result::Pass : Result::Fail, took, bytes, note};
    step.unit = typeCode;
    Conclude(step, call, "is " + name + " standing at position " + std::to_string(p) + "?");
    // A rule the driver takes as normal is shown where the wheel went there anyway.
    const LONG rule = status[p - kFirstPosition];
    if (rule < VisitNormal || rule > VisitNoVisit)
        step.note += (step.note.empty() ? "" : "; ") + std::string("visiting rule ") + std::to_string(rule) +
                     " is none of 1-3: moved to as a normal position";
    Add(step);
}

void SelfTest::LongMoves(IFilterWheel* wheel, LONG typeCode, const LONG (&status)[kPositionCount], bool swept) {
    const std::string name = UnitName(typeCode);
    LONG at = -1;
    wheel->GetCurrentPosition(&at);
    auto stoppable = [&](LONG p) { return p >= kFirstPosition && p <= kLastPosition && MayStop(status[p - kFirstPosition]); };
    auto reachable = [&](LONG from, LONG to) {
        return WayClear(from, to, true, status) || WayClear(from, to, false, status);
    };
    // Half a turn each way, from where the wheel stands when it can, between two
    // positions it may stop at that a move can reach.
    LONG from = -1;
    for (LONG i = 0; i < kPositionCount && from < 0; ++i) {
        const LONG a = Wrap((stoppable(at) ? at : kFirstPosition) + i), b = Wrap(a + kPositionCount / 2);
        if (stoppable(a) && stoppable(b) && reachable(a, b) && reachable(b, a) && (a == at || !stoppable(at) || reachable(at, a)))
            from = a;
    }
    if (from < 0) {
        print_("  (left out: half a turn of " + name + "; it has no two positions five apart that it may stop at)");
    } else {
        const LONG to = Wrap(from + kPositionCount / 2);
        if (from != at) MoveStep(wheel, typeCode, name + " -> " + std::to_string(from), from, status);
        if (Stopped()) return;
        MoveStep(wheel, typeCode, name + " " + std::to_string(from) + " -> " + std::to_string(to) + " (half turn)", to,
                 status);
        if (Stopped()) return;
        MoveStep(wheel, typeCode, name + " " + std::to_string(to) + " -> " + std::to_string(from) + " (half turn)", from,
                 status);
    }
    // The way round a No Visit position: from the position before it to the one after,
    // which the driver takes the long way, a byte and a wait for each position.
    for (LONG n = kFirstPosition; n <= kLastPosition && !Stopped(); ++n) {
        if (status[n - kFirstPosition] != VisitNoVisit) continue;
        LONG before = Wrap(n - 1), after = Wrap(n + 1);
        while (before != n && !stoppable(before)) before = Wrap(before - 1);
        while (after != n && !stoppable(after)) after = Wrap(after + 1);
        // Going through the positions in turn went round it already, unless the way
        // round it passes from the wheel's last position to its first.
        if (swept && before < after) continue;
        if (before == n || after == before || !WayClear(before, after, false, status) ||
            !WayClear(after, before, true, status)) {
            print_("  (left out: the way round No Visit position " + std::to_string(n) + " of " + name +
                   "; there is no way round it)");
            return;
        }
        wheel->GetCurrentPosition(&at);
        // Either way round takes as long: start from the end the wheel stands at.
        if (at == after) std::swap(before, after);
        // The wheel may leave the position it stands on whatever its rule.
        if (at != before && reachable(at, before))
            MoveStep(wheel, typeCode, name + " -> " + std::to_string(before), before, status);
        else if (at != before) {
            print_("  (left out: the way round No Visit position " + std::to_string(n) + " of " + name +
                   "; the wheel cannot get to position " + std::to_string(before) + ")");
            return;
        }
        if (Stopped()) return;
        MoveStep(wheel, typeCode,
                 name + " " + std::to_string(before) + " -> " + std::to_string(after) + " (round " + std::to_string(n) + ")",
                 after, status);
        return;  // one way round says what a way round takes
    }
}

void SelfTest::TestWheel(LONG typeCode, const SelfTestPlan& plan) {
    ComPtr<IFilterWheel> wheel = Find<IFilterWheel>(device_, typeCode);
    if (!wheel) return;  // a Lambda 10 has no wheel B; the table lists what exists
    const std::string name = UnitName(typeCode);
    LONG home = -1;
    wheel->GetCurrentPosition(&home);
    Variant oldSpeed;
    wheel->GetProperty(PropWheelSpeed, oldSpeed.Out());
    const double own = ReadSpeed(wheel.Get());
    LONG status[kPositionCount] = {};
    for (LONG p = kFirstPosition; p <= kLastPosition; ++p) {
        Variant value;
        if (SUCCEEDED(wheel->GetPositionProperty(p, PropPositionVisitStatus, value.Out()))) ToInt32(value.Get(), &status[p]);
    }
    // Sets the speed as a step of its own; false when the wheel did not take it.
    auto setSpeed = [&](double speed, const std::string& what) {
        wheel->SetProperty(PropWheelSpeed, Variant::Double(speed).Get());
        const double got = ReadSpeed(wheel.Get());
        Step step{what, got == speed ? Result::Pass : Result::Fail, 0, 0,
                  got == speed ? std::string() : "the wheel kept speed " + SpeedText(got)};
        step.unit = typeCode;
        Add(step);
        return got == speed;
    };
    bool ownTested = false;
    for (LONG speed : plan.speeds) {
        if (Stopped()) break;
        setSpeed(static_cast<double>(speed), name + " speed " + std::to_string(speed));
        ownTested = ownTested || speed == own;
        for (LONG p = kFirstPosition; p <= kLastPosition && !Stopped(); ++p)
            MoveStep(wheel.Get(), typeCode, name + " -> " + std::to_string(p), p, status);
        if (!Stopped()) LongMoves(wheel.Get(), typeCode, status, true);
    }
    // The lab's own speed, the one its experiments run at, gets the longest moves too,
    // unless the user named the speeds to test.
    if (!ownTested && !plan.speedsGiven && own >= 0 && !Stopped() &&
        setSpeed(own, name + " speed " + SpeedText(own) + " (its own)"))
        LongMoves(wheel.Get(), typeCode, status, false);
    // Leave the wheel as it was found (speed first, so the way back runs at it).
    wheel->SetProperty(PropWheelSpeed, oldSpeed.Get());
    LONG at = -1;
    wheel->GetCurrentPosition(&at);
    if (home >= kFirstPosition && home <= kLastPosition && at != home) {
        if (MayStop(status[home - kFirstPosition]))
            MoveStep(wheel.Get(), typeCode, name + " back to " + std::to_string(home), home, status);
        else
            print_("  (" + name + " stays at " + std::to_string(at) + ": position " + std::to_string(home) +
                   ", where it stood before the self-test, may not be stopped at)");
    }
    WheelAtRest rest{typeCode, -1, {}};
    wheel->GetCurrentPosition(&rest.position);
    std::copy(std::begin(status), std::end(status), rest.status);
    wheels_.push_back(rest);
    flush_();
}

namespace {

// Settings are given in steps a person would type: up to the next 10 ms.
DWORD RoundedUp(DWORD ms) { return (ms + 9) / 10 * 10; }

}  // namespace

void SelfTest::AdviseOnTooSlow() {
    if (!bench_.Listening()) return;
    const LineEvidence& line = bench_.Evidence();
    // The slowest late step of each unit (and, for a shutter, of each way).
    struct Worst {
        LONG unit;
        int open;
        DWORD over;
        size_t step;
    };
    std::vector<Worst> worst;
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Step& step = steps_[i];
        if (!step.call || !step.unit || bench_.Report(step.call).verdict != WaitVerdict::TooSlow) continue;
        const DWORD over = line.Overrun(step.call);
        if (!over) continue;
        auto it = std::find_if(worst.begin(), worst.end(),
                               [&](const Worst& w) { return w.unit == step.unit && w.open == step.open; });
        if (it == worst.end())
            worst.push_back({step.unit, step.open, over, i});
        else if (over > it->over)
            *it = {step.unit, step.open, over, i};
    }
    for (const Worst& w : worst) {
        const std::string name = UnitName(w.unit);
        LONG index = -1;
        Bstr settings;
        // The unit's fields into its settings text first: what it writes is what it has.
        if (SUCCEEDED(device_->GetComponentIndex(w.unit, &index)) && index >= 0) {
            device_->ExecuteComponentCommand(index, 2);
            device_->GetComponentSettings(index, settings.Out());
        }
        const Step& step = steps_[w.step];
        const std::string slowest = "step " + std::to_string(w.step + 1) + ", " + step.what + ", took " +
                                    std::to_string(w.over) + " ms longer than the driver waited";
        const char letter = name.back();
        if (w.open < 0) {
            const std::string ms = std::to_string(std::min<DWORD>(RoundedUp(w.over), kMostExtraSettlingMs));
            const std::string key = Utf8(kExtraSettlingKey);
            std::wstring has;
            print_("  TOO SLOW on " + name + " (the slowest: " + slowest + "): an extra settling time of " + ms +
                   " ms would have covered every move measured." +
                   (FindSetting(settings.Text(), kExtraSettlingKey, &has)
                        ? " Set it with " + key + "=" + ms + " in the settings file's [" + name +
                              "] section, or with the command 'settling " + letter + " " + ms +
                              "', and run the self-test again."
                        : " This driver has no such setting (" + name + " writes no " + key +
                              "): a driver version with an extra settling time is needed."));
            continue;
        }
        const wchar_t* key = w.open ? L"OPENDELAY" : L"CLOSEDELAY";
        std::wstring now;
        LONG delay = 0;
        if (!FindSetting(settings.Text(), key, &now) || !TextToInt32(now, &delay) || delay < 0) delay = 0;
        const std::string ms = std::to_string(std::min<DWORD>(RoundedUp(static_cast<DWORD>(delay) + w.over), 10000));
        print_("  TOO SLOW on " + name + " (the slowest: " + slowest + "): " + (w.open ? "an open" : "a close") +
               " delay of " + ms + " ms would have covered every " + (w.open ? "open" : "close") +
               " measured. Set it with " + Utf8(key) + "=" + ms + " in the settings file's [" + name +
               "] section, and run the self-test again.");
    }
}

void SelfTest::TestShutter(LONG typeCode, const SelfTestPlan& plan) {
    ComPtr<IShutter> shutter = Find<IShutter>(device_, typeCode);
    if (!shutter) return;
    const std::string name = UnitName(typeCode);
    Clock& clock = CurrentClock();
    for (LONG cycle = 1; cycle <= plan.cycles && !Stopped(); ++cycle) {
        for (bool open : {true, false}) {
            // An interruption still closes the shutter: only an open is skipped.
            if (open && Stopped()) break;
            const size_t before = Delivered();
            const DWORD start = clock.Now();
            const size_t call = bench_.BeginCall();
            const HRESULT hr = shutter->SetState(open ? VARIANT_TRUE : VARIANT_FALSE, kExecuteAndWait);
            bench_.EndCall(call, true);
            const DWORD took = clock.Now() - start;
            const size_t bytes = Delivered() - before;
            VARIANT_BOOL state = 0;
            const HRESULT read = shutter->GetState(&state);
            std::string note;
            if (FAILED(hr))
                note = ResultText(hr);
            else if (FAILED(read) || (state != 0) != open)
                note = "the shutter does not say it is " + std::string(open ? "open" : "closed");
            else if (bytes == 0)
                note = emulated_ ? "emulated: nothing reached the controller" : "nothing reached the controller";
            Step step{name + (open ? " open" : " close") + " (cycle " + std::to_string(cycle) + ")",
                      note.empty() ? Result::Pass : Result::Fail, took, bytes, note};
            step.unit = typeCode;
            step.open = open ? 1 : 0;
            Conclude(step, call, std::string("did ") + name + (open ? " open" : " close") + " (did it click)?");
            Add(step);
        }
    }
}

namespace {

// A neighbour of `from` the wheel may stop at, so that a one-step move there passes no
// position; -1 when neither may be used.
LONG FreeNeighbour(LONG from, const LONG (&status)[kPositionCount]) {
    for (LONG next : {from + 1, from - 1}) {
        if (next < kFirstPosition || next > kLastPosition) continue;
        if (status[next - kFirstPosition] != VisitNoStop && status[next - kFirstPosition] != VisitNoVisit) return next;
    }
    return -1;
}

}  // namespace

void SelfTest::TestBusyByte(const SelfTestPlan& plan) {
    if (!bench_.Listening() || emulated_ || Stopped() || wheels_.empty() || plan.speeds.empty()) return;
    const LineEvidence& line = bench_.Evidence();
    const std::string what = "byte sent while busy";
    if (!line.EverEchoed() && !line.EverDone()) {
        print_("  (left out: what the controller does with a byte while it is busy; nothing has come back on this line)");
        return;
    }
    const LONG model = ReadLong(device_, PropControllerType, kLambda10_2) == kLambda10 ? kLambda10 : kLambda10_2;
    const LONG speed = plan.speeds.front();
    // Two moves of one step each, at one speed: on a Lambda 10-2 one of each wheel; on a
    // Lambda 10, whose one wheel is all there is, wheel A out and back.
    struct Move {
        LONG typeCode;
        LONG to;
    };
    std::vector<Move> probe, back;
    for (const WheelAtRest& w : wheels_) {
        const LONG next = w.position >= kFirstPosition && w.position <= kLastPosition ? FreeNeighbour(w.position, w.status) : -1;
        if (next < 0) {
            print_("  (left out: what the controller does with a byte while it is busy; " + UnitName(w.typeCode) +
                   " has no neighbour position it may stop at)");
            return;
        }
        probe.push_back({w.typeCode, next});
        back.push_back({w.typeCode, w.position});
    }
    if (probe.size() == 1) probe.push_back(back.front());
    if (probe.size() != 2) return;
    BYTE bytes[2] = {};
    for (size_t i = 0; i < 2; ++i)
        if (!MoveByte(model, probe[i].typeCode, speed, probe[i].to, &bytes[i])) return;

    Clock& clock = CurrentClock();
    const size_t before = Delivered();
    const DWORD start = clock.Now();
    const size_t call = bench_.BeginCall(true);
    HRESULT hr = bench_.WriteDirect(bytes[0]);
    if (SUCCEEDED(hr)) hr = bench_.WriteDirect(bytes[1]);
    bench_.EndCall(call, false);
    Step step{what, Result::Pass, 0, 0, std::string()};
    if (FAILED(hr)) {
        step.result = Result::Fail;
        step.note = "the bench could not write on the line itself (" + ResultText(hr) + ")";
    } else {
        bench_.AwaitAnswers(call);
        const LineEvidence::CallReport heard = bench_.Report(call);
        if (heard.counts.heard == Heard::NoAnswer) {
            step.result = Result::Fail;
            step.note = "no answer to this step; the controller answered earlier ones";
        } else {
            const LineEvidence::BusyByte fate = bench_.SecondByte(call);
            // What it dropped owes nothing: a later carriage return is a later command's.
            if (fate.fate == BusyByteFate::Dropped) bench_.Dropped(call);
            busyByte_ = fate.text;
            step.note = UnitName(probe[1].typeCode) + " -> " + std::to_string(probe[1].to) + " sent while " +
                        UnitName(probe[0].typeCode) + " moved to " + std::to_string(probe[0].to) + ": " + busyByte_;
        }
    }
    // Each wheel back where the driver left it, one byte at a time.
    for (const Move& m : back) {
        BYTE byte = 0;
        if (!MoveByte(model, m.typeCode, speed, m.to, &byte)) continue;
        const size_t home = bench_.BeginCall(true);
        const HRESULT written = bench_.WriteDirect(byte);
        bench_.EndCall(home, false);
        if (SUCCEEDED(written)) bench_.AwaitAnswers(home);
    }
    step.ms = clock.Now() - start;
    step.bytes = Delivered() - before;
    step.call = 0;  // judged here, by what the controller did, not by a driver's wait
    Add(step);
}

}  // namespace lambda10::console
