// Every slot of the device's host interfaces, called by number with the exact
// signature the host uses: a slot out of place or of the wrong arity fails here.
#include <functional>
#include <set>

#include "DeviceFixture.h"

namespace lambda10::testing {
namespace {

// A failure code the fakes return on demand through FakeComponent::forced; getting this exact
// value back from the device shows the component's own result was passed through unchanged.
constexpr HRESULT kDistinct = static_cast<HRESULT>(0x8FFF0042);

// Sums the recorded calls of every live fake, so comparing two readings shows whether any
// component was reached in between.
size_t CallsSoFar() {
    size_t n = 0;
    for (FakeComponent* fake : FakeComponent::live) n += fake->calls.size();
    return n;
}

// One row that addresses a component by index. `call` gets the index and whether to
// pass null for the row's out pointer.
struct IndexRow {
    // The vtable slot number handed to CallSlot.
    int slot;
    bool pointerFirst;       // P: a null out pointer is refused before anything else
    bool needsInitialized;   // I!: the device must be started (after the index check)
    bool forwards;           // the component's own result comes back
    // Takes the device, the component index, and whether to pass null for the out pointer; rows
    // without an out pointer ignore the flag.
    std::function<HRESULT(IDevice*, LONG, bool)> call;
};

// The out targets are static so capture-free lambdas can point at them and the pointers stay valid
// after this returns; every row shares them, so a value left by one row can still be there for the
// next.
std::vector<IndexRow> IndexRows() {
    static BSTR text;
    static VARIANT_BOOL flag;
    static VARIANT value;
    static LONG number;
    static IComponent* component;
    // Only the pointerFirst rows use these helpers, picking null or the shared static target.
    auto bstrOut = [](bool null) { return null ? nullptr : &text; };
    auto flagOut = [](bool null) { return null ? nullptr : &flag; };
    using D = IDevice*;
    // Slots 47 to 50 are the only rows that need a started device; rows 30 and 56 are the only
    // ones that do not forward the component's result.
    return {
        {5, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 5, i); }},
        {6, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 6, i); }},
        {30, true, false, false,
         [](D d, LONG i, bool null) {
             // A successful call hands out a counted reference, released here so the fake's count
             // stays balanced across rows.
             HRESULT hr = CallSlot(d, 30, i, null ? nullptr : &component);
             if (SUCCEEDED(hr)) component->Release();
             return hr;
         }},
        {32, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 32, i, BSTR(nullptr)); }},
        {33, true, false, true, [=](D d, LONG i, bool null) { return CallSlot(d, 33, i, bstrOut(null)); }},
        {34, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 34, i, BSTR(nullptr)); }},
        {35, true, false, true, [=](D d, LONG i, bool null) { return CallSlot(d, 35, i, bstrOut(null)); }},
        {36, false, false, true,
         [](D d, LONG i, bool) { return CallSlot(d, 36, i, BSTR(nullptr), VARIANT_BOOL(VARIANT_TRUE)); }},
        {37, true, false, true, [=](D d, LONG i, bool null) { return CallSlot(d, 37, i, bstrOut(null)); }},
        {38, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 38, i); }},
        {39, true, false, true, [=](D d, LONG i, bool null) { return CallSlot(d, 39, i, bstrOut(null)); }},
        {40, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 40, i, BSTR(nullptr)); }},
        {41, true, false, true, [=](D d, LONG i, bool null) { return CallSlot(d, 41, i, bstrOut(null)); }},
        {42, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 42, i, BSTR(nullptr)); }},
        {43, true, false, true, [=](D d, LONG i, bool null) { return CallSlot(d, 43, i, bstrOut(null)); }},
        {44, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 44, i, BSTR(nullptr)); }},
        {45, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 45, i, &text); }},
        {46, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 46, i, BSTR(nullptr)); }},
        {47, false, true, true, [](D d, LONG i, bool) { return CallSlot(d, 47, i, LONG(12)); }},
        {48, false, true, true, [](D d, LONG i, bool) { return CallSlot(d, 48, i, LONG(12)); }},
        {49, false, true, true, [](D d, LONG i, bool) { return CallSlot(d, 49, i, LONG(12)); }},
        {50, false, true, true,
         [](D d, LONG i, bool) { return CallSlot(d, 50, i, VARIANT_BOOL(VARIANT_TRUE), LONG(12)); }},
        {51, true, false, true, [=](D d, LONG i, bool null) { return CallSlot(d, 51, i, flagOut(null)); }},
        {52, true, false, true, [=](D d, LONG i, bool null) { return CallSlot(d, 52, i, flagOut(null)); }},
        {53, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 53, i, &flag); }},
        {54, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 54, i); }},
        {55, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 55, i, LONG(12)); }},
        {56, true, false, false,
         [](D d, LONG i, bool null) { return CallSlot(d, 56, i, null ? nullptr : &number); }},
        {60, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 60, i, &text); }},
        {61, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 61, i, BSTR(nullptr)); }},
        {64, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 64, i, LONG(1), &number); }},
        {65, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 65, i, LONG(1)); }},
        {77, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 77, i, LONG(1), &flag); }},
        {78, false, false, true,
         [](D d, LONG i, bool) { return CallSlot(d, 78, i, LONG(1), Variant::Int32(3).Get()); }},
        {79, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 79, i, LONG(1), &value); }},
        {80, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 80, i, LONG(1), &flag); }},
        {81, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 81, i, LONG(1)); }},
        {82, false, false, true, [](D d, LONG i, bool) { return CallSlot(d, 82, i, &flag); }},
    };
}

// Walks every IDevice slot from 3 to 84, recording each one exercised in `reached`; the closing
// loop fails for any slot left out.
TEST_F(DeviceTest, EveryIDeviceSlotByNumber) {
    std::set<int> reached;
    IDevice* d = device.Get();

    // Rows that reach one component by its index.
    ASSERT_HR(S_OK, device->Initialize(1));
    // Each index row is checked against the started device, which reports 4 components, so valid
    // indexes run from 0 to 3.
    for (const IndexRow& row : IndexRows()) {
        reached.insert(row.slot);
        size_t before = CallsSoFar();
        // Indexes -1 and 4 lie just outside 0..3; both must be refused before any fake is called,
        // which the CallsSoFar comparison checks.
        EXPECT_HR(ResultBadComponentIndex, row.call(d, -1, false)) << row.slot;
        EXPECT_HR(ResultBadComponentIndex, row.call(d, 4, false)) << row.slot;
        EXPECT_EQ(before, CallsSoFar()) << "slot " << row.slot << " passed a bad index on";
        if (row.pointerFirst) {
            // The index is also bad here, so E_POINTER shows the null out pointer is checked
            // before the index.
            EXPECT_HR(E_POINTER, row.call(d, -1, true)) << row.slot;
        }
        FakeComponent::forced = kDistinct;
        // With forced set, forwarding rows must return kDistinct; rows 30 and 56 return S_OK
        // because their result does not come from the component's call.
        EXPECT_HR(row.forwards ? kDistinct : S_OK, row.call(d, 3, false)) << row.slot;
        // Resetting right away keeps the forced failure out of the next row and of the identity
        // checks below.
        FakeComponent::forced = S_OK;
    }

    // GetComponentIdentity and SetComponentIdentity pass each step on and stop at the
    // first failure.
    reached.insert({28, 29});
    BSTR name = nullptr, description = nullptr, settings = nullptr;
    LONG typeCode = 0;
    // Only the third out pointer is null, yet the whole call is refused even though index 0 is
    // valid.
    EXPECT_HR(E_POINTER, CallSlot(d, 28, LONG(0), &name, &description, static_cast<BSTR*>(nullptr), &typeCode));
    EXPECT_HR(ResultBadComponentIndex, CallSlot(d, 28, LONG(4), &name, &description, &settings, &typeCode));
    // Index 0 answers as wheel A; settings and the empty description are the fake's own defaults,
    // while the name is not the fake's empty default.
    ASSERT_HR(S_OK, CallSlot(d, 28, LONG(0), &name, &description, &settings, &typeCode));
    EXPECT_EQ(L"Lambda10-2 Wheel A", TakeBstr(name));
    EXPECT_EQ(L"", TakeBstr(description));
    EXPECT_EQ(L"@@FAKE:1$$", TakeBstr(settings));
    EXPECT_EQ(WheelTypeA, typeCode);
    Bstr newName(L"N"), newDescription(L"D"), newSettings(L"@@S:1$$");
    // Setting identity refuses index -1 just as getting it refuses 4.
    EXPECT_HR(ResultBadComponentIndex, CallSlot(d, 29, LONG(-1), newName.Get(), newDescription.Get(), newSettings.Get()));
    ASSERT_HR(S_OK, CallSlot(d, 29, LONG(1), newName.Get(), newDescription.Get(), newSettings.Get()));
    EXPECT_EQ(L"N", Fake(1)->name);
    EXPECT_EQ(L"D", Fake(1)->description);
    EXPECT_EQ(L"@@S:1$$", Fake(1)->settings);
    FakeComponent::forced = kDistinct;
    // The first call to the component fails, so the device returns that failure and leaves `name`
    // null rather than handing back a partial result.
    EXPECT_HR(kDistinct, CallSlot(d, 28, LONG(0), &name, &description, &settings, &typeCode));
    EXPECT_EQ(nullptr, name);
    // Setting identity also stops at the component's first failure and returns it unchanged.
    EXPECT_HR(kDistinct, CallSlot(d, 29, LONG(0), newName.Get(), newDescription.Get(), newSettings.Get()));
    FakeComponent::forced = S_OK;

    // The device's own rows.
    auto own = [&](int slot, HRESULT expected, HRESULT actual) {
        reached.insert(slot);
        EXPECT_HR(expected, actual) << "slot " << slot;
    };
    BSTR text = nullptr;
    LONG number = 0;
    VARIANT_BOOL flag = 0;
    Variant value;
    own(3, E_NOTIMPL, CallSlot(d, 3));
    own(7, E_POINTER, CallSlot(d, 7, &name, &description, &settings, static_cast<BSTR*>(nullptr), &number));
    own(8, S_OK, CallSlot(d, 8, BSTR(nullptr), BSTR(nullptr), BSTR(nullptr), BSTR(nullptr)));
    // These getters refuse a null out pointer and otherwise hand back text that is never empty;
    // TakeBstr frees it.
    for (int slot : {9, 11, 13, 19, 20, 22, 23}) {
        own(slot, E_POINTER, CallSlot(d, slot, static_cast<BSTR*>(nullptr)));
        own(slot, S_OK, CallSlot(d, slot, &text));
        EXPECT_FALSE(TakeBstr(text).empty()) << slot;
    }
    // These setters accept a null BSTR.
    for (int slot : {10, 12, 14, 21}) own(slot, S_OK, CallSlot(d, slot, BSTR(nullptr)));
    own(15, E_NOTIMPL, CallSlot(d, 15, &text));
    own(16, E_NOTIMPL, CallSlot(d, 16, BSTR(nullptr)));
    own(17, S_OK, CallSlot(d, 17));
    own(18, S_OK, CallSlot(d, 18));
    ComPtr<IUnknown> port;
    own(24, E_POINTER, CallSlot(d, 24, &number, static_cast<IUnknown**>(nullptr)));
    // The port object kept here is passed later to slot 83 as the sink to register.
    own(24, S_OK, CallSlot(d, 24, &number, port.GetAddressOf()));
    own(25, S_OK, CallSlot(d, 25, Variant::Int32(0x300).Get()));
    own(26, E_POINTER, CallSlot(d, 26, static_cast<VARIANT*>(nullptr)));
    own(26, S_OK, CallSlot(d, 26, value.Out()));
    own(27, E_POINTER, CallSlot(d, 27, static_cast<LONG*>(nullptr)));
    own(27, S_OK, CallSlot(d, 27, &number));
    // The device reports 4 components, matching the 0..3 index range tested above.
    EXPECT_EQ(4, number);
    IComponent* component = nullptr;
    // Null is refused before the argument is looked at; argument 0 is then refused with the
    // bad-index code.
    own(31, E_POINTER, CallSlot(d, 31, LONG(4), static_cast<IComponent**>(nullptr)));
    own(31, ResultBadComponentIndex, CallSlot(d, 31, LONG(0), &component));
    own(57, E_POINTER, CallSlot(d, 57, LONG(4), static_cast<LONG*>(nullptr)));
    // Argument 3 maps back to 3.
    own(57, S_OK, CallSlot(d, 57, LONG(3), &number));
    EXPECT_EQ(3, number);
    // Type code 8 is unknown to the device, while 4 is accepted.
    own(58, ResultUnknownTypeCode, CallSlot(d, 58, LONG(8), Variant::Int32(0).Get()));
    own(58, S_OK, CallSlot(d, 58, LONG(4), Variant::Int32(0).Get()));
    own(59, E_POINTER, CallSlot(d, 59, LONG(4), static_cast<VARIANT*>(nullptr)));
    own(59, S_OK, CallSlot(d, 59, LONG(4), value.Out()));
    own(62, E_NOTIMPL, CallSlot(d, 62, LONG(1), LONG(2)));
    own(63, E_NOTIMPL, CallSlot(d, 63, LONG(1)));
    own(66, E_POINTER, CallSlot(d, 66, static_cast<void*>(nullptr)));
    own(66, E_NOTIMPL, CallSlot(d, 66, static_cast<void*>(&number)));
    own(69, E_POINTER, CallSlot(d, 69, static_cast<VARIANT_BOOL*>(nullptr)));
    own(69, S_OK, CallSlot(d, 69, &flag));
    EXPECT_EQ(1, flag);
    own(70, E_NOTIMPL, CallSlot(d, 70));
    own(71, E_NOTIMPL, CallSlot(d, 71));
    // The baud rate property is supported, set to 300 and read back as 300 in lVal.
    own(72, S_OK, CallSlot(d, 72, PropBaudRate, &flag));
    own(73, S_OK, CallSlot(d, 73, PropBaudRate, Variant::Int32(300).Get()));
    own(74, S_OK, CallSlot(d, 74, PropBaudRate, value.Out()));
    EXPECT_EQ(300, value.Get().lVal);
    own(75, S_OK, CallSlot(d, 75, LONG(4), &flag));
    own(76, S_OK, CallSlot(d, 76, LONG(4)));
    LONG cookie = 0;
    // The cookie returned by the registration in slot 83 is the one slot 84 needs to unregister.
    own(83, S_OK, CallSlot(d, 83, &cookie, LONG(0), static_cast<IUnknown*>(port.Get())));
    own(84, S_OK, CallSlot(d, 84, cookie));
    // Stopping comes last so every earlier slot ran on a started device; a restart with 9 keeps
    // owner 1, so a stop with owner 9 is refused and a stop with owner 1 succeeds.
    own(67, S_OK, CallSlot(d, 67, LONG(9)));  // a restart, keeping owner 1
    own(68, ResultWrongOwner, CallSlot(d, 68, VARIANT_BOOL(0), LONG(9)));
    own(68, S_OK, CallSlot(d, 68, VARIANT_BOOL(VARIANT_TRUE), LONG(1)));
    // Configure opens a dialog, so it is only marked reached here.
    own(4, S_OK, S_OK);  // Configure: driven with its dialog in the lifecycle tests

    // A set holds each slot at most once, so a count of 1 means the slot was reached.
    for (int slot = 3; slot <= 84; ++slot) EXPECT_EQ(1u, reached.count(slot)) << "slot " << slot << " not reached";
}

// A failed start leaves one fallback component at index 0, so index 0 passes the index check and
// hits the not-started check, while index 1 is out of range.
TEST_F(DeviceTest, IndexRowsThatNeedAStartedDeviceCheckTheIndexFirst) {
    // A failed start leaves the fallback at index 0 of a device that is not started.
    SetSettings(L"@@CONNECTIONTYPE:0$$");
    // Connection type 0 makes Initialize fail.
    ASSERT_HR(ResultInitializeFailed, device->Initialize(1));
    for (const IndexRow& row : IndexRows()) {
        if (!row.needsInitialized) continue;
        EXPECT_HR(ResultNotInitialized, row.call(device.Get(), 0, false)) << row.slot;
        EXPECT_HR(ResultBadComponentIndex, row.call(device.Get(), 1, false)) << row.slot;
    }
    BSTR a = nullptr, b = nullptr, c = nullptr;
    LONG code = 0;
    // Identity and lookup by type code refuse the not-started device the same way.
    EXPECT_HR(ResultNotInitialized, device->GetComponentIdentity(0, &a, &b, &c, &code));
    EXPECT_HR(ResultNotInitialized, device->SetComponentIdentity(0, nullptr, nullptr, nullptr));
    ComPtr<IComponent> component;
    EXPECT_HR(ResultNotInitialized, device->GetComponentByTypeCode(0, component.GetAddressOf()));
}

TEST_F(DeviceTest, AuxLambdaAndAutomationSlots) {
    ComPtr<IDeviceAux> aux;
    ComPtr<ILambda10Dev> lambda;
    ComPtr<IDeviceAutomation> automation;
    ASSERT_HR(S_OK, device.As(&aux));
    ASSERT_HR(S_OK, device.As(&lambda));
    ASSERT_HR(S_OK, device.As(&automation));
    EXPECT_HR(E_NOTIMPL, CallSlot(aux.Get(), 3));

    // Seeded with 5 so the check proves slot 3 wrote FALSE.
    BOOL busy = 5;
    EXPECT_HR(S_OK, CallSlot(lambda.Get(), 3, &busy));
    EXPECT_EQ(FALSE, busy);
    EXPECT_HR(E_POINTER, CallSlot(lambda.Get(), 3, static_cast<BOOL*>(nullptr)));

    {
        IDeviceAutomation* a = automation.Get();
        UINT count = 77;
        EXPECT_HR(S_OK, CallSlot(a, 3, &count));
        // The dispatch slots answer S_OK even when given only nulls.
        EXPECT_HR(S_OK, CallSlot(a, 4, UINT(0), LCID(0), static_cast<ITypeInfo**>(nullptr)));
        EXPECT_HR(S_OK, CallSlot(a, 5, static_cast<REFIID>(IID_NULL), static_cast<LPOLESTR*>(nullptr), UINT(0),
                                 LCID(0), static_cast<DISPID*>(nullptr)));
        EXPECT_HR(S_OK, CallSlot(a, 6, DISPID(0), static_cast<REFIID>(IID_NULL), LCID(0), WORD(0),
                                 static_cast<DISPPARAMS*>(nullptr), static_cast<VARIANT*>(nullptr),
                                 static_cast<EXCEPINFO*>(nullptr), static_cast<UINT*>(nullptr)));
        EXPECT_HR(E_NOTIMPL, CallSlot(a, 9));  // never destroys
        std::atomic<bool> done{false};
        // Slot 10 shows a dialog and blocks until it closes, so a helper thread keeps closing
        // dialogs until `done` is set; Join comes before the result is checked.
        host::UserThread user([&] { CloseDialogsUntil(done); });
        HRESULT shown = CallSlot(a, 10, LONG(0));
        done = true;
        user.Join();
        EXPECT_HR(S_OK, shown);
        // Before a start, slots 14 and 15 need a started device and slot 11 finds no component at
        // index 0.
        EXPECT_HR(S_OK, CallSlot(a, 13));
        EXPECT_HR(ResultNotInitialized, CallSlot(a, 14));
        EXPECT_HR(ResultNotInitialized, CallSlot(a, 15));
        EXPECT_HR(ResultBadComponentIndex, CallSlot(a, 11, LONG(0)));
        EXPECT_HR(E_POINTER, CallSlot(a, 12, static_cast<IComponent*>(nullptr)));

        ASSERT_HR(S_OK, device->Initialize(1));
        EXPECT_HR(ResultBadComponentIndex, CallSlot(a, 11, LONG(4)));
        FakeComponent::forced = kDistinct;
        // Slot 11 returns the component's failure, and StoreSettings is the call that failed on
        // fake 2.
        EXPECT_HR(kDistinct, CallSlot(a, 11, LONG(2)));
        FakeComponent::forced = S_OK;
        EXPECT_EQ("StoreSettings", Fake(2)->calls.back());

        // With emulation on, slot 12 pushes the setting into the shutter, replacing the fake's
        // default of 7 with -1.
        ASSERT_HR(S_OK, Set(PropDeviceEmulation, Variant::Bool(true)));
        ComPtr<IComponent> shutter;
        ASSERT_HR(S_OK, device->GetComponent(3, shutter.GetAddressOf()));
        EXPECT_HR(S_OK, CallSlot(a, 12, shutter.Get()));
        EXPECT_EQ(-1, AsFake(shutter.Get())->emulation);
    }
}

}  // namespace
}  // namespace lambda10::testing
