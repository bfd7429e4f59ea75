// What a trace call costs: off (the flag's branch, nothing formatted), in nanoseconds
// per call; on, to a file and to the debugger output, in microseconds per line.
// Prints figures only.
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench/Figures.h"
#include "diagnostics/Trace.h"

using namespace lambda10;
using bench::NowMs;

namespace {

// The fastest of a few runs of `calls` calls, in nanoseconds per call.
template <class F>
double NanosecondsPerCall(long calls, F call) {
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const double start = NowMs();
        for (long i = 0; i < calls; ++i) call(i);
        best = std::min(best, (NowMs() - start) * 1e6 / static_cast<double>(calls));
    }
    return best;
}

}  // namespace

int main() {
    trace::Stop();
    trace::Subject wheel("wheel A");
    // Everything a call site passes, so that nothing is left for the compiler to drop.
    volatile long sink = 0;
    auto call = [&](long i) {
        trace::Call(wheel, "MoveTo", "position=%ld, flags=0x%lX", i, 3UL);
        sink = sink + 1;
    };
    auto bare = [&](long) { sink = sink + 1; };
    const long offCalls = 20000000;
    const double off = NanosecondsPerCall(offCalls, call) - NanosecondsPerCall(offCalls, bare);
    std::printf("trace off:                 %8.3f ns per call (beyond the loop itself), %llu lines formatted\n", off,
                trace::LinesFormatted());

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"lambda10-trace-bench.txt";
    DeleteFileW(path.c_str());
    if (!trace::StartFile(path.c_str())) {
        std::printf("trace on: the file could not be opened\n");
        return 1;
    }
    const long lines = 20000;
    std::printf("trace on, to a file:       %8.3f us per line\n", NanosecondsPerCall(lines, call) / 1000.0);
    trace::StartDebugger();
    std::printf("trace on, to the debugger: %8.3f us per line (no debugger attached)\n",
                NanosecondsPerCall(lines, call) / 1000.0);
    trace::Stop();
    for (const wchar_t* end : {L"", L".1", L".2"}) DeleteFileW((path + end).c_str());
    return 0;
}
