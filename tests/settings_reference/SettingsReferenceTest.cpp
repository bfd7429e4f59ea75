// The user guide's settings reference (docs/user-guide.md) against the settings texts
// the driver itself writes: every key the device, a filter wheel or a shutter puts in
// its default or its saved text must have a row in the object's table, every row must
// name such a key, and each row's default must be the value of the default text. The
// guide cannot drift from the code without this failing.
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

}  // namespace
}  // namespace lambda10::testing
