// The port stand-ins as the connection manager and the links drive them.
#include "Fakes.h"
#include "common/TestSupport.h"
#include "host/ParallelPortComponent.h"
#include "host/PortClasses.h"
#include "link/ConnectionManager.h"
#include "link/ParallelConnection.h"
#include "link/SerialConnection.h"
#include "sim/Lambda10Simulator.h"
#include "support/Clock.h"

namespace lambda10 {
namespace {

using sim::Fault;
using sim::Lambda10Simulator;
using testing::CallSlot;
using linktest::FakeDevice;
using linktest::PromptWatcher;

class HostPortsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_HR(S_OK, host::RegisterPortClasses()); }
    void TearDown() override {
        host::RevokePortClasses();
        host::ClearPortRoutes();
        EXPECT_EQ(0, host::LivePortCount());
    }
    // Connects the way the device does and hands the port to the fake device.
    PortOutcome Connect(const SerialPortSettings& settings) {
        // The watcher must run while connecting so that any prompt gets OK pressed and is
        // recorded. Stop joins its thread before prompts is copied.
        PromptWatcher watcher;
        PortOutcome outcome = manager.CreateSerialPort(device.Get(), &slot, settings);
        watcher.Stop();
        prompts = watcher.prompts;
        // The fake device then reports this number and the component in the slot, which is what
        // the links' Open finds on the device.
        device->connectionNumber = settings.connectionNumber;
        device->connectionPort = slot;
        return outcome;
    }
    PortOutcome Connect(const ParallelPortSettings& settings) {
        PromptWatcher watcher;
        PortOutcome outcome = manager.CreateParallelPort(device.Get(), &slot, settings);
        watcher.Stop();
        prompts = watcher.prompts;
        device->connectionNumber = settings.connectionNumber;
        device->connectionPort = slot;
        return outcome;
    }
    void Disconnect(bool serial) {
        EXPECT_TRUE(serial ? manager.ReleaseSerialPort() : manager.ReleaseParallelPort());
        device->connectionPort.Reset();
        slot.Reset();
    }

    Lambda10Simulator controller{sim::ControllerType::Lambda10_2};
    ComPtr<FakeDevice> device{new FakeDevice};
    ComPtr<IComponent> slot;
    ConnectionManager manager;
    std::vector<PromptWatcher::Prompt> prompts;
};

TEST_F(HostPortsTest, SerialStandInSeesTheExactConfigurationThenClaimsWritesAndReleases) {
    host::RouteSerialPortToSimulator(4, &controller);
    const SerialPortSettings settings{.connectionNumber = 4, .baudRate = 19200, .parity = L"E", .stopBits = L"2"};
    ASSERT_EQ(PortOutcome::PortConnected, Connect(settings));
    EXPECT_TRUE(prompts.empty());
    ASSERT_EQ(1, host::LivePortCount());
    host::PortStandIn* port = host::LastCreatedPort();
    ASSERT_TRUE(port && port->IsSerial());
    EXPECT_EQ(slot.Get(), port->Component());
    EXPECT_TRUE(port->Reserved());
    EXPECT_TRUE(port->Initialized());
    EXPECT_FALSE(port->Emulating());
    EXPECT_TRUE(controller.IsPortOpen());

    host::PortLog log = port->Log();
    EXPECT_TRUE(log.attached);
    EXPECT_EQ(-1, log.attachIdentifier);
    EXPECT_EQ(-1, log.attachTypeCode);
    // 4, 19200, E and 2 come from the settings. The other rows are what the manager sends for
    // fields the settings leave at their defaults, and they are checked in order.
    struct Row { LONG code; VARTYPE type; const wchar_t* value; } expected[] = {
        {0x500003EC, VT_I4, L"4"},    {0x20002712, VT_I4, L"19200"}, {0x40002713, VT_BSTR, L"E"},
        {0x20002714, VT_I4, L"8"},    {0x40002715, VT_BSTR, L"2"},   {0x20002716, VT_I4, L"1024"},
        {0x20002717, VT_I4, L"1024"}, {0x50002718, VT_I4, L"0"},     {0x20002719, VT_I4, L"0"},
        {0x2000271A, VT_I4, L"0"},    {0x1000271C, VT_I2, L"0"},     {0x1000271B, VT_I2, L"-1"},
        {0x2000271D, VT_I4, L"1"},    {0x2000271E, VT_I4, L"0"},
    };
    ASSERT_EQ(std::size(expected), log.properties.size());
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(expected[i].code, log.properties[i].code) << i;
        EXPECT_EQ(expected[i].type, log.properties[i].type) << i;
        EXPECT_EQ(expected[i].value, log.properties[i].value) << i;
    }
    // The calls run Attach, then the 14 SetProperty rows, then the start-up commands, hence the
    // skip of 1 + 14.
    std::vector<std::wstring> tail(log.calls.begin() + 1 + 14, log.calls.end());
    EXPECT_EQ((std::vector<std::wstring>{L"ExecuteCommand(2)", L"Reserve(99)", L"Initialize(99)"}), tail);
    EXPECT_EQ(log.calls.front(), L"Attach(-1,-1)");

    // The device's own link sends 238, a component's link moves wheel B. (The shutter
    // byte below follows the move at once: with the units running at once, it opens
    // the shutter as it arrives.)
    controller.SetModel(sim::Model::Parallel);
    // Both links open the one port the device reports.
    SerialConnection deviceLink, wheelLink;
    ASSERT_TRUE(deviceLink.Open(device.Get()));
    ASSERT_TRUE(wheelLink.Open(device.Get()));
    EXPECT_TRUE(deviceLink.WriteByte(238));
    EXPECT_TRUE(wheelLink.WriteByte(0xB5));
    EXPECT_EQ((std::vector<std::string>{"go on line", "wheel B -> 5 at speed 3"}), controller.Meanings());
    log = port->Log();
    // Each byte is wrapped in a claim (10001) and a release (10002), so two bytes give six calls
    // and leave Claims at 0.
    std::vector<std::wstring> writes(log.calls.end() - 6, log.calls.end());
    EXPECT_EQ((std::vector<std::wstring>{L"ExecuteCommand(10001)", L"WriteByte(238)", L"ExecuteCommand(10002)",
                                         L"ExecuteCommand(10001)", L"WriteByte(181)", L"ExecuteCommand(10002)"}),
              writes);
    EXPECT_EQ(0, port->Claims());
    EXPECT_EQ((std::vector<BYTE>{238, 0xB5}), log.written);
    // The byte write is slot 55 of the port's one vtable.
    ComPtr<ISerialPort> serial;
    ASSERT_HR(S_OK, slot.As(&serial));
    EXPECT_EQ(static_cast<void*>(serial.Get()), static_cast<void*>(slot.Get()));
    EXPECT_HR(S_OK, CallSlot(serial.Get(), 55, BYTE(0xAA)));
    EXPECT_TRUE(controller.ShutterOpen(0));
    // Slot 44 takes the command code: the 10001 claim raises Claims to 1, and the 10002 release
    // drops it again.
    EXPECT_HR(S_OK, CallSlot(serial.Get(), 44, LONG(10001)));
    EXPECT_EQ(1, port->Claims());
    EXPECT_HR(S_OK, CallSlot(serial.Get(), 44, LONG(10002)));
    serial.Reset();

    // The links keep the port alive past the release; the last one lets it go.
    Disconnect(true);
    EXPECT_FALSE(controller.IsPortOpen());
    EXPECT_EQ(1, host::LivePortCount());
    std::vector<std::wstring> calls = host::LastPortLog().calls;
    EXPECT_EQ((std::vector<std::wstring>{L"Uninitialize(0,99)", L"Unreserve(99)"}),
              std::vector<std::wstring>(calls.end() - 2, calls.end()));
    // The refused write is still logged, which the check below relies on.
    EXPECT_FALSE(deviceLink.WriteByte(1));  // the port is no longer initialized
    deviceLink.Close();
    wheelLink.Close();
    EXPECT_EQ(0, host::LivePortCount());
    calls = host::LastPortLog().calls;
    EXPECT_EQ(L"WriteByte(1)", calls[calls.size() - 2]);  // refused, then the release
}

TEST_F(HostPortsTest, EmulationTakesEveryByteWithoutThePort) {
    host::RouteSerialPortToSimulator(2, &controller);
    controller.SetFault(Fault::PortHeld);
    const SerialPortSettings settings{.connectionNumber = 2, .emulate = true};
    ASSERT_EQ(PortOutcome::PortEmulatedOnRequest, Connect(settings));
    host::PortStandIn* port = host::LastCreatedPort();
    ASSERT_TRUE(port);
    EXPECT_TRUE(port->Emulating());
    host::PortLog log = port->Log();
    std::vector<std::wstring> tail(log.calls.end() - 4, log.calls.end());
    EXPECT_EQ((std::vector<std::wstring>{L"ExecuteCommand(2)", L"SetProperty(0x10000004,I2:-1)", L"Reserve(99)",
                                         L"Initialize(99)"}),
              tail);
    SerialConnection link;
    ASSERT_TRUE(link.Open(device.Get()));
    EXPECT_TRUE(link.WriteByte(238));
    EXPECT_EQ((std::vector<BYTE>{238}), port->Log().written);
    EXPECT_TRUE(controller.Transcript().empty());
    link.Close();
    Disconnect(true);
}

TEST_F(HostPortsTest, HeldPortFallsBackToEmulationWithThePrompt) {
    host::RouteSerialPortToSimulator(6, &controller);
    controller.SetFault(Fault::PortHeld);
    ASSERT_EQ(PortOutcome::PortEmulatedAfterFailure,
              Connect(SerialPortSettings{.connectionNumber = 6}));
    ASSERT_EQ(1u, prompts.size());
    EXPECT_EQ(L"The connection for Lambda 10-2 on COM6 is not available. Lambda 10-2 will be emulated.", prompts[0].text);
    EXPECT_TRUE(host::LastCreatedPort()->Emulating());
    EXPECT_TRUE(host::LastCreatedPort()->Initialized());
    Disconnect(true);
}

TEST_F(HostPortsTest, FaultsOfTheRoutedControllerReachTheLinks) {
    host::RouteSerialPortToSimulator(1, &controller);
    ASSERT_EQ(PortOutcome::PortConnected, Connect(SerialPortSettings{}));
    SerialConnection link;
    ASSERT_TRUE(link.Open(device.Get()));
    controller.SetFault(Fault::ClaimRefused);
    EXPECT_FALSE(link.WriteByte(238));
    controller.ClearFaults();
    controller.SetFault(Fault::WritesRefused);
    EXPECT_FALSE(link.WriteByte(238));
    EXPECT_EQ(0, link.AccessDepth());  // released even so
    EXPECT_TRUE(controller.Transcript().empty());
    EXPECT_TRUE(host::LastCreatedPort()->Log().written.empty());
    link.Close();
    Disconnect(true);
}

// The virtual clock drives the busy line: it stays clear until kBusyDelay has passed, is set while
// MoveTime(1) runs, and clears once wheel A reaches 5.
TEST_F(HostPortsTest, ParallelStandInGetsTheNumberAndDrivesDataAndStatusLines) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    host::RouteParallelPortToSimulator(10, &controller);
    ASSERT_EQ(PortOutcome::PortConnected, Connect(ParallelPortSettings{}));
    host::PortStandIn* port = host::LastCreatedPort();
    ASSERT_TRUE(port && !port->IsSerial());
    EXPECT_EQ(L"Attach(-1,-1)\nSetProperty(0x500003EC,I4:10)\nExecuteCommand(2)\nReserve(99)\nInitialize(99)\n",
              port->Log().Joined());

    ParallelConnection link;
    ASSERT_TRUE(link.Open(device.Get()));
    ASSERT_TRUE(link.WriteByte(238));
    ASSERT_TRUE(link.WriteByte(0x15));  // wheel A -> 5 at speed 1
    bool busy = true;
    ASSERT_TRUE(link.GetPinState(kBusyPin, &busy));
    EXPECT_FALSE(busy);
    clock.Advance(Lambda10Simulator::kBusyDelay);
    ASSERT_TRUE(link.GetPinState(kBusyPin, &busy));
    EXPECT_TRUE(busy);
    clock.Advance(Lambda10Simulator::MoveTime(1));
    ASSERT_TRUE(link.GetPinState(kBusyPin, &busy));
    EXPECT_FALSE(busy);
    EXPECT_EQ(5, controller.WheelPosition(0));
    // No claim commands on a parallel port: only the data bytes.
    EXPECT_EQ(L"WriteData(238)\nWriteData(21)\n", [&] {
        auto calls = port->Log().calls;
        return std::wstring(calls[calls.size() - 2] + L"\n" + calls.back() + L"\n");
    }());

    ComPtr<IParallelPort> parallel;
    ASSERT_HR(S_OK, slot.As(&parallel));
    BYTE status = 0;
    // The status read goes through slot 63 with a byte pointer and, when idle, returns the
    // simulator's idle status; slot 61 takes a data byte directly.
    EXPECT_HR(S_OK, CallSlot(parallel.Get(), 63, &status));
    EXPECT_EQ(Lambda10Simulator::kIdleStatus, status);
    EXPECT_HR(S_OK, CallSlot(parallel.Get(), 61, BYTE(0xAA)));
    EXPECT_TRUE(controller.ShutterOpen(0));
    parallel.Reset();

    controller.SetFault(Fault::StatusReadFails);
    busy = true;
    // A failed status read leaves busy at its earlier value, true.
    EXPECT_FALSE(link.GetPinState(kBusyPin, &busy));
    EXPECT_TRUE(busy);
    link.Close();
    Disconnect(false);
    EXPECT_EQ(0, host::LivePortCount());
}

// Number 13 is LPT4 (10 is LPT1). The prompt text differs from the serial one, and the emulated
// link accepts writes and reports not busy.
TEST_F(HostPortsTest, UnroutedParallelPortIsUnavailable) {
    // A real LPT cannot be driven from user mode: the stand-in fails to initialize, so
    // the driver prompts and emulates.
    ASSERT_EQ(PortOutcome::PortEmulatedAfterFailure, Connect(ParallelPortSettings{.connectionNumber = 13}));
    ASSERT_EQ(1u, prompts.size());
    EXPECT_EQ(L"The connection for this device on LPT4 is already in use. The device will be emulated.", prompts[0].text);
    ParallelConnection link;
    ASSERT_TRUE(link.Open(device.Get()));
    EXPECT_TRUE(link.WriteByte(238));
    bool busy = true;
    ASSERT_TRUE(link.GetPinState(kBusyPin, &busy));
    EXPECT_FALSE(busy);
    link.Close();
    Disconnect(false);
}

// The component is made directly, with no manager. Owner 99 holds both the reservation and the
// initialization, and calls from owner 7 fail. A release command fails while nothing is claimed,
// and the connection number reads back as VT_I4 3.
TEST_F(HostPortsTest, ReservationAndInitializationBelongToTheirOwner) {
    ComPtr<IComponent> port;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_SerialPortComponent, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IComponent),
                                     reinterpret_cast<void**>(port.GetAddressOf())));
    host::RouteSerialPortToSimulator(3, &controller);
    Variant number = Variant::Int32(3);
    ASSERT_HR(S_OK, port->SetProperty(0x500003EC, number.Get()));
    // Seeding -5 shows that IsReserved really wrote the 0.
    VARIANT_BOOL flag = -5;
    ASSERT_HR(S_OK, port->IsReserved(&flag));
    EXPECT_EQ(0, flag);
    ASSERT_HR(S_OK, port->Reserve(99));
    EXPECT_TRUE(FAILED(port->Reserve(7)));
    EXPECT_TRUE(FAILED(port->Initialize(7)));
    ASSERT_HR(S_OK, port->Initialize(99));
    ASSERT_HR(S_OK, port->IsReserved(&flag));
    EXPECT_EQ(1, flag);
    ASSERT_HR(S_OK, port->IsInitialized(&flag));
    EXPECT_EQ(1, flag);
    EXPECT_TRUE(FAILED(port->ExecuteCommand(10002)));  // nothing claimed
    EXPECT_TRUE(FAILED(port->Uninitialize(0, 7)));
    ASSERT_HR(S_OK, port->Uninitialize(0, 99));
    ASSERT_HR(S_OK, port->Unreserve(99));
    Variant value;
    ASSERT_HR(S_OK, port->GetProperty(0x500003EC, value.Out()));
    EXPECT_EQ(VT_I4, value.Type());
    EXPECT_EQ(3, value.Get().lVal);
    port.Reset();
}

}  // namespace
}  // namespace lambda10
