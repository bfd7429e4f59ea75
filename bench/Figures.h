// What every benchmark here shares: milliseconds from the performance counter, the
// figures of a set of samples (count, least, mean, median, 90th and 99th percentile,
// most), printed one way, the process's committed private memory, the serial line
// tests/serial_line.sh gives a benchmark, the processor time a thread has used, and a
// clock that measures every settling wait that passes through it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "support/Clock.h"

namespace lambda10::bench {

// Milliseconds from the performance counter (an arbitrary origin; differences count).
inline double NowMs() {
    static const double perMs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / perMs;
}

// Committed private pages of this process (heaps, stacks, anything allocated), walked
// with VirtualQuery: Wine reports no private usage.
inline size_t CommittedPrivateBytes() {
    size_t total = 0;
    MEMORY_BASIC_INFORMATION info;
    for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

class Figures {
public:
    void Add(double ms) {
        samples_.push_back(ms);
        sorted_ = false;
    }
    size_t Count() const { return samples_.size(); }
    bool Empty() const { return samples_.empty(); }
    double Min() const { return At(0.0); }
    double Max() const { return At(1.0); }
    double Median() const { return At(0.5); }
    // The sample at fraction `q` of the sorted samples (index n * q, the last for 1).
    double At(double q) const {
        if (samples_.empty()) return 0;
        Sort();
        const size_t i = std::min(samples_.size() - 1, static_cast<size_t>(static_cast<double>(samples_.size()) * q));
        return samples_[i];
    }
    // How many samples lie in [low, high].
    size_t CountWithin(double low, double high) const {
        return static_cast<size_t>(std::count_if(samples_.begin(), samples_.end(),
                                                 [&](double v) { return v >= low && v <= high; }));
    }
    double Mean() const {
        return samples_.empty() ? 0 : std::accumulate(samples_.begin(), samples_.end(), 0.0) / samples_.size();
    }
    // "n=300 mean=0.412 ms median=0.398 ms p90=0.51 ms p99=0.8 ms max=1.2 ms"
    std::string Summary() const {
        if (samples_.empty()) return "no samples";
        char text[200];
        std::snprintf(text, sizeof text, "n=%zu mean=%.3f ms median=%.3f ms p90=%.3f ms p99=%.3f ms max=%.3f ms",
                      samples_.size(), Mean(), Median(), At(0.9), At(0.99), Max());
        return text;
    }
    // One line: what was measured, then its figures.
    void Print(const char* what) const { std::printf("%-44s %s\n", what, Summary().c_str()); }

private:
    void Sort() const {
        if (sorted_) return;
        std::sort(samples_.begin(), samples_.end());
        sorted_ = true;
    }
    mutable std::vector<double> samples_;
    mutable bool sorted_ = true;
};

// The COM numbers of the line's two ends (LAMBDA10_SERIAL_LINE=5:6:7); false, with a
// line saying so, when the benchmark was not run through tests/serial_line.sh.
inline bool SerialLineFromHarness(long* local, long* remote) {
    long missing = 0;
    const char* line = std::getenv("LAMBDA10_SERIAL_LINE");
    if (line && std::sscanf(line, "%ld:%ld:%ld", local, remote, &missing) == 3) return true;
    std::printf("serial line: not measured (run through tests/serial_line.sh)\n");
    return false;
}

// The processor time the calling thread has used, in microseconds, from the most exact
// account the system keeps:
//  - QueryThreadCycleTime, on Windows: the cycles the thread ran, counted at every
//    switch, converted with a rate measured against the performance counter.
//    GetThreadTimes is no use for one wait there: it charges a whole clock tick
//    (15.6 ms by default) to whichever thread the tick finds running.
//  - Under Wine on Linux, where QueryThreadCycleTime fails and GetThreadTimes counts
//    in 10 ms steps: the Linux kernel's clock of the thread
//    (clock_gettime(CLOCK_THREAD_CPUTIME_ID)), asked with a system call of its own,
//    as Wine does not pass it on. (The kernel's /proc account of a running thread is
//    brought up to date only at its scheduler tick, so it cannot serve either.)
//  - Otherwise GetThreadTimes, with a warning that single waits are below its step.
// Reading it costs processor time itself; Floor() is that cost as it shows in an
// empty measurement (the median of many), for the figures to be taken net of it.
class ThreadCpuTime {
public:
    ThreadCpuTime() {
        if (CycleRateMeasured())
            source_ = Source::Cycles;
        else if (LinuxThreadClockWorks())
            source_ = Source::LinuxThreadClock;
        Figures empty;
        for (int i = 0; i < 101; ++i) {
            const double a = Microseconds();
            empty.Add(Microseconds() - a);
        }
        floor_ = empty.Median();
    }

    double Microseconds() const {
        switch (source_) {
        case Source::Cycles: {
            ULONG64 cycles = 0;
            QueryThreadCycleTime(GetCurrentThread(), &cycles);
            return static_cast<double>(cycles) / cyclesPerMicrosecond_;
        }
        case Source::LinuxThreadClock:
            return static_cast<double>(LinuxThreadNanoseconds()) / 1000.0;
        case Source::ThreadTimes:
            break;
        }
        FILETIME created, exited, kernel, user;
        GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
        auto us = [](const FILETIME& t) {
            return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10.0;
        };
        return us(kernel) + us(user);
    }
    double Floor() const { return floor_; }
    const char* Describe() const {
        switch (source_) {
        case Source::Cycles: return "QueryThreadCycleTime, converted at the measured cycle rate";
        case Source::LinuxThreadClock:
            return "the Linux kernel's clock of the thread (Wine has no cycle count and 10 ms thread times)";
        case Source::ThreadTimes: break;
        }
        return "GetThreadTimes (coarse: steps of a clock tick; single waits read 0 or a whole tick)";
    }

private:
    enum class Source { Cycles, LinuxThreadClock, ThreadTimes };

    // The cycle rate, from the fastest of a few 10 ms spins (a spin the thread was
    // switched out of counts fewer cycles for the same time).
    bool CycleRateMeasured() {
        ULONG64 c0 = 0;
        if (!QueryThreadCycleTime(GetCurrentThread(), &c0)) return false;
        double best = 0;
        for (int i = 0; i < 3; ++i) {
            ULONG64 a = 0, b = 0;
            const double t0 = NowMs();
            QueryThreadCycleTime(GetCurrentThread(), &a);
            while (NowMs() - t0 < 10) {
            }
            QueryThreadCycleTime(GetCurrentThread(), &b);
            const double us = (NowMs() - t0) * 1000.0;
            best = std::max(best, static_cast<double>(b - a) / us);
        }
        cyclesPerMicrosecond_ = best;
        return best > 0;
    }

    // Only under Wine on a Linux host: anywhere else the same system call number means
    // something else entirely.
    static bool LinuxThreadClockWorks() {
#if defined(__x86_64__)
        using HostVersion = void(CDECL*)(const char**, const char**);
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        const auto host = ntdll ? reinterpret_cast<HostVersion>(
                                      reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_host_version")))
                                : nullptr;
        const char* system = nullptr;
        const char* release = nullptr;
        if (!host) return false;
        host(&system, &release);
        return system && std::string(system) == "Linux" && LinuxThreadNanoseconds() > 0;
#else
        return false;
#endif
    }

    static long long LinuxThreadNanoseconds() {
#if defined(__x86_64__)
        struct {
            long long seconds, nanoseconds;
        } now = {};
        long result;
        // clock_gettime (228) of CLOCK_THREAD_CPUTIME_ID (3).
        asm volatile("syscall" : "=a"(result) : "a"(228L), "D"(3L), "S"(&now) : "rcx", "r11", "memory");
        return result == 0 ? now.seconds * 1000000000LL + now.nanoseconds : 0;
#else
        return 0;
#endif
    }

    Source source_ = Source::ThreadTimes;
    double cyclesPerMicrosecond_ = 1;
    double floor_ = 0;
};

// Passes everything to another clock and measures each settling wait (SleepUntil) on
// the thread that made it: the processor time it used (net of the measurement's own
// cost), how long after its deadline it returned, and whether it kept the rule that a
// wait never ends early and ends at most max(1 ms, 0.1 % of the wait) late.
class MeasuringClock final : public Clock {
public:
    explicit MeasuringClock(Clock& inner) : inner_(inner) {}
    DWORD Now() override { return inner_.Now(); }
    void Sleep(DWORD ms) override { inner_.Sleep(ms); }
    ULONGLONG NowMicroseconds() override { return inner_.NowMicroseconds(); }
    void SleepUntil(ULONGLONG deadline) override {
        const ULONGLONG start = inner_.NowMicroseconds();
        const double cpu0 = cpu_.Microseconds();
        inner_.SleepUntil(deadline);
        const ULONGLONG end = inner_.NowMicroseconds();
        const double cpu1 = cpu_.Microseconds();
        const double cpu = std::max(0.0, cpu1 - cpu0 - cpu_.Floor()) / 1000.0;
        cpuMs.Add(cpu);
        sinceTaken_ += cpu;
        const double late = (static_cast<double>(end) - static_cast<double>(deadline)) / 1000.0;
        lateMs.Add(late);
        const double wait = deadline > start ? static_cast<double>(deadline - start) / 1000.0 : 0.0;
        if (late >= 0 && late <= std::max(1.0, wait / 1000.0)) ++held;
    }
    // A wait that need not be exact (the pause the controller is given between
    // commands): measured apart, as it keeps a looser rule (never early).
    void SleepAtLeastUntil(ULONGLONG deadline) override {
        const double cpu0 = cpu_.Microseconds();
        inner_.SleepAtLeastUntil(deadline);
        const ULONGLONG end = inner_.NowMicroseconds();
        const double cpu = std::max(0.0, cpu_.Microseconds() - cpu0 - cpu_.Floor()) / 1000.0;
        pauseCpuMs.Add(cpu);
        sinceTaken_ += cpu;
        pauseLateMs.Add((static_cast<double>(end) - static_cast<double>(deadline)) / 1000.0);
    }
    // Starts a new set of figures.
    void Clear() {
        cpuMs = Figures();
        lateMs = Figures();
        pauseCpuMs = Figures();
        pauseLateMs = Figures();
        held = 0;
    }
    const ThreadCpuTime& Cpu() const { return cpu_; }
    // The processor time of the waits since the last call, in milliseconds.
    double TakeCpuMs() {
        const double taken = sinceTaken_;
        sinceTaken_ = 0;
        return taken;
    }

    Figures cpuMs;   // processor time per wait
    Figures lateMs;  // return after the deadline (negative: early)
    size_t held = 0;
    Figures pauseCpuMs;   // the same for the waits that need not be exact
    Figures pauseLateMs;

private:
    Clock& inner_;
    ThreadCpuTime cpu_;
    double sinceTaken_ = 0;
};

// "cpu per wait median 0.120 p95 0.410 ms; after deadline median +0.004 max +0.930 ms; rule held 60/60"
inline std::string WaitSummary(const MeasuringClock& clock) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "cpu per wait median %.3f p95 %.3f ms; after deadline median %+.3f max %+.3f ms; rule held %zu/%zu",
                  clock.cpuMs.Median(), clock.cpuMs.At(0.95), clock.lateMs.Median(), clock.lateMs.Max(), clock.held,
                  clock.lateMs.Count());
    std::string summary = text;
    if (!clock.pauseLateMs.Empty()) {
        std::snprintf(text, sizeof text,
                      "; the %zu pauses before a command: cpu median %.3f p95 %.3f ms, after their end min %+.3f "
                      "median %+.3f max %+.3f ms",
                      clock.pauseLateMs.Count(), clock.pauseCpuMs.Median(), clock.pauseCpuMs.At(0.95),
                      clock.pauseLateMs.Min(), clock.pauseLateMs.Median(), clock.pauseLateMs.Max());
        summary += text;
    }
    return summary;
}

}  // namespace lambda10::bench
