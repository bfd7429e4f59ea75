// The user guide's settings reference (docs/user-guide.md) against the settings texts
// the driver itself writes: every key the device, a filter wheel or a shutter puts in
// its default or its saved text must have a row in the object's table, every row must
// name such a key, and each row's default must be the value of the default text. Every
// value a device row lists is taken, and the console host tells of each such value
// (and of its near misses) what the driver then does. The guide cannot drift from the
// code without this failing.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "common/TestSupport.h"
#include "contract/ComponentInterfaces.h"
#include "contract/DeviceInterfaces.h"
#include "support/SettingsString.h"
#include "tools/lambda10-host/SettingsText.h"
#include "filterwheel/GenericFilterWheelComponent.h"
#include "filterwheel/Lambda10CmpFilterWheel.h"
#include "module/ObjectMap.h"
#include "shutter/GenericShutterComponent.h"
#include "shutter/Lambda10CmpShutter.h"

#ifndef LAMBDA10_SOURCE_DIR
#error "the test needs the checkout's folder (LAMBDA10_SOURCE_DIR) to find the guide"
#endif

namespace lambda10::testing {
namespace {

// Key name -> default value ("" when the default text does not hold the key).
using KeyTable = std::map<std::string, std::string>;

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Numbered keys stand for their whole family in the guide: POSLABEL-3 is POSLABEL-n,
// CMPINFO_01 is CMPINFO_nn.
std::string Family(const std::string& key, std::string* number) {
    static const std::regex numbered(R"(^(POSLABEL-|POSVS-)([0-9])$|^(CMPINFO_)([0-9][0-9])$)");
    std::smatch m;
    if (!std::regex_match(key, m, numbered)) return key;
    if (m[1].matched) {
        if (number) *number = m[2];
        return m[1].str() + "n";
    }
    if (number) *number = m[4];
    return m[3].str() + "nn";
}

// Adds every "@@KEY:value$$" entry of `text`; `withDefaults` records the values.
void AddKeys(const std::wstring& text, bool withDefaults, KeyTable* keys) {
    static const std::regex entry(R"(@@([^:@$]+):([^$]*)\$\$)");
    const std::string narrow = Narrow(text);
    for (std::sregex_iterator it(narrow.begin(), narrow.end(), entry), end; it != end; ++it) {
        std::string number;
        std::string family = Family((*it)[1], &number);
        std::string value = (*it)[2];
        // A family's default that ends in its own number ("Filter 3") is written with n
        // for the number in the guide: "Filter n".
        const size_t at = value.size() - std::min(value.size(), number.size());
        if (!number.empty() && at > 0 && value[at - 1] == ' ' && value.compare(at, std::string::npos, number) == 0) {
            value.replace(value.size() - number.size(), number.size(), "n");
        }
        auto [slot, inserted] = keys->emplace(family, withDefaults ? value : std::string());
        if (!inserted && withDefaults && slot->second.empty()) slot->second = value;
    }
}

KeyTable DeviceKeys() {
    ComPtr<IDevice> device;
    EXPECT_HR(S_OK, CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(device.GetAddressOf())));
    KeyTable keys;
    if (!device) return keys;
    BSTR name = nullptr, description = nullptr, settings = nullptr, comment = nullptr;
    LONG count = 0;
    EXPECT_HR(S_OK, device->GetIdentity(&name, &description, &settings, &comment, &count));
    SysFreeString(name);
    SysFreeString(description);
    SysFreeString(comment);
    const std::wstring defaults = TakeBstr(settings);
    AddKeys(defaults, true, &keys);
    // The saved text: what the device writes itself, with a component entry for each
    // unit it knows of (the configuration dialog's boxes).
    Bstr withUnits(defaults + L"@@CMPINFO_00:1|4$$@@CMPINFO_01:4|0$$");
    EXPECT_HR(S_OK, device->SetSettings(withUnits.Get()));
    EXPECT_HR(S_OK, device->ExecuteCommand(1));  // read the text into the fields, as a host does
    BSTR saved = nullptr;
    EXPECT_HR(S_OK, device->GetSettings(&saved));
    const std::wstring savedText = TakeBstr(saved);
    EXPECT_NE(std::wstring::npos, savedText.find(L"@@CMPINFO_01:")) << Narrow(savedText);
    AddKeys(savedText, false, &keys);
    return keys;
}

KeyTable ComponentKeys(HRESULT (*create)(REFIID, void**), const wchar_t* defaults) {
    ComPtr<IComponent> component;
    EXPECT_HR(S_OK, create(__uuidof(IComponent), reinterpret_cast<void**>(component.GetAddressOf())));
    KeyTable keys;
    AddKeys(defaults, true, &keys);
    if (!component) return keys;
    BSTR saved = nullptr;
    EXPECT_HR(S_OK, component->GetSettings(&saved));
    AddKeys(TakeBstr(saved), false, &keys);
    return keys;
}

// The guide's rows under the heading `heading`: "| `@@KEY:` | default | ...": the
// first cell names the key, the second gives the default ("`value`" or "none").
KeyTable GuideRows(const std::string& guide, const std::string& heading) {
    KeyTable rows;
    std::istringstream lines(guide);
    std::string line;
    bool inside = false;
    static const std::regex row(R"(^\| `@@([A-Z0-9_\-n]+):` \| ([^|]*)\|)");
    static const std::regex quoted(R"(^\s*`([^`]*)`)");
    while (std::getline(lines, line)) {
        if (line.rfind("#", 0) == 0) {
            inside = line == heading;
            continue;
        }
        std::smatch m;
        if (!inside || !std::regex_search(line, m, row)) continue;
        std::string cell = m[2];
        std::smatch value;
        std::string def = std::regex_search(cell, value, quoted) ? value[1].str() : std::string();
        EXPECT_TRUE(rows.emplace(m[1], def).second) << "two rows for " << m[1] << " under " << heading;
    }
    return rows;
}

// LAMBDA10_USER_GUIDE names the guide where the checkout is not at hand (the emulated
// i386 machine carries a copy of it).
std::string ReadGuide() {
    const char* copy = std::getenv("LAMBDA10_USER_GUIDE");
    std::ifstream file(copy && *copy ? std::string(copy)
                                     : std::string("Z:") + LAMBDA10_SOURCE_DIR + "/docs/user-guide.md",
                       std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void ExpectSameKeys(const KeyTable& code, const KeyTable& guide, const std::string& heading) {
    ASSERT_FALSE(guide.empty()) << "no settings rows under \"" << heading << "\" in docs/user-guide.md";
    for (const auto& [key, def] : code) {
        auto row = guide.find(key);
        if (row == guide.end()) {
            ADD_FAILURE() << "@@" << key << ": is written by the driver but has no row under \"" << heading << "\"";
            continue;
        }
        EXPECT_EQ(def, row->second) << "default of @@" << key << ": under \"" << heading << "\"";
    }
    for (const auto& [key, def] : guide) {
        EXPECT_TRUE(code.count(key)) << "@@" << key << ": has a row under \"" << heading
                                     << "\" but the driver never writes it";
    }
}

TEST(SettingsReference, GuideListsEveryKeyTheDriverWritesWithItsDefault) {
    const std::string guide = ReadGuide();
    ASSERT_FALSE(guide.empty()) << "cannot read docs/user-guide.md";
    struct Case {
        const char* heading;
        KeyTable keys;
    } cases[] = {
        {"### Device settings", DeviceKeys()},
        {"### Filter wheel settings", ComponentKeys(&CreateLambda10CmpFilterWheel, kFilterWheelDefaultSettings)},
        {"### Shutter settings", ComponentKeys(&CreateLambda10CmpShutter, kShutterDefaultSettings)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        ASSERT_FALSE(c.keys.empty());
        ExpectSameKeys(c.keys, GuideRows(guide, c.heading), c.heading);
    }
}

// The third cell ("Values") of each row under `heading`, by key name.
std::map<std::string, std::string> GuideValues(const std::string& guide, const std::string& heading) {
    std::map<std::string, std::string> values;
    std::istringstream lines(guide);
    std::string line;
    bool inside = false;
    static const std::regex row(R"(^\| `@@([A-Z0-9_\-n]+):` \| [^|]*\| ((?:[^|\\]|\\.)*)\|)");
    while (std::getline(lines, line)) {
        if (line.rfind("#", 0) == 0) {
            inside = line == heading;
            continue;
        }
        std::smatch m;
        if (inside && std::regex_search(line, m, row)) values[m[1]] = m[2];
    }
    return values;
}

// The values a Values cell lists ("110, 300", "4–8", "1–9 = COM1–COM9", "N (none)"):
// each number, each end and the middle of each range, each capital letter; and their
// near misses (one past each end, the next number, the letter in lower case).
void ListedValues(const std::string& cell, std::set<std::string>* listed, std::set<std::string>* misses) {
    static const std::regex part(R"((?:^|, |; )(-?[0-9]+(?:\.[0-9]+)?)(?:\xE2\x80\x93(-?[0-9]+))?(?=$|[ ,;]))");
    static const std::regex letter(R"((?:^|, )([A-Z])(?= \(|,|$))");
    for (std::sregex_iterator it(cell.begin(), cell.end(), part), end; it != end; ++it) {
        const std::string low = (*it)[1];
        listed->insert(low);
        if ((*it)[2].matched) {
            const long a = std::stol(low), b = std::stol((*it)[2]);
            listed->insert(std::to_string(b));
            listed->insert(std::to_string((a + b) / 2));
            misses->insert(std::to_string(a - 1));
            misses->insert(std::to_string(b + 1));
        } else if (low.find('.') == std::string::npos) {
            misses->insert(std::to_string(std::stol(low) + 1));
        }
    }
    for (std::sregex_iterator it(cell.begin(), cell.end(), letter), end; it != end; ++it) {
        listed->insert((*it)[1]);
        misses->insert(std::string(1, static_cast<char>(std::tolower((*it)[1].str()[0]))));
    }
}

std::wstring WidenAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// What a fresh device writes for `key` after reading a text holding only `value` for it
// (the whole text when the device writes no entry under the key).
std::wstring DeviceWrites(const std::wstring& key, const std::wstring& value) {
    ComPtr<IDevice> device;
    EXPECT_HR(S_OK, CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(device.GetAddressOf())));
    if (!device) return L"";
    Bstr text(key + value + L"$$");
    EXPECT_HR(S_OK, device->SetSettings(text.Get()));
    EXPECT_HR(S_OK, device->ExecuteCommand(1));
    BSTR out = nullptr;
    EXPECT_HR(S_OK, device->GetSettings(&out));
    const std::wstring written = TakeBstr(out);
    return written.find(key) == std::wstring::npos ? written : SettingsString(written).GetValue(key);
}

TEST(SettingsReference, TheConsoleHostAndTheDriverAgreeOnEveryValueOfTheDeviceTable) {
    const std::string guide = ReadGuide();
    const std::map<std::string, std::string> rows = GuideValues(guide, "### Device settings");
    ASSERT_FALSE(rows.empty());
    size_t judged = 0;
    for (const auto& [name, cell] : rows) {
        std::set<std::string> listed, misses;
        const std::string key = name == "CMPINFO_nn" ? "CMPINFO_00" : name;
        if (name == "CMPINFO_nn") {
            listed = {"1|0", "1|4", "3|1", "4|2"};  // the guide's examples below the table
            misses = {"1|", "x|0", "1|0x", "1"};
        } else {
            ListedValues(cell, &listed, &misses);
        }
        // Shapes the reader refuses whatever the row, and one it rewrites.
        const std::string some = listed.empty() ? "1" : *listed.begin();
        misses.insert({" " + some, some + "x", "&H3", "1,200", "1e-2147483648", "0x1F", ""});
        const std::wstring wideKey = L"@@" + WidenAscii(key) + L":";
        const std::wstring untouched = DeviceWrites(wideKey, L"");
        for (const std::set<std::string>* values : {&listed, &misses}) {
            for (const std::string& value : *values) {
                SCOPED_TRACE(key + "=" + value);
                const std::wstring wide = WidenAscii(value);
                bool refused = false;
                const std::string verdict = console::DeviceVerdict(WidenAscii(key), wide, &refused);
                const std::wstring written = DeviceWrites(wideKey, wide);
                ++judged;
                if (values == &listed && name.rfind("FW", 0) != 0 && name.rfind("SH", 0) != 0) {
                    EXPECT_EQ("yes", verdict) << "the guide lists it";
                }
                if (verdict == "yes") {
                    EXPECT_EQ(wide, written);
                } else if (verdict.rfind("yes, written back as \"", 0) == 0) {
                    EXPECT_EQ(verdict.substr(22, verdict.size() - 23), Narrow(written));
                } else if (refused || verdict.rfind("empty", 0) == 0 || verdict == "unknown key") {
                    EXPECT_EQ(untouched, written) << verdict;
                } else {
                    ADD_FAILURE() << "no such verdict: " << verdict;
                }
            }
        }
    }
    EXPECT_LT(100u, judged);
}

}  // namespace
}  // namespace lambda10::testing
