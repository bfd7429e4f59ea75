#include "SettingsText.h"

#include <algorithm>
#include <cwctype>

#include "TextFile.h"
#include "device/GenericDevice.h"
#include "device/Lambda10Dev.h"
#include "support/SettingsString.h"
#include "support/Text.h"

namespace lambda10::console {

namespace {

// "@@KEY:VALUE$$" entries, several to a line or one a line, found as the driver finds
// them; anything the driver would pass over is refused, so it cannot go unnoticed.
bool ReadEntries(const std::wstring& line, SettingList* settings, std::string* problem) {
    size_t at = 0;  // where the text not yet read as entries starts
    bool sound = true;
    SettingsString(line).ForEachEntry([&](std::wstring_view key, std::wstring_view value) {
        const size_t start = static_cast<size_t>(key.data() - line.data());
        if (line.find_first_not_of(L" \t", at) < start) {
            sound = false;
            return false;
        }
        settings->emplace_back(std::wstring(key.substr(2, key.size() - 3)), std::wstring(value));
        at = static_cast<size_t>(value.data() - line.data()) + value.size() + kSettingsTerminator.size();
        return true;
    });
    const size_t rest = line.find_first_not_of(L" \t", at);
    if (sound && rest == std::wstring::npos) return true;
    const size_t from = sound ? rest : line.find_first_not_of(L" \t", at);
    *problem = "not a settings entry @@KEY:VALUE$$ (KEY in capitals, digits, _ and -) at \"" +
               Utf8(line.substr(from, 40)) + "\"";
    return false;
}

// Calls visit(key name, value, where the value starts) for each entry of a settings text
// the driver reads, in order; stops when visit returns false.
template <class Visit>
void EachEntry(const std::wstring& text, Visit visit) {
    SettingsString(text).ForEachEntry([&](std::wstring_view key, std::wstring_view value) {
        return visit(key.substr(2, key.size() - 3), value, static_cast<size_t>(value.data() - text.data()));
    });
}

}  // namespace

std::vector<std::wstring> SettingsEntries(const std::wstring& text) {
    std::vector<std::wstring> entries;
    EachEntry(text, [&](std::wstring_view key, std::wstring_view value, size_t) {
        entries.push_back(L"@@" + std::wstring(key) + L":" + std::wstring(value) + std::wstring(kSettingsTerminator));
        return true;
    });
    return entries;
}

std::wstring WithSetting(const std::wstring& text, const std::wstring& key, const std::wstring& value) {
    bool found = false;
    size_t at = 0, length = 0;
    EachEntry(text, [&](std::wstring_view entryKey, std::wstring_view entryValue, size_t where) {
        if (entryKey != key) return true;
        found = true;
        at = where;
        length = entryValue.size();
        return false;
    });
    if (found) return text.substr(0, at) + value + text.substr(at + length);
    std::wstring result = text;
    AppendEntry(result, SettingsKey(key), value);
    return result;
}

bool FindSetting(const std::wstring& text, const std::wstring& key, std::wstring* value) {
    bool found = false;
    EachEntry(text, [&](std::wstring_view entryKey, std::wstring_view entryValue, size_t) {
        if (entryKey != key) return true;
        *value = entryValue;
        found = true;
        return false;
    });
    return found;
}

std::string CheckSetting(const std::wstring& key, const std::wstring& value) {
    if (key.empty()) return "the key is empty";
    for (wchar_t c : key)
        if (!(iswalnum(c) || c == L'_')) return "the key \"" + Utf8(key) + "\" may hold only letters, digits and _";
    if (!IsStorableValue(value))
        return "the value of " + Utf8(key) +
               " holds \"$$\", \"@@\" or a zero character, or ends in \"$\", which would split the settings text";
    return std::string();
}

std::string DeviceVerdict(const std::wstring& key, const std::wstring& value, bool* refused) {
    std::wstring written;
    SettingVerdict verdict = SettingVerdict::Refused;
    try {
        verdict = Lambda10Dev::JudgeSetting(SettingsKey(key), value, &written);
    } catch (...) {
        return "cannot tell (out of memory)";
    }
    if (refused) *refused = verdict == SettingVerdict::Refused || verdict == SettingVerdict::Unstorable;
    switch (verdict) {
    case SettingVerdict::Taken: return "yes";
    case SettingVerdict::Rewritten: return "yes, written back as \"" + Utf8(written) + "\"";
    case SettingVerdict::Empty: return "empty: the setting keeps its value";
    case SettingVerdict::UnknownKey: return "unknown key";
    case SettingVerdict::Unstorable: return "refused: it cannot stand in a settings text";
    default: return "refused";
    }
}

ReadBack DeviceReadBack(const std::wstring& key, const std::wstring& value, const std::wstring& written) {
    std::wstring now;
    const bool present = FindSetting(written, key, &now);
    const std::string has = present ? "\"" + Utf8(now) + "\"" : std::string();
    if (value.empty())
        return {"empty: the setting keeps its value" + (present ? " (" + has + ")" : std::string()), true};
    const bool unitEntry = GenericDevice::IsComponentEntryKey(SettingsKey(key));
    // A unit entry's numbers in words, for the person who reads the verdict.
    auto meaning = [](const std::wstring& entry) {
        const std::string words = UnitEntryMeaning(entry);
        return words.empty() ? std::string() : " (" + words + ")";
    };
    if (present && now == value) return {"yes" + (unitEntry ? meaning(now) : std::string()), true};
    // The driver's own form of the value (" 2" is written back as "2"), as its
    // description of the setting tells it; the text decides whether the device has it.
    std::wstring form;
    bool rewritten = false;
    try {
        rewritten = Lambda10Dev::JudgeSetting(SettingsKey(key), value, &form) == SettingVerdict::Rewritten;
    } catch (...) {
        return {"cannot tell (out of memory)", false};
    }
    if (unitEntry) {
        // The device numbers its unit entries itself, from 00 in two digits, and reads
        // them only up to the first number missing: the unit is what counts, under
        // whichever number the device wrote it.
        const std::wstring& wanted = rewritten ? form : value;
        std::wstring where;
        EachEntry(written, [&](std::wstring_view k, std::wstring_view v, size_t) {
            if (!GenericDevice::IsComponentEntryKey(SettingsKey(k)) || v != wanted) return true;
            where = k;
            return false;
        });
        if (!where.empty() && where == key)
            return {"yes, written back as \"" + Utf8(wanted) + "\"" + meaning(wanted), true};
        const std::string words = UnitEntryMeaning(wanted);
        if (!where.empty())
            return {"yes, written back as @@" + Utf8(where) + ":" + Utf8(wanted) + "$$ (" +
                        (words.empty() ? std::string() : words + "; ") + "the device numbers its units)",
                    true};
        return {(present ? "NO, the device has " + has : std::string("NO, the device wrote no such unit entry back")) +
                    " (it reads unit entries from CMPINFO_00 on, two digits, up to the first one missing)",
                false};
    }
    if (!present) return {"unknown key: the device wrote no " + Utf8(key) + " back (it has no such setting)", false};
    if (rewritten && now == form) return {"yes, written back as " + has, true};
    return {"NO, the device has " + has + " (refused)", false};
}

std::string UnitEntryMeaning(const std::wstring& value) {
    const size_t bar = value.find(L'|');
    LONG type = 0, flags = 0;
    if (bar == std::wstring::npos || !TextToInt32(value.substr(0, bar), &type) ||
        !TextToInt32(value.substr(bar + 1), &flags) || flags < 0 || flags > 7)
        return std::string();
    static const char* const kUnits[] = {nullptr, "wheel B", "shutter A", "shutter B", "wheel A"};
    if (type < 1 || type > 4) return std::string();
    std::string text = kUnits[type];
    if (flags == 0) return text + ", in use";
    if (flags & 1) text += ", not attached";
    if (flags & 2) text += ", emulated";
    if (flags & 4) text += ", disabled (a Lambda 10 has no such unit)";
    return text;
}

bool VisitRuleKey(const std::wstring& key, long* position) {
    const std::wstring head = L"POSVS-";
    if (key.size() != head.size() + 1 || key.compare(0, head.size(), head) != 0) return false;
    const wchar_t digit = key.back();
    if (digit < L'0' || digit > L'9') return false;
    *position = digit - L'0';
    return true;
}

std::string VisitRuleWarning(const std::string& unit, long position, long rule) {
    if (rule >= 1 && rule <= 3) return std::string();
    const std::string where = unit + ", position " + std::to_string(position);
    return "WARNING: " + where + ": visiting rule " + std::to_string(rule) +
           " is none of 1 (normal), 2 (no stop), 3 (no visit); the driver keeps it and treats the position as normal, "
           "so the wheel may stop at it and pass it. Give 2 or 3 to keep a guard there.";
}

namespace {

// The sections a settings file may have, as a user may write their names.
const char* const kSections[] = {"device", "wheel A", "wheel B", "shutter A", "shutter B"};

// "[ Wheel a ]" -> "wheel A"; false when it names no section.
bool SectionName(const std::wstring& line, std::string* name) {
    const size_t open = line.find_first_not_of(L" \t");
    const size_t close = line.find_last_not_of(L" \t");
    if (open == std::wstring::npos || line[open] != L'[' || line[close] != L']') return false;
    std::string words;
    for (wchar_t c : line.substr(open + 1, close - open - 1)) {
        if (c == L' ' || c == L'\t') {
            if (!words.empty() && words.back() != ' ') words += ' ';
        } else {
            words += static_cast<char>(c < 128 ? tolower(c) : '?');
        }
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
    for (const char* section : kSections) {
        std::string lower = section;
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (words == lower) {
            *name = section;
            return true;
        }
    }
    *name = words;
    return true;
}

// A unit's keys carry a position after a '-' (POSLABEL-3); beyond that they follow
// the device's rule, and a problem names the key as the user wrote it.
std::string CheckUnitSetting(const std::wstring& key, const std::wstring& value) {
    std::wstring plain = key;
    for (wchar_t& c : plain)
        if (c == L'-') c = L'_';
    std::string problem = CheckSetting(plain, value);
    const std::string said = Utf8(plain), meant = Utf8(key);
    for (size_t at = problem.find(said); at != std::string::npos; at = problem.find(said, at + meant.size()))
        problem.replace(at, said.size(), meant);
    return problem;
}

}  // namespace

bool ReadSettingsFile(const std::string& path, SettingsFile* file, std::string* error) {
    std::wstring text;
    if (!ReadTextFile(path, &text, error)) return false;
    SettingList* target = &file->device;
    bool unit = false;
    std::string problem;
    bool ok = true;
    // Lines of a stored settings text (@@KEY:VALUE$$...), or one KEY=VALUE a line; #
    // starts a comment line; [wheel A] and the like start a unit's section.
    ForEachLine(text, [&](int number, const std::wstring& line) {
        if (!ok) return;
        const size_t first = line.find_first_not_of(L" \t");
        if (first == std::wstring::npos || line[first] == L'#') return;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        std::string section;
        if (SectionName(line, &section)) {
            if (section == "device") {
                target = &file->device;
                unit = false;
                return;
            }
            if (std::none_of(std::begin(kSections), std::end(kSections),
                             [&](const char* known) { return section == known; })) {
                *error = where + "no such section [" + section + "] (device, wheel A, wheel B, shutter A, shutter B)";
                ok = false;
                return;
            }
            auto it = std::find_if(file->units.begin(), file->units.end(),
                                   [&](const UnitSettings& u) { return u.unit == section; });
            if (it == file->units.end()) it = file->units.insert(file->units.end(), UnitSettings{section, {}});
            target = &it->settings;
            unit = true;
            return;
        }
        if (line.compare(first, 2, L"@@") == 0) {
            if (!ReadEntries(line, target, &problem)) {
                *error = where + problem;
                ok = false;
            }
            return;
        }
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos) {
            *error = where + "not KEY=VALUE: \"" + Utf8(line) + "\"";
            ok = false;
            return;
        }
        std::wstring key = line.substr(first, eq - first);
        while (!key.empty() && (key.back() == L' ' || key.back() == L'\t')) key.pop_back();
        // Blanks around the value are the file's layout (KEY = VALUE), not the value's.
        std::wstring value = line.substr(eq + 1);
        const size_t from = value.find_first_not_of(L" \t");
        value = from == std::wstring::npos ? std::wstring() : value.substr(from, value.find_last_not_of(L" \t") - from + 1);
        problem = unit ? CheckUnitSetting(key, value) : CheckSetting(key, value);
        if (!problem.empty()) {
            *error = where + problem;
            ok = false;
            return;
        }
        target->emplace_back(key, value);
    });
    if (!ok) return false;
    for (const auto& [key, value] : file->device) {
        problem = CheckSetting(key, value);
        if (!problem.empty()) {
            *error = path + ": " + problem;
            return false;
        }
    }
    for (const UnitSettings& u : file->units)
        for (const auto& [key, value] : u.settings) {
            problem = CheckUnitSetting(key, value);
            if (!problem.empty()) {
                *error = path + ": [" + u.unit + "] " + problem;
                return false;
            }
        }
    return true;
}

}  // namespace lambda10::console
