// A wheel made and attached by the real device, on the host's port stand-in routed
// to the controller simulator: what the controller sees and does.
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
    void Start(LONG connection) {
        ASSERT_HR(S_OK, CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(device.GetAddressOf())));
        Bstr settings(L"@@CONNECTIONTYPE:" + std::to_wstring(connection) + L"$$@@CONTROLLERTYPE:1$$");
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

}  // namespace
}  // namespace lambda10::testing
