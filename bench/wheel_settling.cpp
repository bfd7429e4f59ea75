// Serial settling wait of a filter wheel against its table time, per speed, on the
// real clock, with the processor time each wait used; and the cadence at which a
// parallel move polls the busy line. Prints figures only; nothing here passes or fails.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

// The recording fake device of the component tests: a port that takes every byte
// and a busy line played over time.
#include "tests/common/FakeDevice.cpp"

#include "bench/Figures.h"
#include "bench/WaitPaths.h"
#include "filterwheel/Lambda10CmpFilterWheel.h"
#include "module/ObjectMap.h"
#include "support/Clock.h"
#include "support/Text.h"

using namespace lambda10;
using lambda10::testing::FakeDevice;
using bench::MeasuringClock;
using bench::NowMs;
using bench::WaitSummary;

namespace {

struct Wheel {
    ComPtr<FakeDevice> device = FakeDevice::Create();
    ComPtr<IFilterWheel> wheel;
    explicit Wheel(LONG connection) {
        device->connectionNumber = connection;
        device->controllerType = 0;  // Lambda 10: speeds 0-15
        CreateLambda10CmpFilterWheel(__uuidof(IFilterWheel), reinterpret_cast<void**>(wheel.GetAddressOf()));
        wheel->Attach(device.Get(), 0, 4);
        wheel->Reserve(1);
        wheel->Initialize(1);
    }
};

// How long after its deadline (the move's own time plus the table time) a wait
// ended, in milliseconds; negative: it ended early.
double AfterDeadlineMs(IFilterWheel* wheel, DWORD tableMs) {
    const ULONGLONG end = CurrentClock().NowMicroseconds();
    const ULONGLONG deadline =
        static_cast<Lambda10CmpFilterWheel*>(wheel)->LastMoveMicroseconds() + tableMs * 1000ULL;
    return (static_cast<double>(end) - static_cast<double>(deadline)) / 1000.0;
}

// The most a wait may end after its deadline: 1 ms or 0.1 %, whichever is more.
double AllowedMs(DWORD tableMs) { return std::max(1.0, tableMs / 1000.0); }

// The serial settling waits, on the clock installed now.
void SerialWaits(MeasuringClock& clock) {
    std::printf("serial settling wait (move sent, then waited at once)\n");
    std::printf("%6s %9s %12s %10s %16s %11s %10s\n", "speed", "table ms", "measured ms", "over ms", "after deadline",
                "allowed ms", "cpu ms");
    for (int speed = 0; speed <= 9; ++speed) {
        Wheel w(1);
        Bstr settings(L"@@CURRENTSPEED:" + std::to_wstring(speed) + L"$$");
        w.wheel->SetSettings(settings.Get(), VARIANT_FALSE);
        const double start = NowMs();
        const HRESULT hr = w.wheel->MoveTo(speed % 2 ? 3 : 7, ActionExecute | ActionWait);
        const double took = NowMs() - start;
        const DWORD table = MoveTimeMs(speed);
        const double after = AfterDeadlineMs(w.wheel.Get(), table);
        std::printf("%6d %9lu %12.2f %10.2f %13.3f ms %11.2f %10.3f%s%s\n", speed, static_cast<unsigned long>(table),
                    took, took - table, after, AllowedMs(table), clock.TakeCpuMs(),
                    after < 0 ? "  EARLY" : after > AllowedMs(table) ? "  LATE" : "", hr == S_OK ? "" : "  (move failed)");
    }

    std::printf("\nserial settling wait asked half the table time (plus 0.7 ms) after the move\n");
    std::printf("%6s %9s %16s %11s %10s\n", "speed", "table ms", "after deadline", "allowed ms", "cpu ms");
    for (int speed : {0, 3, 6}) {
        Wheel w(1);
        Bstr settings(L"@@CURRENTSPEED:" + std::to_wstring(speed) + L"$$");
        w.wheel->SetSettings(settings.Get(), VARIANT_FALSE);
        const DWORD table = MoveTimeMs(speed);
        w.wheel->MoveTo(4, ActionExecute);
        const double asked = NowMs() + table / 2.0 + 0.7;
        while (NowMs() < asked) Sleep(0);
        w.wheel->ExecuteCommand(3);
        const double after = AfterDeadlineMs(w.wheel.Get(), table);
        std::printf("%6d %9lu %13.3f ms %11.2f %10.3f%s\n", speed, static_cast<unsigned long>(table), after,
                    AllowedMs(table), clock.TakeCpuMs(), after < 0 ? "  EARLY" : after > AllowedMs(table) ? "  LATE" : "");
    }
    std::printf("all serial waits: %s\n", WaitSummary(clock).c_str());
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bench::ThreadCpuTime cpu;
    std::printf("processor time: %s; its own cost per measurement %.3f ms (subtracted)\n", cpu.Describe(),
                cpu.Floor() / 1000.0);
    for (const bench::WaitPath& path : bench::WaitPaths()) {
        RealClock real(path.options);
        MeasuringClock clock(real);
        std::printf("\n%s%s\n", path.what, bench::WaiterNote(real, path).c_str());
        {
            ScopedClock installed(clock);
            SerialWaits(clock);
        }
        std::printf("%s\n", bench::LearnedSummary(real).c_str());
    }
    std::printf("\nparallel busy polling (busy rises 20 ms after the byte, falls 500 ms later)\n");
    Wheel w(10);
    w.device->BusyAfterEachWrite(20, 500);
    w.device->busyQueries.clear();
    const double start = NowMs();
    const HRESULT hr = w.wheel->MoveTo(5, ActionExecute | ActionWait);
    const double took = NowMs() - start;
    const auto& q = w.device->busyQueries;
    // The start wait polls until the line is seen busy; the rest is the end wait.
    size_t firstBusy = 0;
    while (firstBusy < q.size() && q[firstBusy] - q.front() < 20) ++firstBusy;
    auto mean = [&](size_t from, size_t to) {
        if (to <= from + 1) return 0.0;
        return static_cast<double>(q[to - 1] - q[from]) / static_cast<double>(to - 1 - from);
    };
    std::printf("move %s in %.1f ms (ideal about 525 ms); %zu busy queries\n", hr == S_OK ? "settled" : "failed", took,
                q.size());
    std::printf("start poll interval %.2f ms (nominal 5), end poll interval %.2f ms (nominal 10)\n",
                mean(0, firstBusy + 1), mean(firstBusy + 1, q.size()));
    w.wheel.Reset();
    w.device.Reset();
    CoUninitialize();
    return 0;
}
