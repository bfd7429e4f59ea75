#include "SettingsText.h"

#include <fstream>
#include <sstream>

#include "device/Lambda10Dev.h"
#include "support/SettingsString.h"
#include "support/Text.h"

namespace lambda10::console {

namespace {

// The file's text as UTF-16, whatever of the usual encodings it was saved in.
bool DecodeFile(const std::string& bytes, std::wstring* text, std::string* problem) {
    auto utf16 = [&](size_t from, bool bigEndian) {
        if ((bytes.size() - from) % 2) {
            *problem = "UTF-16 text with an odd number of bytes";
            return false;
        }
        for (size_t i = from; i + 1 < bytes.size(); i += 2) {
            const unsigned char a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            text->push_back(static_cast<wchar_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
        }
        return true;
    };
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return utf16(2, false);
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') return utf16(2, true);
    if (bytes.find('\0') != std::string::npos) {
        *problem = "the file holds zero bytes: UTF-16 without its byte-order mark? (save it as UTF-8 or ANSI)";
        return false;
    }
    const size_t from = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    *text = Widen(bytes.substr(from));
    return true;
}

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
            *problem = "not a settings entry @@KEY:VALUE$$ at \"" + Narrow(line.substr(start, 40)) + "\"";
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
        if (!(iswalnum(c) || c == L'_')) return "the key \"" + Narrow(key) + "\" may hold only letters, digits and _";
    if (!IsStorableValue(value))
        return "the value of " + Narrow(key) +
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
    case SettingVerdict::Rewritten: return "yes, written back as \"" + Narrow(written) + "\"";
    case SettingVerdict::Empty: return "empty: the setting keeps its value";
    case SettingVerdict::UnknownKey: return "unknown key";
    case SettingVerdict::Unstorable: return "refused: it cannot stand in a settings text";
    default: return "refused";
    }
}

bool ReadSettingsFile(const std::string& path, SettingList* settings, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = path + ": cannot read the settings file";
        return false;
    }
    std::stringstream content;
    content << file.rdbuf();
    std::wstring text;
    std::string problem;
    if (!DecodeFile(content.str(), &text, &problem)) {
        *error = path + ": " + problem;
        return false;
    }
    // Lines of a stored settings text (@@KEY:VALUE$$...), or one KEY=VALUE a line; #
    // starts a comment line.
    std::wistringstream lines(text);
    std::wstring line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        const size_t first = line.find_first_not_of(L" \t");
        if (first == std::wstring::npos || line[first] == L'#') continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (line.compare(first, 2, L"@@") == 0) {
            if (!ReadEntries(line, settings, &problem)) {
                *error = where + problem;
                return false;
            }
            continue;
        }
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos) {
            *error = where + "not KEY=VALUE: \"" + Narrow(line) + "\"";
            return false;
        }
        std::wstring key = line.substr(first, eq - first);
        while (!key.empty() && (key.back() == L' ' || key.back() == L'\t')) key.pop_back();
        const std::wstring value = line.substr(eq + 1);
        problem = CheckSetting(key, value);
        if (!problem.empty()) {
            *error = where + problem;
            return false;
        }
        settings->emplace_back(key, value);
    }
    for (const auto& [key, value] : *settings) {
        problem = CheckSetting(key, value);
        if (!problem.empty()) {
            *error = path + ": " + problem;
            return false;
        }
    }
    return true;
}

}  // namespace lambda10::console
