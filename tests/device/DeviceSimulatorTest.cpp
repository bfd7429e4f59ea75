// The device against the host's port stand-ins and the simulated controller.
#include "FakeComponent.h"
#include "common/TestSupport.h"
#include "device/Lambda10Dev.h"
#include "contract/ResultCodes.h"
#include "host/PortClasses.h"
#include "module/ObjectMap.h"
#include "host/UiAutomation.h"
#include "sim/Lambda10Simulator.h"

namespace lambda10::testing {
namespace {

class DeviceOnSimulator : public ::testing::Test {
protected:
    // Registration comes first because the device creates its components and port through these
    // classes; COM port 1 is routed to `controller`, so everything the device sends on COM1 lands
    // in the simulated controller's transcript.
    void SetUp() override {
        RegisterFakeComponents();
        ASSERT_HR(S_OK, host::RegisterPortClasses());
        host::RouteSerialPortToSimulator(1, &controller);
        ASSERT_HR(S_OK, CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(device.GetAddressOf())));
    }
    void TearDown() override {
        // A device is stopped only if it is still started, using its own owner, so tests that
        // already stopped it do not fail here; teardown then runs in reverse order of SetUp.
        if (device && Impl()->Initialized()) device->Uninitialize(VARIANT_FALSE, Impl()->Owner());
        device.Reset();
        host::ClearPortRoutes();
        host::RevokePortClasses();
        RevokeFakeComponents();
    }
    // The cast goes through GenericDevice to reach Lambda10Dev, so it only holds while the object
    // behind `device` is a Lambda10Dev.
    Lambda10Dev* Impl() { return static_cast<Lambda10Dev*>(static_cast<GenericDevice*>(device.Get())); }

    sim::Lambda10Simulator controller;
    ComPtr<IDevice> device;
};

TEST_F(DeviceOnSimulator, GoesOnlineOnComOneAndLetsThePortGoWhenStopped) {
    ASSERT_HR(S_OK, device->Initialize(1));
    // A start on a free port sends the controller exactly one byte and leaves it online.
    std::vector<sim::Record> transcript = controller.Transcript();
    ASSERT_EQ(1u, transcript.size());
    EXPECT_EQ(238, transcript[0].byte);
    EXPECT_TRUE(controller.Online());
    ASSERT_EQ(1, host::LivePortCount());
    host::PortStandIn* port = host::LastCreatedPort();
    EXPECT_TRUE(port->Reserved());
    EXPECT_TRUE(port->Initialized());
    EXPECT_FALSE(port->Emulating());
    // Stopping with the same owner releases the port: no port object is left alive and the
    // controller sees the port closed.
    ASSERT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, 1));
    EXPECT_EQ(0, host::LivePortCount());
    EXPECT_FALSE(controller.IsPortOpen());
}

TEST_F(DeviceOnSimulator, AHeldPortIsEmulatedAndTheEmulationIsSaved) {
    controller.SetFault(sim::Fault::PortHeld);
    std::wstring text;
    // Initialize blocks while the message box is up, so a second thread waits up to 5000 ms for
    // it, keeps its text and presses its button; Join comes before any check reads `text`.
    host::UserThread user([&] {
        if (HWND box = host::WaitForDialog(0, L"Connection Not Available", 5000)) {
            text = host::MessageBoxText(box);
            host::PressMessageBoxButton(box);
        }
    });
    HRESULT hr = device->Initialize(1);
    user.Join();
    ASSERT_HR(S_OK, hr);
    EXPECT_NE(std::wstring::npos, text.find(L"on COM1 is not available"));
    EXPECT_TRUE(host::LastCreatedPort()->Emulating());
    BSTR settings = nullptr;
    ASSERT_HR(S_OK, device->GetSettings(&settings));
    // The emulated start is written into the device's settings string, and no byte reached the
    // controller.
    EXPECT_NE(std::wstring::npos, TakeBstr(settings).find(L"@@LAMBDA10DEV_OPERATION:2$$"));
    EXPECT_TRUE(controller.Transcript().empty());  // nothing reached the controller
}

}  // namespace
}  // namespace lambda10::testing
