// Numbers read and write the same whatever the user's regional format: settings texts
// move between PCs, and a value given to a property means the same number everywhere.
// This program changes the user's format of its Wine prefix for its run (CTest runs
// nothing beside it) and puts it back at its end; a run that ends early is undone by
// the next one.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/FakeDevice.h"
#include "common/TestSupport.h"
#include "contract/PropertyCodes.h"
#include "contract/ResultCodes.h"
#include "device/Lambda10Dev.h"
#include "module/ObjectMap.h"
#include "filterwheel/Lambda10CmpFilterWheel.h"
#include "shutter/Lambda10CmpShutter.h"
#include "support/SettingsString.h"
#include "support/Text.h"

namespace lambda10::testing {
namespace {

// The parts of the user's format the platform's number conversion reads: the number
// separators and the currency ones (it also takes the currency separators in numbers).
constexpr LCTYPE kItems[] = {LOCALE_SDECIMAL, LOCALE_STHOUSAND, LOCALE_SMONDECIMALSEP, LOCALE_SMONTHOUSANDSEP};
constexpr wchar_t kSavedKey[] = L"Software\\Lambda10 tests\\User format before the locale tests";

std::wstring Item(LCTYPE item) {
    wchar_t text[16] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, item, text, 16);
    return text;
}

// Keeps the user's format as found in the registry while the tests change it, and puts
// it back at the end; a saved format still there at the start is what an earlier run
// that ended early left changed, and is put back first.
class UserFormatEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kSavedKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegCloseKey(key);
            Restore();
        }
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kSavedKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                                 nullptr));
        for (LCTYPE item : kItems) {
            const std::wstring value = Item(item);
            RegSetValueExW(key, std::to_wstring(item).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
    }
    void TearDown() override { Restore(); }

private:
    static void Restore() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kSavedKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
        for (LCTYPE item : kItems) {
            wchar_t value[16] = {};
            DWORD size = sizeof value - sizeof(wchar_t);
            if (RegQueryValueExW(key, std::to_wstring(item).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                                 &size) == ERROR_SUCCESS)
                SetLocaleInfoW(LOCALE_USER_DEFAULT, item, value);
        }
        RegCloseKey(key);
        RegDeleteKeyW(HKEY_CURRENT_USER, kSavedKey);
    }
};

[[maybe_unused]] auto* const g_userFormat = ::testing::AddGlobalTestEnvironment(new UserFormatEnvironment);

struct Format {
    const char* name;
    const wchar_t* items[4];  // as kItems
    bool pointDecimal;
};

const Format kFormats[] = {
    {"point decimal", {L".", L",", L".", L","}, true},
    // The number format alone changed, as users set it on an English Windows.
    {"decimal comma, '.' groups", {L",", L".", L".", L","}, false},
    {"decimal comma, '.' groups, currency too", {L",", L".", L",", L"."}, false},
};

// Runs `check` under the format, after proving the platform's own user-locale
// conversion works in it.
void UnderEachFormat(const std::function<void()>& check) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        for (size_t i = 0; i < std::size(kItems); ++i) ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, kItems[i], format.items[i]));
        ASSERT_EQ(format.items[0], Item(LOCALE_SDECIMAL));
        double platform = 0;
        Bstr text(L"2.5");
        ASSERT_HR(S_OK, VarR8FromStr(text.Get(), LOCALE_USER_DEFAULT, 0, &platform));
        ASSERT_EQ(format.pointDecimal, platform == 2.5) << "the user's format is not in force: \"2.5\" reads as " << platform;
        check();
    }
}

enum class Kind { Device, Wheel, Shutter };

// One object as the host reaches it: its settings text and its properties.
class Subject {
public:
    explicit Subject(Kind kind) {
        if (kind == Kind::Device) {
            EXPECT_HR(S_OK, CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(device_.GetAddressOf())));
        } else if (kind == Kind::Wheel) {
            controller_ = FakeDevice::Create();  // a Lambda 10-2
            EXPECT_HR(S_OK, CreateLambda10CmpFilterWheel(__uuidof(IComponent), reinterpret_cast<void**>(component_.GetAddressOf())));
            EXPECT_HR(S_OK, component_->Attach(controller_.Get(), 0, 4));
        } else {
            EXPECT_HR(S_OK, CreateLambda10CmpShutter(__uuidof(IComponent), reinterpret_cast<void**>(component_.GetAddressOf())));
        }
    }

    void ReadText(const std::wstring& text) {
        Bstr b(text);
        if (device_) {
            EXPECT_HR(S_OK, device_->SetSettings(b.Get()));
            EXPECT_HR(S_OK, device_->ExecuteCommand(1));
        } else {
            EXPECT_HR(S_OK, component_->SetSettings(b.Get(), VARIANT_FALSE));
        }
    }
    HRESULT Set(LONG code, const VARIANT& value) {
        return device_ ? device_->SetProperty(code, value) : component_->SetProperty(code, value);
    }
    std::wstring Written(const wchar_t* key) {
        BSTR text = nullptr;
        EXPECT_HR(S_OK, device_ ? device_->GetSettings(&text) : component_->GetSettings(&text));
        return SettingsString(TakeBstr(text)).GetValue(key);
    }

private:
    ComPtr<IDevice> device_;
    ComPtr<IComponent> component_;
    ComPtr<FakeDevice> controller_;
};

// What an object writes after reading a number from its settings text; a refused value
// leaves the default (OPENDELAY 20, SER_RXBUFFERSIZE 1024, CURRENTSPEED 3).
TEST(RegionalFormat, SettingsTextsReadTheSameNumberEverywhere) {
    struct Case {
        Kind kind;
        const wchar_t* key;
        const wchar_t* given;
        const wchar_t* written;
    } cases[] = {
        {Kind::Shutter, L"@@OPENDELAY:", L"12.5", L"12"},  // the platform rounds half to even
        {Kind::Shutter, L"@@OPENDELAY:", L"0.5", L"0"},
        {Kind::Shutter, L"@@OPENDELAY:", L"13,5", L"14"},
        {Kind::Shutter, L"@@OPENDELAY:", L"1.200", L"1"},  // '.' is the decimal point everywhere
        // A comma that may group thousands is no whole number; two marks are no number.
        {Kind::Shutter, L"@@OPENDELAY:", L"1,200", L"20"},
        {Kind::Shutter, L"@@OPENDELAY:", L"1.200,5", L"20"},
        {Kind::Shutter, L"@@OPENDELAY:", L"1,200.5", L"20"},
        {Kind::Shutter, L"@@OPENDELAY:", L"1,200,000", L"20"},
        {Kind::Device, L"@@SER_RXBUFFERSIZE:", L"9600.0", L"9600"},
        {Kind::Device, L"@@SER_RXBUFFERSIZE:", L"9600,0", L"9600"},
        {Kind::Device, L"@@SER_RXBUFFERSIZE:", L"9.6e3", L"9600"},
        {Kind::Wheel, L"@@CURRENTSPEED:", L"2.5", L"2.5"},
        {Kind::Wheel, L"@@CURRENTSPEED:", L"0.5", L"0.5"},
        // As earlier versions wrote speeds where ',' is the decimal separator.
        {Kind::Wheel, L"@@CURRENTSPEED:", L"2,5", L"2.5"},
        {Kind::Wheel, L"@@CURRENTSPEED:", L"0,25", L"0.25"},
        {Kind::Wheel, L"@@CURRENTSPEED:", L"2,125", L"2.125"},
        {Kind::Wheel, L"@@CURRENTSPEED:", L"1,200", L"1.2"},
        {Kind::Wheel, L"@@CURRENTSPEED:", L"4,0", L"4"},
        {Kind::Wheel, L"@@CURRENTSPEED:", L"2.5.1", L"3"},
        {Kind::Wheel, L"@@CURRENTSPEED:", L"1.000,5", L"3"},
    };
    UnderEachFormat([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(Narrow(std::wstring(c.key) + c.given));
            Subject subject(c.kind);
            subject.ReadText(std::wstring(c.key) + c.given + L"$$");
            EXPECT_EQ(c.written, subject.Written(c.key));
        }
    });
}

// A value given to a property: the number it holds, whatever form it comes in.
TEST(RegionalFormat, PropertiesTakeTheSameNumberEverywhere) {
    double twoAndHalf = 2.5;
    BSTR twoAndHalfText = SysAllocString(L"2.5");
    struct Case {
        const char* what;
        Kind kind;
        LONG property;
        const wchar_t* key;
        std::function<Variant()> given;
        HRESULT result;
        const wchar_t* written;
    } cases[] = {
        {"R8 2.5", Kind::Wheel, PropWheelSpeed, L"@@CURRENTSPEED:", [] { return Variant::Double(2.5); }, S_OK, L"2.5"},
        {"R8 0.25", Kind::Wheel, PropWheelSpeed, L"@@CURRENTSPEED:", [] { return Variant::Double(0.25); }, S_OK, L"0.25"},
        {"R4 2.5", Kind::Wheel, PropWheelSpeed, L"@@CURRENTSPEED:",
         [] {
             Variant v;
             v.Get().vt = VT_R4;
             v.Get().fltVal = 2.5f;
             return v;
         },
         S_OK, L"2.5"},
        {"DATE 2.5", Kind::Wheel, PropWheelSpeed, L"@@CURRENTSPEED:",
         [] {
             Variant v;
             v.Get().vt = VT_DATE;
             v.Get().date = 2.5;
             return v;
         },
         S_OK, L"2.5"},
        {"R8 2.5 by reference", Kind::Wheel, PropWheelSpeed, L"@@CURRENTSPEED:",
         [&] {
             Variant v;
             v.Get().vt = VT_R8 | VT_BYREF;
             v.Get().pdblVal = &twoAndHalf;
             return v;
         },
         S_OK, L"2.5"},
        {"text 2.5 by reference", Kind::Wheel, PropWheelSpeed, L"@@CURRENTSPEED:",
         [&] {
             Variant v;
             v.Get().vt = VT_BSTR | VT_BYREF;
             v.Get().pbstrVal = &twoAndHalfText;
             return v;
         },
         S_OK, L"2.5"},
        {"text 2.5", Kind::Wheel, PropWheelSpeed, L"@@CURRENTSPEED:", [] { return Variant::Text(L"2.5"); }, S_OK, L"2.5"},
        {"text 0.5", Kind::Wheel, PropWheelSpeed, L"@@CURRENTSPEED:", [] { return Variant::Text(L"0.5"); }, S_OK, L"0.5"},
        {"text 2,5", Kind::Wheel, PropWheelSpeed, L"@@CURRENTSPEED:", [] { return Variant::Text(L"2,5"); }, S_OK, L"2.5"},
        {"text 1.200,5", Kind::Wheel, PropWheelSpeed, L"@@CURRENTSPEED:", [] { return Variant::Text(L"1.200,5"); },
         ResultInvalidValue, L"3"},
        {"text 2.5 to a whole number", Kind::Shutter, PropOpenDelay, L"@@OPENDELAY:", [] { return Variant::Text(L"2.5"); },
         S_OK, L"2"},
        {"text 12.5 to a whole number", Kind::Shutter, PropOpenDelay, L"@@OPENDELAY:",
         [] { return Variant::Text(L"12.5"); }, S_OK, L"12"},
        {"text 1,200 to a whole number", Kind::Shutter, PropOpenDelay, L"@@OPENDELAY:",
         [] { return Variant::Text(L"1,200"); }, ResultInvalidValue, L"20"},
        {"text 9600.0 to a whole number", Kind::Device, PropRxBufferSize, L"@@SER_RXBUFFERSIZE:",
         [] { return Variant::Text(L"9600.0"); }, S_OK, L"9600"},
    };
    UnderEachFormat([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Subject subject(c.kind);
            Variant given = c.given();
            EXPECT_HR(c.result, subject.Set(c.property, given.Get()));
            EXPECT_EQ(c.written, subject.Written(c.key));
        }
    });
    SysFreeString(twoAndHalfText);
}

// A number becomes text with '.' and no grouping, and reads back as written.
TEST(RegionalFormat, NumbersAreWrittenWithAPoint) {
    struct Case {
        double value;
        const wchar_t* text;
    } cases[] = {{2.5, L"2.5"}, {3, L"3"}, {0.25, L"0.25"}, {-0.5, L"-0.5"}, {1234567.25, L"1234567.25"}, {1e300, L"1E+300"}};
    UnderEachFormat([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            EXPECT_EQ(c.text, DoubleToText(c.value));
            Variant v = Variant::Double(c.value);
            std::wstring text;
            EXPECT_TRUE(ToText(v.Get(), &text));
            EXPECT_EQ(c.text, text);
            double back = 0;
            EXPECT_TRUE(TextToDouble(c.text, &back));
            EXPECT_EQ(c.text, DoubleToText(back));
        }
    });
}

}  // namespace
}  // namespace lambda10::testing
