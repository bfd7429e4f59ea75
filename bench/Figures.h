// What every benchmark here shares: milliseconds from the performance counter, the
// figures of a set of samples (count, least, mean, median, 90th and 99th percentile,
// most), printed one way, the process's committed private memory, and the serial line tests/serial_line.sh gives a benchmark.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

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

}  // namespace lambda10::bench
