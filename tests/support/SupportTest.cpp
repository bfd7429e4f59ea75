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
__CRT_UUID_DECL(IProbeA, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01)
struct IProbeB : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE B(LONG* out) = 0;
};
__CRT_UUID_DECL(IProbeB, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02)

namespace lambda10 {
namespace {

using testing::CallSlot;

class Probe final : public IProbeA, public IProbeB, public RefCounted {
public:
    LAMBDA10_IUNKNOWN
    static const InterfaceEntry* InterfaceTable() {
        static const InterfaceEntry table[] = {LAMBDA10_INTERFACE(Probe, IProbeA), LAMBDA10_INTERFACE(Probe, IProbeB),
                                               LAMBDA10_INTERFACE_END};
        return table;
    }
    HRESULT STDMETHODCALLTYPE A(LONG* out) override { *out = 1; return S_OK; }
    HRESULT STDMETHODCALLTYPE B(LONG* out) override { *out = 2; return S_OK; }
};

TEST(ComObject, TableAnswersItsInterfacesWithExactCounts) {
    ComPtr<IProbeA> a;
    ASSERT_HR(S_OK, CreateInstance<Probe>(__uuidof(IProbeA), reinterpret_cast<void**>(a.GetAddressOf())));
    EXPECT_EQ(1u, testing::RefCount(a.Get()));
    EXPECT_EQ(1, ModuleLock::Count());

    ComPtr<IProbeB> b;
    ASSERT_HR(S_OK, a->QueryInterface(__uuidof(IProbeB), reinterpret_cast<void**>(b.GetAddressOf())));
    EXPECT_EQ(2u, testing::RefCount(a.Get()));
    LONG v = 0;
    EXPECT_HR(S_OK, CallSlot(b.Get(), 3, &v));
    EXPECT_EQ(2, v);

    ComPtr<IUnknown> u1, u2;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(u1.GetAddressOf()));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(u2.GetAddressOf()));
    EXPECT_EQ(u1.Get(), u2.Get()) << "IUnknown must be one pointer";

    void* none = reinterpret_cast<void*>(1);
    EXPECT_HR(E_NOINTERFACE, a->QueryInterface(IID_IDispatch, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_HR(E_POINTER, a->QueryInterface(IID_IUnknown, nullptr));
}

TEST(ComObject, CreateInstanceDestroysWhenTheInterfaceIsNotOffered) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_HR(E_NOINTERFACE, CreateInstance<Probe>(IID_IDispatch, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, ModuleLock::Count());
}

// A constructor that throws (its allocations) must not reach the host: the result is
// a code and the half-built object is gone, module lock included.
template <class Thrown>
class ThrowingProbe final : public IProbeA, public RefCounted {
public:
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
    EXPECT_FALSE(TextToInt32(L"99999999999", &n));
    EXPECT_EQ(7, n) << "a failed conversion leaves the value alone";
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
    struct { const wchar_t* text; LONG value; } leading[] = {
        {L"42", 42}, {L"  -7x", -7}, {L"abc", 0}, {L"", 0}, {L"+12|3", 12}, {L"99999999999", 2147483647}};
    for (auto& c : leading) EXPECT_EQ(c.value, LeadingInt32(c.text)) << Narrow(c.text);
}

TEST(Text, GuidTextIsRegistryFormat) {
    const GUID g = {0x08228558, 0x6C0B, 0x4234, {0x82, 0xC6, 0x7F, 0x39, 0x51, 0xE8, 0xFA, 0xD3}};
    EXPECT_EQ(L"{08228558-6C0B-4234-82C6-7F3951E8FAD3}", GuidText(g));
    std::wstring fresh = NewGuidText();
    ASSERT_EQ(38u, fresh.size());
    EXPECT_EQ(L'{', fresh.front());
    for (wchar_t c : fresh) EXPECT_FALSE(c >= L'a' && c <= L'f');
}

TEST(Clock, DeadlinesSurviveTheWrap) {
    const DWORD start = 0xFFFFFF00u;  // 256 ms before the wrap
    EXPECT_FALSE(Elapsed(start, start + 100, 400));
    EXPECT_FALSE(Elapsed(start, 0x00000050u, 400));  // 336 ms later, across the wrap
    EXPECT_TRUE(Elapsed(start, 0x00000090u, 400));
    EXPECT_EQ(64u, Remaining(start, 0x00000050u, 400));
    EXPECT_EQ(0u, Remaining(start, 0x00001000u, 400));
}

TEST(Clock, VirtualClockSleepsInstantly) {
    VirtualClock clock(0xFFFFFFF0u);
    ScopedClock installed(clock);
    DWORD t0 = CurrentClock().Now();
    CurrentClock().Sleep(4750);
    EXPECT_EQ(4750u, CurrentClock().Now() - t0);
    EXPECT_EQ(1u, clock.SleepCalls());
}

}  // namespace
}  // namespace lambda10
