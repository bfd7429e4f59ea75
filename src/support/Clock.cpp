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

Lateness LearnLateness(Lateness known, ULONGLONG asked, ULONGLONG took) noexcept {
    const ULONGLONG late = std::min(took > asked ? took - asked : 0, kMostLatenessMicroseconds);
    Lateness next;
    next.high = late > known.high ? late : known.high - (known.high - late) / 8;
    next.low = late < known.low ? late : known.low + (late - known.low) / 8;
    next.low = std::min(next.low, next.high);
    return next;
}

Lateness AllowForPeriod(Lateness known, ULONGLONG period) noexcept {
    if (period > 1000) known.high = std::max(known.high, std::min(period, kMostLatenessMicroseconds));
    return known;
}

ULONGLONG SleepBeforeDeadline(ULONGLONG left, Lateness known, ULONGLONG step, ULONGLONG shortest,
                              ULONGLONG budget) noexcept {
    if (step == 0) step = 1;
    if (left + budget <= known.high) return 0;
    const ULONGLONG longest = (left + budget - known.high) / step * step;
    const ULONGLONG enough = left > known.low ? (left - known.low + step - 1) / step * step : 0;
    ULONGLONG sleep = std::min(longest, enough);
    if (sleep > kApproachFromMicroseconds) sleep -= kApproachMicroseconds;
    return sleep >= shortest && sleep > 0 ? sleep : 0;
}

namespace {

// Not in every SDK's headers: a waitable timer that keeps its own time instead of
// waking on the next tick. Older systems refuse the flag (ERROR_INVALID_PARAMETER).
constexpr DWORD kCreateHighResolutionTimer = 0x00000002;
// A flag no system defines: Windows refuses it as it refuses any flag it does not know.
constexpr DWORD kUnknownTimerFlag = 0x40000000;

HANDLE CreateHighResolutionTimer() {
    // Wine accepts any flag and ignores this one: its timers are served by its server
    // and wake about a millisecond late, later than its sleep.
    static const bool flagsChecked = [] {
        HANDLE probe = CreateWaitableTimerExW(nullptr, nullptr, kUnknownTimerFlag, TIMER_MODIFY_STATE | SYNCHRONIZE);
        if (probe) CloseHandle(probe);
        return probe == nullptr;
    }();
    if (!flagsChecked) return nullptr;
    return CreateWaitableTimerExW(nullptr, nullptr, kCreateHighResolutionTimer, TIMER_MODIFY_STATE | SYNCHRONIZE);
}

// A timer wait shorter than this costs about what spinning it does.
constexpr ULONGLONG kShortestTimerSleep = 50;
// Marks a sleep lateness not guessed yet.
constexpr ULONGLONG kNotGuessed = ~0ULL;

// The period of the system's timer in microseconds, 0 when it does not say: a sleep
// may end up to one period late. Asked of ntdll, which has no import library entry
// in every SDK.
ULONGLONG SystemTimerPeriod() {
    using Query = LONG(WINAPI*)(ULONG*, ULONG*, ULONG*);
    static const Query query = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll ? reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryTimerResolution")))
                     : nullptr;
    }();
    ULONG coarsest = 0, finest = 0, current = 0;  // 100 ns units
    if (!query || query(&coarsest, &finest, &current) < 0) return 0;
    return current / 10;
}

}  // namespace

RealClock::~RealClock() {
    for (auto& slot : timers_)
        if (HANDLE timer = slot.exchange(nullptr)) CloseHandle(timer);
}

ULONGLONG RealClock::NowMicroseconds() { return CounterMicroseconds(); }

// Milliseconds since boot, truncated to 32 bits so it wraps like the tick count.
DWORD RealClock::Now() { return static_cast<DWORD>(NowMicroseconds() / 1000); }

void RealClock::Sleep(DWORD ms) {
    if (options_.sleep)
        options_.sleep(ms);
    else
        ::Sleep(ms);
}

RealClock::Waiter RealClock::WaitsWith() {
    if (timerState_.load() == Unknown) {
        HANDLE timer = nullptr;
        if (options_.timer) timer = options_.createTimer ? options_.createTimer() : CreateHighResolutionTimer();
        if (timer) ReturnTimer(timer);
        int unknown = Unknown;
        timerState_.compare_exchange_strong(unknown, timer ? Available : Missing);
    }
    return timerState_.load() == Available ? Waiter::Timer : Waiter::Sleep;
}

Lateness RealClock::Learned(Waiter waiter) const {
    if (waiter == Waiter::Timer) return {timerLow_.load(), timerHigh_.load()};
    ULONGLONG high = sleepHigh_.load();
    if (high == kNotGuessed) {
        // Until a sleep was seen: as late as a period of its timer (15.6 ms by
        // default, 1 ms where a program asked for finer).
        sleepHigh_.compare_exchange_strong(high, std::min(SleepPeriod(), kMostLatenessMicroseconds));
        high = sleepHigh_.load();
    }
    return {std::min(sleepLow_.load(), high), high};
}

ULONGLONG RealClock::SleepPeriod() const {
    if (options_.sleepPeriod) return options_.sleepPeriod;
    const ULONGLONG period = SystemTimerPeriod();
    return period ? period : 2000;
}

void RealClock::Learn(Waiter waiter, ULONGLONG asked, ULONGLONG took) {
    const Lateness next = LearnLateness(Learned(waiter), asked, took);
    auto& low = waiter == Waiter::Timer ? timerLow_ : sleepLow_;
    auto& high = waiter == Waiter::Timer ? timerHigh_ : sleepHigh_;
    low.store(next.low);
    high.store(next.high);
}

HANDLE RealClock::TakeTimer() {
    for (auto& slot : timers_)
        if (HANDLE timer = slot.exchange(nullptr)) return timer;
    return options_.createTimer ? options_.createTimer() : CreateHighResolutionTimer();
}

void RealClock::ReturnTimer(HANDLE timer) {
    for (auto& slot : timers_) {
        HANDLE empty = nullptr;
        if (slot.compare_exchange_strong(empty, timer)) return;
    }
    CloseHandle(timer);
}

bool RealClock::SleepOnTimer(HANDLE timer, ULONGLONG micros) {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(micros * 10);  // relative, in 100 ns
    if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) return false;
    // Bounded, in case the timer never fires: a second past its time.
    if (WaitForSingleObject(timer, static_cast<DWORD>(micros / 1000 + 1000)) == WAIT_OBJECT_0) return true;
    CancelWaitableTimer(timer);
    return false;
}

void RealClock::Wait(ULONGLONG deadline, ULONGLONG budget) {
    // Sleep while a sleep can end close to the deadline, learning from each how late
    // such sleeps wake; spin on the counter for what is left, pausing the core
    // meanwhile (no system call, which could give the processor away past the
    // deadline). A timer that fails leaves this wait, and the later ones, to the
    // sleep function.
    HANDLE timer = nullptr;
    bool looked = false;
    ULONGLONG period = 0;  // of the sleep's timer, asked once per wait
    for (;;) {
        const ULONGLONG now = NowMicroseconds();
        if (now >= deadline) break;
        const ULONGLONG left = deadline - now;
        if (!looked) {
            looked = true;
            if (WaitsWith() == Waiter::Timer) timer = TakeTimer();
            if (!timer) period = SleepPeriod();
        }
        const Waiter waiter = timer ? Waiter::Timer : Waiter::Sleep;
        const ULONGLONG sleep = timer ? SleepBeforeDeadline(left, Learned(waiter), 1, kShortestTimerSleep, budget)
                                      : SleepBeforeDeadline(left, AllowForPeriod(Learned(waiter), period), 1000, 1000,
                                                            budget);
        if (!sleep) {
            YieldProcessor();
            continue;
        }
        if (timer) {
            if (!SleepOnTimer(timer, sleep)) {
                // Some systems make the timer and then refuse to set it: sleep from
                // now on.
                timerState_.store(Missing);
                CloseHandle(timer);
                timer = nullptr;
                period = SleepPeriod();
                continue;
            }
        } else {
            Sleep(static_cast<DWORD>(sleep / 1000));
        }
        // Only the sleeps that aim at the deadline teach how late the next such one
        // wakes: a long one that stops short of it on purpose wakes later (a system's
        // sleep overruns more the longer it is), and taking its lateness for the last
        // stretch's would leave that stretch to the spin.
        if (sleep <= kApproachFromMicroseconds) Learn(waiter, sleep, NowMicroseconds() - now);
    }
    if (timer) ReturnTimer(timer);
}

}  // namespace lambda10
