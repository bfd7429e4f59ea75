// The controller runs one command at a time, whichever unit sent it: a unit's byte
// waits until the controller is ready for it. The real device and its real units, on
// the host's port stand-ins routed to the simulated controller, on the virtual clock.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "contract/Controller.h"
#include "contract/FilterWheelInterfaces.h"
#include "contract/ResultCodes.h"
#include "contract/ShutterInterfaces.h"
#include "device/Lambda10Dev.h"
#include "host/PortClasses.h"
#include "module/ObjectMap.h"
#include "sim/Lambda10Simulator.h"
#include "support/Clock.h"

namespace lambda10::testing {
namespace {

constexpr LONG kUnitOwner = 5;
constexpr LONG kExecute = 1, kWait = 2;

struct Rig {
    ComPtr<IDevice> device;
    ComPtr<IFilterWheel> wheelA, wheelB;
    ComPtr<IShutter> shutterA;
};

template <class Itf>
void TakeUnit(IDevice* device, LONG typeCode, ComPtr<Itf>& unit) {
    ComPtr<IComponent> component;
    ASSERT_HR(S_OK, device->GetComponentByTypeCode(typeCode, component.GetAddressOf()));
    VARIANT_BOOL initialized = 0;
    ASSERT_HR(S_OK, component->IsInitialized(&initialized));
    if (!initialized) {
        ASSERT_HR(S_OK, component->Reserve(kUnitOwner));
        ASSERT_HR(S_OK, component->Initialize(kUnitOwner));
    }
    ASSERT_HR(S_OK, component.As(&unit));
}

// (Again) takes the units the device has now: a restart makes new ones.
void TakeUnits(Rig& rig) {
    TakeUnit(rig.device.Get(), WheelTypeA, rig.wheelA);
    TakeUnit(rig.device.Get(), WheelTypeB, rig.wheelB);
    TakeUnit(rig.device.Get(), ShutterTypeA, rig.shutterA);
}

HRESULT Speed(IFilterWheel* wheel, double speed) { return wheel->SetProperty(PropWheelSpeed, Variant::Double(speed).Get()); }

struct Step {
    const char* what;
    std::function<HRESULT(Rig&)> call;
    DWORD returnsAt;  // ms after the case's first call
};

struct Case {
    const char* what;
    LONG connection;     // 2: COM2, 10: LPT1
    bool emulated;
    bool neverBusy;      // no byte reaches the controller while it is busy
    std::vector<Step> steps;
};

Step MoveA(LONG position, LONG flags, DWORD at) {
    return {"wheel A move", [=](Rig& r) { return r.wheelA->MoveTo(position, flags); }, at};
}
Step MoveB(LONG position, LONG flags, DWORD at) {
    return {"wheel B move", [=](Rig& r) { return r.wheelB->MoveTo(position, flags); }, at};
}
Step ExtraSettlingA(LONG ms) {
    return {"wheel A extra settling",
            [=](Rig& r) { return r.wheelA->SetProperty(PropWheelExtraSettling, Variant::Int32(ms).Get()); }, 0};
}
Step NoVisitB(LONG position) {
    return {"wheel B no visit",
            [=](Rig& r) { return r.wheelB->SetPositionProperty(position, PropPositionVisitStatus, Variant::Int32(3).Get()); },
            0};
}
Step OpenA(LONG flags, DWORD at) {
    return {"shutter A open", [=](Rig& r) { return r.shutterA->SetState(VARIANT_TRUE, flags); }, at};
}

class ControllerReady : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, RegisterClassObjectsInProcess());
        ASSERT_HR(S_OK, host::RegisterPortClasses());
    }
    void TearDown() override {
        Stop();
        host::ClearPortRoutes();
        host::RevokePortClasses();
        RevokeClassObjectsInProcess();
    }

    // A Lambda 10-2 with wheel A at speed 7 (1350 ms a move), wheel B at speed 0
    // (275 ms), shutter A opening in 20 ms.
    void Start(const Case& c) {
        if (c.connection == 2) host::RouteSerialPortToSimulator(2, &controller);
        else host::RouteParallelPortToSimulator(c.connection, &controller);
        ASSERT_HR(S_OK, CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(rig.device.GetAddressOf())));
        Bstr settings(L"@@CONNECTIONTYPE:" + std::to_wstring(c.connection) + L"$$@@CONTROLLERTYPE:1$$" +
                      (c.emulated ? L"@@LAMBDA10DEV_OPERATION:2$$" : L""));
        ASSERT_HR(S_OK, rig.device->SetSettings(settings.Get()));
        ASSERT_HR(S_OK, rig.device->Initialize(1));
        TakeUnits(rig);
        ASSERT_HR(S_OK, Speed(rig.wheelA.Get(), 7));
        ASSERT_HR(S_OK, Speed(rig.wheelB.Get(), 0));
        // Whatever the start left (the 238's pause) is over.
        clock.Advance(100);
        controller.ClearTranscript();
    }

    void Stop() {
        for (IComponent* unit : {static_cast<IComponent*>(rig.wheelA.Get()), static_cast<IComponent*>(rig.wheelB.Get()),
                                 static_cast<IComponent*>(rig.shutterA.Get())})
            if (unit) {
                unit->Uninitialize(VARIANT_FALSE, kUnitOwner);
                unit->Unreserve(kUnitOwner);
            }
        rig.wheelA.Reset();
        rig.wheelB.Reset();
        rig.shutterA.Reset();
        if (rig.device) rig.device->Uninitialize(VARIANT_FALSE, 1);
        rig.device.Reset();
        host::ClearPortRoutes();
    }

    void Run(const Case& c) {
        SCOPED_TRACE(c.what);
        Start(c);
        const DWORD origin = clock.Now();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            EXPECT_HR(S_OK, step.call(rig));
            EXPECT_EQ(step.returnsAt, clock.Now() - origin);
        }
        if (c.emulated) {
            EXPECT_TRUE(controller.Transcript().empty());
        }
        if (c.neverBusy) {
            for (const sim::Record& r : controller.Transcript()) {
                SCOPED_TRACE(sim::Describe(r));
                EXPECT_EQ(sim::Record::Ran, r.fate);
                EXPECT_EQ(r.tick, r.start) << "came while the controller was busy";
            }
        }
        Stop();
    }

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    sim::Lambda10Simulator controller{sim::ControllerType::Lambda10_2};
    Rig rig;
};

// Serial times: wheel A 1350, wheel B 275, shutter A 20, and the pause of 2 ms the
// makers recommend between one command's end and the next byte.
TEST_F(ControllerReady, AByteWaitsForTheCommandBeforeIt) {
    const Case cases[] = {
        {"an unwaited move, then another wheel's waited move: A's end, the pause, B's time",
         2, false, true, {MoveA(5, kExecute, 0), MoveB(5, kExecute | kWait, 1350 + 2 + 275)}},
        {"an unwaited move, then a shutter: it opens once the wheel is done",
         2, false, true, {MoveA(5, kExecute, 0), OpenA(kExecute | kWait, 1350 + 2 + 20)}},
        {"a wheel's extra settling time keeps the controller busy as long as the wheel waits",
         2, false, true, {ExtraSettlingA(300), MoveA(5, kExecute, 0), MoveB(5, kExecute | kWait, 1350 + 300 + 2 + 275)}},
        {"the same wheel twice: its second byte waits for its first move",
         2, false, true, {MoveA(5, kExecute, 0), MoveA(7, kExecute | kWait, 1350 + 2 + 1350)}},
        {"waited moves and a shutter: as before, but for the pause",
         2, false, true,
         {MoveA(5, kExecute | kWait, 1350), MoveB(5, kExecute | kWait, 1350 + 2 + 275),
          OpenA(kExecute | kWait, 1350 + 2 + 275 + 2 + 20)}},
        {"a path round a No Visit position (1 to 5 by 0, 9, 8, 7, 6): each step its time and the pause",
         2, false, true, {NoVisitB(3), MoveB(5, kExecute | kWait, 6 * 275 + 5 * 2)}},
        {"a shutter's own delay holds nothing back: the controller is done with it at once",
         2, false, true, {OpenA(kExecute, 0), MoveB(5, kExecute | kWait, 2 + 275)}},
        {"emulation sends nothing and waits for nothing but the shutter's delay",
         2, true, true, {MoveA(5, kExecute, 0), MoveB(5, kExecute | kWait, 0), OpenA(kExecute | kWait, 20)}},
        // Over a parallel port the busy line is the evidence: a move's send returns once
        // the line was seen up (polled every 5 ms: 10), and the next byte goes once it
        // was seen down (polled every 10 ms: the move's end, 1350), after the pause.
        {"parallel: an unwaited move, then a shutter: it waits for the busy line to fall",
         10, false, true, {MoveA(5, kExecute, 10), OpenA(kExecute | kWait, 1350 + 2 + 20)}},
        {"parallel: a waited move, then a shutter: the line is down already, only the pause",
         10, false, true, {MoveA(5, kExecute | kWait, 1350), OpenA(kExecute | kWait, 1350 + 2 + 20)}},
    };
    for (const Case& c : cases) Run(c);
}

// The controller's time is its own, not the connection's: a device that connects
// again while the controller still turns a wheel it sent before (a restart, a stop and
// a start) sends its go-on-line byte only when that move is done and the pause kept,
// and the next move waits the pause after it.
TEST_F(ControllerReady, ARestartsGoOnlineByteWaitsForTheRunBefore) {
    const struct {
        const char* how;
        std::function<HRESULT(IDevice*)> again;
    } ways[] = {
        {"restart command", [](IDevice* d) { return d->ExecuteCommand(kRestartCommand); }},
        {"stop and start",
         [](IDevice* d) {
             const HRESULT stopped = d->Uninitialize(VARIANT_TRUE, 1);
             return FAILED(stopped) ? stopped : d->Initialize(1);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        Case c{way.how, 2, false, false, {}};
        Start(c);
        const DWORD sent = clock.Now();
        ASSERT_HR(S_OK, rig.wheelA->MoveTo(5, kExecute));  // speed 7: 1350 ms, not waited for
        // The next start takes wheel A again at speed 0: its own start waits 275 ms,
        // far inside the move of the run before.
        ASSERT_HR(S_OK, Speed(rig.wheelA.Get(), 0));
        rig.wheelA.Reset();
        rig.wheelB.Reset();
        rig.shutterA.Reset();
        ASSERT_HR(S_OK, way.again(rig.device.Get()));
        TakeUnits(rig);
        ASSERT_HR(S_OK, Speed(rig.wheelB.Get(), 0));
        const std::vector<sim::Record> records = controller.Transcript();
        ASSERT_EQ(2u, records.size());
        EXPECT_EQ(kGoOnlineByte, records[1].byte);
        EXPECT_EQ(sent + 1350 + kCommandGapMs, records[1].tick) << "the go-on-line byte met a busy controller";
        const DWORD called = clock.Now();
        ASSERT_HR(S_OK, rig.wheelB->MoveTo(5, kExecute | kWait));
        EXPECT_EQ(std::max<DWORD>(called, records[1].tick + kCommandGapMs) + 275, clock.Now());
        Stop();
        rig.device.Reset();
        controller.ClearTranscript();
    }
}

}  // namespace
}  // namespace lambda10::testing
