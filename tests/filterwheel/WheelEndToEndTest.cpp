// A wheel made and attached by the real device, on the host's port stand-in routed
// to the controller simulator: what the controller sees and does.
#include <functional>

#include "contract/ResultCodes.h"
#include "filterwheel/Lambda10CmpFilterWheel.h"
#include "common/TestSupport.h"
#include "host/PortClasses.h"
#include "module/ObjectMap.h"
#include "sim/Lambda10Simulator.h"
#include "support/Clock.h"

namespace lambda10::testing {
namespace {

class WheelOnDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, RegisterClassObjectsInProcess());
        ASSERT_HR(S_OK, host::RegisterPortClasses());
    }
    void TearDown() override {
        if (wheel) {
            wheel->Uninitialize(VARIANT_FALSE, 5);
            wheel->Unreserve(5);
            wheel.Reset();
        }
        if (device) {
            device->Uninitialize(VARIANT_FALSE, 1);
            device.Reset();
        }
        host::ClearPortRoutes();
        host::RevokePortClasses();
        RevokeClassObjectsInProcess();
    }

    // The device on `connection`, started; wheel A reserved and initialized.
    void Start(LONG connection, const std::wstring& more = L"@@CONTROLLERTYPE:1$$") {
        ASSERT_HR(S_OK, CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(device.GetAddressOf())));
        Bstr settings(L"@@CONNECTIONTYPE:" + std::to_wstring(connection) + L"$$" + more);
        ASSERT_HR(S_OK, device->SetSettings(settings.Get()));
        ASSERT_HR(S_OK, device->Initialize(1));
        ComPtr<IComponent> component;
        ASSERT_HR(S_OK, device->GetComponentByTypeCode(4, component.GetAddressOf()));
        ASSERT_HR(S_OK, component.As(&wheel));
        ASSERT_HR(S_OK, wheel->Reserve(5));
        ASSERT_HR(S_OK, wheel->Initialize(5));
    }

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    sim::Lambda10Simulator controller{sim::ControllerType::Lambda10_2};
    ComPtr<IDevice> device;
    ComPtr<IFilterWheel> wheel;
};

TEST_F(WheelOnDevice, SerialMoveReachesTheControllerAndWaitsItsTableTime) {
    host::RouteSerialPortToSimulator(2, &controller);
    Start(2);
    controller.ClearTranscript();
    const DWORD start = clock.Now();
    EXPECT_HR(S_OK, wheel->MoveTo(5, ActionExecute | ActionWait));
    EXPECT_EQ(400u, clock.Now() - start);
    ASSERT_EQ(1u, controller.Transcript().size());
    EXPECT_EQ(0x35, controller.Transcript()[0].byte);
    EXPECT_EQ(5, controller.WheelPosition(0));
    EXPECT_FALSE(controller.WheelMoving(0));
}

TEST_F(WheelOnDevice, ParallelMoveFollowsTheBusyLine) {
    host::RouteParallelPortToSimulator(10, &controller);
    Start(10);
    controller.ClearTranscript();
    EXPECT_HR(S_OK, wheel->MoveTo(6, ActionExecute | ActionWait));
    EXPECT_EQ(6, controller.WheelPosition(0));
    EXPECT_FALSE(controller.Busy());

    controller.SetFault(sim::Fault::BusyNeverRises);
    EXPECT_HR(ResultCommandFailed, wheel->MoveTo(2, ActionExecute | ActionWait));
    controller.ClearFaults();
    controller.SetFault(sim::Fault::BusyStuck);
    EXPECT_HR(ResultAlreadyRunning, wheel->MoveTo(3, ActionExecute | ActionWait));
}

// A unit's state carried across a start on another controller keeps to the rule of
// the new one: a speed the Lambda 10 had but the Lambda 10-2 lacks becomes its
// slowest, what the wheel stores reads back the same, and no move byte carries the
// other wheel's bit.
TEST_F(WheelOnDevice, AStartOnAnotherControllerFitsTheCarriedSpeed) {
    struct Path {
        const char* what;
        const wchar_t* operation;  // the device's operation word before
        std::function<void(IDevice*)> start;
    } paths[] = {
        {"the dialog's way: the property, command 4, ApplyConfiguration", L"0",
         [](IDevice* d) {
             EXPECT_HR(S_OK, d->SetProperty(PropControllerType, Variant::Int32(1).Get()));
             EXPECT_HR(S_OK, d->ExecuteCommand(4));
             EXPECT_HR(S_OK, d->ApplyConfiguration());
         }},
        {"the property, then ApplyConfiguration", L"0",
         [](IDevice* d) {
             EXPECT_HR(S_OK, d->SetProperty(PropControllerType, Variant::Int32(1).Get()));
             EXPECT_HR(S_OK, d->ApplyConfiguration());
         }},
        {"the property, then the emulation switch's restart (out of emulation)", L"2",
         [](IDevice* d) {
             EXPECT_HR(S_OK, d->SetProperty(PropControllerType, Variant::Int32(1).Get()));
             EXPECT_HR(S_OK, d->SetOperationFlags(Variant::Int32(0).Get()));
         }},
    };
    host::RouteSerialPortToSimulator(2, &controller);
    for (const Path& path : paths) {
        SCOPED_TRACE(path.what);
        Start(2, L"@@CONTROLLERTYPE:0$$@@LAMBDA10DEV_OPERATION:" + std::wstring(path.operation) + L"$$");
        ASSERT_HR(S_OK, wheel->SetProperty(PropWheelSpeed, Variant::Int32(12).Get()));
        // The start makes a new wheel A and hands it the old one's state and hold.
        wheel.Reset();
        path.start(device.Get());
        ComPtr<IComponent> component;
        ASSERT_HR(S_OK, device->GetComponentByTypeCode(4, component.GetAddressOf()));
        ASSERT_HR(S_OK, component.As(&wheel));
        Variant speed;
        ASSERT_HR(S_OK, wheel->GetProperty(PropWheelSpeed, speed.Out()));
        EXPECT_EQ(7.0, speed.Get().dblVal);
        controller.ClearTranscript();
        ASSERT_HR(S_OK, wheel->MoveTo(5, ActionExecute));
        ASSERT_EQ(1u, controller.Transcript().size());
        EXPECT_EQ(0x75, controller.Transcript()[0].byte);
        // What it stores reads back the same into a fresh wheel on the same controller.
        BSTR text = nullptr;
        ASSERT_HR(S_OK, wheel->GetSettings(&text));
        const std::wstring stored = TakeBstr(text);
        EXPECT_NE(std::wstring::npos, stored.find(L"@@CURRENTSPEED:7$$"));
        Bstr back(stored);
        ASSERT_HR(S_OK, wheel->SetSettings(back.Get(), VARIANT_FALSE));
        ASSERT_HR(S_OK, wheel->GetSettings(&text));
        EXPECT_EQ(stored, TakeBstr(text));

        wheel->Uninitialize(VARIANT_FALSE, 5);
        wheel->Unreserve(5);
        wheel.Reset();
        component.Reset();
        device->Uninitialize(VARIANT_FALSE, 1);
        device.Reset();
    }
}

}  // namespace
}  // namespace lambda10::testing
