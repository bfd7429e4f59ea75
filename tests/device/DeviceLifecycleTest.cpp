// Start, stop, restart and destruction of the device; its sinks and interfaces.
#include "DeviceFixture.h"
#include "common/AllocationFailure.h"

namespace lambda10::testing {
namespace {

TEST_F(DeviceTest, AnswersItsFiveInterfacesWithOneIdentityAndNoDispatch) {
    ComPtr<IUnknown> unknown;
    ASSERT_HR(S_OK, device->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.GetAddressOf())));
    const IID* offered[] = {&__uuidof(ILambda10Dev), &__uuidof(IDeviceAutomation), &__uuidof(IDevice),
                            &__uuidof(IDeviceAux)};
    for (const IID* iid : offered) {
        ComPtr<IUnknown> itf, back;
        ASSERT_HR(S_OK, device->QueryInterface(*iid, reinterpret_cast<void**>(itf.GetAddressOf())));
        ASSERT_HR(S_OK, itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(back.GetAddressOf())));
        EXPECT_EQ(unknown.Get(), back.Get());
    }
    const IID* refused[] = {&IID_IDispatch, &__uuidof(IComponent), &IID_IClassFactory};
    for (const IID* iid : refused) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_HR(E_NOINTERFACE, device->QueryInterface(*iid, &out));
        EXPECT_EQ(nullptr, out);
    }
}

TEST_F(DeviceTest, InitializeAndUninitializeKeepToTheirOwner) {
    EXPECT_HR(ResultNotInitialized, device->ApplyConfiguration());
    EXPECT_HR(ResultNotInitialized, device->Uninitialize(VARIANT_TRUE, 0));
    LONG number = 0;
    ComPtr<IUnknown> port;
    EXPECT_HR(ResultNotInitialized, device->GetConnection(&number, port.GetAddressOf()));
    EXPECT_HR(E_POINTER, device->GetConnection(nullptr, port.GetAddressOf()));
    EXPECT_HR(E_POINTER, device->GetConnection(&number, nullptr));

    ASSERT_HR(S_OK, device->Initialize(7));
    VARIANT_BOOL initialized = 0;
    ASSERT_HR(S_OK, device->IsInitialized(&initialized));
    EXPECT_EQ(1, initialized);
    EXPECT_HR(ResultWrongOwner, device->Uninitialize(VARIANT_TRUE, 8));
    EXPECT_TRUE(Impl()->Initialized());
    ASSERT_HR(S_OK, device->GetConnection(&number, port.GetAddressOf()));
    EXPECT_EQ(1, number);
    ASSERT_NE(nullptr, port.Get());
    port.Reset();

    // A second Initialize restarts with the owner the device already has.
    ASSERT_HR(S_OK, device->Initialize(5));
    EXPECT_EQ(7, Impl()->Owner());
    EXPECT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, 7));
    ASSERT_HR(S_OK, device->IsInitialized(&initialized));
    EXPECT_EQ(0, initialized);
    EXPECT_EQ(0, Impl()->Owner());
    EXPECT_HR(E_POINTER, device->IsInitialized(nullptr));
}

// No port (a text may say so) fails the start; a number that names no port at all is
// not read (the connection type keeps its value, see the port settings table).
TEST_F(DeviceTest, NoConnectionFailsTheStartAndLeavesOnlyTheFallback) {
    for (const wchar_t* type : {L"0", L"00", L" -0 "}) {
        SetSettings(std::wstring(L"@@CONNECTIONTYPE:") + type + L"$$");
        EXPECT_HR(ResultInitializeFailed, device->Initialize(3)) << type;
        EXPECT_FALSE(Impl()->Initialized());
        EXPECT_EQ(0, Impl()->Owner());
        EXPECT_TRUE(FakeComponent::live.empty());
        EXPECT_HR(ResultNotInitialized, Impl()->Connect());
        EXPECT_HR(ResultNotInitialized, Impl()->Disconnect());
        LONG count = -1;
        EXPECT_HR(ResultNotInitialized, device->GetComponentCount(&count));
        EXPECT_EQ(0, count);
        EXPECT_EQ(kFallbackTypeCode, TypeCodeAt(0));
    }
}

// Without a port to hold (the host has no port class, or its port will not open even
// emulated) the device still runs; stopping it then is a clean stop, and every way of
// starting it again works.
TEST_F(DeviceTest, ADeviceWithoutAPortStopsCleanlyAndStartsAgain) {
    for (bool classMissing : {true, false}) {
        SCOPED_TRACE(classMissing ? "no port class" : "port refuses to open");
        if (classMissing) RevokeFakePorts();
        else PortLog::refuseInitialize = true;
        ASSERT_HR(S_OK, device->Initialize(3));
        EXPECT_EQ(4, Count());
        LONG number = 0;
        ComPtr<IUnknown> port;
        EXPECT_HR(ResultNoConnection, device->GetConnection(&number, port.GetAddressOf()));
        EXPECT_EQ(nullptr, port.Get());

        EXPECT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, 3));
        EXPECT_FALSE(Impl()->Initialized());
        ASSERT_HR(S_OK, device->Initialize(3));
        EXPECT_HR(S_OK, device->Initialize(3)) << "a restart of the running device";
        EXPECT_TRUE(Impl()->Initialized());
        EXPECT_EQ(3, Impl()->Owner());
        OperationFlags emulate;
        emulate.emulate = true;
        EXPECT_HR(S_OK, device->SetOperationFlags(Variant::Int32(emulate.Pack()).Get()));
        EXPECT_TRUE(Impl()->Initialized()) << "the emulation switch restarts the device";
        EXPECT_EQ(4, Count());
        EXPECT_HR(S_OK, device->Uninitialize(VARIANT_FALSE, 3));
        EXPECT_TRUE(FakeComponent::live.empty());
        EXPECT_EQ(0, PortLog::live);
        if (classMissing) RegisterFakePorts();
        PortLog::refuseInitialize = false;
    }
}

TEST_F(DeviceTest, TheEmulationSwitchOnAStoppedDeviceLeavesTheStartAndItsFailureToTheHost) {
    SetSettings(L"@@CONNECTIONTYPE:0$$");
    OperationFlags emulate;
    emulate.emulate = true;
    EXPECT_HR(S_OK, device->SetOperationFlags(Variant::Int32(emulate.Pack()).Get()));
    EXPECT_FALSE(Impl()->Initialized());
    EXPECT_TRUE(Impl()->DeviceFlags().emulate);
    EXPECT_HR(ResultInitializeFailed, device->Initialize(3));
    EXPECT_TRUE(Impl()->DeviceFlags().emulate) << "the start read the recorded word";
}

// What the host sets on a stopped device after giving it a text goes on top of that
// text: neither the next start nor a rebuild undoes it with the text's older values.
TEST_F(DeviceTest, ValuesSetOnAStoppedDeviceAfterItsTextAreNotUndone) {
    std::wstring stored = kRebuiltDefaults;
    stored.replace(stored.find(L"OPERATION:0"), 11, L"OPERATION:2");  // emulation on
    stored.replace(stored.find(L"CONTROLLERTYPE:1"), 16, L"CONTROLLERTYPE:0");
    SetSettings(stored + L"@@CMPINFO_00:1|0$$");
    EXPECT_HR(S_OK, device->SetOperationFlags(Variant::Int32(0).Get())) << "emulation off";
    EXPECT_HR(S_OK, Set(PropControllerType, Variant::Int32(1)));
    EXPECT_HR(S_OK, device->SetComponentOperationFlags(1, Variant::Int32(1).Get()));  // wheel A absent
    const std::wstring text = Settings();
    EXPECT_NE(std::wstring::npos, text.find(L"@@CONTROLLERTYPE:1$$@@LAMBDA10DEV_OPERATION:0$$")) << text;
    EXPECT_NE(std::wstring::npos, text.find(L"@@CMPINFO_00:1|1$$")) << text;
    ASSERT_HR(S_OK, device->Initialize(3));
    EXPECT_FALSE(Impl()->DeviceFlags().emulate);
    EXPECT_EQ(1, GetLong(PropControllerType));
    Variant flags;
    EXPECT_HR(S_OK, device->GetComponentOperationFlags(1, flags.Out()));
    EXPECT_EQ(1, flags.Get().lVal);

    // A rebuild on a stopped device (GetSettings) gives the host's text as read, not the
    // values from before it.
    EXPECT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, 3));
    SetSettings(L"@@SER_BAUDRATE:19200$$");
    EXPECT_NE(std::wstring::npos, Settings().find(L"@@SER_BAUDRATE:19200$$"));
    ASSERT_HR(S_OK, device->Initialize(3));
    EXPECT_EQ(19200, GetLong(PropBaudRate));
}

// A restart of a running device (Initialize again, command 3) starts from the text the
// host gave it last, not from the fields that ran before it.
TEST_F(DeviceTest, ARestartStartsFromTheTextGivenLast) {
    ASSERT_HR(S_OK, device->Initialize(3));
    SetSettings(L"@@SER_BAUDRATE:19200$$");
    ASSERT_HR(S_OK, device->Initialize(3));
    EXPECT_EQ(19200, GetLong(PropBaudRate));
    SetSettings(L"@@SER_BAUDRATE:4800$$");
    ASSERT_HR(S_OK, device->ExecuteCommand(3));
    EXPECT_EQ(4800, GetLong(PropBaudRate));
    EXPECT_NE(std::wstring::npos, Settings().find(L"@@SER_BAUDRATE:4800$$"));
}

// The port stand-in keeps the device it is attached to, as a host component may: the
// device counts that hold as its own, so the host letting go still stops it.
TEST_F(DeviceTest, LastReleaseOfAnInitializedDeviceStopsItFirst) {
    // Every unit marked absent: the recording units would hold the device themselves.
    SetSettings(L"@@CMPINFO_00:1|1$$@@CMPINFO_01:2|1$$@@CMPINFO_02:3|1$$@@CMPINFO_03:4|1$$");
    ASSERT_HR(S_OK, device->Initialize(4));
    EXPECT_EQ(1, Count());
    EXPECT_EQ(kFallbackTypeCode, TypeCodeAt(0));
    ASSERT_EQ(1, PortLog::live);
    device.Reset();  // the leak check after the test proves the device and the placeholder went
    EXPECT_EQ(0, PortLog::live);
    EXPECT_TRUE(PortLog::open.empty()) << "the port was let go";
}

// A host port may let go of the device it was attached to when it is stopped. That
// release happens inside the device's own stop or restart, while the host still holds
// the device: it must not pass for the host letting go.
TEST_F(DeviceTest, APortThatLetsGoOfTheDeviceWhenStoppedDoesNotEndIt) {
    PortLog::dropsDeviceWhenStopped = true;
    SetSettings(L"@@CMPINFO_00:1|1$$@@CMPINFO_01:2|1$$@@CMPINFO_02:3|1$$@@CMPINFO_03:4|1$$");
    ASSERT_HR(S_OK, device->Initialize(4));
    ASSERT_HR(S_OK, device->ApplyConfiguration());  // a restart stops the first port
    ASSERT_HR(S_OK, device->Uninitialize(VARIANT_FALSE, 4));
    VARIANT_BOOL initialized = -1;
    ASSERT_HR(S_OK, device->IsInitialized(&initialized));
    EXPECT_EQ(0, initialized);
    EXPECT_EQ(0, PortLog::live);
    ASSERT_HR(S_OK, device->Initialize(4)) << "the device the host holds is whole";
    device.Reset();  // the leak check after the test proves it went now
    EXPECT_EQ(0, PortLog::live);
}

TEST_F(DeviceTest, SinksGetCookiesTwoFourSixAndAreHeldUntilUnregistered) {
    ComPtr<IDeviceAutomation> automation;
    ASSERT_HR(S_OK, device.As(&automation));
    ComPtr<IUnknown> sink;
    ASSERT_HR(S_OK, CreateLambda10Dev(IID_IUnknown, reinterpret_cast<void**>(sink.GetAddressOf())));
    ULONG before = RefCount(sink.Get());

    LONG cookies[3] = {};
    EXPECT_HR(S_OK, device->RegisterSink(&cookies[0], 0, sink.Get()));
    EXPECT_HR(S_OK, CallSlot(automation.Get(), 7, &cookies[1], LONG(5), static_cast<IUnknown*>(sink.Get())));
    EXPECT_HR(S_OK, CallSlot(device.Get(), 83, &cookies[2], LONG(9), static_cast<IUnknown*>(sink.Get())));
    EXPECT_EQ(2, cookies[0]);
    EXPECT_EQ(4, cookies[1]);
    EXPECT_EQ(6, cookies[2]);
    EXPECT_EQ(before + 3, RefCount(sink.Get()));

    LONG cookie = 0;
    EXPECT_HR(E_POINTER, device->RegisterSink(nullptr, 0, sink.Get()));
    EXPECT_HR(E_POINTER, device->RegisterSink(&cookie, 0, nullptr));

    EXPECT_HR(S_OK, CallSlot(automation.Get(), 8, cookies[1]));
    EXPECT_HR(S_OK, CallSlot(device.Get(), 84, cookies[0]));
    EXPECT_HR(S_OK, device->UnregisterSink(cookies[2]));
    EXPECT_HR(ResultSinkNotFound, device->UnregisterSink(cookies[2]));
    EXPECT_HR(ResultSinkNotFound, device->UnregisterSink(3));
    EXPECT_EQ(before, RefCount(sink.Get()));

    // A sink still registered is released with the device.
    EXPECT_HR(S_OK, device->RegisterSink(&cookie, 0, sink.Get()));
    EXPECT_EQ(8, cookie);
}

TEST_F(DeviceTest, ConfigureOnAStoppedDeviceStartsShowsRestartsAndStopsSaving) {
    std::atomic<bool> done{false};
    host::UserThread user([&] { CloseDialogsUntil(done); });
    HRESULT hr = CallSlot(device.Get(), 4, LONG(0));
    done = true;
    user.Join();
    EXPECT_HR(S_OK, hr);
    EXPECT_FALSE(Impl()->Initialized());
    // Saved on the way out: the text has been written anew with the component entries.
    EXPECT_EQ(kRebuiltDefaults + L"@@CMPINFO_00:1|0$$@@CMPINFO_01:2|0$$@@CMPINFO_02:3|0$$@@CMPINFO_03:4|0$$",
              StoredSettings());
    EXPECT_TRUE(FakeComponent::live.empty());
}

TEST_F(DeviceTest, ConfigureKeepsTheHostsHoldOnARunningDevice) {
    ASSERT_HR(S_OK, device->Initialize(2));
    ASSERT_HR(S_OK, device->ReserveComponent(0, 12));
    ASSERT_HR(S_OK, device->InitializeComponent(0, 12));
    std::atomic<bool> done{false};
    host::UserThread user([&] { CloseDialogsUntil(done); });
    HRESULT hr = CallSlot(device.Get(), 4, LONG(0));
    done = true;
    user.Join();
    EXPECT_HR(S_OK, hr);
    EXPECT_TRUE(Impl()->Initialized());
    EXPECT_EQ(2, Impl()->Owner());
    EXPECT_EQ(12, Fake(0)->reservedBy);
    EXPECT_EQ(12, Fake(0)->initializedBy);
    EXPECT_HR(S_OK, device->Uninitialize(VARIANT_FALSE, 2));
}

TEST_F(DeviceTest, UninitializeStopsEachRunningComponentForItsOwnOwner) {
    ASSERT_HR(S_OK, device->Initialize(1));
    ASSERT_EQ(4, Count());
    ASSERT_HR(S_OK, device->ReserveComponent(2, 12));
    ASSERT_HR(S_OK, device->InitializeComponent(2, 12));
    ComPtr<IComponent> kept;
    ASSERT_HR(S_OK, device->GetComponent(2, kept.GetAddressOf()));
    ASSERT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, 1));
    FakeComponent* shutter = AsFake(kept.Get());
    ASSERT_EQ(1u, shutter->uninitializeCalls.size());
    EXPECT_EQ(VARIANT_TRUE, shutter->uninitializeCalls[0].first);
    EXPECT_EQ(12, shutter->uninitializeCalls[0].second);
    EXPECT_TRUE(Fake(0) == nullptr);
    // The entries keep the configured flags but no longer name a component.
    for (const auto& [typeCode, entry] : Impl()->ComponentEntries()) EXPECT_EQ(-1, entry.index) << typeCode;
    // Components the device let go of but the host still holds keep the device alive
    // through their back reference, and let it go when they go.
    EXPECT_EQ(1u, FakeComponent::live.size());
}

// The last Release stops a running device first, also when memory has run out: a stop
// that does not save needs none, so the port is let go and the device goes.
TEST_F(DeviceTest, ALastReleaseOutOfMemoryStillStopsAndEnds) {
    SetSettings(L"@@CMPINFO_00:1|1$$@@CMPINFO_01:2|1$$@@CMPINFO_02:3|1$$@@CMPINFO_03:4|1$$");
    ASSERT_HR(S_OK, device->Initialize(4));
    {
        AllocationFailure failure(0, true);
        device.Reset();
    }
    EXPECT_EQ(0, PortLog::live);
    // The leak check after the test proves the device and its placeholder went.
}

// A stop starts the identifiers again: a fallback added by a later start that fails
// stands at list position 0 and says so.
TEST_F(DeviceTest, AfterAStopTheFallbackIndexIsItsListPosition) {
    ASSERT_HR(S_OK, device->Initialize(3));
    ASSERT_EQ(4, Count());
    ASSERT_HR(S_OK, device->Uninitialize(VARIANT_FALSE, 3));
    SetSettings(L"@@CONNECTIONTYPE:0$$");
    EXPECT_HR(ResultInitializeFailed, device->Initialize(3));
    EXPECT_EQ(kFallbackTypeCode, TypeCodeAt(0));
    LONG index = -1;
    EXPECT_HR(S_OK, device->GetComponentIndex(kFallbackTypeCode, &index));
    EXPECT_EQ(0, index);
}

}  // namespace
}  // namespace lambda10::testing
