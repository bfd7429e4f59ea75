// Owned BSTR and VARIANT, the conversions every property goes through (the platform's
// variant conversion in the invariant locale: numbers read and write the same whatever
// the user's regional format), and GUID text.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>

namespace lambda10 {

// An owned BSTR. Out() frees what is held before handing out the address, so a
// value is never overwritten and leaked.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::wstring_view text);
    ~Bstr() { Reset(); }
    Bstr(Bstr&& other) noexcept : value_(other.Detach()) {}
    Bstr& operator=(Bstr&& other) noexcept;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR Get() const noexcept { return value_; }
    BSTR* Out() noexcept { Reset(); return &value_; }
    BSTR Detach() noexcept { BSTR v = value_; value_ = nullptr; return v; }
    void Reset() noexcept;
    std::wstring Text() const { return value_ ? std::wstring(value_, SysStringLen(value_)) : std::wstring(); }
    bool Empty() const noexcept { return !value_ || SysStringLen(value_) == 0; }

private:
    BSTR value_ = nullptr;
};

// An owned VARIANT (VariantInit / VariantClear).
class Variant {
public:
    Variant() noexcept { VariantInit(&value_); }
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    Variant(Variant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
    Variant& operator=(Variant&& other) noexcept {
        if (this != &other) {
            VariantClear(&value_);
            value_ = other.value_;
            VariantInit(&other.value_);
        }
        return *this;
    }

    static Variant Int32(LONG v);
    static Variant Int16(SHORT v);
    static Variant Bool(bool v);  // VT_I2 holding -1 or 0 (the host's 16-bit boolean)
    static Variant Double(double v);
    static Variant Text(std::wstring_view v);

    VARIANT* Out() noexcept { VariantClear(&value_); return &value_; }
    VARIANT& Get() noexcept { return value_; }
    const VARIANT& Get() const noexcept { return value_; }
    VARTYPE Type() const noexcept { return value_.vt; }

private:
    VARIANT value_;
};

// Conversions through VariantChangeTypeEx(LOCALE_INVARIANT), under one rule for
// every value the driver is given: a value by reference counts as the value it points
// to; EMPTY, NULL, objects, arrays, NaN and the infinities (in every floating form)
// are no value; a text is a number only when IsNumberText says so, its decimal mark
// ('.' or ',') read as the decimal point on every PC, and a whole number refuses a
// comma followed by exactly three digits ("1,200": twelve hundred where ',' groups
// thousands). Each returns false (and leaves *out alone) when the value does not
// convert. A number becomes text with '.' and without grouping.
bool ToInt32(const VARIANT& value, LONG* out) noexcept;
bool ToInt16(const VARIANT& value, SHORT* out) noexcept;
bool ToUInt8(const VARIANT& value, BYTE* out) noexcept;
bool ToDouble(const VARIANT& value, double* out) noexcept;
bool ToText(const VARIANT& value, std::wstring* out);
bool TextToInt32(std::wstring_view text, LONG* out) noexcept;
bool TextToDouble(std::wstring_view text, double* out) noexcept;
std::wstring DoubleToText(double value);  // no trailing zeros, '.' as the decimal point
// The value its text (DoubleToText) reads back as: what a stored double really is.
double AsWritten(double value);

// Whether a text has the shape of a number: blanks, an optional sign, digits with an
// optional decimal part (after one decimal mark, "." or ","; whatever the user's
// regional format, as texts move between PCs), an optional exponent of at most three
// digits, blanks; at most 64 characters. Every number this driver writes or wrote
// has it; hexadecimal, thousands grouping ("1.200,5", "1,200,000"), currency and
// trailing junk do not.
bool IsNumberText(std::wstring_view text) noexcept;

// A text as a new BSTR through an out pointer (E_POINTER when null, E_OUTOFMEMORY).
HRESULT CopyToOut(std::wstring_view text, BSTR* out) noexcept;
// The setter rule of the host's identity texts: an empty (or null) text is ignored,
// any other replaces the field. E_OUTOFMEMORY when the copy cannot be made.
HRESULT SetUnlessEmpty(BSTR value, std::wstring* field) noexcept;
// A BSTR argument as text; null is the empty text.
std::wstring FromBstr(BSTR value);

// GUIDs as registry text: upper case, 8-4-4-4-12, between braces.
std::wstring GuidText(REFGUID guid);
std::wstring NewGuidText();

std::string Narrow(std::wstring_view text);  // ANSI code page
std::wstring Widen(std::string_view text);

}  // namespace lambda10
