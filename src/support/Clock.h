// The one seam through which the driver, the host stand-ins and the simulator read
// the time and sleep. The clock has a wrapping 32-bit millisecond count with 1 ms
// resolution (the tick the objects record) and a 64-bit microsecond count that never
// wraps; tests install a VirtualClock whose Sleep advances time at once.
// Settling deadlines are measured in microseconds and waited out with SleepUntil, so
// that a wait never ends before its deadline even when it began partway through a
// millisecond. Polling timeouts use the millisecond count in unsigned 32-bit
// arithmetic (now - start < limit), which is immune to the wrap after 49.7 days.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace lambda10 {

class Clock {
public:
    virtual DWORD Now() = 0;             // milliseconds, wraps at 2^32
    virtual void Sleep(DWORD ms) = 0;
    virtual ULONGLONG NowMicroseconds() = 0;  // the same time, in microseconds, 64-bit
    // Returns once NowMicroseconds() has reached `deadline`: never before it, and
    // within a millisecond after it unless the system holds the thread back.
    virtual void SleepUntil(ULONGLONG deadline) = 0;
    // Returns once NowMicroseconds() has reached `deadline`, never before it, and up
    // to kPauseBudgetMicroseconds after it: for a wait that need not end to the
    // millisecond (the controller's pause between commands, its predicted completion
    // of a command nobody waits on), so that it sleeps where SleepUntil would spin.
    virtual void SleepAtLeastUntil(ULONGLONG deadline) { SleepUntil(deadline); }

protected:
    ~Clock() = default;
};

// The clock everyone uses; the real one unless a test installed another.
Clock& CurrentClock() noexcept;
// Installs a clock (nullptr restores the real one). Not owned.
void InstallClock(Clock* clock) noexcept;

// True once `limit` ms have passed since `start` (wrap-safe).
inline bool Elapsed(DWORD start, DWORD now, DWORD limit) noexcept { return DWORD(now - start) >= limit; }
// What is left of `limit` ms since `start`, 0 when it has passed (wrap-safe).
inline DWORD Remaining(DWORD start, DWORD now, DWORD limit) noexcept {
    DWORD passed = now - start;
    return passed >= limit ? 0 : limit - passed;
}

// Sleeps at least `ms` milliseconds: the system's Sleep, or a stand-in.
using SleepFunction = void (*)(DWORD ms);

// The default period of the Windows timer tick, in microseconds (15.625 ms).
inline constexpr ULONGLONG kCoarseTickMicroseconds = 15625;
// When a sleep of `ms` milliseconds begun at `now` (microseconds) ends on a system
// whose timer ticks every `tick` microseconds: on the first tick at or after the time
// asked. A sleep of 0 ends at once.
ULONGLONG CoarseTickWake(ULONGLONG now, DWORD ms, ULONGLONG tick) noexcept;
// Sleeps as the system's Sleep does on a timer tick of kCoarseTickMicroseconds, on
// any system: benchmarks measure the waits of such a system with it.
void SleepOnCoarseTick(DWORD ms);

// How late the sleeps of one kind have woken, learned from each: `high` rises at once
// to a later wake and sinks by an eighth of the difference after an earlier one (so one
// sleep a busy system stretched does not make every later wait spin long); `low`, the
// mirror image, follows the earliest wakes. Microseconds.
struct Lateness {
    ULONGLONG low = 0;
    ULONGLONG high = 0;
};
// The most `high` is taken to be: a sleep later than this is a stall, not the tick.
inline constexpr ULONGLONG kMostLatenessMicroseconds = 50000;
Lateness LearnLateness(Lateness known, ULONGLONG asked, ULONGLONG took) noexcept;
// A sleep on a timer whose period is longer than a millisecond may wake up to a whole
// period late, however early the last ones woke (that showed only where in the
// period they began): `high` is then at least the period. Microseconds.
Lateness AllowForPeriod(Lateness known, ULONGLONG period) noexcept;

// How late a settling wait may choose to end: half of the millisecond it may end
// late, the other half kept for what the system adds.
inline constexpr ULONGLONG kLateBudgetMicroseconds = 500;
// How late a wait that need not be exact (SleepAtLeastUntil) may choose to end.
inline constexpr ULONGLONG kPauseBudgetMicroseconds = 2000;
// A sleep longer than kApproachFromMicroseconds stops kApproachMicroseconds short: the
// last stretch is aimed afresh, with one more lateness learned, and from a clock read
// close to the deadline (timers and sleeps run on the interrupt time, the deadline on
// the performance counter, which may drift apart over seconds).
inline constexpr ULONGLONG kApproachFromMicroseconds = 50000;
inline constexpr ULONGLONG kApproachMicroseconds = 20000;
// How long to sleep, in microseconds, with `left` microseconds to the deadline and
// sleeps `known` to wake late, when a sleep is asked in steps of `step` microseconds
// and is worth it from `shortest` on: long enough that a sleep waking as early as
// they have woken ends at the deadline, short enough that one waking as late as they
// have ends at most kLateBudgetMicroseconds after it. 0: spin for what is left.
// `budget` is how late the latest wake may end (kLateBudgetMicroseconds for a settling
// wait).
ULONGLONG SleepBeforeDeadline(ULONGLONG left, Lateness known, ULONGLONG step, ULONGLONG shortest,
                              ULONGLONG budget = kLateBudgetMicroseconds) noexcept;

// The system's clock. A settling wait (SleepUntil) sleeps on a high-resolution
// waitable timer where the system has one (Windows 10 1803 and later), else with its
// sleep function; either way it learns how late its sleeps wake and sleeps so that it
// wakes close to the deadline, and spins on the counter only for what is left when it
// wakes before it. It never ends before the deadline, and, unless the system holds
// the thread back, ends at most kLateBudgetMicroseconds after it.
class RealClock final : public Clock {
public:
    enum class Waiter { Timer, Sleep };
    struct Options {
        // A high-resolution waitable timer where the system has one.
        bool timer = true;
        // The sleep of Sleep() and of waits without a timer; nullptr: the system's.
        SleepFunction sleep = nullptr;
        // The period of the timer the sleep wakes on, in microseconds; 0: the
        // system's, asked at each wait (programs may change it), 2 ms where it does
        // not say.
        ULONGLONG sleepPeriod = 0;
        // Makes a timer; nullptr: the system's high-resolution waitable timer.
        HANDLE (*createTimer)() = nullptr;
    };

    RealClock() = default;
    explicit RealClock(const Options& options) : options_(options) {}
    ~RealClock();
    RealClock(const RealClock&) = delete;
    RealClock& operator=(const RealClock&) = delete;

    DWORD Now() override;
    void Sleep(DWORD ms) override;
    ULONGLONG NowMicroseconds() override;
    void SleepUntil(ULONGLONG deadline) override { Wait(deadline, kLateBudgetMicroseconds); }
    void SleepAtLeastUntil(ULONGLONG deadline) override { Wait(deadline, kPauseBudgetMicroseconds); }

    // What the waits sleep with; the first call looks for the timer. A system that
    // refuses the high-resolution flag has no such timer; one that accepts any flag,
    // even one it cannot know, does not honour it either (Wine): both sleep instead.
    Waiter WaitsWith();
    // How late the sleeps of each kind have woken so far.
    Lateness Learned(Waiter waiter) const;

private:
    // A wait to `deadline` whose latest wake ends at most `budget` after it.
    void Wait(ULONGLONG deadline, ULONGLONG budget);
    // The timer a wait sleeps on: one per wait in progress, kept for the next.
    HANDLE TakeTimer();
    void ReturnTimer(HANDLE timer);
    static bool SleepOnTimer(HANDLE timer, ULONGLONG micros);
    void Learn(Waiter waiter, ULONGLONG asked, ULONGLONG took);
    ULONGLONG SleepPeriod() const;

    Options options_;
    enum { Unknown, Available, Missing };
    std::atomic<int> timerState_{Unknown};
    static constexpr int kKeptTimers = 4;
    std::atomic<HANDLE> timers_[kKeptTimers] = {};
    // Timer lateness: a high-resolution timer wakes within about a millisecond.
    std::atomic<ULONGLONG> timerLow_{0}, timerHigh_{1000};
    // The sleep's lateness is guessed at its first use (all ones until then).
    std::atomic<ULONGLONG> sleepLow_{0};
    mutable std::atomic<ULONGLONG> sleepHigh_{~0ULL};
};

// Time stands still until someone sleeps or advances it. Thread-safe, so a UI
// helper thread may read it while the test thread sleeps. The millisecond count is
// the microsecond count divided by 1000, wrapped to 32 bits.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(DWORD start = 100000) : micros_(start * 1000ULL) {}
    DWORD Now() override { return static_cast<DWORD>(micros_.load() / 1000); }
    void Sleep(DWORD ms) override { Advance(ms); sleeps_.fetch_add(1); slept_.fetch_add(ms * 1000ULL); }
    ULONGLONG NowMicroseconds() override { return micros_.load(); }
    // Jumps to the deadline exactly: one sleep, for whatever was left.
    void SleepUntil(ULONGLONG deadline) override {
        const ULONGLONG now = micros_.load();
        if (deadline <= now) return;
        micros_.store(deadline);
        sleeps_.fetch_add(1);
        slept_.fetch_add(deadline - now);
    }
    void Advance(DWORD ms) { micros_.fetch_add(ms * 1000ULL); }
    void AdvanceMicroseconds(ULONGLONG us) { micros_.fetch_add(us); }
    void Set(DWORD now) { micros_.store(now * 1000ULL); }
    unsigned SleepCalls() const { return sleeps_.load(); }
    unsigned long long TotalSlept() const { return slept_.load() / 1000; }  // whole milliseconds
    unsigned long long TotalSleptMicroseconds() const { return slept_.load(); }

private:
    std::atomic<ULONGLONG> micros_;
    std::atomic<unsigned> sleeps_{0};
    std::atomic<unsigned long long> slept_{0};  // microseconds
};

// Installs a clock for a scope.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { InstallClock(&clock); }
    ~ScopedClock() { InstallClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace lambda10
