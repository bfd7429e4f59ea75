// Settings texts: entries "@@KEY:value$$" placed one after another. The host stores
// the whole text between runs; objects always rebuild their whole text.
#pragma once

#include <windows.h>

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
    // whole; empty when the key or the terminator is missing.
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

// One row of an object's binding table: the key text, the kind and the field.
struct SettingsField {
    const wchar_t* key;
    SettingsKind kind;
    void* field;
};

// Reads every row whose key has a non-empty value; a value that does not convert
// leaves the field as it was. Returns nothing, as the format has no errors.
void ApplySettings(std::wstring_view text, std::span<const SettingsField> table);
// One entry per row, in table order, also for empty values.
std::wstring BuildSettings(std::span<const SettingsField> table);

// Whether a text can stand as a value inside a settings text: neither the entry
// terminator "$$" (it would cut its own entry short) nor the key marker "@@" (it would
// plant a false key that a later read takes for the real one, since the first
// occurrence wins). Texts the user types (labels) are checked with this before they
// are stored.
bool IsStorableValue(std::wstring_view text) noexcept;

// "@@KEY:" for a name.
std::wstring SettingsKey(std::wstring_view name);
// Appends "key" + value + "$$".
void AppendEntry(std::wstring& text, std::wstring_view key, std::wstring_view value);

}  // namespace lambda10
