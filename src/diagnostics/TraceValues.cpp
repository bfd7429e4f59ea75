/*
 * Turns values handed to the driver into trace text. Narrow converts wide text to UTF-8 under a
 * length cap and is shared by the other two functions. VariantText renders a VARIANT as its type
 * and value. RefusedSettings walks a settings text, judges each entry whose key the table knows,
 * and traces the entries that are rewritten or turned down.
 */
#include "diagnostics/TraceValues.h"

#include <cstdio>

namespace lambda10::trace {

std::string Narrow(std::wstring_view text, size_t most) {
    const bool cut = text.size() > most;
    // `most` counts UTF-16 units, not output bytes.
    if (cut) text = text.substr(0, most);
    std::string out;
    if (!text.empty()) {
        // The first call, with no buffer, only asks for the UTF-8 byte count; the second fills the
        // buffer that count sized.
        const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                          nullptr);
        if (n > 0) {
            out.resize(static_cast<size_t>(n));
            WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                                nullptr);
        }
    }
    // The marker goes on after conversion, so a cut result is longer than the converted part.
    if (cut) out += "...";
    return out;
}

std::string VariantText(const VARIANT& value) {
    char buffer[64];
    switch (value.vt) {
    case VT_EMPTY: return "VT_EMPTY";
    case VT_NULL: return "VT_NULL";
    case VT_I2: std::snprintf(buffer, sizeof buffer, "VT_I2 %d", value.iVal); return buffer;
    case VT_I4: std::snprintf(buffer, sizeof buffer, "VT_I4 %ld", static_cast<long>(value.lVal)); return buffer;
    case VT_R4: std::snprintf(buffer, sizeof buffer, "VT_R4 %.9g", static_cast<double>(value.fltVal)); return buffer;
    case VT_R8: std::snprintf(buffer, sizeof buffer, "VT_R8 %.17g", value.dblVal); return buffer;
    case VT_BOOL: return value.boolVal ? "VT_BOOL true" : "VT_BOOL false";
    case VT_BSTR:
        // The length comes from SysStringLen rather than a NUL scan, and the text is cut at the
        // default 200 units.
        return value.bstrVal ? "VT_BSTR \"" + Narrow(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal))) + "\""
                             : "VT_BSTR null";
    default: std::snprintf(buffer, sizeof buffer, "vt 0x%X", static_cast<unsigned>(value.vt)); return buffer;
    }
}

void RefusedSettings(const Subject& who, const char* call, std::wstring_view text,
                     std::span<const SettingsField> table) {
    SettingsString(text).ForEachEntry([&](std::wstring_view key, std::wstring_view value) {
        const SettingsField* row = FindKey(table, key);
        // Keys the table does not know are passed over without a line.
        if (!row) return true;
        std::wstring written;
        const SettingVerdict verdict = JudgeSetting(*row, value, &written);
        // A null call gives an empty name, as in "(KEYvalue$$)"; the value is cut at 60 units so
        // one long entry cannot swamp the line.
        const std::string what = std::string(call ? call : "") + "(" + Narrow(key) + Narrow(value, 60) + "$$)";
        if (verdict == SettingVerdict::Rewritten) {
            // Taken, but not as given: a number fitted to what the unit can do, or
            // written in its plain form.
            Note(who, "%s is read as %s", what.c_str(), Narrow(written).c_str());
            return true;
        }
        // Any other verdict, such as a value taken as given, is not traced.
        if (verdict != SettingVerdict::Refused && verdict != SettingVerdict::Unstorable) return true;
        // WriteField shows what the field still holds, since a refused entry leaves it unchanged.
        const std::string rule = verdict == SettingVerdict::Unstorable
                                     ? "a settings value may not hold @@ or $$, end in $ or hold a NUL; the setting keeps " +
                                           Narrow(WriteField(*row))
                                     : "the value breaks its setting's rule; the setting keeps " + Narrow(WriteField(*row));
        Refuse(who, what.c_str(), rule.c_str());
        return true;
    });
}

}  // namespace lambda10::trace
