// The one seam through which the driver, the host stand-ins and the simulator read
// the time and sleep. The real clock is a wrapping 32-bit millisecond count with
// 1 ms resolution; tests install a VirtualClock whose Sleep advances time at once.
// Deadlines are always computed as elapsed time in unsigned 32-bit arithmetic
// (now - start < limit), which is immune to the wrap after 49.7 days.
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

class RealClock final : public Clock {
public:
    DWORD Now() override;
    void Sleep(DWORD ms) override;
};

// Time stands still until someone sleeps or advances it. Thread-safe, so a UI
// helper thread may read it while the test thread sleeps.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(DWORD start = 100000) : now_(start) {}
    DWORD Now() override { return now_.load(); }
    void Sleep(DWORD ms) override { Advance(ms); sleeps_.fetch_add(1); slept_.fetch_add(ms); }
    void Advance(DWORD ms) { now_.fetch_add(ms); }
    void Set(DWORD now) { now_.store(now); }
    unsigned SleepCalls() const { return sleeps_.load(); }
    unsigned long long TotalSlept() const { return slept_.load(); }

private:
    std::atomic<DWORD> now_;
    std::atomic<unsigned> sleeps_{0};
    std::atomic<unsigned long long> slept_{0};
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
