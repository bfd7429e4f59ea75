// Whether the console host's verdicts on the driver's waits agree with what the
// controller did. Random sessions of commands with random waits (none, the makers'
// time, shorter, longer, or only once the controller is idle again), one byte a
// command or a path of two, run against the simulated controller under each of its
// models; the controller's answers reach the bench's evidence in time order, as the
// console host hands them over, and each waited command's verdict is set against the
// simulator's own record of when it ran. Then the self-test's probe, two moves back to
// back, under each model.
//
// Prints, per model: the waited commands, the verdicts that agree with the controller
// (the wait covered it / it did not), those that say "cannot tell", and the wrong ones,
// which must be none; then the same with carriage returns lost on the way back now
// and then, where a lost one can only be taken for a late one (and a wait the
// controller did cover may be called short). Ticks are given, not slept: the figures
// are the same on every run and machine.
//   cmake/wine-run.sh build/win64/wineprefix build/win64/bin/bench_evidence_agreement.exe [sessions]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "contract/Controller.h"
#include "sim/Lambda10Simulator.h"
#include "tools/lambda10-host/LineEvidence.h"

using namespace lambda10;
using console::BusyByteFate;
using console::LineEvidence;
using console::WaitVerdict;

namespace {

constexpr LONG kModel = kLambda10_2;
constexpr int kCommandsPerSession = 40;

struct Tally {
    size_t waited = 0;
    size_t agreeCovered = 0, agreeShort = 0;  // the verdict matches the controller
    size_t cannotTell = 0;
    size_t wrongCovered = 0;  // said covered, the controller was not done
    size_t wrongShort = 0;    // said too short (or never done), the controller was done in time
    size_t unjudged = 0;      // no verdict at all (a line that reports nothing done)
};

// A waited command: its call, its bytes in the order sent, and when each wait ended.
struct Waited {
    size_t call;
    std::vector<size_t> bytes;
    std::vector<DWORD> until;
};

class Session {
public:
    Session(sim::Model model, unsigned seed, bool loseAnswers)
        : simulator_(sim::ControllerType::Lambda10_2, model), evidence_(kModel, 0), random_(seed), lose_(loseAnswers) {
        simulator_.AnswerOnSerialLine(true);
    }

    void Run(Tally& tally) {
        const size_t online = evidence_.BeginCall(now_);
        Send(kGoOnlineByte);
        evidence_.EndCall(online, false, now_);
        for (int k = 0; k < kCommandsPerSession; ++k) Command();
        now_ += 60000;
        Feed(now_);
        const std::vector<sim::Record> truth = simulator_.Transcript();
        for (const Waited& w : waited_) {
            bool covered = true;
            for (size_t i = 0; i < w.bytes.size(); ++i) {
                const sim::Record& r = truth[w.bytes[i]];
                covered = covered && r.fate == sim::Record::Ran && static_cast<LONG>(w.until[i] - r.done) >= 0;
            }
            const WaitVerdict verdict = evidence_.Report(w.call).verdict;
            ++tally.waited;
            switch (verdict) {
            case WaitVerdict::Covered: ++(covered ? tally.agreeCovered : tally.wrongCovered); break;
            case WaitVerdict::TooSlow:
            case WaitVerdict::NotDone: ++(covered ? tally.wrongShort : tally.agreeShort); break;
            case WaitVerdict::CannotTell: ++tally.cannotTell; break;
            case WaitVerdict::None: ++tally.unjudged; break;
            }
        }
    }

private:
    DWORD Pick(DWORD low, DWORD high) { return std::uniform_int_distribution<DWORD>(low, high)(random_); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

    void Feed(DWORD upTo) {
        for (const sim::Answer& a : simulator_.TakeAnswers(upTo)) evidence_.Received(a.tick, a.byte);
    }
    size_t Send(BYTE byte) {
        Feed(now_ - 1);  // what came before the byte
        simulator_.Write(byte, now_);
        evidence_.Sent(now_, byte);
        return sent_++;
    }
    BYTE AnyByte() {
        BYTE byte = 0;
        if (Chance(0.3)) {
            ShutterByte(Chance(0.5) ? ShutterTypeA : ShutterTypeB, Chance(0.5), &byte);
        } else {
            MoveByte(kModel, Chance(0.5) ? WheelTypeA : WheelTypeB, static_cast<LONG>(Pick(0, 7)),
                     static_cast<LONG>(Pick(0, 9)), &byte);
        }
        return byte;
    }
    // How long a driver waits after a byte: the makers' time, or less, or more.
    DWORD WaitFor(BYTE byte) {
        const DWORD makers = CommandTimeMs(DecodeByte(byte, kModel));
        const double roll = std::uniform_real_distribution<double>(0, 1)(random_);
        if (roll < 0.5) return makers;
        if (roll < 0.75) return Pick(0, makers);
        return makers + Pick(1, 600);
    }
    // The latest a command taken so far is done: when the controller is idle again.
    DWORD IdleAt() const {
        DWORD idle = now_;
        for (const sim::Record& r : simulator_.Transcript())
            if (r.fate == sim::Record::Ran && static_cast<LONG>(r.done - idle) > 0) idle = r.done;
        return idle;
    }

    void Command() {
        const double gap = std::uniform_real_distribution<double>(0, 1)(random_);
        now_ += gap < 0.3 ? 0 : gap < 0.6 ? Pick(1, 50) : Pick(100, 2000);
        // A driver that sends only once the controller is ready.
        if (Chance(0.25)) now_ = IdleAt() + Pick(0, 3);
        if (lose_ && Chance(0.1)) simulator_.LoseAnswers(0, Pick(1, 3));
        const size_t call = evidence_.BeginCall(now_);
        if (Chance(0.25)) {  // not waited for
            Send(AnyByte());
            evidence_.EndCall(call, false, now_);
            return;
        }
        Waited w{call, {}, {}};
        const int steps = Chance(0.15) ? 2 : 1;
        for (int s = 0; s < steps; ++s) {
            const BYTE byte = AnyByte();
            w.bytes.push_back(Send(byte));
            now_ += WaitFor(byte);
            Feed(now_);
            w.until.push_back(now_);
        }
        evidence_.EndCall(call, true, now_);
        waited_.push_back(w);
    }

    sim::Lambda10Simulator simulator_;
    LineEvidence evidence_;
    std::mt19937 random_;
    bool lose_;
    DWORD now_ = 100000;
    size_t sent_ = 0;
    std::vector<Waited> waited_;
};

void Print(const char* model, const char* line, const Tally& t) {
    std::printf("  %-18s %-8s %7zu %9zu %9zu %7zu %9zu %9zu %8zu\n", model, line, t.waited, t.agreeCovered, t.agreeShort,
                t.cannotTell, t.wrongCovered, t.wrongShort, t.unjudged);
}

// The self-test's probe: a one-step move of wheel A and of wheel B at one speed, back
// to back; what the bench makes of the second under the model.
BusyByteFate Probe(sim::Model model, LONG speed, LONG position) {
    sim::Lambda10Simulator simulator(sim::ControllerType::Lambda10_2, model);
    simulator.AnswerOnSerialLine(true);
    LineEvidence evidence(kModel, 50);
    DWORD now = 100000;
    auto send = [&](BYTE byte) {
        simulator.Write(byte, now);
        evidence.Sent(now, byte);
    };
    const size_t online = evidence.BeginCall(now);
    send(kGoOnlineByte);
    evidence.EndCall(online, false, now);
    now += 10;
    for (const sim::Answer& a : simulator.TakeAnswers(now)) evidence.Received(a.tick, a.byte);
    BYTE a = 0, b = 0;
    MoveByte(kModel, WheelTypeA, speed, position, &a);
    MoveByte(kModel, WheelTypeB, speed, position, &b);
    const size_t call = evidence.BeginCall(now, true);
    send(a);
    ++now;
    send(b);
    evidence.EndCall(call, false, now);
    for (const sim::Answer& answer : simulator.TakeAnswers(now + 60000)) evidence.Received(answer.tick, answer.byte);
    return evidence.SecondByte(call).fate;
}

}  // namespace

int main(int argc, char** argv) {
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 500;
    std::printf("The bench's verdicts on the driver's waits against what the simulated controller did\n");
    std::printf("(%d random sessions of %d commands per model and line; margin 0, ticks exact)\n\n", sessions,
                kCommandsPerSession);
    std::printf("  %-18s %-8s %7s %9s %9s %7s %9s %9s %8s\n", "model", "line", "waited", "covered", "short", "cannot",
                "WRONG:cov", "WRONG:sh", "unjudged");
    size_t wrongWhole = 0;
    for (const sim::ModelName& m : sim::kModelNames) {
        for (bool lose : {false, true}) {
            Tally tally;
            for (int s = 0; s < sessions; ++s) Session(m.model, static_cast<unsigned>(s) * 7919u + 1u, lose).Run(tally);
            Print(m.name, lose ? "lossy" : "whole", tally);
            if (!lose) wrongWhole += tally.wrongCovered + tally.wrongShort;
        }
    }
    std::printf("\n  wrong verdicts on a whole line (must be 0): %zu\n", wrongWhole);

    std::printf("\nThe self-test's probe (wheel A and wheel B one step each, back to back), per speed 0-7\n");
    const char* const fates[] = {"cannot tell", "ran after", "ran at once", "dropped"};
    for (const sim::ModelName& m : sim::kModelNames) {
        size_t count[4] = {};
        for (LONG speed = kFastestSpeed; speed <= SlowestSpeed(kModel); ++speed)
            ++count[static_cast<int>(Probe(m.model, speed, 1))];
        std::printf("  %-18s", m.name);
        for (int f = 0; f < 4; ++f) std::printf("  %s %zu", fates[f], count[f]);
        std::printf("\n");
    }
    return wrongWhole == 0 ? 0 : 1;
}
