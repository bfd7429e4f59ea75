/*
 * Exercises the COM and text support the driver rests on. A probe object with two interfaces
 * checks what its interface table answers, the shared reference count and the module lock, and
 * probes whose constructors throw check that CreateInstance turns exceptions into codes. The text
 * tests check Bstr ownership, which texts count as numbers, and that every VARIANT kind goes
 * through the same conversion rule. The clock tests check deadline arithmetic across the 32-bit
 * millisecond wrap and that the virtual clock advances without waiting. The module lock tests
 * expect no other object to be alive while they run.
 */
#include <cmath>
#include <typeinfo>

#include "common/TestSupport.h"
#include "support/Clock.h"
#include "support/ComSupport.h"
#include "support/Text.h"

// A small object with two interfaces to exercise the table and the counts.
struct IProbeA : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE A(LONG* out) = 0;
};
// Gives IProbeA an IID so __uuidof works; the two probe IIDs differ only in their last byte.
__CRT_UUID_DECL(IProbeA, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01)
struct IProbeB : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE B(LONG* out) = 0;
};
__CRT_UUID_DECL(IProbeB, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02)

namespace lambda10 {
namespace {

using testing::CallSlot;

// Each interface base has its own vtable, so a pointer to IProbeA and one to IProbeB are different
// addresses of one object.
class Probe final : public IProbeA, public IProbeB, public RefCounted {
public:
    LAMBDA10_IUNKNOWN
    static const InterfaceEntry* InterfaceTable() {
        // The table is read up to the END entry; IUnknown is not listed, yet the test below gets
        // it from both interfaces as a single pointer.
        static const InterfaceEntry table[] = {LAMBDA10_INTERFACE(Probe, IProbeA), LAMBDA10_INTERFACE(Probe, IProbeB),
                                               LAMBDA10_INTERFACE_END};
        return table;
    }
    HRESULT STDMETHODCALLTYPE A(LONG* out) override { *out = 1; return S_OK; }
    HRESULT STDMETHODCALLTYPE B(LONG* out) override { *out = 2; return S_OK; }
};

TEST(ComObject, TableAnswersItsInterfacesWithExactCounts) {
    ComPtr<IProbeA> a;
    // A fresh instance holds exactly one reference and one module lock.
    ASSERT_HR(S_OK, CreateInstance<Probe>(__uuidof(IProbeA), reinterpret_cast<void**>(a.GetAddressOf())));
    EXPECT_EQ(1u, testing::RefCount(a.Get()));
    EXPECT_EQ(1, ModuleLock::Count());

    ComPtr<IProbeB> b;
    ASSERT_HR(S_OK, a->QueryInterface(__uuidof(IProbeB), reinterpret_cast<void**>(b.GetAddressOf())));
    // Counting through a after querying b shows that both interfaces share one count.
    EXPECT_EQ(2u, testing::RefCount(a.Get()));
    LONG v = 0;
    // Slots 0 to 2 are QueryInterface, AddRef and Release, so slot 3 is the first method of its
    // own; getting 2 proves b points at IProbeB's vtable and not IProbeA's.
    EXPECT_HR(S_OK, CallSlot(b.Get(), 3, &v));
    EXPECT_EQ(2, v);

    ComPtr<IUnknown> u1, u2;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(u1.GetAddressOf()));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(u2.GetAddressOf()));
    EXPECT_EQ(u1.Get(), u2.Get()) << "IUnknown must be one pointer";

    // Preset to a non-null value so the test can see that a refused query clears the out pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_HR(E_NOINTERFACE, a->QueryInterface(IID_IDispatch, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_HR(E_POINTER, a->QueryInterface(IID_IUnknown, nullptr));
}

TEST(ComObject, CreateInstanceDestroysWhenTheInterfaceIsNotOffered) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_HR(E_NOINTERFACE, CreateInstance<Probe>(IID_IDispatch, &out));
    EXPECT_EQ(nullptr, out);
    // A lock count back at zero shows the refused object was destroyed, not leaked.
    EXPECT_EQ(0, ModuleLock::Count());
}

// A constructor that throws (its allocations) must not reach the host: the result is
// a code and the half-built object is gone, module lock included.
template <class Thrown>
class ThrowingProbe final : public IProbeA, public RefCounted {
public:
    // The template argument chooses what is thrown, including a type not derived from
    // std::exception.
    ThrowingProbe() { throw Thrown{}; }
    LAMBDA10_IUNKNOWN
    static const InterfaceEntry* InterfaceTable() {
        static const InterfaceEntry table[] = {LAMBDA10_INTERFACE(ThrowingProbe, IProbeA), LAMBDA10_INTERFACE_END};
        return table;
    }
    HRESULT STDMETHODCALLTYPE A(LONG* out) override { *out = 1; return S_OK; }
};

TEST(ComObject, CreateInstanceTurnsAThrowingConstructorIntoACode) {
    struct Case {
        HRESULT (*create)(REFIID, void**);
        HRESULT expected;
    };
    // Only std::bad_alloc maps to E_OUTOFMEMORY; any other exception, standard or not, maps to
    // E_FAIL.
    const Case cases[] = {
        {&CreateInstance<ThrowingProbe<std::bad_alloc>>, E_OUTOFMEMORY},
        {&CreateInstance<ThrowingProbe<std::bad_cast>>, E_FAIL},
        {&CreateInstance<ThrowingProbe<int>>, E_FAIL},
    };
    for (const Case& c : cases) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_HR(c.expected, c.create(__uuidof(IProbeA), &out));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(0, ModuleLock::Count());
    }
}

TEST(Text, BstrOutFreesWhatItHeld) {
    Bstr b(L"first");
    EXPECT_EQ(L"first", b.Text());
    // Out frees the string held and hands back an empty slot; whatever is stored through it
    // afterwards belongs to b.
    BSTR* slot = b.Out();
    EXPECT_EQ(nullptr, *slot);
    *slot = SysAllocString(L"second");
    EXPECT_EQ(L"second", b.Text());
}

TEST(Text, ConversionsUseTheVariantRules) {
    LONG n = 7;
    EXPECT_TRUE(TextToInt32(L"19200", &n));
    EXPECT_EQ(19200, n);
    n = 7;
    EXPECT_FALSE(TextToInt32(L"abc", &n));
    // Too large for a LONG, so refused like text that is no number.
    EXPECT_FALSE(TextToInt32(L"99999999999", &n));
    EXPECT_EQ(7, n) << "a failed conversion leaves the value alone";
    // NaN and both infinities are refused by every integer conversion, and the target keeps its
    // earlier 7.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        Variant v = Variant::Double(bad);
        SHORT s = 3;
        BYTE b = 4;
        EXPECT_FALSE(ToInt32(v.Get(), &n));
        EXPECT_FALSE(ToInt16(v.Get(), &s));
        EXPECT_FALSE(ToUInt8(v.Get(), &b));
        EXPECT_EQ(7, n);
    }
    EXPECT_EQ(L"3", DoubleToText(3.0));
    EXPECT_EQ(L"2.5", DoubleToText(2.5));
}

// A text is a number only when it is shaped as one; anything else never reaches the
// platform's conversion (which ends the process on some of it), and every number the
// driver writes reads back as written.
TEST(Text, NumbersAreReadOnlyFromTextShapedAsOne) {
    // One followed by 63 zeros, 64 characters: the longest text the cases accept; one more digit
    // is refused.
    const std::wstring longest = L"1" + std::wstring(63, L'0');
    struct Case {
        std::wstring text;
        bool number;    // IsNumberText
        bool converts;  // TextToDouble (a number within a double's range)
        double value;
    } cases[] = {
        {L"19200", true, true, 19200}, {L" 19200", true, true, 19200}, {L"19200\t ", true, true, 19200},
        {L"-7", true, true, -7}, {L"+12", true, true, 12}, {L"2.5", true, true, 2.5}, {L".5", true, true, 0.5},
        {L"5.", true, true, 5}, {L"1E+300", true, true, 1e300}, {L"-1e-300", true, true, -1e-300},
        {L"1e308", true, true, 1e308}, {L"1e999", true, false, 0}, {L"1e-999", true, true, 0}, {longest, true, true, 1e63},
        {longest + L"0", false, false, 0}, {L"1e-2147483648", false, false, 0}, {L"1e0001", false, false, 0},
        {L"7abc", false, false, 0}, {L"2x", false, false, 0}, {L"&H3", false, false, 0}, {L"0x10", false, false, 0},
        {L"1 2", false, false, 0}, {L"", false, false, 0}, {L" ", false, false, 0}, {L"+", false, false, 0},
        {L".", false, false, 0}, {L"1e", false, false, 0}, {L"e5", false, false, 0}, {L"NaN", false, false, 0},
        {L"inf", false, false, 0}, {L"1.#INF", false, false, 0}, {L"$5", false, false, 0}, {L"(5)", false, false, 0},
        {std::wstring(L"12\0", 3), false, false, 0},
        // One decimal mark, '.' or ',', whatever the user's format; neither ever groups.
        {L"2,5", true, true, 2.5}, {L",5", true, true, 0.5}, {L"1,200", true, true, 1.2}, {L"-1,5e2", true, true, -150},
        {L"1.200,5", false, false, 0}, {L"1,200.5", false, false, 0}, {L"1,200,000", false, false, 0},
        {L"1.2.3", false, false, 0}, {L",", false, false, 0},
    };
    // Each text is checked for shape, then for conversion to a double; the integer conversion is
    // called only to show it returns, whatever it answers.
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(c.number, IsNumberText(c.text));
        double d = -1;
        EXPECT_EQ(c.converts, TextToDouble(c.text, &d));
        if (c.converts) {
            EXPECT_DOUBLE_EQ(c.value, d);
        }
        LONG n = -1;
        TextToInt32(c.text, &n);  // must not end the process, whatever it answers
    }
    // A comma that may group thousands ("1,200": twelve hundred where ',' groups) is
    // no whole number; with any other count of digits it is the decimal mark.
    struct Whole {
        const wchar_t* text;
        bool converts;
        LONG value;
    } wholes[] = {{L"1,200", false, 0}, {L"-1,500", false, 0}, {L"1,200e0", false, 0}, {L"1,2", true, 1},
                  {L"1,25", true, 1}, {L"1,2000", true, 1}, {L"13,5", true, 14}, {L"1.200", true, 1}};
    for (const Whole& c : wholes) {
        SCOPED_TRACE(Narrow(c.text));
        LONG n = -1;
        EXPECT_EQ(c.converts, TextToInt32(c.text, &n));
        EXPECT_EQ(c.converts ? c.value : -1, n);
    }
    // Every double reads back as it is written.
    for (double v : {3.0, 2.7, -0.5, 7.999999999999999, 1.0 / 3, 1e300, 123456789.125}) {
        double back = 0;
        ASSERT_TRUE(TextToDouble(DoubleToText(v), &back)) << v;
        EXPECT_EQ(AsWritten(v), back) << v;
        EXPECT_EQ(DoubleToText(v), DoubleToText(back)) << v;
    }
}

// The one rule every value given to the driver goes through, whatever it is to become.
TEST(Text, EveryVariantKindGoesThroughOneRule) {
    const double nan = std::nan("");
    // Values held by reference live outside the cases so every pointer stays valid through the
    // loop.
    double nanByRef = nan, fiveByRef = 5;
    LONG sevenByRef = 7;
    BSTR textByRef = SysAllocString(L"12");
    VARIANT inner;
    VariantInit(&inner);
    inner.vt = VT_I4;
    inner.lVal = 9;
    // Generic lambda: each case passes its own setter, so one helper builds every VARIANT kind.
    auto make = [](VARTYPE vt, auto set) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        set(v);
        return v;
    };
    struct Case {
        const char* what;
        VARIANT value;
        bool converts;
        LONG number;
    } cases[] = {
        {"EMPTY", make(VT_EMPTY, [](VARIANT&) {}), false, 0},
        {"NULL", make(VT_NULL, [](VARIANT&) {}), false, 0},
        {"R8 NaN", make(VT_R8, [&](VARIANT& v) { v.dblVal = nan; }), false, 0},
        {"R4 infinity", make(VT_R4, [](VARIANT& v) { v.fltVal = HUGE_VALF; }), false, 0},
        {"DATE NaN", make(VT_DATE, [&](VARIANT& v) { v.date = nan; }), false, 0},
        {"R8 NaN by reference", make(VT_R8 | VT_BYREF, [&](VARIANT& v) { v.pdblVal = &nanByRef; }), false, 0},
        {"a null reference", make(VT_I4 | VT_BYREF, [](VARIANT& v) { v.plVal = nullptr; }), false, 0},
        {"an object", make(VT_UNKNOWN, [](VARIANT& v) { v.punkVal = nullptr; }), false, 0},
        {"text that is no number", make(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(L"1e-2147483648"); }), false, 0},
        {"hexadecimal text", make(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(L"&H3"); }), false, 0},
        {"I4", make(VT_I4, [](VARIANT& v) { v.lVal = 3; }), true, 3},
        {"R8", make(VT_R8, [](VARIANT& v) { v.dblVal = 2.0; }), true, 2},
        {"DATE", make(VT_DATE, [](VARIANT& v) { v.date = 4.0; }), true, 4},
        {"text", make(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(L" 19200"); }), true, 19200},
        {"I4 by reference", make(VT_I4 | VT_BYREF, [&](VARIANT& v) { v.plVal = &sevenByRef; }), true, 7},
        {"R8 by reference", make(VT_R8 | VT_BYREF, [&](VARIANT& v) { v.pdblVal = &fiveByRef; }), true, 5},
        {"text by reference", make(VT_BSTR | VT_BYREF, [&](VARIANT& v) { v.pbstrVal = &textByRef; }), true, 12},
        {"a variant by reference", make(VT_VARIANT | VT_BYREF, [&](VARIANT& v) { v.pvarVal = &inner; }), true, 9},
    };
    // The three conversions must agree on each case: all accept or all refuse, and an accepted
    // number reads the same as a LONG and as a double.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        LONG n = -1;
        SHORT s = -1;
        double d = -1;
        EXPECT_EQ(c.converts, ToInt32(c.value, &n));
        EXPECT_EQ(c.converts, ToInt16(c.value, &s));
        EXPECT_EQ(c.converts, ToDouble(c.value, &d));
        if (c.converts) {
            EXPECT_EQ(c.number, n);
            EXPECT_EQ(c.number, d);
        } else {
            EXPECT_EQ(-1, n) << "a refused value leaves the target alone";
        }
        // Only values the variant owns are cleared; by-reference cases point at locals, and
        // textByRef is freed once after the loop.
        if (!(c.value.vt & VT_BYREF)) VariantClear(&c.value);
    }
    SysFreeString(textByRef);
}

TEST(Text, GuidTextIsRegistryFormat) {
    const GUID g = {0x08228558, 0x6C0B, 0x4234, {0x82, 0xC6, 0x7F, 0x39, 0x51, 0xE8, 0xFA, 0xD3}};
    // Registry format: braces, dashes and upper-case hex digits, 38 characters in all.
    EXPECT_EQ(L"{08228558-6C0B-4234-82C6-7F3951E8FAD3}", GuidText(g));
    std::wstring fresh = NewGuidText();
    ASSERT_EQ(38u, fresh.size());
    EXPECT_EQ(L'{', fresh.front());
    // A new GUID must use upper-case digits too; no lower-case hex letter may appear.
    for (wchar_t c : fresh) EXPECT_FALSE(c >= L'a' && c <= L'f');
}

TEST(Clock, DeadlinesSurviveTheWrap) {
    // 0x00000050 is 256 + 80 = 336 ms after start, under the 400 allowed, so 64 remain; 0x00000090
    // is 256 + 144 = 400 ms, which counts as elapsed.
    const DWORD start = 0xFFFFFF00u;  // 256 ms before the wrap
    EXPECT_FALSE(Elapsed(start, start + 100, 400));
    EXPECT_FALSE(Elapsed(start, 0x00000050u, 400));  // 336 ms later, across the wrap
    EXPECT_TRUE(Elapsed(start, 0x00000090u, 400));
    EXPECT_EQ(64u, Remaining(start, 0x00000050u, 400));
    // Far past the deadline, across the wrap, the time remaining stops at zero.
    EXPECT_EQ(0u, Remaining(start, 0x00001000u, 400));
}

TEST(Clock, VirtualClockSleepsInstantly) {
    // Starts 16 ms before the wrap, so the 4750 ms sleep carries Now across it; unsigned
    // subtraction still gives exactly 4750.
    VirtualClock clock(0xFFFFFFF0u);
    // While installed lives, CurrentClock() reads the virtual clock, which is why its sleep
    // returns at once.
    ScopedClock installed(clock);
    DWORD t0 = CurrentClock().Now();
    CurrentClock().Sleep(4750);
    EXPECT_EQ(4750u, CurrentClock().Now() - t0);
    // One Sleep call is counted however long the sleep asked.
    EXPECT_EQ(1u, clock.SleepCalls());
}

}  // namespace
}  // namespace lambda10
