// The real clock's arithmetic and choices: where a sleep on a coarse tick ends, how
// the lateness of sleeps is learned, how long a settling wait sleeps before its
// deadline, what it sleeps with. Nothing here measures time; the waits that run on
// the real counter only check that they never end early, which no load can change.
#include <atomic>
#include <thread>
#include <vector>

#include "common/TestSupport.h"
#include "support/Clock.h"

namespace lambda10 {
namespace {

TEST(CoarseTick, SleepEndsOnTheFirstTickAtOrAfterTheTimeAsked) {
    struct Case {
        ULONGLONG now;
        DWORD ms;
        ULONGLONG tick;
        ULONGLONG wake;
    } cases[] = {
        {0, 1, 15625, 15625},            // a 1 ms sleep lasts a whole tick
        {15625, 1, 15625, 31250},        // begun on a tick: the next one
        {15624, 1, 15625, 31250},        // 1 µs before a tick: the time asked is past it
        {14625, 1, 15625, 15625},        // asked to end exactly on a tick
        {1000, 20, 15625, 31250},        // 21 ms asked: the second tick
        {1000, 30, 15625, 31250},        // 31 ms asked, the tick at 31.25 ms
        {1000, 31, 15625, 46875},        // 32 ms asked: the third tick
        {5000, 0, 15625, 5000},          // a sleep of 0 gives way and ends at once
        {5000, 3, 1000, 8000},           // a 1 ms tick ends where asked
        {5300, 3, 1000, 9000},           // partway through a millisecond: its end
        {4000000000000ULL, 16, 15625, 4000000031250ULL},  // on a tick, far from the counter's start
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.wake, CoarseTickWake(c.now, c.ms, c.tick)) << c.now << " + " << c.ms << " ms on " << c.tick;
}

TEST(SleepLateness, RisesAtOnceAndSinksSlowly) {
    struct Case {
        Lateness known;
        ULONGLONG asked, took;
        Lateness learned;
    } cases[] = {
        {{100, 300}, 5000, 5200, {112, 288}},     // within the known range: both move an eighth toward it
        {{100, 300}, 5000, 9000, {587, 4000}},    // later than ever: high at once, low an eighth
        {{100, 300}, 5000, 5040, {40, 268}},      // earlier than ever: low at once, high an eighth
        {{100, 300}, 5000, 4900, {0, 263}},       // woke early (a timer on another clock): counts as 0
        {{0, 2000}, 1000, 900000, {6250, 50000}}, // a stall counts as the most there is: 50 ms
        {{0, 0}, 1000, 1000, {0, 0}},             // exact sleeps stay exact
        {{0, 15625}, 16000, 16250, {31, 13704}},  // a coarse tick: the range stays wide
    };
    for (const Case& c : cases) {
        const Lateness l = LearnLateness(c.known, c.asked, c.took);
        EXPECT_EQ(c.learned.low, l.low) << c.asked << " took " << c.took;
        EXPECT_EQ(c.learned.high, l.high) << c.asked << " took " << c.took;
    }
}

TEST(SleepLateness, HighSinksToTheUsualLatenessAfterOneStall) {
    Lateness known{100, 150};
    known = LearnLateness(known, 10000, 30000);  // one 20 ms stall
    EXPECT_EQ(20000u, known.high);
    int sleeps = 0;
    while (known.high > 1000 && sleeps < 100) {
        known = LearnLateness(known, 10000, 10150);
        ++sleeps;
    }
    // Twenty-odd sleeps, not one: a stall is not forgotten at once, nor kept for ever.
    EXPECT_GT(sleeps, 15);
    EXPECT_LT(sleeps, 40);
}

TEST(SleepLateness, CoarseTimerPeriodIsAlwaysAllowedFor) {
    struct Case {
        Lateness learned;
        ULONGLONG period;
        Lateness allowed;
    } cases[] = {
        {{0, 3000}, 15625, {0, 15625}},      // the last sleeps happened to wake early in the tick
        {{0, 20000}, 15625, {0, 20000}},     // a stall beyond the tick stays
        {{100, 300}, 1000, {100, 300}},      // a 1 ms period: learned as it is
        {{100, 300}, 0, {100, 300}},         // no period known
        {{0, 0}, 90000, {0, 50000}},         // no more than the most there is
    };
    for (const Case& c : cases) {
        const Lateness l = AllowForPeriod(c.learned, c.period);
        EXPECT_EQ(c.allowed.low, l.low) << c.period;
        EXPECT_EQ(c.allowed.high, l.high) << c.period;
    }
}

TEST(SettlingWait, SleepsSoThatItWakesNearTheDeadline) {
    const ULONGLONG ms = 1000;
    struct Case {
        ULONGLONG left;
        Lateness known;
        ULONGLONG step, shortest;
        ULONGLONG sleep;
        const char* why;
    } cases[] = {
        // A timer (steps of 1 µs, worth it from 50 µs).
        {20000, {100, 300}, 1, 50, 19900, "wakes at the deadline when as early as ever"},
        {20000, {100, 900}, 1, 50, 19600, "late ones end half a millisecond after it at most"},
        {20000, {0, 0}, 1, 50, 20000, "an exact timer sleeps it all"},
        {350, {100, 300}, 1, 50, 250, "a short wait still sleeps"},
        {120, {100, 300}, 1, 50, 0, "shorter than worth it: spin"},
        {2000, {0, 5000}, 1, 50, 0, "more lateness than time: spin"},
        {0, {0, 0}, 1, 50, 0, "nothing left"},
        // The sleep function (whole milliseconds).
        {5000, {100, 150}, ms, ms, 5000, "rounded up when even the latest wake is in budget"},
        {5300, {100, 150}, ms, ms, 5000, "rounded down when up would end too late"},
        {5700, {100, 150}, ms, ms, 6000, "up when it keeps in budget"},
        {1200, {100, 150}, ms, ms, 1000, "one millisecond"},
        {900, {100, 150}, ms, ms, 1000, "wakes 0.25 ms after the deadline: in budget"},
        {500, {100, 150}, ms, ms, 0, "less than a millisecond to gain: spin"},
        {40000, {0, 15625}, ms, ms, 24000, "a coarse tick: the latest wake ends in budget"},
        // A long wait stops 20 ms short and aims its last stretch afresh.
        {4750000, {100, 150}, ms, ms, 4730000, "a long sleep stops short"},
        {4750000, {100, 300}, 1, 50, 4729900, "a long timer wait too"},
        {70000, {100, 150}, ms, ms, 50000, "just long enough to stop short"},
        {50400, {100, 150}, ms, ms, 50000, "not longer than 50 ms: whole"},
        {10000, {0, 15625}, ms, ms, 0, "a coarse tick, less than a tick left: spin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.sleep, SleepBeforeDeadline(c.left, c.known, c.step, c.shortest)) << c.why;
    // A pause that need not be exact sleeps where a settling wait would spin: the 2 ms
    // before a command, with sleeps waking 0.15 to 0.76 ms late.
    EXPECT_EQ(0u, SleepBeforeDeadline(1100, {150, 760}, ms, ms)) << "a settling wait spins the last 1.1 ms";
    EXPECT_EQ(1000u, SleepBeforeDeadline(1100, {150, 760}, ms, ms, kPauseBudgetMicroseconds)) << "a pause sleeps it";
    EXPECT_EQ(2000u, SleepBeforeDeadline(2000, {150, 760}, ms, ms, kPauseBudgetMicroseconds)) << "and never wakes early";
}

// Test doubles the clock calls through plain function pointers.
std::vector<DWORD> g_slept;
int g_timersMade = 0;
HANDLE g_timerToGive = nullptr;

void RecordSleep(DWORD ms) { g_slept.push_back(ms); }
HANDLE GiveTimer() {
    ++g_timersMade;
    HANDLE timer = g_timerToGive;
    g_timerToGive = nullptr;
    return timer;
}

class RealClockChoice : public ::testing::Test {
protected:
    void SetUp() override {
        g_slept.clear();
        g_timersMade = 0;
        g_timerToGive = nullptr;
    }
    void TearDown() override {
        if (g_timerToGive) CloseHandle(g_timerToGive);
    }
};

TEST_F(RealClockChoice, WaitsWithTheTimerOnlyWhenOneIsMade) {
    struct Case {
        bool allowed;
        bool timerMade;
        RealClock::Waiter waiter;
        int asked;
    } cases[] = {
        {true, true, RealClock::Waiter::Timer, 1},
        {true, false, RealClock::Waiter::Sleep, 1},   // an older system refuses the flag
        {false, true, RealClock::Waiter::Sleep, 0},   // not asked for: never made
    };
    for (const Case& c : cases) {
        SetUp();
        g_timerToGive = c.timerMade ? CreateWaitableTimerW(nullptr, FALSE, nullptr) : nullptr;
        RealClock::Options options;
        options.timer = c.allowed;
        options.createTimer = GiveTimer;
        RealClock clock(options);
        EXPECT_EQ(c.waiter, clock.WaitsWith());
        EXPECT_EQ(c.waiter, clock.WaitsWith());  // decided once
        EXPECT_EQ(c.asked, g_timersMade);
        TearDown();
    }
}

TEST_F(RealClockChoice, SleepsWithTheFunctionGiven) {
    RealClock::Options options;
    options.sleep = RecordSleep;
    options.sleepPeriod = 1234;
    RealClock clock(options);
    clock.Sleep(7);
    clock.Sleep(0);
    EXPECT_EQ((std::vector<DWORD>{7, 0}), g_slept);
    // Until a sleep was seen, it is taken to be a period of its timer late.
    EXPECT_EQ(1234u, clock.Learned(RealClock::Waiter::Sleep).high);
}

TEST_F(RealClockChoice, DeadlineAlreadyPastNeitherSleepsNorMakesATimer) {
    RealClock::Options options;
    options.sleep = RecordSleep;
    options.createTimer = GiveTimer;
    RealClock clock(options);
    clock.SleepUntil(clock.NowMicroseconds());
    clock.SleepUntil(0);
    EXPECT_TRUE(g_slept.empty());
    EXPECT_EQ(0, g_timersMade);
}

TEST_F(RealClockChoice, WaitNeverEndsEarly) {
    // A sleep that returns at once, a timer that cannot be set (an event): whatever the
    // sleeps do, the wait ends on or after its deadline.
    struct Case {
        const char* what;
        bool timer;
        bool brokenTimer;
    } cases[] = {
        {"sleep returning at once", false, false},
        {"timer that cannot be set, then that sleep", true, true},
        {"the system's timer", true, false},
    };
    for (const Case& c : cases) {
        SetUp();
        RealClock::Options options;
        options.timer = c.timer;
        options.sleep = RecordSleep;
        options.sleepPeriod = 100;
        if (c.brokenTimer) {
            g_timerToGive = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            options.createTimer = GiveTimer;
        }
        RealClock clock(options);
        for (ULONGLONG wait : {300ULL, 2500ULL, 4100ULL}) {
            const ULONGLONG deadline = clock.NowMicroseconds() + wait;
            clock.SleepUntil(deadline);
            EXPECT_GE(clock.NowMicroseconds(), deadline) << c.what << ", " << wait << " µs";
        }
        TearDown();
    }
}

std::atomic<int> g_timersMadeByThreads{0};
HANDLE CountedTimer() {
    ++g_timersMadeByThreads;
    return CreateWaitableTimerW(nullptr, FALSE, nullptr);
}

TEST(RealClockTimers, OneTimerPerWaitInProgressKeptForTheNext) {
    // Four threads waiting at once on one clock: no more timers than waits at a time,
    // whatever the order they come in; each wait still never ends early.
    RealClock::Options options;
    options.createTimer = CountedTimer;
    RealClock clock(options);
    ASSERT_EQ(RealClock::Waiter::Timer, clock.WaitsWith());
    std::atomic<int> early{0};
    auto waiter = [&] {
        for (int i = 0; i < 5; ++i) {
            const ULONGLONG deadline = clock.NowMicroseconds() + 1500;
            clock.SleepUntil(deadline);
            if (clock.NowMicroseconds() < deadline) ++early;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(waiter);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, early.load());
    EXPECT_GE(g_timersMadeByThreads.load(), 1);
    EXPECT_LE(g_timersMadeByThreads.load(), 4);
}

}  // namespace
}  // namespace lambda10
