#include "support/Text.h"

#include <climits>
#include <cmath>
#include <cwctype>
#include <new>

namespace lambda10 {

Bstr::Bstr(std::wstring_view text)
    : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
    if (this != &other) {
        Reset();
        value_ = other.Detach();
    }
    return *this;
}

void Bstr::Reset() noexcept {
    if (value_) SysFreeString(value_);
    value_ = nullptr;
}

Variant Variant::Int32(LONG v) {
    Variant r;
    r.value_.vt = VT_I4;
    r.value_.lVal = v;
    return r;
}

Variant Variant::Int16(SHORT v) {
    Variant r;
    r.value_.vt = VT_I2;
    r.value_.iVal = v;
    return r;
}

Variant Variant::Bool(bool v) { return Int16(v ? -1 : 0); }

Variant Variant::Double(double v) {
    Variant r;
    r.value_.vt = VT_R8;
    r.value_.dblVal = v;
    return r;
}

Variant Variant::Text(std::wstring_view v) {
    Variant r;
    r.value_.bstrVal = SysAllocStringLen(v.data(), static_cast<UINT>(v.size()));
    if (r.value_.bstrVal) r.value_.vt = VT_BSTR;
    return r;
}

namespace {
// A NaN or an infinity has no integer value; some variant implementations turn it
// into the largest integer instead of refusing it (a 24-day delay, a wild position).
bool NotFinite(const VARIANT& in) noexcept {
    const bool byRef = (in.vt & VT_BYREF) != 0;
    switch (in.vt & ~VT_BYREF) {
    case VT_R8: {
        const double* d = byRef ? in.pdblVal : &in.dblVal;
        return d && !std::isfinite(*d);
    }
    case VT_R4: {
        const float* f = byRef ? in.pfltVal : &in.fltVal;
        return f && !std::isfinite(*f);
    }
    default:
        return false;
    }
}

bool Change(const VARIANT& in, VARTYPE type, VARIANT* out) noexcept {
    VariantInit(out);
    if (type != VT_R8 && type != VT_R4 && type != VT_BSTR && NotFinite(in)) return false;
    return SUCCEEDED(VariantChangeTypeEx(out, const_cast<VARIANT*>(&in), LOCALE_USER_DEFAULT, 0, type));
}
}  // namespace

bool ToInt32(const VARIANT& value, LONG* out) noexcept {
    VARIANT v;
    if (!Change(value, VT_I4, &v)) return false;
    *out = v.lVal;
    return true;
}

bool ToInt16(const VARIANT& value, SHORT* out) noexcept {
    VARIANT v;
    if (!Change(value, VT_I2, &v)) return false;
    *out = v.iVal;
    return true;
}

bool ToUInt8(const VARIANT& value, BYTE* out) noexcept {
    VARIANT v;
    if (!Change(value, VT_UI1, &v)) return false;
    *out = v.bVal;
    return true;
}

bool ToDouble(const VARIANT& value, double* out) noexcept {
    VARIANT v;
    if (!Change(value, VT_R8, &v)) return false;
    *out = v.dblVal;
    return true;
}

bool ToText(const VARIANT& value, std::wstring* out) {
    VARIANT v;
    if (!Change(value, VT_BSTR, &v)) return false;
    *out = v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : std::wstring();
    VariantClear(&v);
    return true;
}

bool TextToInt32(std::wstring_view text, LONG* out) noexcept {
    Variant v = Variant::Text(text);
    return v.Type() == VT_BSTR && ToInt32(v.Get(), out);
}

bool TextToDouble(std::wstring_view text, double* out) noexcept {
    Variant v = Variant::Text(text);
    return v.Type() == VT_BSTR && ToDouble(v.Get(), out);
}

std::wstring DoubleToText(double value) {
    Variant v = Variant::Double(value);
    std::wstring text;
    if (!ToText(v.Get(), &text)) text = std::to_wstring(value);
    return text;
}

LONG LeadingInt32(std::wstring_view text) noexcept {
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    long long n = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        n = n * 10 + (text[i] - L'0');
        if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    return static_cast<LONG>(n);
}

HRESULT CopyToOut(std::wstring_view text, BSTR* out) noexcept {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetUnlessEmpty(BSTR value, std::wstring* field) noexcept {
    if (SysStringLen(value) == 0) return S_OK;
    try {
        *field = FromBstr(value);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

std::wstring FromBstr(BSTR value) {
    return value ? std::wstring(value, SysStringLen(value)) : std::wstring();
}

std::wstring GuidText(REFGUID guid) {
    wchar_t buffer[40] = {};
    StringFromGUID2(guid, buffer, 40);  // upper case, with braces
    return buffer;
}

std::wstring NewGuidText() {
    GUID guid{};
    CoCreateGuid(&guid);
    return GuidText(guid);
}

std::string Narrow(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Widen(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

}  // namespace lambda10
