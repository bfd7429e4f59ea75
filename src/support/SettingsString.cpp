#include "support/SettingsString.h"

#include "support/Text.h"

namespace lambda10 {

namespace {

constexpr std::wstring_view kKeyMarker = L"@@";

bool IsNameChar(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'-'; }

// Length of the key ("@@", a name, ":") that starts at `at`, or 0 when none does.
size_t KeyLengthAt(std::wstring_view text, size_t at) {
    if (text.substr(at, kKeyMarker.size()) != kKeyMarker) return 0;
    size_t end = at + kKeyMarker.size();
    while (end < text.size() && IsNameChar(text[end])) ++end;
    return end < text.size() && text[end] == L':' ? end + 1 - at : 0;
}

}  // namespace

std::wstring SettingsString::GetValue(std::wstring_view key) const {
    if (key.empty()) return {};
    size_t start = std::wstring_view::npos;
    if (KeyLengthAt(key, 0) == key.size()) {
        // Walk the entries: a key counts only where an entry starts, never inside the
        // value of another entry, which runs to its terminator. Text between entries
        // is passed over.
        size_t at = 0;
        for (;;) {
            at = text_.find(kKeyMarker, at);
            if (at == std::wstring_view::npos) return {};
            const size_t length = KeyLengthAt(text_, at);
            if (length == 0) {
                ++at;  // a marker that starts no key
                continue;
            }
            if (text_.substr(at, length) == key) {
                start = at + length;
                break;
            }
            const size_t end = text_.find(terminator_, at + length);
            if (end == std::wstring_view::npos) return {};
            at = end + terminator_.size();
        }
    } else {
        // Not a key this driver writes: the first occurrence anywhere.
        const size_t at = text_.find(key);
        if (at == std::wstring_view::npos) return {};
        start = at + key.size();
    }
    size_t end = text_.find(terminator_, start);
    if (end == std::wstring_view::npos) return {};
    return std::wstring(text_.substr(start, end - start));
}

namespace {

bool ReadBool(const std::wstring& v) { return v == L"Y" || v == L"T"; }

// Asks the row's check, if it has one, about a number read for it.
bool AcceptsInt32(const SettingsField& row, LONG n) {
    if (!row.accepts) return true;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = n;
    return row.accepts(value);
}

bool AcceptsDouble(const SettingsField& row, double d) {
    if (!row.accepts) return true;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = d;
    return row.accepts(value);
}

bool AcceptsText(const SettingsField& row, const std::wstring& v) {
    if (!IsStorableValue(v)) return false;
    if (!row.accepts) return true;
    Variant text = Variant::Text(v);
    return text.Type() == VT_BSTR && row.accepts(text.Get());
}

void ReadField(const SettingsField& row, const std::wstring& v) {
    switch (row.kind) {
    case SettingsKind::Text:
        if (AcceptsText(row, v)) *static_cast<std::wstring*>(row.field) = v;
        break;
    case SettingsKind::Int32:
    case SettingsKind::Enum: {
        LONG n;
        if (TextToInt32(v, &n) && AcceptsInt32(row, n)) *static_cast<LONG*>(row.field) = n;
        break;
    }
    case SettingsKind::Double: {
        double d;
        if (TextToDouble(v, &d) && AcceptsDouble(row, d)) *static_cast<double*>(row.field) = d;
        break;
    }
    case SettingsKind::BoolYN:
    case SettingsKind::BoolTF:
        *static_cast<BOOL*>(row.field) = ReadBool(v) ? 1 : 0;
        break;
    case SettingsKind::Bool16YN:
    case SettingsKind::Bool16TF:
        *static_cast<VARIANT_BOOL*>(row.field) = ReadBool(v) ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case SettingsKind::Flags:
    case SettingsKind::FlagsNoReserved: {
        LONG n;
        if (TextToInt32(v, &n)) *static_cast<OperationFlags*>(row.field) = OperationFlags::Unpack(n);
        break;
    }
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

}  // namespace

void ApplySettings(std::wstring_view text, std::span<const SettingsField> table) {
    SettingsString settings(text);
    for (const SettingsField& row : table) {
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
           (text.empty() || text.back() != L'$');
}

std::wstring SettingsKey(std::wstring_view name) {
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
