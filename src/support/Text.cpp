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

// The longest text read as a number, and the most exponent digits: a number this
// driver writes is far shorter, and the platform's text-to-number conversion is not
// to be handed text it was never meant for (an exponent of ten digits ends the host
// process inside it under Wine).
constexpr size_t kMaxNumberText = 64;
constexpr size_t kMaxExponentDigits = 3;

bool IsDigit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }
bool IsBlank(wchar_t c) noexcept { return c == L' ' || c == L'\t'; }

// Settings texts move between PCs, so numbers are read and written in the invariant
// locale, never the user's: there the platform reads and writes '.' as the decimal
// point, and the shape check in front of it keeps out the grouping, currency and hex
// forms it would also read.
constexpr LCID kNumberLocale = LOCALE_INVARIANT;

// Where a number text's decimal mark stands and how many digits follow it.
struct NumberShape {
    size_t mark = std::wstring_view::npos;
    size_t decimals = 0;
};

bool ScanNumber(std::wstring_view text, NumberShape* shape) noexcept {
    if (text.size() > kMaxNumberText) return false;
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) ++i;
    size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
    NumberShape found;
    if (i < text.size() && (text[i] == L'.' || text[i] == L',')) {
        found.mark = i;
        for (++i; i < text.size() && IsDigit(text[i]); ++i) ++found.decimals;
    }
    if (digits + found.decimals == 0) return false;
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        ++i;
        if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) ++i;
        size_t exponent = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i) ++exponent;
        if (exponent == 0 || exponent > kMaxExponentDigits) return false;
    }
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i != text.size()) return false;
    if (shape) *shape = found;
    return true;
}

// The text as the platform's conversion is to read it, with '.' for the decimal mark;
// empty when the text is no number. A comma followed by exactly three digits is no
// whole number: written where ',' groups thousands, "1,200" is twelve hundred, and
// read as 1.2 it would silently become 1. The driver never wrote a comma into a
// whole-number setting, so no stored text loses by it, while a decimal setting (the
// wheel speed, which earlier versions wrote as "2,125" where ',' is the decimal
// separator) keeps reading the comma as its decimal mark.
std::wstring PlatformNumberText(std::wstring_view text, bool whole) {
    NumberShape shape;
    if (!ScanNumber(text, &shape)) return {};
    std::wstring platform(text);
    if (shape.mark != std::wstring_view::npos && platform[shape.mark] == L',') {
        if (whole && shape.decimals == 3) return {};
        platform[shape.mark] = L'.';
    }
    return platform;
}

bool IsFloating(VARTYPE type) noexcept { return type == VT_R8 || type == VT_R4 || type == VT_DATE; }

// The one rule every value given to the driver goes through, for every property of
// every object: a value by reference is read where it points; "no value" (EMPTY,
// NULL), objects and arrays are refused; so are NaN and the infinities in every
// floating form (the platform turns some of them into the largest integer: a 24-day
// delay, a wild position); a text becomes a number only when it has the shape of
// one; only then does the platform's conversion run, in the invariant locale.
bool Change(const VARIANT& in, VARTYPE type, VARIANT* out) noexcept {
    VariantInit(out);
    if ((in.vt & VT_BYREF) && !in.byref) return false;
    VARIANT value;
    VariantInit(&value);
    if (FAILED(VariantCopyInd(&value, const_cast<VARIANT*>(&in)))) return false;
    bool ok = true;
    switch (value.vt) {
    case VT_R8:
    case VT_DATE:
        ok = std::isfinite(value.dblVal);
        break;
    case VT_R4:
        ok = std::isfinite(value.fltVal);
        break;
    case VT_BSTR:
        if (type != VT_BSTR) {
            try {
                const bool whole = type != VT_R8 && type != VT_R4 && type != VT_DATE && type != VT_CY && type != VT_DECIMAL;
                const std::wstring platform =
                    PlatformNumberText(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)), whole);
                BSTR number = platform.empty() ? nullptr : SysAllocStringLen(platform.data(), static_cast<UINT>(platform.size()));
                SysFreeString(value.bstrVal);
                value.bstrVal = number;
                ok = number != nullptr;
                if (!ok) value.vt = VT_EMPTY;
            } catch (...) {
                ok = false;
            }
        }
        break;
    case VT_EMPTY:
    case VT_NULL:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_RECORD:
    case VT_ERROR:
        ok = false;
        break;
    default:
        // Still by reference (a reference to a reference) or an array: no value.
        ok = (value.vt & (VT_BYREF | VT_ARRAY | VT_VECTOR)) == 0;
        break;
    }
    ok = ok && SUCCEEDED(VariantChangeTypeEx(out, &value, kNumberLocale, 0, type));
    VariantClear(&value);
    // A floating result is held to the same rule (a huge decimal can still overflow).
    if (ok && IsFloating(out->vt) && !std::isfinite(out->vt == VT_R4 ? out->fltVal : out->dblVal)) ok = false;
    if (!ok) VariantClear(out);
    return ok;
}
}  // namespace

bool IsNumberText(std::wstring_view text) noexcept { return ScanNumber(text, nullptr); }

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

double AsWritten(double value) {
    double read = value;
    return TextToDouble(DoubleToText(value), &read) ? read : value;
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
