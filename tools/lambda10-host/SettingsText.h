// Settings as the console host takes them from the user: entries of a stored settings
// text, and settings files (a stored settings text, or one KEY=VALUE a line, for the
// device and, in sections of their own, for each unit) read strictly, so a bad line is
// reported with its number before anything starts.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lambda10::console {

using SettingList = std::vector<std::pair<std::wstring, std::wstring>>;  // KEY, VALUE

// Settings texts are read here as the driver reads them (support/SettingsString.h): a
// key counts only where an entry starts, the first entry of a key is the one that
// counts, and text between entries is passed over.

// Entries of a settings text, one "@@KEY:value$$" each, as the driver finds them.
std::vector<std::wstring> SettingsEntries(const std::wstring& text);
// The text with the value of KEY's entry (the one the driver reads) replaced, or the
// entry appended when the driver would find none; the rest stays as it was.
std::wstring WithSetting(const std::wstring& text, const std::wstring& key, const std::wstring& value);

// Checks one KEY=VALUE pair; empty when it is sound, otherwise why not. A key or value
// that could not stand in a settings text (the driver's own rule) would break it apart.
std::string CheckSetting(const std::wstring& key, const std::wstring& value);

// What the device makes of VALUE for KEY, told by the driver's own description of its
// settings: "yes", "yes, written back as ...", "refused", "empty ...", "unknown key".
// `refused` tells whether the device keeps its value instead.
std::string DeviceVerdict(const std::wstring& key, const std::wstring& value, bool* refused = nullptr);

// What the device holds for KEY after it was given VALUE, told from the settings text
// it wrote back (`written`): "yes"; "yes, written back as ..." (the driver's own form of
// the same value); "empty: ..."; "NO, the device has ..." or "unknown key: ..." (not
// taken).
struct ReadBack {
    std::string text;
    bool taken = false;
};
ReadBack DeviceReadBack(const std::wstring& key, const std::wstring& value, const std::wstring& written);

// A settings file: the device's settings, then a section for each unit that has some
// ("[wheel A]", "[shutter B]"; "[device]" goes back to the device's).
struct UnitSettings {
    std::string unit;      // "wheel A", "wheel B", "shutter A", "shutter B"
    SettingList settings;
};
struct SettingsFile {
    SettingList device;
    std::vector<UnitSettings> units;  // in the file's order, one per unit
};

// Reads a settings file (UTF-8 or UTF-16, with or without a byte-order mark). False
// with `error` ("FILE:3: ...") on the first bad line.
bool ReadSettingsFile(const std::string& path, SettingsFile* file, std::string* error);

// What a unit entry's value ("type|flags", CMPINFO_nn) says in words: "shutter B, not
// attached"; empty when it is not two such numbers.
std::string UnitEntryMeaning(const std::wstring& value);

// The position a wheel's visiting-rule key is for ("POSVS-4" -> 4), or false for any
// other key.
bool VisitRuleKey(const std::wstring& key, long* position);

// The warning for a visiting rule that is none of the three (1 normal, 2 no stop, 3 no
// visit), naming the unit and the position; empty for one of the three. The driver
// keeps such a rule and moves as if the position were normal, so a typo would lift a
// guard without a word.
std::string VisitRuleWarning(const std::string& unit, long position, long rule);

// The value of `key`'s entry in a settings text as the driver reads it, or false when
// the driver finds no such entry.
bool FindSetting(const std::wstring& text, const std::wstring& key, std::wstring* value);

}  // namespace lambda10::console
