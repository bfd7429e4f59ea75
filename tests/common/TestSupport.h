// Shared test helpers: calling an interface by slot number through its raw vtable,
// a COM apartment for every test program, and a leak check after every test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/ComSupport.h"
#include "support/Text.h"

namespace lambda10::testing {

// Calls slot `slot` of interface `itf` with the row's exact __stdcall signature, the
// way the host does: a layout mistake then fails here instead of in the host.
template <class R = HRESULT, class... Args>
R CallSlot(void* itf, int slot, Args... args) {
    using Fn = R(STDMETHODCALLTYPE*)(void*, Args...);
    void** vtable = *static_cast<void***>(itf);
    return reinterpret_cast<Fn>(vtable[slot])(itf, args...);
}

// Current reference count of an interface (AddRef then Release).
inline ULONG RefCount(IUnknown* unknown) {
    unknown->AddRef();
    return unknown->Release();
}

// Text of a BSTR that the test owns and frees.
inline std::wstring TakeBstr(BSTR value) {
    std::wstring text = FromBstr(value);
    SysFreeString(value);
    return text;
}

// "0x83E8040E" for failure messages.
std::string Hex(HRESULT hr);

}  // namespace lambda10::testing

// EXPECT_HR(expected, expression) prints both codes in hex on failure.
#define EXPECT_HR(expected, expr) \
    EXPECT_EQ(::lambda10::testing::Hex(expected), ::lambda10::testing::Hex(expr))
#define ASSERT_HR(expected, expr) \
    ASSERT_EQ(::lambda10::testing::Hex(expected), ::lambda10::testing::Hex(expr))
