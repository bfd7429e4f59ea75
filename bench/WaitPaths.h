// The ways the real clock can wait, for the settling benchmarks to measure each: the
// high-resolution timer as the clock chooses it, the waitable timer even where the
// system does not honour its flag, the system's sleep, and a sleep that ends on a
// 15.6 ms tick as on a default Windows system.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/Clock.h"

namespace lambda10::bench {

// One way, as the clock's options.
struct WaitPath {
    const char* what;
    RealClock::Options options;
    bool timer;  // the path is meant to use the timer
};
inline std::vector<WaitPath> WaitPaths() {
    RealClock::Options timer, sleep, coarse;
    sleep.timer = false;
    coarse.timer = false;
    coarse.sleep = SleepOnCoarseTick;
    coarse.sleepPeriod = kCoarseTickMicroseconds;
    // The timer even where the system accepts its flag without honouring it.
    RealClock::Options anyTimer;
    anyTimer.createTimer = [] {
        return CreateWaitableTimerExW(nullptr, nullptr, 0x00000002, TIMER_MODIFY_STATE | SYNCHRONIZE);
    };
    return {{"high-resolution timer", timer, true},
            {"waitable timer, taken even where the flag is not honoured", anyTimer, true},
            {"no timer: the system's sleep", sleep, false},
            {"no timer: a sleep that ends on a 15.6 ms tick", coarse, false}};
}
// " (the system has no high-resolution timer: the sleep instead)" when a
// timer path falls back.
inline std::string WaiterNote(RealClock& clock, const WaitPath& path) {
    if (path.timer && clock.WaitsWith() != RealClock::Waiter::Timer)
        return " (the system has no high-resolution timer: the sleep instead)";
    return {};
}
// "lateness learned: timer 0.052 to 0.310 ms; sleep 0.061 to 0.130 ms"
inline std::string LearnedSummary(const RealClock& clock) {
    const Lateness t = clock.Learned(RealClock::Waiter::Timer), s = clock.Learned(RealClock::Waiter::Sleep);
    char text[160];
    std::snprintf(text, sizeof text, "lateness learned: timer %.3f to %.3f ms; sleep %.3f to %.3f ms", t.low / 1000.0,
                  t.high / 1000.0, s.low / 1000.0, s.high / 1000.0);
    return text;
}

}  // namespace lambda10::bench
