// What starting and stopping a device costs, and whether it costs more each time:
// 10,000 start/stop cycles (Initialize, Uninitialize) and 10,000 restarts of a running
// device (Initialize again), each on a Lambda 10-2 with its four units on a serial port
// routed to the simulated controller, on the real clock. Prints the median and p99 time
// per cycle, the committed private memory of the process along the way (walked with
// VirtualQuery: Wine reports no private usage), and the length of the settings text.
//   cmake/wine-run.sh build/win64/wineprefix build/win64/bin/bench_device_cycles.exe [cycles]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/Figures.h"
#include "contract/DeviceInterfaces.h"
#include "host/HostSettings.h"
#include "host/HostWindow.h"
#include "host/PlaceholderComponent.h"
#include "host/PortClasses.h"
#include "module/ObjectMap.h"
#include "sim/Lambda10Simulator.h"
#include "support/ComSupport.h"
#include "support/Text.h"

using namespace lambda10;
using bench::CommittedPrivateBytes;
using bench::Figures;
using bench::NowMs;

namespace {

size_t SettingsLength(IDevice* device) {
    BSTR text = nullptr;
    if (FAILED(device->GetSettings(&text))) return 0;
    const size_t length = SysStringLen(text);
    SysFreeString(text);
    return length;
}

LONG ComponentCount(IDevice* device) {
    LONG count = -1;
    device->GetComponentCount(&count);
    return count;
}

// What the stand-ins themselves keep (the simulator's byte records, cleared after
// every cycle; the host window's notifications), to tell their growth from the driver's.
sim::Lambda10Simulator* g_controller = nullptr;
host::HostWindow* g_window = nullptr;

struct Run {
    const char* name;
    HRESULT (*cycle)(IDevice*);
};

HRESULT StartStop(IDevice* device) {
    HRESULT hr = device->Initialize(1);
    if (FAILED(hr)) return hr;
    return device->Uninitialize(VARIANT_TRUE, 1);
}

HRESULT Restart(IDevice* device) { return device->Initialize(1); }

void Measure(IDevice* device, const Run& run, int cycles) {
    Figures ms;
    const int step = std::max(1, cycles / 5);
    std::printf("%s, %d cycles\n", run.name, cycles);
    std::printf("  %8s %14s %10s %10s %12s %14s\n", "cycle", "private KiB", "settings", "components", "sim records",
                "notifications");
    int failures = 0;
    for (int i = 0; i <= cycles; ++i) {
        if (i % step == 0) {
            std::printf("  %8d %14zu %10zu %10ld %12zu %14zu\n", i, CommittedPrivateBytes() / 1024,
                        SettingsLength(device), static_cast<long>(ComponentCount(device)),
                        g_controller ? g_controller->Transcript().size() : 0, g_window ? g_window->Count() : 0);
            std::fflush(stdout);
        }
        if (i == cycles) break;
        const double start = NowMs();
        if (FAILED(run.cycle(device))) ++failures;
        ms.Add(NowMs() - start);
        // The simulator keeps a record of every byte; left alone it would be the
        // growth measured here.
        if (g_controller) g_controller->ClearTranscript();
    }
    std::printf("  per cycle: %s; %d failed\n", ms.Summary().c_str(), failures);
}

// A settings text with `count` component entries (type codes 100 up, all absent),
// as a host may have stored it, read once into a new device (command 1).
void MeasureEntryReading(int count, int restarts) {
    ComPtr<IDevice> device;
    if (FAILED(CoCreateInstance(CLSID_Lambda10Dev, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDevice),
                                reinterpret_cast<void**>(device.GetAddressOf()))))
        return;
    std::wstring text = L"@@CONNECTIONTYPE:3$$@@CONTROLLERTYPE:1$$";
    for (int n = 0; n < count; ++n) {
        text += L"@@CMPINFO_";
        if (n < 10) text += L'0';
        text += std::to_wstring(n) + L":" + std::to_wstring(100 + n) + L"|1$$";
    }
    Bstr settings(text);
    device->SetSettings(settings.Get());
    const double start = NowMs();
    device->ExecuteCommand(1);
    const double read = NowMs() - start;
    std::printf("reading %d component entries (%zu characters): %.1f ms\n", count, text.size(), read);
    // Then restarts of the running device: the entries must stay as they are.
    device->Initialize(1);
    const size_t first = SettingsLength(device.Get());
    for (int i = 0; i < restarts; ++i) device->Initialize(1);
    std::printf("  settings text after the first start %zu characters, after %d restarts %zu\n", first, restarts,
                SettingsLength(device.Get()));
    device->Uninitialize(VARIANT_FALSE, 1);
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        // The components find the host's main window when they are made.
        auto window = std::make_unique<host::HostWindow>();
        host::RegisterHostSettingsClass();
        host::RegisterPlaceholderClass();
        host::RegisterPortClasses();
        RegisterClassObjectsInProcess();
        sim::Lambda10Simulator controller(sim::ControllerType::Lambda10_2);
        g_controller = &controller;
        g_window = window.get();
        host::RouteSerialPortToSimulator(3, &controller);

        const Run runs[] = {{"start/stop (Initialize, Uninitialize)", &StartStop},
                            {"restart of a running device (Initialize)", &Restart}};
        for (const Run& run : runs) {
            ComPtr<IDevice> device;
            if (FAILED(CoCreateInstance(CLSID_Lambda10Dev, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDevice),
                                        reinterpret_cast<void**>(device.GetAddressOf())))) {
                std::printf("cannot create the device\n");
                return 1;
            }
            Bstr settings(L"@@CONNECTIONTYPE:3$$@@CONTROLLERTYPE:1$$");
            device->SetSettings(settings.Get());
            if (run.cycle == &Restart) device->Initialize(1);
            Measure(device.Get(), run, cycles);
            VARIANT_BOOL running = 0;
            device->IsInitialized(&running);
            if (running) device->Uninitialize(VARIANT_FALSE, 1);
        }

        MeasureEntryReading(1000, 20);
        MeasureEntryReading(10000, 3);

        host::ClearPortRoutes();
        RevokeClassObjectsInProcess();
        host::RevokePortClasses();
        host::RevokePlaceholderClass();
        host::RevokeHostSettingsClass();
    }
    CoUninitialize();
    return 0;
}
