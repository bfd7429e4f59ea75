// One rule for each setting, on every path: a value given in an object's settings text
// and the same value given to the property (or setter) that sets the same field are
// taken or refused alike, by the device, a filter wheel and a shutter; and every kind
// of VARIANT goes through one rule, whatever property of whatever object it is given to.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "common/FakeDevice.h"
#include "common/TestSupport.h"
#include "contract/ResultCodes.h"
#include "device/Lambda10Dev.h"
#include "filterwheel/Lambda10CmpFilterWheel.h"
#include "module/ObjectMap.h"
#include "shutter/Lambda10CmpShutter.h"
#include "support/SettingsString.h"
#include "support/Text.h"

namespace lambda10::testing {
namespace {

// Picks which factory a Subject uses and which setter path Set takes for a label or status code.
enum class Kind { Device, Wheel, Shutter };

// Used only in SCOPED_TRACE messages; any kind that is neither Device nor Wheel prints as
// "shutter".
const char* Name(Kind kind) { return kind == Kind::Device ? "device" : kind == Kind::Wheel ? "wheel" : "shutter"; }

// Setters that are no property but set a settings field the same way.
constexpr LONG kLabelSetter = -1;  // SetPositionLabel(2, …) or SetStateLabel(true, …)
// Negative codes mark setters that Set sends to an interface method instead of SetProperty; the
// wheel's status goes to position 3, matching the @@POSVS-3: key in the cases below.
constexpr LONG kPositionStatus = -2;  // SetPositionProperty(3, PropPositionVisitStatus, …)

// One object, reached as the host reaches it: its settings text and its properties.
class Subject {
public:
    // A device is created alone, so only device_ is set and component_ stays empty; every method
    // below picks its path by whether device_ is set.
    explicit Subject(Kind kind) : kind_(kind) {
        if (kind == Kind::Device) {
            EXPECT_HR(S_OK, CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(device_.GetAddressOf())));
            return;
        }
        if (kind == Kind::Wheel) {
            // Held as a member so the fake controller stays referenced for as long as the wheel is
            // attached to it.
            controller_ = FakeDevice::Create();  // a Lambda 10-2
            EXPECT_HR(S_OK, CreateLambda10CmpFilterWheel(__uuidof(IComponent), reinterpret_cast<void**>(component_.GetAddressOf())));
            EXPECT_HR(S_OK, component_->Attach(controller_.Get(), 0, 4));
        } else {
            // The shutter is created but never attached, so a drive through its state property
            // meets a shutter that is not running (ResultComponentNotInitialized in the cases).
            EXPECT_HR(S_OK, CreateLambda10CmpShutter(__uuidof(IComponent), reinterpret_cast<void**>(component_.GetAddressOf())));
        }
    }

    // The text read into the fields as a host has it done.
    void ReadText(const std::wstring& text) {
        // Holds the text as a BSTR for the call and lets it go when the method returns.
        Bstr b(text);
        if (device_) {
            // SetSettings alone only hands over the text; the ExecuteCommand(1) after it reads the
            // text into the fields, and the test compares only what the fields then write back.
            EXPECT_HR(S_OK, device_->SetSettings(b.Get()));
            EXPECT_HR(S_OK, device_->ExecuteCommand(1));
        } else {
            // Components take the text in one call, with no separate command to read it in.
            EXPECT_HR(S_OK, component_->SetSettings(b.Get(), VARIANT_FALSE));
        }
    }

    // Gets the object's HRESULT for one value on the property path, so that a case can compare it
    // with what the text path did.
    HRESULT Set(LONG code, const VARIANT& value) {
        if (code == kLabelSetter || code == kPositionStatus) {
            // A shutter has one label setter, so both negative codes set its true-state label, the
            // field behind @@TRUESTATELABEL:.
            if (kind_ == Kind::Shutter) {
                ComPtr<IShutter> shutter;
                component_.As(&shutter);
                // The label setters take the BSTR straight from the VARIANT; only text Variants
                // reach them in these tests.
                return shutter->SetStateLabel(VARIANT_TRUE, value.bstrVal);
            }
            ComPtr<IFilterWheel> wheel;
            component_.As(&wheel);
            // Position 2 for the label and position 3 for the status match the @@POSLABEL-2: and
            // @@POSVS-3: keys, so both paths touch the same field.
            return code == kLabelSetter ? wheel->SetPositionLabel(2, value.bstrVal)
                                        : wheel->SetPositionProperty(3, PropPositionVisitStatus, value);
        }
        // Every real property code goes through SetProperty on whichever object this Subject
        // holds.
        return device_ ? device_->SetProperty(code, value) : component_->SetProperty(code, value);
    }

    // The whole settings text the object writes now; the tests compare it before and after a
    // refused value to show that nothing changed.
    std::wstring Settings() {
        BSTR text = nullptr;
        EXPECT_HR(S_OK, device_ ? device_->GetSettings(&text) : component_->GetSettings(&text));
        return TakeBstr(text);
    }
    // One key's value from the object's current text; the two paths of a case are compared key by
    // key through this.
    std::wstring Value(const wchar_t* key) { return SettingsString(Settings()).GetValue(key); }
    std::wstring Property(LONG code) {
        Variant v;
        const HRESULT hr = device_ ? device_->GetProperty(code, v.Out()) : component_->GetProperty(code, v.Out());
        // A property that cannot be read still gives the same text before and after, so the
        // unchanged-property check holds for it too.
        if (FAILED(hr)) return L"(none)";
        std::wstring text;
        ToText(v.Get(), &text);
        return text;
    }

    // Public so the last test can call the device-only methods SetOperationFlags and
    // SetComponentOperationFlags.
    ComPtr<IDevice> device_;
    ComPtr<IComponent> component_;

private:
    Kind kind_;
    ComPtr<FakeDevice> controller_;
};

// One value for one key, tried both ways: as settings text and through the matching property or
// setter.
struct PathCase {
    Kind kind;
    const wchar_t* key;
    // When 0, the loop stops after the text path.
    LONG property;         // 0: the text is the only way in
    std::wstring given;
    // With nullptr the expected value is the one a fresh object held before reading, i.e. the
    // default stays.
    const wchar_t* read;   // what the text makes of it (nullptr: refused, the default stays)
    // This can differ from read: "13" for CONNECTIONTYPE is taken from text yet refused by the
    // property, and "12" for CURRENTSPEED is stored as 7 but refused when asked for.
    HRESULT set;           // what the property answers to the same text
};

TEST(SettingRules, ATextAndThePropertyTakeTheSameValues) {
    const HRESULT refused = ResultInvalidValue;
    // Worked case: "9.6e3" for SER_BAUDRATE is read as 9600 and the property answers S_OK, so the
    // second Subject must then write 9600 too.
    const PathCase cases[] = {
        {Kind::Device, L"@@SER_BAUDRATE:", PropBaudRate, L"19200", L"19200", S_OK},
        {Kind::Device, L"@@SER_BAUDRATE:", PropBaudRate, L" 19200 ", L"19200", S_OK},
        {Kind::Device, L"@@SER_BAUDRATE:", PropBaudRate, L"12345", nullptr, refused},
        {Kind::Device, L"@@SER_BAUDRATE:", PropBaudRate, L"1,200", nullptr, refused},
        {Kind::Device, L"@@SER_BAUDRATE:", PropBaudRate, L"1e-2147483648", nullptr, refused},
        {Kind::Device, L"@@SER_BAUDRATE:", PropBaudRate, L"9.6e3", L"9600", S_OK},
        {Kind::Device, L"@@SER_DATABITS:", PropDataBits, L"4", L"4", S_OK},
        {Kind::Device, L"@@SER_DATABITS:", PropDataBits, L"9", nullptr, refused},
        {Kind::Device, L"@@SER_TXMODE:", PropTxMode, L"2", L"2", S_OK},
        {Kind::Device, L"@@SER_TXMODE:", PropTxMode, L"3", nullptr, refused},
        {Kind::Device, L"@@SER_PARITY:", PropParity, L"E", L"E", S_OK},
        {Kind::Device, L"@@SER_PARITY:", PropParity, L"e", nullptr, refused},
        {Kind::Device, L"@@SER_STOPBITS:", PropStopBits, L"1.5", L"1.5", S_OK},
        {Kind::Device, L"@@SER_STOPBITS:", PropStopBits, L"1.50", nullptr, refused},
        {Kind::Device, L"@@SER_TXDELAYTIMEINMS:", PropTxDelay, L"-5", L"-5", S_OK},
        {Kind::Device, L"@@SER_TXDELAYTIMEINMS:", PropTxDelay, L"&H3", nullptr, refused},
        {Kind::Device, L"@@SER_RXBUFFERSIZE:", PropRxBufferSize, L"2x", nullptr, refused},
        {Kind::Device, L"@@CONNECTIONTYPE:", PropConnectionType, L"3", L"3", S_OK},
        {Kind::Device, L"@@CONNECTIONTYPE:", PropConnectionType, L"13", L"13", refused},  // LPT4: the text only
        {Kind::Device, L"@@CONNECTIONTYPE:", PropConnectionType, L"99", nullptr, refused},
        {Kind::Device, L"@@CONNECTIONTYPE:", PropConnectionType, L"2x", nullptr, refused},
        {Kind::Device, L"@@CONTROLLERTYPE:", PropControllerType, L"0", L"0", S_OK},
        {Kind::Device, L"@@CONTROLLERTYPE:", PropControllerType, L"2", nullptr, ResultValueRefused},
        {Kind::Device, L"@@LAMBDA10DEV_OPERATION:", 0, L"0x2", nullptr, S_OK},
        // A speed this Lambda 10-2 lacks is refused when asked for, and becomes its
        // slowest when stored; a value no controller has is refused everywhere.
        {Kind::Wheel, L"@@CURRENTSPEED:", PropWheelSpeed, L"5", L"5", S_OK},
        {Kind::Wheel, L"@@CURRENTSPEED:", PropWheelSpeed, L"2.7", L"2.7", S_OK},
        {Kind::Wheel, L"@@CURRENTSPEED:", PropWheelSpeed, L"7.999999999999999", L"7", refused},
        {Kind::Wheel, L"@@CURRENTSPEED:", PropWheelSpeed, L"12", L"7", refused},
        {Kind::Wheel, L"@@CURRENTSPEED:", PropWheelSpeed, L"16", nullptr, refused},
        {Kind::Wheel, L"@@CURRENTSPEED:", PropWheelSpeed, L"-1", nullptr, refused},
        {Kind::Wheel, L"@@CURRENTSPEED:", PropWheelSpeed, L"1e-2147483648", nullptr, refused},
        {Kind::Wheel, L"@@EXTRASETTLING:", PropWheelExtraSettling, L"250", L"250", S_OK},
        {Kind::Wheel, L"@@EXTRASETTLING:", PropWheelExtraSettling, L"10000", L"10000", S_OK},
        {Kind::Wheel, L"@@EXTRASETTLING:", PropWheelExtraSettling, L"10001", nullptr, refused},
        {Kind::Wheel, L"@@EXTRASETTLING:", PropWheelExtraSettling, L"-1", nullptr, refused},
        {Kind::Wheel, L"@@EXTRASETTLING:", PropWheelExtraSettling, L"2.5e2", L"250", S_OK},
        {Kind::Wheel, L"@@EXTRASETTLING:", PropWheelExtraSettling, L"&H3", nullptr, refused},
        {Kind::Wheel, L"@@CURRENTPOSITION:", 0, L"4", L"4", S_OK},
        {Kind::Wheel, L"@@CURRENTPOSITION:", 0, L"12", nullptr, S_OK},
        {Kind::Wheel, L"@@POSVS-3:", kPositionStatus, L"3", L"3", S_OK},
        {Kind::Wheel, L"@@POSVS-3:", kPositionStatus, L"7", L"7", S_OK},  // acts as Normal
        {Kind::Wheel, L"@@POSVS-3:", kPositionStatus, L"no", nullptr, refused},
        {Kind::Wheel, L"@@POSLABEL-2:", kLabelSetter, L"Cy5", L"Cy5", S_OK},
        {Kind::Wheel, L"@@POSLABEL-2:", kLabelSetter, L"", nullptr, refused},
        {Kind::Wheel, L"@@POSLABEL-2:", kLabelSetter, std::wstring(L"a\0b", 3), nullptr, refused},
        {Kind::Wheel, L"@@POSLABEL-2:", kLabelSetter, L"x@@POSVS-0:3", nullptr, refused},
        {Kind::Shutter, L"@@OPENDELAY:", PropOpenDelay, L"-5", L"-5", S_OK},
        {Kind::Shutter, L"@@OPENDELAY:", PropOpenDelay, L"10000", L"10000", S_OK},
        {Kind::Shutter, L"@@OPENDELAY:", PropOpenDelay, L"10001", nullptr, refused},
        {Kind::Shutter, L"@@OPENDELAY:", PropOpenDelay, L"1e-2147483648", nullptr, refused},
        {Kind::Shutter, L"@@CLOSEDELAY:", PropCloseDelay, L"2.5e1", L"25", S_OK},
        // The state's property is a drive, which a shutter that is not running cannot take.
        {Kind::Shutter, L"@@CURRENTSTATE:", PropCurrentState, L"1", L"1", ResultComponentNotInitialized},
        {Kind::Shutter, L"@@CURRENTSTATE:", PropCurrentState, L"open", nullptr, refused},
        {Kind::Shutter, L"@@TRUESTATELABEL:", kLabelSetter, L"Shut", L"Shut", S_OK},
        {Kind::Shutter, L"@@TRUESTATELABEL:", kLabelSetter, L"", nullptr, refused},
        {Kind::Shutter, L"@@TRUESTATELABEL:", kLabelSetter, std::wstring(L"a\0b", 3), nullptr, refused},
    };
    // Each case builds fresh Subjects, so no case sees what an earlier one changed.
    for (const PathCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << Name(c.kind) << " " << Narrow(c.key) << Narrow(c.given));
        Subject byText(c.kind);
        // The fresh object's value is the expectation whenever the text is refused.
        const std::wstring before = byText.Value(c.key);
        // The text holds only this entry, e.g. "@@SER_BAUDRATE:" + " 19200 " + "$$", which must be
        // written back as 19200.
        byText.ReadText(std::wstring(c.key) + c.given + L"$$");
        EXPECT_EQ(c.read ? std::wstring(c.read) : before, byText.Value(c.key));
        if (c.property == 0) continue;

        // A second fresh object, so the property path starts from the same defaults as the text
        // path.
        Subject byProperty(c.kind);
        // The property gets the very string the text held, as a text Variant.
        Variant given = Variant::Text(c.given);
        EXPECT_HR(c.set, byProperty.Set(c.property, given.Get()));
        // Taken as the text takes it; refused, the field keeps its value.
        EXPECT_EQ(c.set == S_OK ? byText.Value(c.key) : before, byProperty.Value(c.key));
    }
}

// Every kind of VARIANT that holds no usable value is refused alike by every property of
// every object, with the object's own refusal, and changes nothing.
TEST(SettingRules, EveryObjectRefusesTheSameVariantKinds) {
    // Static so that the capture-less lambdas can use it and the by-reference Variant's pointer to
    // it stays valid after its lambda returns.
    static double nan = std::nan("");
    // Factories rather than values, so each attempt gets a fresh Variant: empty, null, NaN, an
    // infinite float, a NaN date, a by-reference NaN, and two text shapes the first test refuses.
    const std::function<Variant()> values[] = {
        [] { return Variant(); },
        [] {
            Variant v;
            v.Get().vt = VT_NULL;
            return v;
        },
        [] { return Variant::Double(nan); },
        [] {
            Variant v;
            v.Get().vt = VT_R4;
            v.Get().fltVal = HUGE_VALF;
            return v;
        },
        [] {
            Variant v;
            v.Get().vt = VT_DATE;
            v.Get().date = nan;
            return v;
        },
        [] {
            Variant v;
            v.Get().vt = VT_R8 | VT_BYREF;
            v.Get().pdblVal = &nan;
            return v;
        },
        [] { return Variant::Text(L"1e-2147483648"); },
        [] { return Variant::Text(L"&H3"); },
    };
    // Each property with the refusal its object must give; the controller type answers
    // ResultValueRefused, as in the first test.
    struct Target {
        Kind kind;
        LONG code;
        HRESULT refusal;
    } targets[] = {
        {Kind::Device, PropTxDelay, ResultInvalidValue},
        {Kind::Device, PropBaudRate, ResultInvalidValue},
        {Kind::Device, PropControllerType, ResultValueRefused},
        {Kind::Device, PropDeviceEmulation, ResultInvalidValue},
        {Kind::Device, PropCreateAllComponents, ResultInvalidValue},
        {Kind::Wheel, PropWheelSpeed, ResultInvalidValue},
        {Kind::Wheel, PropWheelExtraSettling, ResultInvalidValue},
        {Kind::Wheel, kPositionStatus, ResultInvalidValue},
        {Kind::Wheel, PropComponentFlags, ResultInvalidValue},
        {Kind::Wheel, PropComponentEmulation, ResultInvalidValue},
        {Kind::Shutter, PropCurrentState, ResultInvalidValue},
        {Kind::Shutter, PropOpenDelay, ResultInvalidValue},
        {Kind::Shutter, PropComponentFlags, ResultInvalidValue},
        {Kind::Shutter, PropComponentEnabled, ResultInvalidValue},
    };
    // One Subject per target takes every value; because each value must be refused, the first
    // snapshot stays the baseline for all of them.
    for (const Target& t : targets) {
        Subject subject(t.kind);
        const std::wstring settings = subject.Settings();
        const std::wstring property = subject.Property(t.code);
        for (size_t i = 0; i < std::size(values); ++i) {
            // The code prints in hex, so kPositionStatus (-2) shows as fffffffe.
            SCOPED_TRACE(::testing::Message() << Name(t.kind) << " property " << std::hex << t.code << " value " << i);
            Variant value = values[i]();
            EXPECT_HR(t.refusal, subject.Set(t.code, value.Get()));
            EXPECT_EQ(settings, subject.Settings());
            EXPECT_EQ(property, subject.Property(t.code));
        }
    }
    // The device's own words go by the same rule.
    Subject device(Kind::Device);
    // A component entry is read in first; the checks at the end find it unchanged after every
    // refused flags call.
    Bstr entry(L"@@CMPINFO_00:2|1$$");
    ASSERT_HR(S_OK, device.device_->SetSettings(entry.Get()));
    ASSERT_HR(S_OK, device.device_->ExecuteCommand(1));
    // The operation-flags calls take a VARIANT directly and must refuse each kind with
    // ResultInvalidValue, as the properties do.
    for (const auto& make : values) {
        Variant value = make();
        EXPECT_HR(ResultInvalidValue, device.device_->SetOperationFlags(value.Get()));
        EXPECT_HR(ResultInvalidValue, device.device_->SetComponentOperationFlags(2, value.Get()));
    }
    // None of the refused calls left an operation value of 2 in the text, and the component entry
    // still ends as it was given.
    EXPECT_EQ(std::wstring::npos, device.Settings().find(L"OPERATION:2$$"));
    EXPECT_NE(std::wstring::npos, device.Settings().find(L"2|1$$"));
}

}  // namespace
}  // namespace lambda10::testing
