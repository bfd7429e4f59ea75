#include "SelfTest.h"

#include <algorithm>
#include <cstdio>

#include "Session.h"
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
    if (heard.counts.sent) {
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
    if (step.result == Result::Fail || !ask_ || operatorGone_) return;
    const int answer = ask_(question);
    if (answer < 0) {
        operatorGone_ = true;
        step.note += step.note.empty() ? "not confirmed by eye (no answer)" : "; not confirmed by eye (no answer)";
        return;
    }
    step.asked = answer == 1;
    if (!step.asked) step.result = Result::Fail;
    step.note += std::string(step.note.empty() ? "" : "; ") + (step.asked ? "seen: yes" : "seen: NO");
}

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
    print_("  Self-test: " + (plan.wheels ? "every position of each wheel at speed " + speeds : std::string("no wheels")) +
           ", " + (plan.shutters ? std::to_string(plan.cycles) + " open/close cycle(s) of each shutter" : "no shutters"));
    if (emulated_)
        print_("  EMULATED: the device is in emulation, so nothing can reach the controller; every step will fail");
    if (ask_)
        print_("  --confirm: after each step that moves something you are asked whether you saw it (y or n)");
    print_("    #  step                         result   time     bytes  note");
    if (plan.wheels) {
        for (LONG typeCode : {WheelTypeA, WheelTypeB}) TestWheel(typeCode, plan);
        TestBusyByte(plan);
    }
    if (plan.shutters)
        for (LONG typeCode : {ShutterTypeA, ShutterTypeB}) TestShutter(typeCode, plan);

    // Answers that came after a step was done with can still fail it: a controller
    // that answered only the later steps did not hear this one, and a carriage return
    // that came late is late.
    for (Step& step : steps_) {
        if ((step.result == Result::Fail && !step.failedOnAnswers) || !step.call || !step.bytes) continue;
        const LineEvidence::CallReport heard = bench_.Report(step.call);
        std::string note;
        const Result result = heard.counts.sent ? JudgeAnswers(heard, "later", &note) : Result::Pass;
        if (result == Result::Pass) continue;
        if (result == Result::Fail) step.failedOnAnswers = step.failedOnAnswers || step.result != Result::Fail;
        if (result == Result::Fail || step.result == Result::Pass) step.result = result;
        if (step.result == result) step.note = note;
    }
    size_t failed = 0, unclear = 0, confirmedByEye = 0;
    for (const Step& step : steps_) {
        failed += step.result == Result::Fail ? 1 : 0;
        unclear += step.result == Result::Unclear ? 1 : 0;
        confirmedByEye += step.asked ? 1 : 0;
    }
    print_("  Self-test table:");
    print_("    #  step                         result   time     bytes  note");
    for (size_t i = 0; i < steps_.size(); ++i)
        print_(Row(i + 1, steps_[i].what, ResultName(static_cast<int>(steps_[i].result)), steps_[i].ms, steps_[i].bytes,
                   steps_[i].note));

    // What the controller said over the whole test.
    const LineEvidence::Counts heard = bench_.CountsFrom(firstCall);
    std::string answers;
    if (bench_.Listening() && heard.sent) {
        answers = std::string(HeardName(heard.heard)) + " (" + heard.Text() + ")";
        print_("  Controller's answers: " + answers);
        if (heard.late)
            print_("  TOO SLOW: " + std::to_string(heard.late) +
                   " command(s) were reported done later than the driver waited for them: on this rig the driver's "
                   "waits are too short, and an exposure would start before the controller is done");
    }
    if (!busyByte_.empty()) print_("  A byte sent while the controller was busy: " + busyByte_);
    const bool interrupted = Stopped();
    const std::string ran = interrupted ? " (interrupted after " + std::to_string(steps_.size()) + " steps)" : "";
    const std::string cannotTell = unclear ? ", " + std::to_string(unclear) + " cannot be told apart from earlier answers" : "";
    SelfTestVerdict verdict = SelfTestVerdict::Passed;
    if (steps_.empty()) {
        verdictLine_ = "Self-test: FAIL - the device has no unit to test";
        verdict = SelfTestVerdict::Failed;
    } else if (failed) {
        verdictLine_ = "Self-test: FAIL - " + std::to_string(failed) + " of " + std::to_string(steps_.size()) +
                       " steps failed" + cannotTell + ran;
        verdict = SelfTestVerdict::Failed;
    } else if (heard.late) {
        // Not a step's move (the way back), but as late: the verdict must not pass it.
        verdictLine_ = "Self-test: FAIL - no step failed, but " + std::to_string(heard.late) +
                       " command(s) were reported done later than the driver waited for them" + cannotTell;
        verdict = SelfTestVerdict::Failed;
    } else if (unclear) {
        // Nothing failed, and nothing confirms these steps either: no pass on them.
        verdictLine_ = "Self-test: FAIL - no step failed, but " + std::to_string(unclear) + " of " +
                       std::to_string(steps_.size()) +
                       " cannot be told apart from earlier answers: their bytes went before the controller reported the "
                       "command before them done" + ran;
        verdict = SelfTestVerdict::Failed;
    } else if (interrupted) {
        verdictLine_ = "Self-test: FAIL" + ran;
        verdict = SelfTestVerdict::Failed;
    } else if (bench_.Listening() && heard.heard == Heard::NoAnswer) {
        if (ask_ && confirmedByEye && !operatorGone_) {
            verdictLine_ = "Self-test: PASS - all " + std::to_string(steps_.size()) +
                           " steps passed; NO ANSWER from the controller, every step that moved something "
                           "confirmed by eye (" + std::to_string(confirmedByEye) + ")";
        } else {
            verdictLine_ = "Self-test: FAIL - NO ANSWER: all " + std::to_string(steps_.size()) +
                           " steps ran, but nothing came back from the controller on " + bench_.PortName() +
                           ": nothing confirms it received anything (check the cable, the controller's power and "
                           "baud rate; or run with --confirm to check each step by eye)";
            verdict = SelfTestVerdict::NoAnswer;
        }
    } else {
        verdictLine_ = "Self-test: PASS - all " + std::to_string(steps_.size()) + " steps passed" +
                       (answers.empty() ? std::string() : "; " + answers) +
                       (confirmedByEye ? "; " + std::to_string(confirmedByEye) + " confirmed by eye" : std::string());
    }
    print_("  " + verdictLine_);
    return verdict;
}

void SelfTest::TestWheel(LONG typeCode, const SelfTestPlan& plan) {
    ComPtr<IFilterWheel> wheel = Find<IFilterWheel>(device_, typeCode);
    if (!wheel) return;  // a Lambda 10 has no wheel B; the table lists what exists
    const std::string name = UnitName(typeCode);
    Clock& clock = CurrentClock();
    LONG home = -1;
    wheel->GetCurrentPosition(&home);
    Variant oldSpeed;
    wheel->GetProperty(PropWheelSpeed, oldSpeed.Out());
    LONG status[kPositionCount] = {};
    for (LONG p = kFirstPosition; p <= kLastPosition; ++p) {
        Variant value;
        if (SUCCEEDED(wheel->GetPositionProperty(p, PropPositionVisitStatus, value.Out()))) ToInt32(value.Get(), &status[p]);
    }
    for (LONG speed : plan.speeds) {
        if (Stopped()) break;
        wheel->SetProperty(PropWheelSpeed, Variant::Double(static_cast<double>(speed)).Get());
        Variant now;
        double got = -1;
        if (SUCCEEDED(wheel->GetProperty(PropWheelSpeed, now.Out()))) ToDouble(now.Get(), &got);
        Add({name + " speed " + std::to_string(speed), got == speed ? Result::Pass : Result::Fail, 0, 0,
             got == speed ? std::string() : "the wheel kept speed " + std::to_string(static_cast<int>(got))});
        for (LONG p = kFirstPosition; p <= kLastPosition && !Stopped(); ++p) {
            const std::string what = name + " -> " + std::to_string(p);
            const size_t before = Delivered();
            const DWORD start = clock.Now();
            const size_t call = bench_.BeginCall();
            const HRESULT hr = wheel->MoveTo(p, kExecuteAndWait);
            bench_.EndCall(call, true);
            const DWORD took = clock.Now() - start;
            const size_t bytes = Delivered() - before;
            if (status[p] == VisitNoStop || status[p] == VisitNoVisit) {
                // The position's rule must hold: the move is refused and nothing is sent.
                const HRESULT expected = status[p] == VisitNoStop ? ResultTargetNoStop : ResultTargetNoVisit;
                const bool pass = hr == expected && bytes == 0;
                Add({what, pass ? Result::Pass : Result::Fail, took, bytes,
                     std::string(status[p] == VisitNoStop ? "No Stop" : "No Visit") +
                         (pass ? ": refused, as it must be" : ": NOT refused as it must be (" + ResultText(hr) + ")")});
                continue;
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
            Conclude(step, call, "is " + name + " standing at position " + std::to_string(p) + "?");
            Add(step);
        }
    }
    // Leave the wheel as it was found (speed first, so the way back runs at it).
    wheel->SetProperty(PropWheelSpeed, oldSpeed.Get());
    if (home >= kFirstPosition && home <= kLastPosition && status[home] != VisitNoStop && status[home] != VisitNoVisit) {
        const size_t call = bench_.BeginCall();
        wheel->MoveTo(home, kExecuteAndWait);
        bench_.EndCall(call, true);
        bench_.AwaitAnswers(call);
    }
    WheelAtRest rest{typeCode, -1, {}};
    wheel->GetCurrentPosition(&rest.position);
    std::copy(std::begin(status), std::end(status), rest.status);
    wheels_.push_back(rest);
    flush_();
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
