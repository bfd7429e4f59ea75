// The long settings fuzz: seeded settings texts (a quarter each) into the device, a
// wheel on a Lambda 10, a wheel on a Lambda 10-2 and a shutter, each put through the
// checks the tests run on a few thousand (tests/common/SettingsFuzz.h): what an object
// writes reads back the same into a fresh object of its kind, it writes only its own
// entries (the device only the component entries that stand where entries start),
// every field holds what its own property takes, and a started device gave its port
// exactly its fields (every 100th device text). Prints the counts, the committed
// private memory at the start and the end, and the time. A crash ends the run with
// the text that caused it.
//   cmake/wine-run.sh build/win64/wineprefix build/win64/bin/bench_settings_fuzz.exe [texts] [seed] [object]
// (object 0 to 3: only the device, the wheel on a Lambda 10, on a Lambda 10-2, the shutter)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/Figures.h"
#include "host/PlaceholderComponent.h"
#include "host/PortClasses.h"
#include "module/ObjectMap.h"
#include "sim/Lambda10Simulator.h"
#include "tests/common/SettingsFuzz.h"

using namespace lambda10;
using bench::CommittedPrivateBytes;
using namespace lambda10::testing;

namespace {

double NowSeconds() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// The text being checked, for the crash report.
const std::wstring* g_current = nullptr;

LONG CALLBACK ReportCrash(EXCEPTION_POINTERS* e) {
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    if (code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_STACK_OVERFLOW && code != EXCEPTION_ILLEGAL_INSTRUCTION &&
        code != EXCEPTION_INT_DIVIDE_BY_ZERO)
        return EXCEPTION_CONTINUE_SEARCH;
    std::printf("crash 0x%08lX while checking: %s\ncrashes: 1\n", code,
                g_current ? Narrow(*g_current).c_str() : "(no text)");
    std::fflush(stdout);
    ExitProcess(3);
}

}  // namespace

int main(int argc, char** argv) {
    const long total = argc > 1 ? std::atol(argv[1]) : 1000000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 20261216u;
    const int only = argc > 3 ? std::atoi(argv[3]) : -1;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    AddVectoredExceptionHandler(1, &ReportCrash);
    RegisterClassObjectsInProcess();
    host::RegisterPortClasses();
    host::RegisterPlaceholderClass();
    // Every port a text can name goes to a simulated controller, so no start waits on
    // a real port or a prompt.
    sim::Lambda10Simulator controller{sim::ControllerType::Lambda10_2};
    for (LONG n = 1; n <= 9; ++n) host::RouteSerialPortToSimulator(n, &controller);
    for (LONG n = 10; n <= 13; ++n) host::RouteParallelPortToSimulator(n, &controller);
    auto portProperties = [] {
        std::map<LONG, std::wstring> given;
        host::PortStandIn* port = host::LastCreatedPort();
        if (!port) return given;
        for (LONG code : {PropConnectionType, PropBaudRate, PropParity, PropDataBits, PropStopBits, PropRxBufferSize,
                          PropTxBufferSize, PropTxMode, PropTxCharLimit, PropTxDelay}) {
            Variant v;
            std::wstring text;
            if (SUCCEEDED(port->Component()->GetProperty(code, v.Out())) && ToText(v.Get(), &text)) given[code] = text;
        }
        return given;
    };

    std::printf("settings fuzz: %ld texts, seed %u\n", total, seed);
    std::printf("%-26s %9s %10s %8s %8s %12s %8s %10s\n", "object", "texts", "not fixed", "planted", "rules",
                "port (starts)", "seconds", "memory KiB");
    const size_t memoryAtStart = CommittedPrivateBytes();
    const double start = NowSeconds();
    FuzzCounts all;
    std::wstring text;
    g_current = &text;
    const FuzzTarget targets[] = {FuzzTarget::Device, FuzzTarget::WheelOnLambda10, FuzzTarget::WheelOnLambda10_2,
                                  FuzzTarget::Shutter};
    for (FuzzTarget target : targets) {
        if (only >= 0 && static_cast<int>(target) != only) continue;
        const double began = NowSeconds();
        FuzzCounts counts;
        {
            SettingsFuzzCheck check(target);
            SettingsFuzzer fuzz(seed + static_cast<unsigned>(target), SettingsFuzzCheck::Keys(target));
            const long texts = total / 4 + (static_cast<long>(target) < total % 4 ? 1 : 0);
            for (long i = 0; i < texts; ++i) {
                text = fuzz.Next();
                check.Check(text, &counts);
                if (target == FuzzTarget::Device && i % 100 == 0) check.CheckPort(portProperties, &counts);
            }
        }
        std::printf("%-26s %9zu %10zu %8zu %8zu %5zu (%5zu) %8.1f %10zu\n", FuzzTargetName(target), counts.texts,
                    counts.notFixedPoints, counts.plantedKeys, counts.outsideRules, counts.portMismatches,
                    counts.portChecks, NowSeconds() - began, CommittedPrivateBytes() / 1024);
        if (!counts.firstProblem.empty()) std::printf("  first problem: %s\n", Narrow(counts.firstProblem).c_str());
        std::fflush(stdout);
        all.texts += counts.texts;
        all.notFixedPoints += counts.notFixedPoints;
        all.plantedKeys += counts.plantedKeys;
        all.outsideRules += counts.outsideRules;
        all.portMismatches += counts.portMismatches;
    }
    g_current = nullptr;
    std::printf("total: %zu texts in %.1f s; crashes: 0; not fixed points into fresh objects: %zu; planted keys: %zu; "
                "fields outside their rules: %zu; port mismatches: %zu\n",
                all.texts, NowSeconds() - start, all.notFixedPoints, all.plantedKeys, all.outsideRules,
                all.portMismatches);
    std::printf("memory (committed private): %zu KiB at the start, %zu KiB at the end\n", memoryAtStart / 1024,
                CommittedPrivateBytes() / 1024);
    host::ClearPortRoutes();
    host::RevokePlaceholderClass();
    host::RevokePortClasses();
    RevokeClassObjectsInProcess();
    CoUninitialize();
    return all.Problems() == 0 ? 0 : 1;
}
