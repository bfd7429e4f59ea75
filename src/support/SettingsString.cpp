/*
 * Reads, checks and writes settings texts through each object's table of field rows.
 * SettingsString locates entries. ReadField turns entry text into a field value and SetField does
 * the same for a VARIANT; both pass through RuleTakes or TakeText, so the row's rule, an optional
 * narrower rule and the integer bounds apply alike. WriteField and GetField render the field back.
 * JudgeSetting tries a value on the live field between Save and Restore.
 */
#include "support/SettingsString.h"

#include <cmath>
#include <utility>
#include <variant>

#include "support/Text.h"

namespace lambda10 {

namespace {

constexpr std::wstring_view kKeyMarker = L"@@";

// Only upper-case letters count, so "@@speed:" starts no key.
bool IsNameChar(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'-'; }

}  // namespace

// substr clamps at the text's end, so a marker cut short yields 0. In "@@SPEED:5$$" from 0 the
// scan stops at the ':' at 7 and returns 8; "@@:" with no name still returns 3.
size_t SettingsString::KeyLengthAt(std::wstring_view text, size_t at) noexcept {
    if (text.substr(at, kKeyMarker.size()) != kKeyMarker) return 0;
    size_t end = at + kKeyMarker.size();
    while (end < text.size() && IsNameChar(text[end])) ++end;
    return end < text.size() && text[end] == L':' ? end + 1 - at : 0;
}

std::wstring SettingsString::GetValue(std::wstring_view key) const {
    if (key.empty()) return {};
    // The whole key must parse as one "@@NAME:"; a longer or malformed key such as "@@A:B" gives
    // 4, short of its size 5, and takes the raw search below.
    if (KeyLengthAt(key, 0) != key.size()) {
        // Not a key this driver writes: the first occurrence anywhere.
        const size_t at = text_.find(key);
        if (at == std::wstring_view::npos) return {};
        // The terminator is sought only after the key, so a "$$" before it is ignored.
        const size_t end = text_.find(terminator_, at + key.size());
        if (end == std::wstring_view::npos) return {};
        return std::wstring(text_.substr(at + key.size(), end - at - key.size()));
    }
    // Walking entries from the start skips key text that stands inside another entry's value; the
    // first matching entry wins, and a missing key leaves the value empty.
    std::wstring value;
    ForEachEntry([&](std::wstring_view entryKey, std::wstring_view entryValue) {
        if (entryKey != key) return true;
        value = entryValue;
        return false;
    });
    return value;
}

// ---------------------------------------------------------------------------------
// Rules

bool SettingRule::Takes(double* number) const {
    switch (kind_) {
    case Kind::Range:
        // Bounds are inclusive and compared as doubles, so 2.5 passes Range(1, 3); RuleTakes then
        // refuses it for integer kinds.
        return *number >= low_ && *number <= high_;
    case Kind::Numbers:
        for (size_t i = 0; i < count_; ++i)
            if (*number == numbers_[i]) return true;
        return false;
    case Kind::Fitted:
        return fit_(object_, number);
    case Kind::Texts:
    case Kind::NonEmpty:
        return false;  // a text rule takes no number
    default:
        return true;
    }
}

bool SettingRule::Takes(std::wstring_view text) const {
    // Storability is checked before the kind, so even Any refuses "a$" or a text holding "$$".
    if (!IsStorableValue(text)) return false;
    switch (kind_) {
    case Kind::Texts:
        for (size_t i = 0; i < count_; ++i)
            if (text == texts_[i]) return true;
        return false;
    case Kind::NonEmpty:
        return !text.empty();
    case Kind::Any:
        return true;
    default:
        return false;  // a number rule takes no text
    }
}

// ---------------------------------------------------------------------------------
// One field

namespace {

bool IsIntegerKind(SettingsKind kind) {
    return kind == SettingsKind::Int32 || kind == SettingsKind::Enum || kind == SettingsKind::Flags ||
           kind == SettingsKind::FlagsNoReserved;
}

// Only exactly "Y" or "T" is true; "y", "1" or any other text reads as false and is never refused.
bool ReadBool(std::wstring_view v) { return v == L"Y" || v == L"T"; }

// Stores a number the row's rule took, as the row's kind holds it.
void StoreNumber(const SettingsField& row, double number) {
    switch (row.kind) {
    case SettingsKind::Double:
        *static_cast<double*>(row.field) = number;
        break;
    case SettingsKind::Flags:
    case SettingsKind::FlagsNoReserved:
        *static_cast<OperationFlags*>(row.field) = OperationFlags::Unpack(static_cast<LONG>(number));
        break;
    default:
        *static_cast<LONG*>(row.field) = static_cast<LONG>(number);
        break;
    }
}

// A converted number through the row's rule: the value to store, or false. `exact`
// refuses a value the rule would have to fit.
bool RuleTakes(const SettingsField& row, double given, bool exact, const SettingRule* narrower, double* stored) {
    double number = given;
    // The rule works on a copy; with exact, a number a fitted rule changed is refused, so a fit
    // that turns 7 into 6 makes a property refuse 7 while a text read stores 6.
    if (!row.rule.Takes(&number) || (exact && number != given)) return false;
    if (narrower) {
        double narrowed = number;
        // The narrower rule must take the number unchanged, never fit it further.
        if (!narrower->Takes(&narrowed) || narrowed != number) return false;
    }
    // An integer kind stays an integer whatever a fitted rule made of it.
    if (IsIntegerKind(row.kind) && !(number >= -2147483648.0 && number <= 2147483647.0 && number == std::trunc(number)))
        return false;
    *stored = number;
    return true;
}

bool TakeText(const SettingsField& row, std::wstring_view text, const SettingRule* narrower) {
    // The field is written only after both rules took the text, so a refusal leaves it as it was.
    if (!row.rule.Takes(text) || (narrower && !narrower->Takes(text))) return false;
    *static_cast<std::wstring*>(row.field) = std::wstring(text);
    return true;
}

}  // namespace

bool ReadField(const SettingsField& row, std::wstring_view v) {
    switch (row.kind) {
    case SettingsKind::Text:
        return TakeText(row, v, nullptr);
    case SettingsKind::BoolYN:
    case SettingsKind::BoolTF:
        *static_cast<BOOL*>(row.field) = ReadBool(v) ? 1 : 0;
        return true;
    case SettingsKind::Bool16YN:
    case SettingsKind::Bool16TF:
        *static_cast<VARIANT_BOOL*>(row.field) = ReadBool(v) ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    case SettingsKind::Double: {
        double d = 0;
        // Taken as it will be written, so that what is stored reads back the same.
        if (!TextToDouble(v, &d) || !RuleTakes(row, AsWritten(d), false, nullptr, &d)) return false;
        StoreNumber(row, d);
        return true;
    }
    default: {
        LONG n = 0;
        double stored = 0;
        // Integer kinds, Flags included, parse as a 32-bit integer and meet the rule as an exact
        // double.
        if (!TextToInt32(v, &n) || !RuleTakes(row, n, false, nullptr, &stored)) return false;
        StoreNumber(row, stored);
        return true;
    }
    }
}

bool SetField(const SettingsField& row, const VARIANT& value, const SettingRule* narrower) {
    switch (row.kind) {
    case SettingsKind::Text: {
        std::wstring text;
        return ToText(value, &text) && TakeText(row, text, narrower);
    }
    case SettingsKind::Double: {
        double d = 0;
        // exact is true here: a property value that a fitted rule would change is refused rather
        // than adjusted.
        if (!ToDouble(value, &d) || !RuleTakes(row, AsWritten(d), true, narrower, &d)) return false;
        StoreNumber(row, d);
        return true;
    }
    case SettingsKind::BoolYN:
    case SettingsKind::BoolTF:
    case SettingsKind::Bool16YN:
    case SettingsKind::Bool16TF: {
        SHORT b = 0;
        // Any nonzero 16-bit value sets the flag; neither the row's rule nor narrower is consulted
        // for booleans.
        if (!ToInt16(value, &b)) return false;
        if (row.kind == SettingsKind::BoolYN || row.kind == SettingsKind::BoolTF)
            *static_cast<BOOL*>(row.field) = b ? 1 : 0;
        else
            *static_cast<VARIANT_BOOL*>(row.field) = b ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    }
    default: {
        LONG n = 0;
        double stored = 0;
        if (!ToInt32(value, &n) || !RuleTakes(row, n, true, narrower, &stored)) return false;
        StoreNumber(row, stored);
        return true;
    }
    }
}

HRESULT GetField(const SettingsField& row, VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    switch (row.kind) {
    case SettingsKind::Text: {
        const std::wstring& text = *static_cast<const std::wstring*>(row.field);
        // Length-counted, so embedded NULs in the field survive the copy.
        BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!copy) return E_OUTOFMEMORY;
        value->vt = VT_BSTR;
        value->bstrVal = copy;
        return S_OK;
    }
    case SettingsKind::Double:
        value->vt = VT_R8;
        value->dblVal = *static_cast<const double*>(row.field);
        return S_OK;
    case SettingsKind::BoolYN:
    case SettingsKind::BoolTF:
        value->vt = VT_I2;
        // Both boolean storages come back as VT_I2 holding VARIANT_TRUE or VARIANT_FALSE, whether
        // the field holds 1/0 or -1/0.
        value->iVal = *static_cast<const BOOL*>(row.field) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case SettingsKind::Bool16YN:
    case SettingsKind::Bool16TF:
        value->vt = VT_I2;
        value->iVal = *static_cast<const VARIANT_BOOL*>(row.field) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case SettingsKind::Flags:
    case SettingsKind::FlagsNoReserved:
        value->vt = VT_I4;
        // FlagsNoReserved also returns Pack here, so a property read shows the bit 3 that the text
        // omits.
        value->lVal = static_cast<const OperationFlags*>(row.field)->Pack();
        return S_OK;
    default:
        value->vt = VT_I4;
        value->lVal = *static_cast<const LONG*>(row.field);
        return S_OK;
    }
}

std::wstring WriteField(const SettingsField& row) {
    switch (row.kind) {
    case SettingsKind::Text:
        return *static_cast<const std::wstring*>(row.field);
    case SettingsKind::Int32:
    case SettingsKind::Enum:
        return std::to_wstring(*static_cast<const LONG*>(row.field));
    case SettingsKind::Double:
        return DoubleToText(*static_cast<const double*>(row.field));
    case SettingsKind::BoolYN:
        return *static_cast<const BOOL*>(row.field) ? L"Y" : L"N";
    case SettingsKind::BoolTF:
        return *static_cast<const BOOL*>(row.field) ? L"T" : L"F";
    case SettingsKind::Bool16YN:
        return *static_cast<const VARIANT_BOOL*>(row.field) ? L"Y" : L"N";
    case SettingsKind::Bool16TF:
        return *static_cast<const VARIANT_BOOL*>(row.field) ? L"T" : L"F";
    case SettingsKind::Flags:
        return std::to_wstring(static_cast<const OperationFlags*>(row.field)->Pack());
    case SettingsKind::FlagsNoReserved:
        return std::to_wstring(static_cast<const OperationFlags*>(row.field)->PackWithoutReserved());
    }
    return {};
}

const SettingsField* FindKey(std::span<const SettingsField> table, std::wstring_view key) noexcept {
    for (const SettingsField& row : table)
        if (key == row.key) return &row;
    return nullptr;
}

const SettingsField* FindProperty(std::span<const SettingsField> table, LONG code) noexcept {
    // 0 marks a row with no property, so it must never match.
    if (code == 0) return nullptr;
    for (const SettingsField& row : table)
        if (row.property == code) return &row;
    return nullptr;
}

namespace {

// A field's value, kept aside while a value is tried on it.
using FieldValue = std::variant<std::wstring, LONG, double, BOOL, VARIANT_BOOL, OperationFlags>;

FieldValue Save(const SettingsField& row) {
    switch (row.kind) {
    case SettingsKind::Text: return *static_cast<const std::wstring*>(row.field);
    case SettingsKind::Double: return *static_cast<const double*>(row.field);
    case SettingsKind::BoolYN:
    case SettingsKind::BoolTF: return *static_cast<const BOOL*>(row.field);
    case SettingsKind::Bool16YN:
    case SettingsKind::Bool16TF: return *static_cast<const VARIANT_BOOL*>(row.field);
    case SettingsKind::Flags:
    case SettingsKind::FlagsNoReserved: return *static_cast<const OperationFlags*>(row.field);
    default: return *static_cast<const LONG*>(row.field);
    }
}

void Restore(const SettingsField& row, FieldValue&& saved) {
    // Writes back through a pointer to the held alternative's type, which is the field's own type.
    std::visit([&](auto&& value) { *static_cast<std::decay_t<decltype(value)>*>(row.field) = std::move(value); },
               std::move(saved));
}

}  // namespace

SettingVerdict JudgeSetting(const SettingsField& row, std::wstring_view value, std::wstring* written) {
    // Unstorable is judged before Empty; the empty text itself is storable.
    if (!IsStorableValue(value)) return SettingVerdict::Unstorable;
    if (value.empty()) return SettingVerdict::Empty;
    FieldValue saved = Save(row);
    // ReadField changes the live field, so WriteField must render the result before Restore puts
    // the saved value back, whether or not the read took it.
    const bool taken = ReadField(row, value);
    std::wstring text = taken ? WriteField(row) : std::wstring();
    Restore(row, std::move(saved));
    if (!taken) return SettingVerdict::Refused;
    // Examples: a Double row given "1.50" writes "1.5" and is Rewritten; a BoolYN row given "x"
    // reads as false, writes "N", and is Rewritten too.
    const bool same = text == value;
    if (written) *written = std::move(text);
    return same ? SettingVerdict::Taken : SettingVerdict::Rewritten;
}

void ApplySettings(std::wstring_view text, std::span<const SettingsField> table) {
    SettingsString settings(text);
    for (const SettingsField& row : table) {
        // Each key is looked up separately with GetValue, so a repeated entry yields its first
        // value; empty or refused values leave the field unchanged.
        std::wstring v = settings.GetValue(row.key);
        if (!v.empty()) ReadField(row, v);
    }
}

std::wstring BuildSettings(std::span<const SettingsField> table) {
    std::wstring text;
    for (const SettingsField& row : table) AppendEntry(text, row.key, WriteField(row));
    return text;
}

bool IsStorableValue(std::wstring_view text) noexcept {
    return text.find(kSettingsTerminator) == std::wstring_view::npos && text.find(L"@@") == std::wstring_view::npos &&
           text.find(L'\0') == std::wstring_view::npos && (text.empty() || text.back() != L'$');
}

std::wstring SettingsKey(std::wstring_view name) {
    // The name is not checked; a name with lower-case letters makes a key that KeyLengthAt does
    // not accept, so GetValue searches for it as raw text.
    std::wstring key = L"@@";
    key += name;
    key += L':';
    return key;
}

void AppendEntry(std::wstring& text, std::wstring_view key, std::wstring_view value) {
    text += key;
    text += value;
    text += kSettingsTerminator;
}

}  // namespace lambda10
