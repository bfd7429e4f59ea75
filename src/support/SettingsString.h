// Settings texts: entries "@@KEY:value$$" placed one after another. The host stores
// the whole text between runs; objects always rebuild their whole text.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "support/OperationFlags.h"

namespace lambda10 {

inline constexpr std::wstring_view kSettingsTerminator = L"$$";

class SettingsString {
public:
    explicit SettingsString(std::wstring_view text, std::wstring_view terminator = kSettingsTerminator)
        : text_(text), terminator_(terminator) {}

    // The value after the first occurrence of the key text up to the next terminator,
    // whole; empty when the key or the terminator is missing. Only a key where an entry
    // starts counts: a key text standing inside another entry's value (which runs to
    // its terminator) is not an entry of its own. Text between entries is passed over.
    std::wstring GetValue(std::wstring_view key) const;

private:
    std::wstring_view text_;
    std::wstring_view terminator_;
};

// How a bound field is read from and written to the text.
enum class SettingsKind : int {
    Text = 0,             // std::wstring
    Int32 = 1,            // LONG
    Enum = 2,             // LONG
    Double = 3,           // double, written without trailing zeros
    BoolYN = 4,           // BOOL (1/0), "Y"/"N"
    BoolTF = 5,           // BOOL (1/0), "T"/"F"
    Bool16YN = 6,         // VARIANT_BOOL (-1/0), "Y"/"N"
    Bool16TF = 7,         // VARIANT_BOOL (-1/0), "T"/"F"
    Flags = 8,            // OperationFlags, packed
    FlagsNoReserved = 9,  // OperationFlags, written without bit 3 (the device's own word)
};

// One row of an object's binding table: the key text, the kind and the field, and
// optionally the check a read value must pass to be stored (the one the object's
// property applies): VT_BSTR for text, VT_I4 for the integer kinds, VT_R8 for
// Double. Without it any value that converts is stored.
struct SettingsField {
    const wchar_t* key;
    SettingsKind kind;
    void* field;
    std::function<bool(const VARIANT&)> accepts = nullptr;
};

// Reads every row whose key has a non-empty value; a value that does not convert,
// a text that could not be written back as it was read (IsStorableValue), or one the
// row's check refuses leaves the field as it was. Returns nothing, as the format has
// no errors.
void ApplySettings(std::wstring_view text, std::span<const SettingsField> table);
// One entry per row, in table order, also for empty values.
std::wstring BuildSettings(std::span<const SettingsField> table);

// Whether a text can stand as a value inside a settings text: neither the entry
// terminator "$$" (it would cut its own entry short) nor the key marker "@@" (it would
// plant a false key that a later read takes for the real one, since the first
// occurrence wins), and no "$" at its end (written back, it would run into the
// terminator and be read as "$$" one character early). Every text setter checks
// its value with this before storing it, and the reader refuses such text values.
bool IsStorableValue(std::wstring_view text) noexcept;

// "@@KEY:" for a name.
std::wstring SettingsKey(std::wstring_view name);
// Appends "key" + value + "$$".
void AppendEntry(std::wstring& text, std::wstring_view key, std::wstring_view value);

}  // namespace lambda10
