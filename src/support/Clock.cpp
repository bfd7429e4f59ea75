#include "support/Clock.h"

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

DWORD RealClock::Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    // Milliseconds since boot, truncated to 32 bits so it wraps like the tick count.
    unsigned long long ms = static_cast<unsigned long long>(count.QuadPart / frequency.QuadPart) * 1000ULL +
                            static_cast<unsigned long long>(count.QuadPart % frequency.QuadPart) * 1000ULL /
                                static_cast<unsigned long long>(frequency.QuadPart);
    return static_cast<DWORD>(ms);
}

void RealClock::Sleep(DWORD ms) { ::Sleep(ms); }

}  // namespace lambda10
