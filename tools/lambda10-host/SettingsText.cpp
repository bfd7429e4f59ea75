#include "SettingsText.h"

#include <algorithm>
#include <cwctype>

#include "TextFile.h"
#include "device/Lambda10Dev.h"
#include "support/SettingsString.h"
#include "support/Text.h"

namespace lambda10::console {

namespace {

// "@@KEY:VALUE$$" entries, several to a line or one a line; anything else is refused.
bool ReadEntries(const std::wstring& line, SettingList* settings, std::string* problem) {
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(L" \t", at);
        if (start == std::wstring::npos) break;
        const size_t end = line.find(L"$$", start);
        const size_t colon = line.find(L':', start);
        if (line.compare(start, 2, L"@@") != 0 || end == std::wstring::npos || colon == std::wstring::npos ||
            colon > end || colon == start + 2) {
            *problem = "not a settings entry @@KEY:VALUE$$ at \"" + Utf8(line.substr(start, 40)) + "\"";
            return false;
        }
        settings->emplace_back(line.substr(start + 2, colon - start - 2), line.substr(colon + 1, end - colon - 1));
        at = end + 2;
    }
    return true;
}

}  // namespace

std::vector<std::wstring> SettingsEntries(const std::wstring& text) {
    std::vector<std::wstring> entries;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(L"$$", at);
        if (end == std::wstring::npos) {
            entries.push_back(text.substr(at));
            break;
        }
        entries.push_back(text.substr(at, end + 2 - at));
        at = end + 2;
    }
    return entries;
}

std::wstring WithSetting(const std::wstring& text, const std::wstring& key, const std::wstring& value) {
    const std::wstring prefix = L"@@" + key + L":";
    std::wstring result;
    bool replaced = false;
    for (const std::wstring& entry : SettingsEntries(text)) {
        if (entry.rfind(prefix, 0) == 0) {
            // The first entry of a key is the one that counts; drop any later copies.
            if (!replaced) result += prefix + value + L"$$";
            replaced = true;
        } else {
            result += entry;
        }
    }
    if (!replaced) result += prefix + value + L"$$";
    return result;
}

bool FindSetting(const std::wstring& text, const std::wstring& key, std::wstring* value) {
    const std::wstring prefix = L"@@" + key + L":";
    for (const std::wstring& entry : SettingsEntries(text)) {
        if (entry.rfind(prefix, 0) == 0 && entry.size() >= prefix.size() + 2) {
            *value = entry.substr(prefix.size(), entry.size() - prefix.size() - 2);
            return true;
        }
    }
    return false;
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
