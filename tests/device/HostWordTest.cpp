// The device with its real wheels and shutters, on the host's port stand-ins routed to
// simulated controllers, driven only through the host's interfaces: a value the host
// gives means the same whenever and however it arrives, a query changes nothing, the
// units drive the controller the device connected to, and a device the host lets go
// of stops and goes.
#include <functional>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "contract/ComponentInterfaces.h"
#include "component/GenericComponent.h"
#include "contract/Controller.h"
#include "contract/PropertyCodes.h"
#include "contract/DeviceInterfaces.h"
#include "contract/FilterWheelInterfaces.h"
#include "contract/ResultCodes.h"
#include "contract/ShutterInterfaces.h"
#include "host/PortClasses.h"
#include "host/UiAutomation.h"
#include "module/ObjectMap.h"
#include "sim/Lambda10Simulator.h"
#include "support/Clock.h"
#include "support/OperationFlags.h"

namespace lambda10::testing {
namespace {

constexpr LONG kHost = 5;     // the device's owner
constexpr LONG kUser = 12;    // the owner of the units
constexpr LONG kOnTenTwo = 1;  // COM1: a Lambda 10-2
constexpr LONG kOnTen = 2;     // COM2: a Lambda 10

class DeviceWithUnits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, RegisterClassObjectsInProcess());
        ASSERT_HR(S_OK, host::RegisterPortClasses());
        host::RouteSerialPortToSimulator(kOnTenTwo, &tenTwo);
        host::RouteSerialPortToSimulator(kOnTen, &ten);
        device = NewDevice();
    }
    void TearDown() override {
        units.clear();
        if (device) {
            VARIANT_BOOL running = 0;
            device->IsInitialized(&running);
            if (running) device->Uninitialize(VARIANT_FALSE, kHost);
            device.Reset();
        }
        host::ClearPortRoutes();
        host::RevokePortClasses();
        RevokeClassObjectsInProcess();
    }

    static ComPtr<IDevice> NewDevice() {
        ComPtr<IDevice> made;
        EXPECT_HR(S_OK, CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(made.GetAddressOf())));
        return made;
    }
    void SetSettings(const std::wstring& text) {
        Bstr b(text);
        ASSERT_HR(S_OK, device->SetSettings(b.Get()));
    }
    std::wstring Settings() {
        BSTR text = nullptr;
        EXPECT_HR(S_OK, device->GetSettings(&text));
        return TakeBstr(text);
    }
    bool Running() {
        VARIANT_BOOL running = 0;
        EXPECT_HR(S_OK, device->IsInitialized(&running));
        return running != 0;
    }
    // What the port the device created last was given for a property ("19200").
    static std::wstring PortGot(LONG code) {
        std::wstring value;
        for (const host::PropertyCall& call : host::LastPortLog().properties)
            if (call.code == code) value = call.value;
        return value;
    }
    static bool PortEmulates() {
        host::PortStandIn* port = host::LastCreatedPort();
        return port && port->Emulating();
    }
    // The unit of a type code, as the host reaches it; kept until the test ends.
    template <class T>
    ComPtr<T> Unit(LONG typeCode) {
        ComPtr<IComponent> component;
        EXPECT_HR(S_OK, device->GetComponentByTypeCode(typeCode, component.GetAddressOf()));
        ComPtr<T> unit;
        if (component) {
            EXPECT_HR(S_OK, component.As(&unit));
        }
        if (unit) units.push_back(component);
        return unit;
    }
    LONG Index(LONG typeCode) {
        LONG index = -1;
        EXPECT_HR(S_OK, device->GetComponentIndex(typeCode, &index));
        return index;
    }
    static std::vector<BYTE> Bytes(const sim::Lambda10Simulator& controller) {
        std::vector<BYTE> bytes;
        for (const sim::Record& record : controller.Transcript()) bytes.push_back(record.byte);
        return bytes;
    }

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    sim::Lambda10Simulator tenTwo{sim::ControllerType::Lambda10_2};
    sim::Lambda10Simulator ten{sim::ControllerType::Lambda10};
    ComPtr<IDevice> device;
    std::vector<ComPtr<IComponent>> units;
};

// Reading the device is no write: whatever the host asks in between, the next start,
// on a stopped or a running device, uses the text the host gave.
TEST_F(DeviceWithUnits, AQueryBetweenATextAndTheNextStartChangesNothing) {
    struct Query {
        const char* name;
        std::function<void(IDevice*)> ask;
    };
    const Query queries[] = {
        {"nothing", [](IDevice*) {}},
        {"GetSettings", [](IDevice* d) { BSTR t = nullptr; d->GetSettings(&t); SysFreeString(t); }},
        {"command 4", [](IDevice* d) { d->ExecuteCommand(4); }},
        {"StoreSettings", [](IDevice* d) { d->StoreSettings(); }},
        {"GetProperty", [](IDevice* d) { Variant v; d->GetProperty(PropBaudRate, v.Out()); }},
        {"SetComponentOperationFlags", [](IDevice* d) {
             Variant flags;
             d->GetComponentOperationFlags(ShutterTypeA, flags.Out());
             d->SetComponentOperationFlags(ShutterTypeA, flags.Get());
         }},
        {"GetComponentIdentity", [](IDevice* d) {
             BSTR n = nullptr, s = nullptr, t = nullptr;
             LONG code = 0;
             d->GetComponentIdentity(0, &n, &s, &t, &code);
             SysFreeString(n); SysFreeString(s); SysFreeString(t);
         }},
    };
    for (bool running : {false, true}) {
        for (const Query& query : queries) {
            SCOPED_TRACE(std::string(running ? "running, " : "stopped, ") + query.name);
            if (running) {
                ASSERT_HR(S_OK, device->Initialize(kHost));
            }
            SetSettings(L"@@SER_BAUDRATE:19200$$");
            query.ask(device.Get());
            ASSERT_HR(S_OK, device->Initialize(kHost));  // a restart when running
            EXPECT_EQ(L"19200", PortGot(PropBaudRate));
            ASSERT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, kHost));
            SetSettings(L"@@SER_BAUDRATE:9600$$");
        }
    }
}

// The emulation switch after a text that says the opposite: the switch is the host's
// latest word, and the port follows it.
TEST_F(DeviceWithUnits, TheEmulationSwitchAfterATextStands) {
    for (bool emulate : {true, false}) {
        SCOPED_TRACE(emulate ? "into emulation" : "out of emulation");
        SetSettings(emulate ? L"@@LAMBDA10DEV_OPERATION:0$$" : L"@@LAMBDA10DEV_OPERATION:2$$");
        ASSERT_HR(S_OK, device->Initialize(kHost));
        ASSERT_EQ(!emulate, PortEmulates());
        SetSettings(emulate ? L"@@LAMBDA10DEV_OPERATION:0$$" : L"@@LAMBDA10DEV_OPERATION:2$$");
        EXPECT_HR(S_OK, device->SetOperationFlags(Variant::Int32(emulate ? 2 : 0).Get()));
        Variant flags;
        EXPECT_HR(S_OK, device->GetOperationFlags(flags.Out()));
        EXPECT_EQ(emulate ? 2 : 0, flags.Get().bVal);
        EXPECT_TRUE(Running());
        EXPECT_EQ(emulate, PortEmulates());
        ASSERT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, kHost));
        EXPECT_NE(std::wstring::npos, Settings().find(emulate ? L"OPERATION:2$$" : L"OPERATION:0$$"));
    }
}

// A property set after a text stands at the next start and at ApplyConfiguration alike.
TEST_F(DeviceWithUnits, APropertySetAfterATextStandsAtEveryStart) {
    const std::function<HRESULT(IDevice*)> starts[] = {
        [](IDevice* d) { return d->Initialize(kHost); },
        [](IDevice* d) { return d->ApplyConfiguration(); },
        [](IDevice* d) { return d->ExecuteCommand(3); },
    };
    // Command 1 ("read the settings text into the fields") in between changes nothing:
    // the fields took the text when it came, and the property is the later word.
    for (bool running : {false, true}) {
        for (bool readCommand : {false, true})
        for (const auto& start : starts) {
            SCOPED_TRACE(std::string(running ? "running" : "stopped") + (readCommand ? ", command 1" : ""));
            ASSERT_HR(S_OK, device->SetProperty(PropConnectionType, Variant::Int32(kOnTenTwo).Get()));
            if (running) {
                ASSERT_HR(S_OK, device->Initialize(kHost));
            }
            SetSettings(L"@@CONTROLLERTYPE:1$$");
            ASSERT_HR(S_OK, device->SetProperty(PropControllerType, Variant::Int32(kLambda10).Get()));
            if (readCommand) {
                ASSERT_HR(S_OK, device->StoreSettings());  // a query: the text is the fields' again
                ASSERT_HR(S_OK, device->SetProperty(PropConnectionType, Variant::Int32(kOnTen).Get()));
                ASSERT_HR(S_OK, device->ExecuteCommand(1));
            }
            const HRESULT started = start(device.Get());
            if (!running && started == ResultNotInitialized) continue;  // needs a running device
            ASSERT_HR(S_OK, started);
            Variant type;
            EXPECT_HR(S_OK, device->GetProperty(PropControllerType, type.Out()));
            EXPECT_EQ(kLambda10, type.Get().lVal);
            LONG count = 0;
            EXPECT_HR(S_OK, device->GetComponentCount(&count));
            EXPECT_EQ(2, count) << "a Lambda 10 has wheel A and shutter A";
            Variant port;
            EXPECT_HR(S_OK, device->GetProperty(PropConnectionType, port.Out()));
            EXPECT_EQ(readCommand ? kOnTen : kOnTenTwo, port.Get().lVal);
            ASSERT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, kHost));
        }
    }
}

// What the user sets on a unit before its start (or after a stop without saving) is
// what the unit starts with: a label, a visiting rule, a delay, a speed.
TEST_F(DeviceWithUnits, WhatIsSetOnAUnitBeforeItsStartSurvivesIt) {
    ASSERT_HR(S_OK, device->Initialize(kHost));
    ComPtr<IFilterWheel> wheel = Unit<IFilterWheel>(WheelTypeA);
    ComPtr<IShutter> shutter = Unit<IShutter>(ShutterTypeA);
    ASSERT_TRUE(wheel && shutter);
    ASSERT_HR(S_OK, wheel->Reserve(kUser));
    ASSERT_HR(S_OK, shutter->Reserve(kUser));
    for (bool afterAStop : {false, true}) {
        SCOPED_TRACE(afterAStop ? "after Uninitialize(0)" : "before the first start");
        if (afterAStop) {
            ASSERT_HR(S_OK, wheel->Uninitialize(VARIANT_FALSE, kUser));
            ASSERT_HR(S_OK, shutter->Uninitialize(VARIANT_FALSE, kUser));
        }
        const std::wstring label = afterAStop ? L"Green 532" : L"Red 640";
        Bstr text(label);
        ASSERT_HR(S_OK, wheel->SetPositionLabel(2, text.Get()));
        ASSERT_HR(S_OK, wheel->SetPositionProperty(6, PropPositionVisitStatus, Variant::Int32(3).Get()));
        ASSERT_HR(S_OK, wheel->SetProperty(PropWheelSpeed, Variant::Double(afterAStop ? 5 : 6).Get()));
        ASSERT_HR(S_OK, shutter->SetProperty(PropOpenDelay, Variant::Int32(afterAStop ? 40 : 50).Get()));
        ASSERT_HR(S_OK, wheel->Initialize(kUser));
        ASSERT_HR(S_OK, shutter->Initialize(kUser));

        BSTR got = nullptr;
        ASSERT_HR(S_OK, wheel->GetPositionLabel(2, &got));
        EXPECT_EQ(label, TakeBstr(got));
        Variant status, speed, delay;
        ASSERT_HR(S_OK, wheel->GetPositionProperty(6, PropPositionVisitStatus, status.Out()));
        EXPECT_EQ(3, status.Get().lVal);
        ASSERT_HR(S_OK, wheel->GetProperty(PropWheelSpeed, speed.Out()));
        EXPECT_EQ(afterAStop ? 5.0 : 6.0, speed.Get().dblVal);
        ASSERT_HR(S_OK, shutter->GetProperty(PropOpenDelay, delay.Out()));
        EXPECT_EQ(afterAStop ? 40 : 50, delay.Get().lVal);
    }
    // The wheel stands at 1: the way to 8 forward crosses 6, so it goes back round.
    tenTwo.ClearTranscript();
    ASSERT_HR(S_OK, wheel->MoveTo(8, ActionExecute | ActionWait));
    const std::vector<BYTE> bytes = Bytes(tenTwo);
    ASSERT_EQ(3u, bytes.size());
    EXPECT_EQ(std::vector<LONG>({0, 9, 8}), std::vector<LONG>({bytes[0] & 0x0F, bytes[1] & 0x0F, bytes[2] & 0x0F}));
}

// Every kind of restart makes the units anew, and each new unit is the one the host left:
// its labels and visiting rules, where it stands, the host's hold on it. A restart that
// dropped the No Visit guard, or took the wheel to stand at its default position, would
// let the next move cross the position marked unsafe.
TEST_F(DeviceWithUnits, EveryRestartKeepsEachUnitAsTheHostLeftIt) {
    const struct {
        const char* name;
        std::function<HRESULT(IDevice*)> restart;
    } restarts[] = {
        {"Initialize again", [](IDevice* d) { return d->Initialize(kHost); }},
        {"command 3", [](IDevice* d) { return d->ExecuteCommand(3); }},
        {"ApplyConfiguration", [](IDevice* d) { return d->ApplyConfiguration(); }},
    };
    for (const auto& restart : restarts) {
        SCOPED_TRACE(restart.name);
        ASSERT_HR(S_OK, device->Initialize(kHost));
        ComPtr<IFilterWheel> wheel = Unit<IFilterWheel>(WheelTypeA);
        ASSERT_TRUE(wheel);
        ASSERT_HR(S_OK, wheel->Reserve(kUser));
        ASSERT_HR(S_OK, wheel->Initialize(kUser));
        Bstr label(L"Red 640");
        ASSERT_HR(S_OK, wheel->SetPositionLabel(2, label.Get()));
        ASSERT_HR(S_OK, wheel->SetPositionProperty(6, PropPositionVisitStatus, Variant::Int32(3).Get()));
        ASSERT_HR(S_OK, wheel->MoveTo(4, ActionExecute | ActionWait));

        ASSERT_HR(S_OK, restart.restart(device.Get()));
        ComPtr<IFilterWheel> again = Unit<IFilterWheel>(WheelTypeA);
        ASSERT_TRUE(again);
        VARIANT_BOOL reserved = 0, initialized = 0;
        EXPECT_HR(S_OK, again->IsReserved(&reserved));
        EXPECT_HR(S_OK, again->IsInitialized(&initialized));
        EXPECT_EQ(1, reserved);
        EXPECT_EQ(1, initialized);
        BSTR got = nullptr;
        ASSERT_HR(S_OK, again->GetPositionLabel(2, &got));
        EXPECT_EQ(L"Red 640", TakeBstr(got));
        LONG at = -1;
        ASSERT_HR(S_OK, again->GetCurrentPosition(&at));
        EXPECT_EQ(4, at);
        // From 4 the way to 8 forward crosses 6: back round, a step at a time.
        tenTwo.ClearTranscript();
        ASSERT_HR(S_OK, again->MoveTo(8, ActionExecute | ActionWait));
        std::vector<LONG> positions;
        for (BYTE b : Bytes(tenTwo)) positions.push_back(b & 0x0F);
        EXPECT_EQ(std::vector<LONG>({3, 2, 1, 0, 9, 8}), positions);
        units.clear();
        ASSERT_HR(S_OK, device->Uninitialize(VARIANT_FALSE, kHost));
    }
}

// A stop and a start make the units anew, and the host's hold on them is gone; what
// each knew of itself is not: where the wheel stands (the line never reports it) and the
// guard the user set. A wheel taken to stand at its default position would be driven
// across the position marked No Visit by the next move.
TEST_F(DeviceWithUnits, AStopAndAStartKeepWhatEachUnitKnewButNotTheHold) {
    ASSERT_HR(S_OK, device->Initialize(kHost));
    ComPtr<IFilterWheel> wheel = Unit<IFilterWheel>(WheelTypeB);
    ASSERT_TRUE(wheel);
    ASSERT_HR(S_OK, wheel->Reserve(kUser));
    ASSERT_HR(S_OK, wheel->Initialize(kUser));
    ASSERT_HR(S_OK, wheel->MoveTo(3, ActionExecute | ActionWait));
    ASSERT_HR(S_OK, wheel->SetPositionProperty(2, PropPositionVisitStatus, Variant::Int32(3).Get()));
    units.clear();
    ASSERT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, kHost));
    ASSERT_HR(S_OK, device->Initialize(kHost));
    ComPtr<IFilterWheel> again = Unit<IFilterWheel>(WheelTypeB);
    ASSERT_TRUE(again);
    VARIANT_BOOL reserved = -1;
    ASSERT_HR(S_OK, again->IsReserved(&reserved));
    EXPECT_EQ(0, reserved);
    LONG at = -1;
    ASSERT_HR(S_OK, again->GetCurrentPosition(&at));
    EXPECT_EQ(3, at);
    ASSERT_HR(S_OK, again->Reserve(kUser));
    ASSERT_HR(S_OK, again->Initialize(kUser));
    tenTwo.ClearTranscript();
    ASSERT_HR(S_OK, again->MoveTo(1, ActionExecute | ActionWait));
    std::vector<LONG> positions;
    for (BYTE b : Bytes(tenTwo)) positions.push_back(b & 0x0F);
    EXPECT_EQ(std::vector<LONG>({4, 5, 6, 7, 8, 9, 0, 1}), positions) << "round, not across 2";
}

// A unit the host let go of while it ran (Unreserve keeps it initialized) runs on after
// a restart, still without an owner.
TEST_F(DeviceWithUnits, ARestartKeepsAUnitRunningWithoutAnOwner) {
    ASSERT_HR(S_OK, device->Initialize(kHost));
    ASSERT_HR(S_OK, device->ReserveComponent(Index(ShutterTypeA), kUser));
    ASSERT_HR(S_OK, device->InitializeComponent(Index(ShutterTypeA), kUser));
    ASSERT_HR(S_OK, device->UnreserveComponent(Index(ShutterTypeA), kUser));
    ASSERT_HR(S_OK, device->Initialize(kHost));
    VARIANT_BOOL reserved = -1, initialized = 0;
    ASSERT_HR(S_OK, device->IsComponentReserved(Index(ShutterTypeA), &reserved));
    ASSERT_HR(S_OK, device->IsComponentInitialized(Index(ShutterTypeA), &initialized));
    EXPECT_EQ(0, reserved);
    EXPECT_EQ(1, initialized);
}

// The controller ignores every byte until it has had its go-on-line byte. When the line
// refused that byte at the connect, it goes before the first command that finds the line
// open again, not never.
TEST_F(DeviceWithUnits, AGoOnlineByteTheLineRefusedGoesBeforeTheNextCommand) {
    tenTwo.SetFault(sim::Fault::WritesRefused);
    ASSERT_HR(S_OK, device->Initialize(kHost));
    tenTwo.SetFault(sim::Fault::WritesRefused, false);
    ComPtr<IFilterWheel> wheel = Unit<IFilterWheel>(WheelTypeA);
    ASSERT_TRUE(wheel);
    ASSERT_HR(S_OK, wheel->Reserve(kUser));
    ASSERT_HR(S_OK, wheel->Initialize(kUser));
    ASSERT_HR(S_OK, wheel->MoveTo(5, ActionExecute | ActionWait));
    EXPECT_EQ(std::vector<BYTE>({kGoOnlineByte, 0x35}), Bytes(tenTwo));
    EXPECT_EQ(5, tenTwo.WheelPosition(0));
}

// A parallel port that could not be had runs emulated (the driver says so in a prompt);
// its units then emulate too, as on a serial port, rather than wait 3 seconds for a busy
// line no emulated port has and fail every move.
TEST_F(DeviceWithUnits, TheUnitsOfAPortThatFellBackToEmulationEmulate) {
    sim::Lambda10Simulator onLpt{sim::ControllerType::Lambda10};
    onLpt.SetFault(sim::Fault::PortHeld);
    host::RouteParallelPortToSimulator(10, &onLpt);
    SetSettings(L"@@CONNECTIONTYPE:10$$@@CONTROLLERTYPE:0$$");
    host::UserThread user([] {
        if (HWND box = host::WaitForDialog(0, L"Connection Not Available", 5000)) host::PressMessageBoxButton(box);
    });
    const HRESULT started = device->Initialize(kHost);
    user.Join();
    ASSERT_HR(S_OK, started);
    ComPtr<IFilterWheel> wheel = Unit<IFilterWheel>(WheelTypeA);
    ASSERT_TRUE(wheel);
    Variant emulating;
    ASSERT_HR(S_OK, wheel->GetProperty(PropComponentEmulation, emulating.Out()));
    EXPECT_EQ(-1, emulating.Get().iVal);
    ASSERT_HR(S_OK, wheel->Reserve(kUser));
    ASSERT_HR(S_OK, wheel->Initialize(kUser));
    const DWORD before = clock.Now();
    EXPECT_HR(S_OK, wheel->MoveTo(3, ActionExecute | ActionWait));
    EXPECT_EQ(before, clock.Now());
    LONG at = -1;
    ASSERT_HR(S_OK, wheel->GetCurrentPosition(&at));
    EXPECT_EQ(3, at);
    EXPECT_TRUE(onLpt.Transcript().empty());
    units.clear();
    ASSERT_HR(S_OK, device->Uninitialize(VARIANT_FALSE, kHost));
}

// A stop ends what the run was waiting for: a settling wait left over from before the
// stop does not put the wheel back at the old target over the position the host gave.
TEST_F(DeviceWithUnits, AStopForgetsTheWaitOfTheRunBefore) {
    ASSERT_HR(S_OK, device->Initialize(kHost));
    ComPtr<IFilterWheel> wheel = Unit<IFilterWheel>(WheelTypeA);
    ASSERT_TRUE(wheel);
    ASSERT_HR(S_OK, wheel->Reserve(kUser));
    ASSERT_HR(S_OK, wheel->Initialize(kUser));
    ASSERT_HR(S_OK, wheel->MoveTo(8, ActionExecute));  // no wait: settling stays pending
    ASSERT_HR(S_OK, wheel->Uninitialize(VARIANT_TRUE, kUser));
    Bstr text(L"@@CURRENTPOSITION:3$$");
    ASSERT_HR(S_OK, wheel->SetSettings(text.Get(), VARIANT_FALSE));
    tenTwo.ClearTranscript();
    EXPECT_HR(S_OK, wheel->ExecuteCommand(3));
    LONG position = -1;
    ASSERT_HR(S_OK, wheel->GetCurrentPosition(&position));
    EXPECT_EQ(3, position);
    EXPECT_TRUE(tenTwo.Transcript().empty());
}

// A controller type set by property alone changes nothing on the line until the
// device starts again: the units drive the controller the device connected to.
TEST_F(DeviceWithUnits, UnitsDriveTheControllerTheDeviceConnectedTo) {
    ASSERT_HR(S_OK, device->Initialize(kHost));  // a Lambda 10-2
    ASSERT_HR(S_OK, device->SetProperty(PropControllerType, Variant::Int32(kLambda10).Get()));
    Bstr slow(L"@@CURRENTSPEED:14$$");
    ASSERT_HR(S_OK, device->SetComponentSettings(Index(WheelTypeA), slow.Get(), VARIANT_FALSE));
    ComPtr<IFilterWheel> wheelA = Unit<IFilterWheel>(WheelTypeA);
    ComPtr<IFilterWheel> wheelB = Unit<IFilterWheel>(WheelTypeB);
    ASSERT_TRUE(wheelA && wheelB);
    for (IFilterWheel* wheel : {wheelA.Get(), wheelB.Get()}) {
        ASSERT_HR(S_OK, wheel->Reserve(kUser));
        ASSERT_HR(S_OK, wheel->Initialize(kUser));
    }
    tenTwo.ClearTranscript();
    ASSERT_HR(S_OK, wheelB->MoveTo(5, ActionExecute | ActionWait));
    ASSERT_HR(S_OK, wheelA->MoveTo(7, ActionExecute | ActionWait));
    const std::vector<BYTE> bytes = Bytes(tenTwo);
    ASSERT_EQ(2u, bytes.size());
    EXPECT_EQ(0xB5, bytes[0]) << "wheel B at speed 3 to 5";
    EXPECT_EQ(0, bytes[1] & kWheelBSelectBit) << "wheel A's byte carries no wheel B bit";
    EXPECT_EQ(7, tenTwo.WheelPosition(0));
    EXPECT_EQ(5, tenTwo.WheelPosition(1));
}

// Units a Lambda 10 lacks, made all the same (create all), send nothing: their byte
// would drive the controller's own wheel or nothing at all.
TEST_F(DeviceWithUnits, UnitsTheControllerLacksSendNothing) {
    SetSettings(L"@@CONNECTIONTYPE:2$$@@CONTROLLERTYPE:0$$");
    ASSERT_HR(S_OK, device->SetProperty(PropCreateAllComponents, Variant::Int16(-1).Get()));
    ASSERT_HR(S_OK, device->Initialize(kHost));
    ComPtr<IFilterWheel> wheel = Unit<IFilterWheel>(WheelTypeB);
    ComPtr<IShutter> shutter = Unit<IShutter>(ShutterTypeB);
    ASSERT_TRUE(wheel && shutter);
    ASSERT_HR(S_OK, wheel->Reserve(kUser));
    ASSERT_HR(S_OK, wheel->Initialize(kUser));
    ASSERT_HR(S_OK, shutter->Reserve(kUser));
    ASSERT_HR(S_OK, shutter->Initialize(kUser));
    ten.ClearTranscript();
    EXPECT_HR(ResultCommandFailed, wheel->MoveTo(2, ActionExecute | ActionWait));
    EXPECT_HR(ResultCommandFailed, shutter->SetState(VARIANT_TRUE, ActionExecute | ActionWait));
    EXPECT_TRUE(ten.Transcript().empty()) << ten.Dump();
    VARIANT_BOOL open = 0;
    EXPECT_HR(ResultStateUnknown, shutter->GetState(&open));
}

// A running device the host lets go of without stopping it stops as a stop does, lets
// its port go and frees its units; a unit the host still holds keeps answering.
TEST_F(DeviceWithUnits, ARunningDeviceLetGoOfStopsAndGoes) {
    for (bool holdAUnit : {false, true}) {
        SCOPED_TRACE(holdAUnit ? "the host keeps wheel A" : "the host keeps nothing");
        device = NewDevice();
        ASSERT_HR(S_OK, device->Initialize(kHost));
        ComPtr<IFilterWheel> wheel;
        if (holdAUnit) {
            wheel = Unit<IFilterWheel>(WheelTypeA);
            units.clear();
            ASSERT_HR(S_OK, wheel->Reserve(kUser));
            ASSERT_HR(S_OK, wheel->Initialize(kUser));
            ComPtr<IDevice> same;
            ASSERT_HR(S_OK, wheel->GetDevice(same.GetAddressOf()));
            EXPECT_EQ(device.Get(), same.Get()) << "while the device lives the unit hands it out";
        }
        ASSERT_TRUE(tenTwo.IsPortOpen());
        device.Reset();
        EXPECT_EQ(0, host::LivePortCount());
        EXPECT_FALSE(tenTwo.IsPortOpen());
        if (wheel) {
            ComPtr<IDevice> gone;
            EXPECT_HR(ResultNotInitialized, wheel->GetDevice(gone.GetAddressOf()));
            EXPECT_EQ(nullptr, gone.Get());
            VARIANT_BOOL initialized = -1;
            EXPECT_HR(S_OK, wheel->IsInitialized(&initialized));
            EXPECT_EQ(0, initialized);
            EXPECT_HR(ResultComponentNotInitialized, wheel->MoveTo(3, ActionExecute));
            EXPECT_HR(ResultLinkOpenFailed, wheel->Initialize(kUser));
        }
        wheel.Reset();
        EXPECT_EQ(0, ModuleLock::Count()) << "objects left alive";
    }
}

// Setting the emulation property on a running device is the emulation switch: what
// the device reports is what the port does.
TEST_F(DeviceWithUnits, TheEmulationPropertyOnARunningDeviceReachesThePort) {
    ASSERT_HR(S_OK, device->Initialize(kHost));
    ASSERT_FALSE(PortEmulates());
    for (SHORT on : {SHORT(-1), SHORT(0)}) {
        ASSERT_HR(S_OK, device->SetProperty(PropDeviceEmulation, Variant::Int16(on).Get()));
        Variant reported;
        ASSERT_HR(S_OK, device->GetProperty(PropDeviceEmulation, reported.Out()));
        EXPECT_EQ(on, reported.Get().iVal);
        EXPECT_TRUE(Running());
        EXPECT_EQ(on != 0, PortEmulates());
    }
}

// A shutter's state is 0, 1 or 2 however it arrives; the state property drives a
// running shutter and reports a drive that failed, leaving the state as it was.
TEST_F(DeviceWithUnits, AShutterStateIsOneTheShutterCanHave) {
    ASSERT_HR(S_OK, device->Initialize(kHost));
    ComPtr<IShutter> shutter = Unit<IShutter>(ShutterTypeA);
    ASSERT_TRUE(shutter);
    ASSERT_HR(S_OK, shutter->Reserve(kUser));
    ASSERT_HR(S_OK, shutter->Initialize(kUser));
    ASSERT_HR(S_OK, shutter->SetState(VARIANT_TRUE, ActionExecute | ActionWait));
    for (const wchar_t* state : {L"3", L"7", L"-7"}) {
        for (VARIANT_BOOL apply : {VARIANT_FALSE, VARIANT_TRUE}) {
            SCOPED_TRACE(Narrow(state) + (apply ? " applied" : " read"));
            Bstr text(std::wstring(L"@@CURRENTSTATE:") + state + L"$$");
            shutter->SetSettings(text.Get(), apply);
            VARIANT_BOOL open = 0;
            EXPECT_HR(S_OK, shutter->GetState(&open));
            EXPECT_EQ(VARIANT_TRUE, open);
            EXPECT_HR(ResultInvalidValue, shutter->SetProperty(PropCurrentState, Variant::Int32(_wtoi(state)).Get()));
        }
    }
    tenTwo.SetFault(sim::Fault::WritesRefused);
    EXPECT_HR(ResultCommandFailed, shutter->SetProperty(PropCurrentState, Variant::Int32(0).Get()));
    VARIANT_BOOL open = 0;
    EXPECT_HR(S_OK, shutter->GetState(&open));
    EXPECT_EQ(VARIANT_TRUE, open) << "the close did not happen";
    BSTR settings = nullptr;
    ASSERT_HR(S_OK, shutter->GetSettings(&settings));
    EXPECT_NE(std::wstring::npos, TakeBstr(settings).find(L"@@CURRENTSTATE:1$$"));
}

// ApplyConfiguration that cannot connect leaves the device stopped, holding no port,
// not running without one.
TEST_F(DeviceWithUnits, ApplyConfigurationThatCannotConnectStopsTheDevice) {
    ASSERT_HR(S_OK, device->Initialize(kHost));
    ComPtr<IShutter> shutter = Unit<IShutter>(ShutterTypeA);
    ASSERT_HR(S_OK, shutter->Reserve(kUser));
    ASSERT_HR(S_OK, shutter->Initialize(kUser));
    SetSettings(L"@@CONNECTIONTYPE:0$$");
    EXPECT_HR(ResultNoPortType, device->ApplyConfiguration());
    EXPECT_FALSE(Running());
    EXPECT_EQ(0, host::LivePortCount());
    VARIANT_BOOL initialized = -1;
    EXPECT_HR(S_OK, shutter->IsInitialized(&initialized));
    EXPECT_EQ(0, initialized) << "a unit of a device that stopped is stopped";
    EXPECT_HR(ResultComponentNotInitialized, shutter->SetState(VARIANT_TRUE, ActionExecute));
}

}  // namespace
}  // namespace lambda10::testing
