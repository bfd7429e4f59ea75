// Settings texts: entries "@@KEY:value$$" placed one after another. The host stores
// the whole text between runs; objects always rebuild their whole text.
//
// Each object describes its settings once, as a table of rows (key, kind, field, the
// rule a value must meet, the property that sets the same field). The reader, the
// writer, the object's property handler and anyone who wants to know ahead whether a
// value would be taken (the console host, the guide's reference test) all go through
// that one description, so no path can take what another refuses.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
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

    // Calls visit(key, value) for every entry in order, where an entry is a key
    // ("@@", a name of upper-case letters, digits, "_" and "-", ":") and the value up
    // to its terminator, found as GetValue finds them. Stops at a key without a
    // terminator, or when visit returns false.
    template <class Visit>
    void ForEachEntry(Visit visit) const;

private:
    // Length of the key that starts at `at`, or 0 when none does.
    static size_t KeyLengthAt(std::wstring_view text, size_t at) noexcept;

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

// What a value must be for a setting to take it. Numbers are checked after they were
// converted (an integer kind's value as that integer, a double as it will be written);
// texts as they are, and a text is never taken unless IsStorableValue holds.
class SettingRule {
public:
    // A rule that depends on the object's state (a wheel's speed on its controller).
    // It may fit the number to what the object can hold; false refuses it.
    using Fit = bool (*)(void* object, double* number);

    static constexpr SettingRule Any() noexcept { return SettingRule(); }
    static constexpr SettingRule Range(LONG low, LONG high) noexcept {
        SettingRule r;
        r.kind_ = Kind::Range;
        r.low_ = low;
        r.high_ = high;
        return r;
    }
    template <size_t N>
    static constexpr SettingRule OneOf(const LONG (&numbers)[N]) noexcept {
        SettingRule r;
        r.kind_ = Kind::Numbers;
        r.numbers_ = numbers;
        r.count_ = N;
        return r;
    }
    template <size_t N>
    static constexpr SettingRule OneOf(const wchar_t* const (&texts)[N]) noexcept {
        SettingRule r;
        r.kind_ = Kind::Texts;
        r.texts_ = texts;
        r.count_ = N;
        return r;
    }
    // Any storable text but the empty one.
    static constexpr SettingRule NonEmpty() noexcept {
        SettingRule r;
        r.kind_ = Kind::NonEmpty;
        return r;
    }
    static constexpr SettingRule Fitted(Fit fit, void* object) noexcept {
        SettingRule r;
        r.kind_ = Kind::Fitted;
        r.fit_ = fit;
        r.object_ = object;
        return r;
    }

    // Whether the number is taken; a fitted rule may change it to what is stored.
    bool Takes(double* number) const;
    bool Takes(std::wstring_view text) const;

private:
    enum class Kind { Any, Range, Numbers, Texts, NonEmpty, Fitted };
    Kind kind_ = Kind::Any;
    LONG low_ = 0;
    LONG high_ = 0;
    const LONG* numbers_ = nullptr;
    const wchar_t* const* texts_ = nullptr;
    size_t count_ = 0;
    Fit fit_ = nullptr;
    void* object_ = nullptr;
};

// One row of an object's settings description: the key text, the kind, the field,
// the rule, and the code of the object's property that sets the same field (0: none).
struct SettingsField {
    const wchar_t* key;
    SettingsKind kind;
    void* field;
    SettingRule rule = SettingRule::Any();
    LONG property = 0;
};

// Reads every row whose key has a non-empty value (ReadField). Returns nothing, as
// the format has no errors.
void ApplySettings(std::wstring_view text, std::span<const SettingsField> table);
// One entry per row, in table order, also for empty values.
std::wstring BuildSettings(std::span<const SettingsField> table);

// The reader's step for one value of the text: converted by the row's kind (a number
// only from text shaped as one), checked by the row's rule and stored. False, with the
// field as it was, when the value is refused.
bool ReadField(const SettingsField& row, std::wstring_view value);
// The field as the text holds it.
std::wstring WriteField(const SettingsField& row);
// The property's step: the value (under the one VARIANT rule of support/Text.h)
// converted to the row's kind and stored when the rule takes it exactly as it is;
// `narrower`, when given, must take it too. False, with the field as it was, when not.
bool SetField(const SettingsField& row, const VARIANT& value, const SettingRule* narrower = nullptr);
// The field as a VARIANT of the kind's type (VT_I4, VT_R8, VT_BSTR, VT_I2); the
// caller owns it.
HRESULT GetField(const SettingsField& row, VARIANT* value);

const SettingsField* FindKey(std::span<const SettingsField> table, std::wstring_view key) noexcept;
const SettingsField* FindProperty(std::span<const SettingsField> table, LONG code) noexcept;

// What the reader would make of one value for a row, without changing the field.
enum class SettingVerdict {
    Taken,       // read, and written back exactly as given
    Rewritten,   // read, and written back in another form (`written`)
    Refused,     // not read: the setting keeps its value
    Empty,       // an empty value: the setting keeps its value, as when the key is missing
    Unstorable,  // the value cannot stand in a settings text at all (IsStorableValue)
    UnknownKey,  // no setting of the object has the key
};
SettingVerdict JudgeSetting(const SettingsField& row, std::wstring_view value, std::wstring* written);

// Whether a text can stand as a value inside a settings text: neither the entry
// terminator "$$" (it would cut its own entry short) nor the key marker "@@" (it would
// plant a false key that a later read takes for the real one, since the first
// occurrence wins), no "$" at its end (written back, it would run into the
// terminator and be read as "$$" one character early), and no NUL (a host that keeps
// the text as a C string would lose everything after it).
bool IsStorableValue(std::wstring_view text) noexcept;

// "@@KEY:" for a name.
std::wstring SettingsKey(std::wstring_view name);
// Appends "key" + value + "$$".
void AppendEntry(std::wstring& text, std::wstring_view key, std::wstring_view value);

template <class Visit>
void SettingsString::ForEachEntry(Visit visit) const {
    size_t at = 0;
    for (;;) {
        at = text_.find(L"@@", at);
        if (at == std::wstring_view::npos) return;
        const size_t length = KeyLengthAt(text_, at);
        if (length == 0) {
            ++at;  // a marker that starts no key
            continue;
        }
        const size_t end = text_.find(terminator_, at + length);
        if (end == std::wstring_view::npos) return;
        if (!visit(text_.substr(at, length), text_.substr(at + length, end - at - length))) return;
        at = end + terminator_.size();
    }
}

}  // namespace lambda10
