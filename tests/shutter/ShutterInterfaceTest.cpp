// The shutter's binary face: which interfaces it answers, every slot of its two
// tables called by number with the host's exact signature, and bad input of every
// kind at that face.
#include "ShutterTestRig.h"

#include <limits>

#include "contract/FilterWheelInterfaces.h"
#include "host/HostSettings.h"
#include "module/ObjectMap.h"

namespace lambda10::testing {
namespace {

// Asks the object for iid and expects S_OK. The returned ComPtr owns the reference it got, so
// callers can compare raw pointers from two calls without leaking.
ComPtr<IUnknown> Query(IUnknown* object, REFIID iid) {
    ComPtr<IUnknown> result;
    EXPECT_HR(S_OK, object->QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf())));
    return result;
}

// IShutter must come back on the same table as IComponent, and IShutterAux on the same table as
// IComponentAux. IComponentList and the class's own interface answer separately. Every interface
// must lead back to one IUnknown, and the filter wheel's interfaces, IDevice and IDispatch are
// refused.
TEST(ShutterInterfaces, AnswersItsTablesWithOnePointerPerSharedTable) {
    ShutterRig rig(2);
    IUnknown* shutter = rig.shutter.Get();
    ComPtr<IUnknown> identity = Query(shutter, IID_IUnknown);
    ComPtr<IUnknown> component = Query(shutter, __uuidof(IComponent));
    ComPtr<IUnknown> aux = Query(shutter, __uuidof(IComponentAux));
    ComPtr<IUnknown> list = Query(shutter, __uuidof(IComponentList));
    ComPtr<IUnknown> own = Query(shutter, __uuidof(ILambda10CmpShutter));
    // Equal pointers mean one table answers both interface IDs, so slot numbers through either
    // name are the same.
    EXPECT_EQ(component.Get(), Query(shutter, __uuidof(IShutter)).Get());
    EXPECT_EQ(aux.Get(), Query(shutter, __uuidof(IShutterAux)).Get());
    EXPECT_NE(component.Get(), aux.Get());
    EXPECT_NE(component.Get(), list.Get());
    // The identity rule: IUnknown asked from any of the four interfaces must be the very pointer
    // first obtained for IUnknown.
    for (IUnknown* from : {component.Get(), aux.Get(), list.Get(), own.Get()})
        EXPECT_EQ(identity.Get(), Query(from, IID_IUnknown).Get());

    for (const IID* iid : {&__uuidof(IFilterWheel), &__uuidof(IFilterWheelAux), &__uuidof(IFilterWheelExtra),
                           &__uuidof(ILambda10CmpFilterWheel), &__uuidof(IDevice), &IID_IDispatch}) {
        // The out pointer is preset to a nonzero value so the test can see the refusal write null
        // into it rather than leave it alone.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_HR(E_NOINTERFACE, shutter->QueryInterface(*iid, &out));
        EXPECT_EQ(nullptr, out);
    }
    EXPECT_HR(E_POINTER, shutter->QueryInterface(IID_IUnknown, nullptr));
}

// The path a host takes: the module's class object for the shutter's CLSID, then CreateInstance
// with no outer object.
TEST(ShutterInterfaces, TheClassObjectMakesShutters) {
    ComPtr<IClassFactory> factory;
    ASSERT_HR(S_OK, GetClassObject(CLSID_Lambda10CmpShutter, IID_IClassFactory,
                                   reinterpret_cast<void**>(factory.GetAddressOf())));
    ComPtr<IShutterAux> aux;
    ASSERT_HR(S_OK, factory->CreateInstance(nullptr, __uuidof(IShutterAux), reinterpret_cast<void**>(aux.GetAddressOf())));
    // A count of one means CreateInstance handed back exactly the caller's reference and kept none
    // of its own.
    EXPECT_EQ(1u, RefCount(aux.Get()));
    BSTR settings = nullptr;
    ComPtr<IComponent> component;
    ASSERT_HR(S_OK, aux.As(&component));
    // The class's default text is what a new shutter holds, character for character.
    EXPECT_EQ(L"@@CURRENTSTATE:2$$@@TRUESTATELABEL:Open$$@@FALSESTATELABEL:Closed$$@@OPENDELAY:20$$@@CLOSEDELAY:5$$",
              static_cast<Lambda10CmpShutter*>(static_cast<IShutter*>(component.Get()))->SettingsText());
    // GetSettings writes the same five entries as the stored text, but with CURRENTSTATE last
    // instead of first.
    EXPECT_HR(S_OK, component->GetSettings(&settings));
    EXPECT_EQ(L"@@TRUESTATELABEL:Open$$@@FALSESTATELABEL:Closed$$@@OPENDELAY:20$$@@CLOSEDELAY:5$$@@CURRENTSTATE:2$$",
              TakeBstr(settings));
}

// IComponent and the shutter's nine slots after it, through the raw table.
TEST(ShutterInterfaces, EverySlotOfIShutterByNumber) {
    ShutterRig rig(2);
    // CallSlot indexes the object's table by number; slots 0 to 2 are IUnknown's, so IComponent
    // begins at slot 3.
    void* s = rig.shutter.Get();
    BSTR text = nullptr;
    LONG number = 0;
    VARIANT_BOOL flag = 0;
    const Bstr name(L"Lambda10-2 Shutter A"), other(L"Other"), empty(L""), settings(L"@@OPENDELAY:30$$");

    EXPECT_TRUE(FAILED(CallSlot(s, 4)));  // no host settings object here
    // Setters and getters are paired, even slot to set and odd slot just before it to read back:
    // 6/5, 8/7, 15/14, 17/16, 19/18, 24/23, 26/25.
    EXPECT_HR(S_OK, CallSlot(s, 6, name.Get()));
    EXPECT_HR(S_OK, CallSlot(s, 5, &text));
    EXPECT_EQ(name.Text(), TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(s, 8, other.Get()));
    EXPECT_HR(S_OK, CallSlot(s, 7, &text));
    EXPECT_EQ(L"Other", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(s, 10, settings.Get(), VARIANT_FALSE));
    EXPECT_EQ(30, rig.Property(PropOpenDelay));
    EXPECT_HR(S_OK, CallSlot(s, 9, &text));
    EXPECT_NE(std::wstring::npos, TakeBstr(text).find(L"@@OPENDELAY:30$$"));
    EXPECT_HR(S_OK, CallSlot(s, 11));
    // The rig was never started, so this slot answers not initialized.
    EXPECT_HR(ResultComponentNotInitialized, CallSlot(s, 12));
    // Slot 13 reads the type code handed to the rig, 2 here.
    EXPECT_HR(S_OK, CallSlot(s, 13, &number));
    EXPECT_EQ(2, number);
    EXPECT_HR(S_OK, CallSlot(s, 15, Bstr(L"Shutter").Get()));
    EXPECT_HR(S_OK, CallSlot(s, 14, &text));
    EXPECT_EQ(L"Shutter", TakeBstr(text));
    // An empty text is taken by this setter and read back as empty.
    EXPECT_HR(S_OK, CallSlot(s, 17, empty.Get()));
    EXPECT_HR(S_OK, CallSlot(s, 16, &text));
    EXPECT_EQ(L"", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(s, 19, other.Get()));
    EXPECT_HR(S_OK, CallSlot(s, 18, &text));
    EXPECT_EQ(L"Other", TakeBstr(text));
    IDevice* device = nullptr;
    // The device comes back with a reference of its own, which is released at once so the rig's
    // count is unchanged.
    EXPECT_HR(S_OK, CallSlot(s, 20, &device));
    EXPECT_EQ(static_cast<IDevice*>(rig.device.Get()), device);
    if (device) device->Release();
    BSTR n = nullptr, d = nullptr, t = nullptr;
    EXPECT_HR(S_OK, CallSlot(s, 21, &n, &d, &t));
    EXPECT_EQ(name.Text(), TakeBstr(n));
    TakeBstr(d);
    TakeBstr(t);
    EXPECT_HR(S_OK, CallSlot(s, 22, name.Get(), other.Get(), settings.Get()));
    EXPECT_HR(S_OK, CallSlot(s, 24, Bstr(L"{ID}").Get()));
    EXPECT_HR(S_OK, CallSlot(s, 23, &text));
    EXPECT_EQ(L"{ID}", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(s, 26, Bstr(L"tag").Get()));
    EXPECT_HR(S_OK, CallSlot(s, 25, &text));
    EXPECT_EQ(L"tag", TakeBstr(text));
    flag = 7;
    // Slot 27 leaves its out value untouched: 7 in, 7 out.
    EXPECT_HR(E_NOTIMPL, CallSlot(s, 27, &flag));
    EXPECT_EQ(7, flag) << "the status flag is not the shutter's";
    EXPECT_HR(S_OK, CallSlot(s, 28, LONG{5}));
    EXPECT_HR(S_OK, CallSlot(s, 30, &flag));
    EXPECT_EQ(1, flag);
    EXPECT_HR(S_OK, CallSlot(s, 31, LONG{5}));
    EXPECT_HR(S_OK, CallSlot(s, 33, &flag));
    EXPECT_EQ(1, flag);
    EXPECT_HR(E_NOTIMPL, CallSlot(s, 34));
    EXPECT_HR(S_OK, CallSlot(s, 35, LONG{5}));
    // With nothing deferred, slot 36 reports that rather than success.
    EXPECT_HR(ResultNothingDeferred, CallSlot(s, 36, LONG{0}));
    // A null out pointer is refused before anything else is done.
    EXPECT_HR(E_POINTER, CallSlot(s, 38, LONG{0}, static_cast<void*>(nullptr)));
    EXPECT_HR(S_OK, CallSlot(s, 38, LONG{0}, static_cast<void*>(&number)));
    EXPECT_HR(S_OK, CallSlot(s, 39, LONG{1}));
    EXPECT_HR(S_OK, CallSlot(s, 40, PropOpenDelay, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    EXPECT_HR(S_OK, CallSlot(s, 41, PropOpenDelay, Variant::Int32(25).Get()));
    Variant value;
    EXPECT_HR(S_OK, CallSlot(s, 42, PropOpenDelay, value.Out()));
    EXPECT_EQ(25, value.Get().lVal);
    EXPECT_HR(S_OK, CallSlot(s, 43, LONG{3}, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    EXPECT_HR(S_OK, CallSlot(s, 44, LONG{3}));
    EXPECT_HR(S_OK, CallSlot(s, 45, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    LONG cookie = 0;
    // Slot 46 hands back a cookie, and slot 47 takes that same cookie to undo it.
    EXPECT_HR(S_OK, CallSlot(s, 46, &cookie, LONG{9}, static_cast<IUnknown*>(static_cast<IDevice*>(rig.device.Get()))));
    EXPECT_HR(S_OK, CallSlot(s, 47, cookie));

    // The shutter's own.
    flag = 7;
    // Before any drive the state is unknown.
    EXPECT_HR(ResultStateUnknown, CallSlot(s, 48, &flag));
    EXPECT_HR(S_OK, CallSlot(s, 49, VARIANT_FALSE, &text));
    EXPECT_EQ(L"Closed", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(s, 50, VARIANT_TRUE, Bstr(L"Lit").Get()));
    // Slot 49's default closed label is "Closed". The open label set through slot 50 reads back as
    // set.
    EXPECT_HR(S_OK, CallSlot(s, 49, VARIANT_TRUE, &text));
    EXPECT_EQ(L"Lit", TakeBstr(text));
    // Slots 51 and 52 check the pointer first: null gives E_POINTER, a real pointer E_NOTIMPL.
    EXPECT_HR(E_POINTER, CallSlot(s, 51, static_cast<void*>(nullptr)));
    EXPECT_HR(E_NOTIMPL, CallSlot(s, 51, static_cast<void*>(&number)));
    EXPECT_HR(E_POINTER, CallSlot(s, 52, static_cast<void*>(nullptr)));
    EXPECT_HR(E_NOTIMPL, CallSlot(s, 52, static_cast<void*>(&number)));
    // Driving open with 3 makes slot 48 report the state as open.
    EXPECT_HR(S_OK, CallSlot(s, 53, VARIANT_TRUE, LONG{3}));
    EXPECT_HR(S_OK, CallSlot(s, 48, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    EXPECT_HR(S_OK, CallSlot(s, 54, LONG{1}));
    EXPECT_HR(E_NOTIMPL, CallSlot(s, 55, LONG{1}));
    EXPECT_HR(E_NOTIMPL, CallSlot(s, 56, LONG{1}));
    // Across every slot above, the port saw only these two bytes, in this order.
    EXPECT_EQ((std::vector<BYTE>{0xAA, 0xAC}), rig.Bytes());

    // These three slots are called last because they change what the earlier calls depend on.
    // After slot 37 with type code 3, the property reads 3 where the rig was made with 2.
    EXPECT_HR(S_OK, CallSlot(s, 32, VARIANT_FALSE, LONG{5}));
    EXPECT_HR(S_OK, CallSlot(s, 29, LONG{5}));
    EXPECT_HR(S_OK, CallSlot(s, 37, static_cast<IDevice*>(rig.device.Get()), LONG{1}, LONG{3}));
    EXPECT_EQ(3, rig.Property(PropComponentTypeCode));
}

// IComponentAux's subset in its own order, and the shutter's four after slot 30.
TEST(ShutterInterfaces, EverySlotOfIShutterAuxByNumber) {
    // Type code 3 makes this shutter B, which slot 30 reports back as 3 and which drives with
    // 0xBC.
    ShutterRig rig(3);
    ComPtr<IShutterAux> aux;
    ASSERT_HR(S_OK, rig.shutter.As(&aux));
    void* a = aux.Get();
    BSTR text = nullptr;
    LONG number = 0;
    VARIANT_BOOL flag = 0;
    // The name is set through IShutter and read through IShutterAux, so both interfaces share one
    // object's fields.
    ASSERT_HR(S_OK, rig.shutter->SetName(Bstr(L"Lambda10-2 Shutter B").Get()));

    // Slot 3 of the auxiliary table is not implemented.
    EXPECT_HR(E_NOTIMPL, CallSlot(a, 3));
    EXPECT_HR(S_OK, CallSlot(a, 5, &text));
    EXPECT_EQ(L"Lambda10-2 Shutter B", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(a, 6, &text));
    TakeBstr(text);
    EXPECT_HR(S_OK, CallSlot(a, 9, Bstr(L"Shutter").Get()));
    EXPECT_HR(S_OK, CallSlot(a, 7, &text));
    EXPECT_EQ(L"Shutter", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(a, 10, Bstr(L"Vendor").Get()));
    EXPECT_HR(S_OK, CallSlot(a, 8, &text));
    EXPECT_EQ(L"Vendor", TakeBstr(text));
    IDevice* device = nullptr;
    EXPECT_HR(S_OK, CallSlot(a, 11, &device));
    if (device) device->Release();
    EXPECT_HR(E_NOTIMPL, CallSlot(a, 12, &flag));
    EXPECT_HR(S_OK, CallSlot(a, 13, LONG{5}));
    EXPECT_HR(S_OK, CallSlot(a, 14, LONG{5}));
    EXPECT_HR(S_OK, CallSlot(a, 18, PropCloseDelay, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    EXPECT_HR(S_OK, CallSlot(a, 19, PropCloseDelay, Variant::Int32(9).Get()));
    Variant value;
    EXPECT_HR(S_OK, CallSlot(a, 20, PropCloseDelay, value.Out()));
    EXPECT_EQ(9, value.Get().lVal);
    EXPECT_HR(S_OK, CallSlot(a, 21, LONG{2}, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    // An unknown code 6 gives its own result, not a generic failure.
    EXPECT_HR(ResultUnknownCode, CallSlot(a, 22, LONG{6}));
    EXPECT_HR(S_OK, CallSlot(a, 23, &flag));
    EXPECT_HR(S_OK, CallSlot(a, 24, LONG{1}));
    EXPECT_HR(E_POINTER, CallSlot(a, 25, LONG{0}, static_cast<void*>(nullptr)));
    EXPECT_HR(S_OK, CallSlot(a, 26, LONG{1}));
    EXPECT_HR(S_OK, CallSlot(a, 27, &text));
    EXPECT_EQ(38u, TakeBstr(text).size()) << "a registry-format GUID";
    EXPECT_HR(S_OK, CallSlot(a, 29, Bstr(L"t").Get()));
    EXPECT_HR(S_OK, CallSlot(a, 28, &text));
    EXPECT_EQ(L"t", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(a, 30, &number));
    EXPECT_EQ(3, number);

    flag = 7;
    // Aux slot 31 reads the state, which is still unknown before the deferred drive runs.
    EXPECT_HR(ResultStateUnknown, CallSlot(a, 31, &flag));
    EXPECT_HR(S_OK, CallSlot(a, 32, VARIANT_FALSE, LONG{0}));  // deferred
    // Waiting runs the deferred close, and the clock sleeps the close delay set through slot 19: 9
    // ms.
    EXPECT_HR(S_OK, CallSlot(a, 17, LONG{ActionWait}));
    EXPECT_EQ(9u, rig.clock.TotalSlept());
    EXPECT_HR(S_OK, CallSlot(a, 31, &flag));
    EXPECT_EQ(VARIANT_FALSE, flag);
    EXPECT_HR(S_OK, CallSlot(a, 34, VARIANT_FALSE, Bstr(L"Dark").Get()));
    EXPECT_HR(S_OK, CallSlot(a, 33, VARIANT_FALSE, &text));
    EXPECT_EQ(L"Dark", TakeBstr(text));
    // The deferred close wrote a single byte, shutter B's close.
    EXPECT_EQ(std::vector<BYTE>{0xBC}, rig.Bytes());

    EXPECT_HR(S_OK, CallSlot(a, 15, VARIANT_FALSE, LONG{5}));
    EXPECT_HR(S_OK, CallSlot(a, 16, LONG{5}));
}

// The host's settings class is registered only for this call. It is revoked before the ASSERT so
// that a failed check cannot leave it registered for later tests.
TEST(ShutterInterfaces, ShowSettingsOpensTheHostsShutterPage) {
    ShutterRig rig(2);
    ASSERT_HR(S_OK, host::RegisterHostSettingsClass());
    host::HostSettingsLog().Reset();
    // The page's result is made distinctive so the test can see ShowSettings return it unchanged.
    host::HostSettingsLog().result = 0x12345;  // whatever the page answers is passed on
    EXPECT_HR(0x12345, rig.shutter->ShowSettings());
    host::RevokeHostSettingsClass();
    ASSERT_EQ(1u, host::HostSettingsLog().calls.size());
    // Exactly one call reached the page, on its slot 6, carrying the shutter's IComponent pointer.
    EXPECT_EQ(6, host::HostSettingsLog().calls[0].slot);
    EXPECT_EQ(static_cast<IComponent*>(rig.shutter.Get()), host::HostSettingsLog().calls[0].component);
    host::HostSettingsLog().Reset();
}

// The shutter is started and driven first, so the null checks are reached with real state behind
// them.
TEST(ShutterBadInput, NullOutPointers) {
    ShutterRig rig(2);
    ASSERT_HR(S_OK, rig.Start());
    ASSERT_HR(S_OK, rig.shutter->SetState(VARIANT_TRUE, 1));
    ComPtr<IShutterAux> aux;
    ASSERT_HR(S_OK, rig.shutter.As(&aux));
    EXPECT_HR(E_POINTER, rig.shutter->GetState(nullptr));
    EXPECT_HR(E_POINTER, aux->GetState(nullptr));
    EXPECT_HR(E_POINTER, rig.shutter->GetStateLabel(VARIANT_TRUE, nullptr));
    EXPECT_HR(E_POINTER, aux->GetStateLabel(VARIANT_FALSE, nullptr));
    EXPECT_HR(E_POINTER, rig.shutter->GetProperty(PropCurrentState, nullptr));
    EXPECT_HR(E_POINTER, rig.shutter->GetProperty(PropNextDelay, nullptr));
    // The status flag is not implemented at all, so even a null pointer gets E_NOTIMPL and not
    // E_POINTER.
    EXPECT_HR(E_NOTIMPL, rig.shutter->GetStatusFlag(nullptr));
}

// Every VARIANT type the host could hand a shutter property: either a number comes
// out of it, or the call fails with the invalid-value code and nothing changes.
TEST(ShutterBadInput, EveryVariantTypeToEveryShutterProperty) {
    // One input: a label for the trace, the VARIANT, whether it should convert, and the number it
    // should give.
    struct Case {
        const char* what;
        VARIANT value;
        bool converts;
        LONG number;
    };
    // These locals must outlive the cases, because the VT_BYREF entries point at them.
    LONG byRefTarget = 42;
    double nan = std::numeric_limits<double>::quiet_NaN();
    // Each VARIANT is initialised before its type and payload are set, so unset fields are zero.
    auto make = [](VARTYPE vt, auto assign) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        assign(v);
        return v;
    };
    std::vector<Case> cases = {
        {"VT_EMPTY", make(VT_EMPTY, [](VARIANT&) {}), false, 0},  // no value, as for the device
        {"VT_NULL", make(VT_NULL, [](VARIANT&) {}), false, 0},
        {"VT_I1", make(VT_I1, [](VARIANT& v) { v.cVal = -3; }), true, -3},
        {"VT_UI1", make(VT_UI1, [](VARIANT& v) { v.bVal = 200; }), true, 200},
        {"VT_I2", make(VT_I2, [](VARIANT& v) { v.iVal = 30; }), true, 30},
        {"VT_UI2", make(VT_UI2, [](VARIANT& v) { v.uiVal = 60000; }), true, 60000},
        {"VT_I4", make(VT_I4, [](VARIANT& v) { v.lVal = 40; }), true, 40},
        {"VT_UI4", make(VT_UI4, [](VARIANT& v) { v.ulVal = 7; }), true, 7},
        {"VT_INT", make(VT_INT, [](VARIANT& v) { v.intVal = 41; }), true, 41},
        {"VT_I8 too large", make(VT_I8, [](VARIANT& v) { v.llVal = 1LL << 40; }), false, 0},
        {"VT_R4", make(VT_R4, [](VARIANT& v) { v.fltVal = 12.0f; }), true, 12},
        {"VT_R8", make(VT_R8, [](VARIANT& v) { v.dblVal = 13.0; }), true, 13},
        {"VT_R8 too large", make(VT_R8, [](VARIANT& v) { v.dblVal = 1e20; }), false, 0},
        {"VT_R8 NaN", make(VT_R8, [](VARIANT& v) { v.dblVal = std::numeric_limits<double>::quiet_NaN(); }), false, 0},
        {"VT_R4 NaN", make(VT_R4, [](VARIANT& v) { v.fltVal = std::numeric_limits<float>::quiet_NaN(); }), false, 0},
        {"VT_BYREF|VT_R8 NaN", make(VT_BYREF | VT_R8, [&](VARIANT& v) { v.pdblVal = &nan; }), false, 0},
        {"VT_BOOL", make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), true, -1},
        {"VT_ERROR", make(VT_ERROR, [](VARIANT& v) { v.scode = DISP_E_PARAMNOTFOUND; }), false, 0},
        {"VT_UNKNOWN null", make(VT_UNKNOWN, [](VARIANT& v) { v.punkVal = nullptr; }), false, 0},
        {"VT_DISPATCH null", make(VT_DISPATCH, [](VARIANT& v) { v.pdispVal = nullptr; }), false, 0},
        {"VT_BYREF|VT_I4", make(VT_BYREF | VT_I4, [&](VARIANT& v) { v.plVal = &byRefTarget; }), true, 42},
        {"VT_BSTR number", make(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(L"17"); }), true, 17},
        {"VT_BSTR text", make(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(L"fast"); }), false, 0},
        {"VT_BSTR empty", make(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(L""); }), false, 0},
        {"VT_BSTR null", make(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; }), false, 0},
        {"VT_ARRAY", make(VT_ARRAY | VT_I4, [](VARIANT& v) { v.parray = SafeArrayCreateVector(VT_I4, 0, 2); }), false, 0},
    };

    // The running rig takes the delay properties and the read-only check; its port must stay
    // silent.
    ShutterRig rig(2);
    ASSERT_HR(S_OK, rig.Start());
    // The state is checked by its rule (0, 1 or 2) and then driven: on a shutter that is
    // not running that drive answers "not initialized" and nothing is stored.
    ShutterRig stopped(2);
    for (const Case& c : cases) {
        for (LONG code : {PropOpenDelay, PropCloseDelay, PropCurrentState}) {
            SCOPED_TRACE(::testing::Message() << c.what << " to 0x" << std::hex << code);
            const bool state = code == PropCurrentState;
            ShutterRig& target = state ? stopped : rig;
            // Delays are first set to 1234 so a refused value can be told apart from a stored one.
            // The state starts undetermined on the stopped rig.
            const LONG before = state ? ShutterUndetermined : 1234;
            if (!state) {
                ASSERT_HR(S_OK, target.shutter->SetProperty(code, Variant::Int32(before).Get()));
            }
            // A refused value must leave the stored settings text exactly as it was, not just the
            // one property.
            const std::wstring settingsBefore = target.Settings();
            HRESULT hr = target.shutter->SetProperty(code, c.value);
            // A delay must also be within the bound, a state one the shutter can have.
            const bool takes = state ? c.number >= ShutterClosed && c.number <= ShutterUndetermined
                                     : c.number <= kMaxShutterDelayMs;
            if (c.converts && takes && !state) {
                EXPECT_HR(S_OK, hr);
                EXPECT_EQ(c.number, target.Property(code));
            } else {
                // A state that converts and is in range still fails on the stopped rig, with not
                // initialized. Everything else fails as invalid.
                EXPECT_HR(c.converts && takes ? ResultComponentNotInitialized : ResultInvalidValue, hr);
                EXPECT_EQ(before, target.Property(code));
                EXPECT_EQ(settingsBefore, target.Settings());
            }
        }
        // The next delay is read-only for every input, even inputs that convert.
        EXPECT_HR(ResultReadOnlyProperty, rig.shutter->SetProperty(PropNextDelay, c.value));
    }
    // None of the SetProperty calls above drove the running rig's port.
    EXPECT_TRUE(rig.Bytes().empty());
    // Clears the BSTRs and the array the cases allocated. The VT_BYREF entries own nothing.
    for (Case& c : cases) VariantClear(&c.value);
}

// Labels of 1, 255, 256 and 100000 characters, each ending in a non-ASCII character, must read
// back exactly. They must also survive a settings round trip into a second shutter built without a
// host window.
TEST(ShutterBadInput, LabelsOfAnyLengthAndThoseThatWouldBreakTheSettings) {
    ShutterRig rig(2);
    auto label = [&](VARIANT_BOOL which) {
        BSTR text = nullptr;
        EXPECT_HR(S_OK, rig.shutter->GetStateLabel(which, &text));
        return TakeBstr(text);
    };
    for (size_t length : {size_t{1}, size_t{255}, size_t{256}, size_t{100000}}) {
        std::wstring text(length, L'x');
        text.back() = L'\u00E9';
        ASSERT_HR(S_OK, rig.shutter->SetStateLabel(VARIANT_TRUE, Bstr(text).Get()));
        EXPECT_EQ(text, label(VARIANT_TRUE));
        // And it survives the trip through a stored settings text into a new shutter.
        ShutterRig other(2, false);
        ASSERT_HR(S_OK, other.shutter->SetSettings(Bstr(rig.Settings()).Get(), VARIANT_FALSE));
        BSTR copy = nullptr;
        EXPECT_HR(S_OK, other.shutter->GetStateLabel(-5, &copy));  // any nonzero is the open label
        EXPECT_EQ(text, TakeBstr(copy));
    }
    // Single $, @ and : characters are allowed. Only the doubled markers and a trailing $ are
    // refused below.
    EXPECT_HR(S_OK, rig.shutter->SetStateLabel(VARIANT_FALSE, Bstr(L"Shut $ @ : tight").Get()));
    // An empty label would read back as the default, and a zero character would cut
    // the text short for a host that keeps it as a C string.
    EXPECT_HR(ResultInvalidValue, rig.shutter->SetStateLabel(VARIANT_FALSE, nullptr));
    EXPECT_HR(ResultInvalidValue, rig.shutter->SetStateLabel(VARIANT_FALSE, Bstr(L"").Get()));
    EXPECT_HR(ResultInvalidValue, rig.shutter->SetStateLabel(VARIANT_FALSE, Bstr(std::wstring(L"a\0b", 3)).Get()));
    EXPECT_EQ(L"Shut $ @ : tight", label(VARIANT_FALSE));

    // A label holding the settings text's own markers would corrupt what the host stores.
    // A label ending in "$" would run into its terminator ("Cy5 $" is written as
    // "Cy5 $$$" and read back as "Cy5 ").
    for (const wchar_t* bad : {L"Half$$Open", L"$$", L"x@@OPENDELAY:0", L"@@", L"Cy5 $", L"$"}) {
        SCOPED_TRACE(Narrow(bad));
        EXPECT_HR(ResultInvalidValue, rig.shutter->SetStateLabel(VARIANT_FALSE, Bstr(bad).Get()));
        EXPECT_EQ(L"Shut $ @ : tight", label(VARIANT_FALSE));
    }
    // The stored text carries the label intact, directly followed by the open delay entry, as in
    // GetSettings' order.
    EXPECT_NE(std::wstring::npos, rig.Settings().find(L"@@FALSESTATELABEL:Shut $ @ : tight$$@@OPENDELAY:20$$"));
}

TEST(ShutterBadInput, MalformedStoredSettingsLeaveTheFieldsWhole) {
    ShutterRig rig(2);
    // OPENDELAY is not a number, CLOSEDELAY is empty, and CURRENTSTATE lacks its $$ terminator.
    // TRUESTATELABEL is likewise unterminated.
    const Bstr text(L"@@OPENDELAY:abc$$@@CLOSEDELAY:$$@@CURRENTSTATE:1@@TRUESTATELABEL:Up");
    EXPECT_HR(S_OK, rig.shutter->SetSettings(text.Get(), VARIANT_FALSE));
    // The rejected entries leave the defaults 20, 5 and 2 in place.
    EXPECT_EQ(20, rig.Property(PropOpenDelay));
    EXPECT_EQ(5, rig.Property(PropCloseDelay));
    EXPECT_EQ(2, rig.Property(PropCurrentState)) << "an entry without its terminator is no entry";
    // With the state still undetermined, starting writes no byte.
    ASSERT_HR(S_OK, rig.Start());
    EXPECT_TRUE(rig.Bytes().empty());
}

}  // namespace
}  // namespace lambda10::testing
