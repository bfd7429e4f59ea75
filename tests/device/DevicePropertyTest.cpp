// The device's property and command dispatchers.
#include <cmath>

#include "DeviceFixture.h"

namespace lambda10::testing {
namespace {

// Wraps an interface pointer as a VT_DISPATCH value and adds a reference of its own when the
// pointer is not null. Given nullptr, it yields a dispatch-typed value with no object behind it,
// which the baud rate must refuse.
Variant Dispatch(IDispatch* d) {
    Variant v;
    v.Get().vt = VT_DISPATCH;
    v.Get().pdispVal = d;
    if (d) d->AddRef();
    return v;
}
// Builds a VT_NULL value, a case kept apart from the default-built Variant() that the table also
// tries.
Variant Null() {
    Variant v;
    v.Get().vt = VT_NULL;
    return v;
}
// A date whose number is NaN, so the table checks that a NaN date is not taken where a number is
// wanted.
Variant DateNaN() {
    Variant v;
    v.Get().vt = VT_DATE;
    v.Get().date = std::nan("");
    return v;
}
// The NaN is static so the pointer held by the VT_BYREF value stays valid after the function
// returns and while the set reads through it.
Variant NaNByReference() {
    static double nan = std::nan("");
    Variant v;
    v.Get().vt = VT_R8 | VT_BYREF;
    v.Get().pdblVal = &nan;
    return v;
}

// A set that is refused returns its code and leaves the value as it was.
struct Refusal {
    LONG code;
    // A function rather than a value, so each case builds its Variant at its turn in the loop.
    // Lambdas without captures convert to this pointer type.
    Variant (*value)();
    HRESULT expected;
};

TEST_F(DeviceTest, RefusedSetsChangeNothing) {
    // Each row mixes a wrong kind, a value out of range, or a text that is no plain number
    // ("1,200", "&H3", "12kB", a huge exponent). The controller type answers ResultValueRefused
    // where the others answer ResultInvalidValue, the fixed property is read-only, and an unknown
    // code has its own result.
    const Refusal cases[] = {
        {PropBaudRate, [] { return Variant::Int32(9601); }, ResultInvalidValue},
        {PropBaudRate, [] { return Variant::Text(L"fast"); }, ResultInvalidValue},
        {PropBaudRate, [] { return Variant::Double(1e20); }, ResultInvalidValue},
        {PropBaudRate, [] { return Variant(); }, ResultInvalidValue},
        {PropBaudRate, [] { return Null(); }, ResultInvalidValue},
        {PropBaudRate, [] { return Dispatch(nullptr); }, ResultInvalidValue},
        {PropDataBits, [] { return Variant::Int32(9); }, ResultInvalidValue},
        {PropRxBufferSize, [] { return Variant(); }, ResultInvalidValue},
        {PropRxBufferSize, [] { return Variant::Text(L"12kB"); }, ResultInvalidValue},
        {PropTxDelay, [] { return Variant::Double(3e9); }, ResultInvalidValue},
        {PropTxDelay, &DateNaN, ResultInvalidValue},
        {PropTxDelay, &NaNByReference, ResultInvalidValue},
        {PropTxDelay, [] { return Variant::Text(L"&H3"); }, ResultInvalidValue},
        {PropBaudRate, [] { return Variant::Text(L"1e-2147483648"); }, ResultInvalidValue},
        {PropBaudRate, [] { return Variant::Text(L"1,200"); }, ResultInvalidValue},
        {PropConnectionType, [] { return Variant::Text(L"2x"); }, ResultInvalidValue},
        {PropControllerType, &DateNaN, ResultValueRefused},
        {PropParity, [] { return Variant::Text(L"n"); }, ResultInvalidValue},
        {PropParity, [] { return Variant(); }, ResultInvalidValue},
        {PropStopBits, [] { return Variant::Double(1.25); }, ResultInvalidValue},
        {PropTxMode, [] { return Variant::Int32(3); }, ResultInvalidValue},
        {PropConnectionType, [] { return Variant::Int32(13); }, ResultInvalidValue},
        {PropConnectionType, [] { return Variant::Int32(0); }, ResultInvalidValue},
        {PropControllerType, [] { return Variant::Int32(2); }, ResultValueRefused},
        {PropControllerType, [] { return Variant(); }, ResultValueRefused},
        {PropControllerType, [] { return Variant::Text(L"one"); }, ResultValueRefused},
        {PropDeviceEmulation, [] { return Variant(); }, ResultInvalidValue},
        {PropDeviceEmulation, [] { return Variant::Int32(70000); }, ResultInvalidValue},
        {PropCreateAllComponents, [] { return Null(); }, ResultInvalidValue},
        {PropFixedTrue, [] { return Variant::Int16(0); }, ResultReadOnlyProperty},
        {0x12345678, [] { return Variant::Int32(1); }, ResultUnknownCode},
    };
    // One snapshot serves every case, so a refusal that changes the text fails at that case, not
    // at a later one.
    const std::wstring before = Settings();
    // The flags are compared once, after all cases, against this snapshot.
    const OperationFlags flagsBefore = Impl()->DeviceFlags();
    for (const Refusal& c : cases) {
        Variant value = c.value();
        // The code is printed in hex on failure to tell the cases apart.
        EXPECT_HR(c.expected, device->SetProperty(c.code, value.Get())) << std::hex << c.code;
        EXPECT_EQ(before, Settings()) << std::hex << c.code;
    }
    EXPECT_EQ(flagsBefore, Impl()->DeviceFlags());
    // The refused Null set for create-all-components must have left its value at 0.
    Variant createAll;
    ASSERT_HR(S_OK, device->GetProperty(PropCreateAllComponents, createAll.Out()));
    EXPECT_EQ(0, createAll.Get().iVal);
}

// Each set converts from the kind given: the text "19200", the double 7, the Int16 2, the text
// "E".
TEST_F(DeviceTest, AcceptedSetsConvertAndAreReadBack) {
    EXPECT_HR(S_OK, Set(PropBaudRate, Variant::Text(L"19200")));
    EXPECT_EQ(19200, GetLong(PropBaudRate));
    EXPECT_HR(S_OK, Set(PropDataBits, Variant::Double(7)));
    EXPECT_EQ(7, GetLong(PropDataBits));
    EXPECT_HR(S_OK, Set(PropParity, Variant::Text(L"E")));
    EXPECT_EQ(L"E", GetText(PropParity));
    EXPECT_HR(S_OK, Set(PropStopBits, Variant::Text(L"1.5")));
    EXPECT_EQ(L"1.5", GetText(PropStopBits));
    EXPECT_HR(S_OK, Set(PropTxMode, Variant::Int16(2)));
    EXPECT_EQ(2, GetLong(PropTxMode));
    // A negative receive buffer size of -5 is taken, unlike the empty and "12kB" values refused in
    // the table.
    EXPECT_HR(S_OK, Set(PropRxBufferSize, Variant::Int32(-5)));
    EXPECT_EQ(-5, GetLong(PropRxBufferSize));
    // The connection type 12 is taken, while 13 and 0 were refused in the table.
    EXPECT_HR(S_OK, Set(PropConnectionType, Variant::Int32(12)));
    EXPECT_EQ(12, GetLong(PropConnectionType));
    EXPECT_HR(S_OK, Set(PropCreateAllComponents, Variant::Int32(5)));
    Variant v;
    ASSERT_HR(S_OK, device->GetProperty(PropCreateAllComponents, v.Out()));
    // Set as Int32 5, it reads back as VT_I2 holding 5.
    EXPECT_EQ(VT_I2, v.Type());
    EXPECT_EQ(5, v.Get().iVal);
    ASSERT_HR(S_OK, device->GetProperty(PropFixedTrue, v.Out()));
    EXPECT_EQ(VT_I2, v.Type());
    // The fixed property reads as VT_I2 -1, the value VARIANT_TRUE has.
    EXPECT_EQ(-1, v.Get().iVal);

    // No set writes the text; command 4 does.
    EXPECT_HR(S_OK, Set(PropDeviceEmulation, Variant::Bool(true)));
    ASSERT_HR(S_OK, device->GetProperty(PropDeviceEmulation, v.Out()));
    // The Bool true set reads back as -1.
    EXPECT_EQ(-1, v.Get().iVal);
    // After every accepted set, the stored text is still the default text, byte for byte.
    EXPECT_EQ(std::wstring(kLambda10DefaultSettings), StoredSettings());
    // Command 4 writes the fields into the text. The baud rate appears as 19200, and emulation on
    // gives an operation word of 2, which GetOperationFlags also reports.
    EXPECT_HR(S_OK, device->ExecuteCommand(4));
    EXPECT_NE(std::wstring::npos, StoredSettings().find(L"@@SER_BAUDRATE:19200$$"));
    EXPECT_NE(std::wstring::npos, StoredSettings().find(L"@@LAMBDA10DEV_OPERATION:2$$"));
    Variant flags;
    ASSERT_HR(S_OK, device->GetOperationFlags(flags.Out()));
    EXPECT_EQ(2, flags.Get().bVal);
}

// A start takes what the host set by property; it reads the text only when the host
// gave one after that (or asks with command 1), so nothing the host set is undone.
TEST_F(DeviceTest, AStartKeepsWhatTheHostSetUnlessItGaveATextSince) {
    struct Case {
        const char* what;
        bool running;
        const wchar_t* textAfter;  // given after the property, or nothing
        bool readFirst;            // command 1 before the start
        LONG baud;
    } cases[] = {
        {"a stopped device's start", false, nullptr, false, 19200},
        {"a running device's ApplyConfiguration", true, nullptr, false, 19200},
        {"a text given after the property", false, L"@@SER_BAUDRATE:1200$$", false, 1200},
        {"a text given after it, on a running device", true, L"@@SER_BAUDRATE:1200$$", false, 1200},
        // Command 1 reads nothing over the property: the fields took the text when it came.
        {"command 1 in between", false, nullptr, true, 19200},
    };
    // Each case runs on a new device swapped into the fixture's place. The swap at the end puts
    // the fixture's device back, and the ComPtr then releases the case's device when the iteration
    // ends.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IDevice> fresh;
        ASSERT_HR(S_OK, CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(fresh.GetAddressOf())));
        device.Swap(fresh);
        if (c.running) {
            // Running cases are started first, so the property set below lands on a running
            // device.
            ASSERT_HR(S_OK, device->Initialize(1));
        }
        ASSERT_HR(S_OK, Set(PropBaudRate, Variant::Int32(19200)));
        // When given, the text arrives after the property, so by the test's rule it should win.
        if (c.textAfter) SetSettings(c.textAfter);
        if (c.readFirst) {
            ASSERT_HR(S_OK, device->ExecuteCommand(1));
        }
        // A running device is started again with ApplyConfiguration, and a stopped one with
        // Initialize.
        ASSERT_HR(S_OK, c.running ? device->ApplyConfiguration() : device->Initialize(1));
        EXPECT_EQ(c.baud, GetLong(PropBaudRate));
        // The stored text is rewritten with the baud that won, for example 1200 when the text came
        // after the property.
        EXPECT_NE(std::wstring::npos, StoredSettings().find(L"@@SER_BAUDRATE:" + std::to_wstring(c.baud) + L"$$"));
        // The device is stopped before it is swapped back out.
        ASSERT_HR(S_OK, device->Uninitialize(VARIANT_FALSE, 1));
        device.Swap(fresh);
    }
}

TEST_F(DeviceTest, ControllerTypeSwitchesTheBUnitsAtOnce) {
    // Three component entries, numbered 00 to 02, are read by command 1 so the entries exist
    // before the controller type changes.
    SetSettings(L"@@CMPINFO_00:1|0$$@@CMPINFO_01:3|0$$@@CMPINFO_02:4|0$$");
    ASSERT_HR(S_OK, device->ExecuteCommand(1));
    // The controller type 0 disables both B units at once, while the A wheel stays enabled.
    EXPECT_HR(S_OK, Set(PropControllerType, Variant::Int32(0)));
    EXPECT_EQ(0, GetLong(PropControllerType));
    EXPECT_TRUE(Impl()->ComponentEntries().at(WheelTypeB).flags.disabled);
    EXPECT_TRUE(Impl()->ComponentEntries().at(ShutterTypeB).flags.disabled);
    EXPECT_FALSE(Impl()->ComponentEntries().at(WheelTypeA).flags.disabled);
    // The text "1" is taken and enables them again, whereas "one" was refused in the table.
    EXPECT_HR(S_OK, Set(PropControllerType, Variant::Text(L"1")));
    EXPECT_FALSE(Impl()->ComponentEntries().at(WheelTypeB).flags.disabled);
    EXPECT_FALSE(Impl()->ComponentEntries().at(ShutterTypeB).flags.disabled);
}

TEST_F(DeviceTest, QuestionsAndUnknownCodes) {
    // A value that is neither 0 nor VARIANT_TRUE shows that the call writes the answer.
    VARIANT_BOOL supported = 7;
    EXPECT_HR(S_OK, device->SupportsProperty(0x12345678, &supported));
    EXPECT_EQ(0, supported);
    for (LONG code : {PropDeviceEmulation, PropCreateAllComponents, PropFixedTrue, PropBaudRate, PropDataBits,
                      PropRxBufferSize, PropTxBufferSize, PropTxCharLimit, PropTxDelay, PropParity, PropStopBits,
                      PropTxMode, PropConnectionType, PropControllerType}) {
        EXPECT_HR(S_OK, device->SupportsProperty(code, &supported));
        EXPECT_EQ(VARIANT_TRUE, supported) << std::hex << code;
        // With a zero second argument and a null value, each known code still returns S_OK.
        EXPECT_HR(S_OK, Impl()->HandleProperty(code, 0, nullptr));
        // A null out pointer gives E_POINTER for every known property.
        EXPECT_HR(E_POINTER, device->GetProperty(code, nullptr));
    }
    Variant v;
    EXPECT_HR(ResultUnknownCode, device->GetProperty(0x12345678, v.Out()));
    EXPECT_HR(E_POINTER, device->SupportsProperty(PropBaudRate, nullptr));

    // Commands 1, 3 and 4 are the only ones tried that report as supported.
    for (LONG code : {1, 3, 4}) {
        EXPECT_HR(S_OK, device->SupportsCommand(code, &supported));
        EXPECT_EQ(VARIANT_TRUE, supported);
    }
    for (LONG code : {0, 2, 5, 6}) {
        EXPECT_HR(S_OK, device->SupportsCommand(code, &supported));
        EXPECT_EQ(0, supported);
        EXPECT_HR(ResultUnknownCode, device->ExecuteCommand(code));
    }
    // No question or refused command touched the stored text.
    EXPECT_EQ(std::wstring(kLambda10DefaultSettings), StoredSettings());
}

TEST_F(DeviceTest, CommandThreeRestartsWithTheOwnerItHas) {
    // The device starts with owner 6, which command 3 must keep.
    ASSERT_HR(S_OK, device->Initialize(6));
    Bstr old(L"old");
    // The name given to unit 0 before the restart must show up in the unit made anew.
    ASSERT_HR(S_OK, device->SetComponentName(0, old.Get()));
    EXPECT_HR(S_OK, device->ExecuteCommand(3));
    EXPECT_TRUE(Impl()->Initialized());
    EXPECT_EQ(6, Impl()->Owner());
    // The units are made anew, each with what the host left in the one before it.
    EXPECT_EQ(L"old", Fake(0)->name);
}

TEST_F(DeviceTest, CommandThreeOnAStoppedDeviceDoesNothing) {
    // Command 3 on a stopped device fails with ResultNotInitialized and creates no units and no
    // port.
    EXPECT_HR(ResultNotInitialized, device->ExecuteCommand(3));
    EXPECT_FALSE(Impl()->Initialized());
    EXPECT_TRUE(FakeComponent::live.empty());
    EXPECT_EQ(0, PortLog::live);
    VARIANT_BOOL supported = 0;
    // The command is still reported as supported even though it just failed.
    EXPECT_HR(S_OK, device->SupportsCommand(3, &supported));
    EXPECT_EQ(VARIANT_TRUE, supported);
    // A normal start and stop still work afterwards.
    ASSERT_HR(S_OK, device->Initialize(5));
    EXPECT_HR(S_OK, device->Uninitialize(VARIANT_FALSE, 5));
}

}  // namespace
}  // namespace lambda10::testing
