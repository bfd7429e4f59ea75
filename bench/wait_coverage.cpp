// Whether the driver's waits cover what the controller does: a mixed session on a
// Lambda 10-2 (both wheels at different speeds, both shutters, waited and unwaited
// drives, wheel B going round a position it may not visit) driven through the real
// device and units, on a serial port routed to the simulated controller. For every
// command it prints when the driver's call returned (waited ones), when the
// controller had done the command (its last byte's carriage return), the difference,
// and how many of its bytes came while the controller was still busy; then the
// waited commands whose wait ended before the controller was done (the driver said a
// unit stood while it still moved), and how far the others waited beyond it.
//
// On the virtual clock: the question is whether the driver plans its waits from the
// same facts as the controller, not how precisely the system sleeps (bench
// wheel_settling measures that). Every wait is then exact, the figures are the same
// on every run and machine, and the session takes no time.
//   cmake/wine-run.sh build/win64/wineprefix build/win64/bin/bench_wait_coverage.exe [model]
// The model is one of the simulator's (queue, parallel, drop-busy, drop-busy-no-echo);
// without one, each in turn.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/Figures.h"
#include "contract/ClassIds.h"
#include "contract/DeviceInterfaces.h"
#include "contract/FilterWheelInterfaces.h"
#include "contract/PropertyCodes.h"
#include "contract/ShutterInterfaces.h"
#include "host/HostSettings.h"
#include "host/HostWindow.h"
#include "host/PortClasses.h"
#include "module/ObjectMap.h"
#include "sim/Lambda10Simulator.h"
#include "support/Clock.h"
#include "support/ComSupport.h"
#include "support/Text.h"

using namespace lambda10;
using bench::Figures;

namespace {

constexpr LONG kPort = 3;
constexpr LONG kOwner = 5;
constexpr LONG kExecute = 1, kWait = 2;

struct Units {
    ComPtr<IDevice> device;
    ComPtr<IFilterWheel> wheelA, wheelB;
    ComPtr<IShutter> shutterA, shutterB;
};

template <class Itf>
bool TakeUnit(IDevice* device, LONG typeCode, ComPtr<Itf>& unit) {
    ComPtr<IComponent> component;
    if (FAILED(device->GetComponentByTypeCode(typeCode, component.GetAddressOf())) || !component) return false;
    if (FAILED(component->Reserve(kOwner)) || FAILED(component->Initialize(kOwner))) return false;
    return SUCCEEDED(component.As(&unit)) && unit;
}

bool Start(Units& u) {
    if (FAILED(CoCreateInstance(CLSID_Lambda10Dev, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDevice),
                                reinterpret_cast<void**>(u.device.GetAddressOf()))))
        return false;
    Bstr settings(L"@@CONNECTIONTYPE:" + std::to_wstring(kPort) + L"$$@@CONTROLLERTYPE:1$$");
    if (FAILED(u.device->SetSettings(settings.Get())) || FAILED(u.device->Initialize(1))) return false;
    if (!TakeUnit(u.device.Get(), WheelTypeA, u.wheelA) || !TakeUnit(u.device.Get(), WheelTypeB, u.wheelB) ||
        !TakeUnit(u.device.Get(), ShutterTypeA, u.shutterA) || !TakeUnit(u.device.Get(), ShutterTypeB, u.shutterB))
        return false;
    // Wheel A at speed 3 (400 ms a move), wheel B at speed 5 (625 ms), and wheel B may
    // not pass position 5: its moves go round, one byte a position.
    u.wheelA->SetProperty(PropWheelSpeed, Variant::Double(3).Get());
    u.wheelB->SetProperty(PropWheelSpeed, Variant::Double(5).Get());
    u.wheelB->SetPositionProperty(5, PropPositionVisitStatus, Variant::Int32(3).Get());
    return true;
}

void Stop(Units& u) {
    for (IComponent* unit : {static_cast<IComponent*>(u.wheelA.Get()), static_cast<IComponent*>(u.wheelB.Get()),
                             static_cast<IComponent*>(u.shutterA.Get()), static_cast<IComponent*>(u.shutterB.Get())})
        if (unit) {
            unit->Uninitialize(VARIANT_FALSE, kOwner);
            unit->Unreserve(kOwner);
        }
    u.wheelA.Reset();
    u.wheelB.Reset();
    u.shutterA.Reset();
    u.shutterB.Reset();
    if (u.device) u.device->Uninitialize(VARIANT_FALSE, 1);
    u.device.Reset();
}

struct Command {
    const char* what;
    bool waited;
    std::function<HRESULT(Units&)> call;
};

// The session: an unwaited move of one wheel followed by the other wheel's waited
// move, shutters driven while wheels turn, the same wheel twice in a row, and wheel B
// round its No Visit position 5 (from 1: 2, 3; then 2, 1, 0, 9, 8; then 9, 0, 1, 2, 3, 4;
// then 3).
const Command kSession[] = {
    {"wheel A -> 5", true, [](Units& u) { return u.wheelA->MoveTo(5, kExecute | kWait); }},
    {"wheel B -> 3 (2 steps)", false, [](Units& u) { return u.wheelB->MoveTo(3, kExecute); }},
    {"wheel A -> 7", true, [](Units& u) { return u.wheelA->MoveTo(7, kExecute | kWait); }},
    {"shutter A open", true, [](Units& u) { return u.shutterA->SetState(VARIANT_TRUE, kExecute | kWait); }},
    {"shutter B open", false, [](Units& u) { return u.shutterB->SetState(VARIANT_TRUE, kExecute); }},
    {"wheel A -> 2", false, [](Units& u) { return u.wheelA->MoveTo(2, kExecute); }},
    {"shutter A close", true, [](Units& u) { return u.shutterA->SetState(VARIANT_FALSE, kExecute | kWait); }},
    {"wheel B -> 8 (5 steps)", true, [](Units& u) { return u.wheelB->MoveTo(8, kExecute | kWait); }},
    {"wheel B -> 4 (6 steps)", false, [](Units& u) { return u.wheelB->MoveTo(4, kExecute); }},
    {"wheel A -> 0", true, [](Units& u) { return u.wheelA->MoveTo(0, kExecute | kWait); }},
    {"shutter B close", true, [](Units& u) { return u.shutterB->SetState(VARIANT_FALSE, kExecute | kWait); }},
    {"wheel A -> 9", false, [](Units& u) { return u.wheelA->MoveTo(9, kExecute); }},
    {"wheel A -> 1", true, [](Units& u) { return u.wheelA->MoveTo(1, kExecute | kWait); }},
    {"wheel B -> 3 (1 step)", true, [](Units& u) { return u.wheelB->MoveTo(3, kExecute | kWait); }},
};

void Run(sim::Model model) {
    std::printf("model %s: %s\n", sim::NameOf(model), [&] {
        for (const sim::ModelName& m : sim::kModelNames)
            if (m.model == model) return m.meaning;
        return "";
    }());
    VirtualClock clock;
    ScopedClock scoped(clock);
    sim::Lambda10Simulator controller(sim::ControllerType::Lambda10_2, model);
    host::RouteSerialPortToSimulator(kPort, &controller);
    Units units;
    if (!Start(units)) {
        std::printf("  the device or its units did not start\n");
        Stop(units);
        host::ClearPortRoutes();
        return;
    }
    const DWORD origin = clock.Now();
    std::printf("  %-24s %5s %5s %7s %9s %9s %11s\n", "command", "bytes", "busy", "sent", "returned", "done",
                "wait-done");
    Figures overshoot;
    size_t waited = 0, early = 0, busyBytes = 0;
    for (const Command& c : kSession) {
        const size_t before = controller.Transcript().size();
        const DWORD sent = clock.Now() - origin;
        const HRESULT hr = c.call(units);
        const DWORD returned = clock.Now() - origin;
        const std::vector<sim::Record> all = controller.Transcript();
        // The command is done when its last byte's command is; a byte dropped on the
        // way (a step of a path) leaves the wheel short of that step, a last byte
        // dropped leaves the command never done.
        size_t bytes = 0, busy = 0, dropped = 0;
        bool lastDropped = false;
        DWORD done = sent;
        for (size_t i = before; i < all.size(); ++i) {
            const sim::Record& r = all[i];
            ++bytes;
            lastDropped = r.fate == sim::Record::Dropped;
            if (lastDropped) ++dropped;
            if (lastDropped || (r.fate == sim::Record::Ran && r.start != r.tick)) ++busy;
            if (r.fate == sim::Record::Ran && static_cast<LONG>(r.done - origin - done) > 0) done = r.done - origin;
        }
        busyBytes += busy;
        char returnedText[16] = "-", doneText[16] = "never", diffText[32] = "-", droppedText[32] = "";
        if (c.waited) std::snprintf(returnedText, sizeof returnedText, "%lu", static_cast<unsigned long>(returned));
        if (!lastDropped) std::snprintf(doneText, sizeof doneText, "%lu", static_cast<unsigned long>(done));
        if (dropped) std::snprintf(droppedText, sizeof droppedText, "  (%zu dropped)", dropped);
        if (c.waited) {
            ++waited;
            const long diff = static_cast<long>(returned) - static_cast<long>(done);
            if (lastDropped || diff < 0) {
                ++early;
                std::snprintf(diffText, sizeof diffText, lastDropped ? "never done" : "%ld EARLY", diff);
            } else {
                overshoot.Add(static_cast<double>(diff));
                std::snprintf(diffText, sizeof diffText, "%ld", diff);
            }
        }
        std::printf("  %-24s %5zu %5zu %7lu %9s %9s %11s%s%s%s\n", c.what, bytes, busy, static_cast<unsigned long>(sent),
                    returnedText, doneText, diffText, c.waited ? "" : "  (no wait)", droppedText,
                    SUCCEEDED(hr) ? "" : "  (call failed)");
    }
    std::printf("  waited commands: %zu; wait ended before the controller was done: %zu\n", waited, early);
    std::printf("  overshoot of the waits that covered it: median %.0f ms, max %.0f ms (n=%zu)\n", overshoot.Median(),
                overshoot.Max(), overshoot.Count());
    std::printf("  bytes that came while the controller was busy (kept or dropped): %zu\n\n", busyBytes);
    Stop(units);
    host::ClearPortRoutes();
}

}  // namespace

int main(int argc, char** argv) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::vector<sim::Model> models;
    if (argc > 1) {
        sim::Model model;
        if (!sim::FindModel(argv[1], &model)) {
            std::fprintf(stderr, "bench_wait_coverage: no model \"%s\" (%s)\n", argv[1], sim::ModelNameList().c_str());
            return 2;
        }
        models.push_back(model);
    } else {
        for (const sim::ModelName& m : sim::kModelNames) models.push_back(m.model);
    }
    {
        // The components find the host's main window when they are made.
        auto window = std::make_unique<host::HostWindow>();
        host::RegisterHostSettingsClass();
        host::RegisterPortClasses();
        RegisterClassObjectsInProcess();
        std::printf("driver's wait against the simulated controller, on the virtual clock (ms from the first command;\n"
                    "busy: bytes of the command that came while the controller was busy; wait-done: returned - done)\n\n");
        for (sim::Model model : models) Run(model);
        RevokeClassObjectsInProcess();
        host::RevokePortClasses();
        host::RevokeHostSettingsClass();
    }
    CoUninitialize();
    return 0;
}
