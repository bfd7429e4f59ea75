#include "SelfTest.h"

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

std::string Row(size_t number, const std::string& what, bool pass, DWORD ms, size_t bytes, const std::string& note) {
    char text[200];
    snprintf(text, sizeof text, "  %3zu  %-28s %-5s %6lu ms  %5zu  ", number, what.c_str(), pass ? "PASS" : "FAIL",
             static_cast<unsigned long>(ms), bytes);
    return text + note;
}

}  // namespace

size_t SelfTest::Delivered() { return bench_.Totals().delivered; }

void SelfTest::Add(Step step) {
    steps_.push_back(step);
    print_(Row(steps_.size(), step.what, step.pass, step.ms, step.bytes, step.note));
    flush_();
}

std::string SelfTest::AnswersFail(const LineEvidence::CallReport& heard, const char* others) {
    const LineEvidence::Counts& c = heard.counts;
    const LineEvidence& line = bench_.Evidence();
    // The driver said the wheel stood while it still turned: an exposure started then
    // would be spoilt.
    if (c.late) return heard.text;
    // A controller that answered before and says nothing now did not hear this step: a
    // cable pulled, a controller switched off. Only a line that never answered is left
    // to the verdict (no answer), and a model that echoes only part still answers.
    if (c.heard == Heard::NoAnswer && (line.EverEchoed() || line.EverDone()))
        return std::string("no answer to this step; the controller answered ") + others + " ones";
    // A line that reports commands done reports every one: without it nothing says the
    // wheel ever stood.
    if (c.done < c.saysDone && line.EverDone())
        return heard.text + "; the controller reported " + others + " commands done";
    return std::string();
}

void SelfTest::Conclude(Step& step, size_t call, const std::string& question) {
    step.call = call;
    if (step.bytes == 0) return;
    bench_.AwaitAnswers(call);
    const LineEvidence::CallReport heard = bench_.Report(call);
    if (heard.counts.sent) {
        const std::string fail = AnswersFail(heard, "earlier");
        if (!fail.empty()) {
            step.pass = false;
            step.note = fail;
        } else if (step.note.empty()) {
            step.note = heard.text;
        }
    }
    if (!step.pass || !ask_ || operatorGone_) return;
    const int answer = ask_(question);
    if (answer < 0) {
        operatorGone_ = true;
        step.note += step.note.empty() ? "not confirmed by eye (no answer)" : "; not confirmed by eye (no answer)";
        return;
    }
    step.asked = answer == 1;
    if (!step.asked) step.pass = false;
    step.note += std::string(step.note.empty() ? "" : "; ") + (step.asked ? "seen: yes" : "seen: NO");
}

SelfTestVerdict SelfTest::Run(const SelfTestPlan& plan, bool emulated) {
    emulated_ = emulated;
    steps_.clear();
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
    if (plan.wheels)
        for (LONG typeCode : {WheelTypeA, WheelTypeB}) TestWheel(typeCode, plan);
    if (plan.shutters)
        for (LONG typeCode : {ShutterTypeA, ShutterTypeB}) TestShutter(typeCode, plan);

    // Answers that came after a step was done with can still fail it: a controller
    // that answered only the later steps did not hear this one.
    for (Step& step : steps_) {
        if (!step.pass || !step.call || !step.bytes) continue;
        const LineEvidence::CallReport heard = bench_.Report(step.call);
        const std::string fail = heard.counts.sent ? AnswersFail(heard, "later") : std::string();
        if (!fail.empty()) {
            step.pass = false;
            step.note = fail;
        }
    }
    size_t failed = 0, confirmedByEye = 0;
    for (const Step& step : steps_) {
        failed += step.pass ? 0 : 1;
        confirmedByEye += step.asked ? 1 : 0;
    }
    print_("  Self-test table:");
    print_("    #  step                         result   time     bytes  note");
    for (size_t i = 0; i < steps_.size(); ++i)
        print_(Row(i + 1, steps_[i].what, steps_[i].pass, steps_[i].ms, steps_[i].bytes, steps_[i].note));

    // What the controller said over the whole test.
    const LineEvidence::Counts heard = bench_.CountsFrom(firstCall);
    std::string answers;
    if (bench_.Listening() && heard.sent) {
        answers = std::string(HeardName(heard.heard)) + " (" + heard.Text() + ")";
        print_("  Controller's answers: " + answers);
        if (heard.late)
            print_("  TOO SLOW: " + std::to_string(heard.late) +
                   " move(s) were reported done later than the driver waited for them: on this rig the driver's "
                   "waits are too short, and an exposure would start while the wheel still turns");
    }
    const bool interrupted = Stopped();
    const std::string ran = interrupted ? " (interrupted after " + std::to_string(steps_.size()) + " steps)" : "";
    SelfTestVerdict verdict = SelfTestVerdict::Passed;
    if (steps_.empty()) {
        verdictLine_ = "Self-test: FAIL - the device has no unit to test";
        verdict = SelfTestVerdict::Failed;
    } else if (failed) {
        verdictLine_ = "Self-test: FAIL - " + std::to_string(failed) + " of " + std::to_string(steps_.size()) +
                       " steps failed" + ran;
        verdict = SelfTestVerdict::Failed;
    } else if (heard.late) {
        // Not a step's move (the way back), but as late: the verdict must not pass it.
        verdictLine_ = "Self-test: FAIL - all " + std::to_string(steps_.size()) + " steps passed, but " +
                       std::to_string(heard.late) + " move(s) were reported done later than the driver waited for them";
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
        Add({name + " speed " + std::to_string(speed), got == speed, 0, 0,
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
                Add({what, pass, took, bytes,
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
            Step step{what, note.empty(), took, bytes, note};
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
            Step step{name + (open ? " open" : " close") + " (cycle " + std::to_string(cycle) + ")", note.empty(), took,
                      bytes, note};
            Conclude(step, call, std::string("did ") + name + (open ? " open" : " close") + " (did it click)?");
            Add(step);
        }
    }
}

}  // namespace lambda10::console
