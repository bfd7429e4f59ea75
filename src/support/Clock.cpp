#include "support/Clock.h"

#include <algorithm>

namespace lambda10 {

namespace {
RealClock g_realClock;
std::atomic<Clock*> g_clock{nullptr};
}  // namespace

Clock& CurrentClock() noexcept {
    Clock* c = g_clock.load();
    return c ? *c : g_realClock;
}

void InstallClock(Clock* clock) noexcept { g_clock.store(clock); }

namespace {

ULONGLONG CounterMicroseconds() {
    static const ULONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<ULONGLONG>(f.QuadPart);
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    const ULONGLONG c = static_cast<ULONGLONG>(count.QuadPart);
    // Whole seconds and the rest apart, so the product cannot overflow.
    return c / frequency * 1000000ULL + c % frequency * 1000000ULL / frequency;
}

}  // namespace

ULONGLONG CoarseTickWake(ULONGLONG now, DWORD ms, ULONGLONG tick) noexcept {
    if (ms == 0 || tick == 0) return now;
    const ULONGLONG asked = now + ms * 1000ULL;
    return (asked + tick - 1) / tick * tick;
}

void SleepOnCoarseTick(DWORD ms) {
    if (ms == 0) {
        ::Sleep(0);
        return;
    }
    const ULONGLONG wake = CoarseTickWake(CounterMicroseconds(), ms, kCoarseTickMicroseconds);
    // The system's own sleeps, each until the tick or a little past it, as the
    // system's wake on a tick is.
    for (ULONGLONG now = CounterMicroseconds(); now < wake; now = CounterMicroseconds())
        ::Sleep(static_cast<DWORD>((wake - now + 999) / 1000));
}

ULONGLONG RealClock::NowMicroseconds() { return CounterMicroseconds(); }

// Milliseconds since boot, truncated to 32 bits so it wraps like the tick count.
DWORD RealClock::Now() { return static_cast<DWORD>(NowMicroseconds() / 1000); }

void RealClock::Sleep(DWORD ms) {
    if (sleep_)
        sleep_(ms);
    else
        ::Sleep(ms);
}

void RealClock::SleepUntil(ULONGLONG deadline) {
    // The system's sleep may overrun what was asked by up to its timer period (1 ms
    // here, up to 15.6 ms on some systems). Sleep only while more than that overrun
    // (and a millisecond more) is left, learn the overrun from each sleep, and spend
    // the last stretch checking the counter, pausing the core meanwhile (no system
    // call, which could give the processor away past the deadline).
    std::atomic<ULONGLONG>& margin = margin_;
    for (;;) {
        const ULONGLONG now = NowMicroseconds();
        if (now >= deadline) return;
        const ULONGLONG left = deadline - now;
        const ULONGLONG m = margin.load();
        if (left > m + 1000) {
            const DWORD ms = static_cast<DWORD>((left - m) / 1000);
            Sleep(ms);
            const ULONGLONG took = NowMicroseconds() - now;
            const ULONGLONG asked = ms * 1000ULL;
            // A larger overrun is taken at once (up to 50 ms); a smaller one lowers
            // the margin slowly, so one sleep stretched by a busy system does not
            // make every later wait spin for long.
            const ULONGLONG needed = (took > asked ? took - asked : 0) + 1000;
            const ULONGLONG next = needed > m ? std::min<ULONGLONG>(needed, 50000) : m - (m - needed) / 8;
            margin.store(std::max<ULONGLONG>(next, 2000));
        } else {
            YieldProcessor();
        }
    }
}

}  // namespace lambda10
