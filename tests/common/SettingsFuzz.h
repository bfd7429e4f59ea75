// Settings texts for round-trip fuzzing: a seeded generator that strings together
// entries with the object's own keys, values at the edges (markers, dollar signs,
// numbers at and past their limits and in shapes the reader refuses, words the reader
// takes as booleans) and broken terminators, so that every run sees the same texts;
// and the checks each text is put through (SettingsFuzzCheck), shared by the tests and
// the long run under bench/.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "contract/ComponentInterfaces.h"
#include "contract/DeviceInterfaces.h"
#include "contract/FilterWheelInterfaces.h"
#include "contract/PropertyCodes.h"
#include "contract/ShutterInterfaces.h"
#include "filterwheel/Lambda10CmpFilterWheel.h"
#include "module/ObjectMap.h"
#include "shutter/Lambda10CmpShutter.h"
#include "support/ComSupport.h"
#include "support/OperationFlags.h"
#include "support/Text.h"

namespace lambda10::testing {

class SettingsFuzzer {
public:
    SettingsFuzzer(unsigned seed, std::vector<std::wstring> keys) : random_(seed), keys_(std::move(keys)) {}

    std::wstring Next() {
        std::wstring text;
        const int entries = Pick(1, 8);
        for (int i = 0; i < entries; ++i) {
            if (Pick(0, 9) == 0) text += Value();  // something between entries
            text += Pick(0, 5) == 0 ? Value() : keys_[static_cast<size_t>(Pick(0, static_cast<int>(keys_.size()) - 1))];
            text += Value();
            if (Pick(0, 3) == 0) text += Value();
            static const wchar_t* const ends[] = {L"$$", L"$$", L"$$", L"$", L"$$$", L"", L"@@"};
            text += ends[Pick(0, 6)];
        }
        return text;
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::wstring Value() {
        static const std::wstring pieces[] = {
            L"", L"0", L"1", L"2", L"3", L"7", L"8", L"9", L"15", L"16", L"-1", L"-0.5", L"0.5", L"2.7", L"7.9",
            L"1.5", L"10000", L"10001", L"2147483647", L"2147483648", L"-2147483648", L"-2147483649", L"1e300",
            L"-1e300", L"1e-300", L"NaN", L"inf", L"1.#INF", L"N", L"E", L"O", L"M", L"S", L"X", L"Y", L"T", L"F",
            L"y", L"yes", L"$", L"$$", L"$$$", L"@", L"@@", L":", L" ", L"Cy5 $", L"x$", L"|", L"2|8", L"4|-1",
            L"@@CONNECTIONTYPE:5", L"@@POSVS-0:3", L"@@OPENDELAY:2147483647", L"@@CURRENTSPEED:9",
            L"@@CMPINFO_00:2|1", L"@@CMPINFO_01:", L"\u00E9", L"Filter", L"abc", L"e", L"e-2147483648", L"E+3",
            L".", L",", L"&H", L"0x", L"7.999999999999999", L"99", L"13", L"12", L"4", L"\t", std::wstring(1, L'\0')};
        std::wstring v;
        const int parts = Pick(0, 3);
        for (int i = 0; i < parts; ++i) v += pieces[Pick(0, static_cast<int>(std::size(pieces)) - 1)];
        return v;
    }

    std::mt19937 random_;
    std::vector<std::wstring> keys_;
};

// The entries of a settings text as the driver writes them: "@@KEY:value$$" back to
// back, where no value holds "@@" or "$$" or ends in "$". Empty when the text is not
// made that way (a value that plants a key, or one that runs into its terminator).
inline std::vector<std::wstring> WellFormedEntries(const std::wstring& text) {
    std::vector<std::wstring> entries;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find(L"$$", at);
        if (end == std::wstring::npos) return {};
        std::wstring entry = text.substr(at, end - at);
        if (entry.rfind(L"@@", 0) != 0 || entry.find(L"@@", 2) != std::wstring::npos || entry.find(L':') == std::wstring::npos)
            return {};
        entries.push_back(std::move(entry));
        at = end + 2;
    }
    return entries;
}

// What the checks found, text by text.
struct FuzzCounts {
    size_t texts = 0;
    size_t notFixedPoints = 0;  // the text an object wrote, read by a fresh object of its kind, is written otherwise
    size_t plantedKeys = 0;     // an entry came from a key standing inside a value, or the object wrote other keys than its own
    size_t outsideRules = 0;    // a field holds a value that its own property (or setter) refuses
    size_t portMismatches = 0;  // the port was set up with other values than the device's fields
    size_t portChecks = 0;      // starts whose port was compared with the fields
    std::wstring firstProblem;

    size_t Problems() const { return notFixedPoints + plantedKeys + outsideRules + portMismatches; }
    void Note(size_t* counter, const std::wstring& what) {
        ++*counter;
        if (!firstProblem.empty()) return;
        for (wchar_t c : what) firstProblem += c < 0x20 ? L"\\x" + std::to_wstring(c) : std::wstring(1, c);
    }
};

// The entries of a text found the plain way (a key "@@NAME:" counts where an entry
// starts and runs to the next "$$"; the first of a key stays), written apart from the
// driver's reader so that it can be checked against it.
inline std::map<std::wstring, std::wstring> EntriesAtEntryStarts(const std::wstring& text) {
    std::map<std::wstring, std::wstring> entries;
    size_t at = 0;
    while ((at = text.find(L"@@", at)) != std::wstring::npos) {
        size_t end = at + 2;
        auto name = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'-'; };
        while (end < text.size() && name(text[end])) ++end;
        if (end >= text.size() || text[end] != L':') {
            ++at;
            continue;
        }
        const size_t terminator = text.find(L"$$", end + 1);
        if (terminator == std::wstring::npos) break;
        entries.emplace(text.substr(at, end + 1 - at), text.substr(end + 1, terminator - end - 1));
        at = terminator + 2;
    }
    return entries;
}

enum class FuzzTarget { Device, WheelOnLambda10, WheelOnLambda10_2, Shutter };

inline const char* FuzzTargetName(FuzzTarget target) {
    switch (target) {
    case FuzzTarget::Device: return "device";
    case FuzzTarget::WheelOnLambda10: return "wheel A on a Lambda 10";
    case FuzzTarget::WheelOnLambda10_2: return "wheel B on a Lambda 10-2";
    default: return "shutter";
    }
}

// One object of a kind, reached only as the host reaches it, put through each text:
// the text is read into a long-lived object (as the host's own object lives through
// many texts), what it writes must read back the same into a fresh object of its
// kind, must hold only the object's own entries (and, for the device, only the
// component entries that stand where entries start), and every field must hold what
// its own property or setter takes.
class SettingsFuzzCheck {
public:
    explicit SettingsFuzzCheck(FuzzTarget target) : target_(target), object_(Make(target)) {
        ownKeys_ = KeysOf(Make(target_).Written());
    }

    // The keys the generator strings together for this kind of object.
    static std::vector<std::wstring> Keys(FuzzTarget target) {
        if (target == FuzzTarget::Device)
            return {L"@@SER_BAUDRATE:", L"@@SER_PARITY:", L"@@SER_DATABITS:", L"@@SER_STOPBITS:", L"@@SER_RXBUFFERSIZE:",
                    L"@@SER_TXBUFFERSIZE:", L"@@SER_TXMODE:", L"@@SER_TXCHARLIMITBEFOREDELAY:", L"@@SER_TXDELAYTIMEINMS:",
                    L"@@CONNECTIONTYPE:", L"@@CONTROLLERTYPE:", L"@@LAMBDA10DEV_OPERATION:", L"@@CMPINFO_00:",
                    L"@@CMPINFO_01:", L"@@CMPINFO_02:", L"@@FWA_OPERATION:"};
        if (target == FuzzTarget::Shutter)
            return {L"@@TRUESTATELABEL:", L"@@FALSESTATELABEL:", L"@@OPENDELAY:", L"@@CLOSEDELAY:", L"@@CURRENTSTATE:", L"@@OTHER:"};
        std::vector<std::wstring> keys = {L"@@CURRENTPOSITION:", L"@@CURRENTSPEED:", L"@@POSLABEL-", L"@@UNKNOWN:"};
        for (int i = 0; i < 10; ++i) {
            keys.push_back(L"@@POSLABEL-" + std::to_wstring(i) + L":");
            keys.push_back(L"@@POSVS-" + std::to_wstring(i) + L":");
        }
        return keys;
    }

    IDevice* Device() const { return object_.device.Get(); }

    void Check(const std::wstring& text, FuzzCounts* counts) {
        ++counts->texts;
        object_.Read(text);
        // What the device read (it ignores an empty text and reads the one it had).
        const std::wstring read = target_ == FuzzTarget::Device ? object_.Stored() : text;
        const std::wstring written = object_.Written();
        const std::wstring where = std::wstring(L"[") + WidenAscii(FuzzTargetName(target_)) + L"] " + text + L" -> " + written;

        // Only the object's own keys, each once, in its order; then, from the device,
        // its component entries numbered from 00, each of them standing in the text.
        const std::vector<std::wstring> keys = KeysOf(written);
        bool own = keys.size() >= ownKeys_.size() && std::equal(ownKeys_.begin(), ownKeys_.end(), keys.begin());
        for (size_t i = ownKeys_.size(); own && i < keys.size(); ++i)
            own = keys[i] == ComponentKey(i - ownKeys_.size());
        if (own && target_ == FuzzTarget::Device) own = WrittenEntriesStandInTheText(read, written);
        if (!own) counts->Note(&counts->plantedKeys, where);

        Object fresh = Make(target_);
        fresh.Read(written);
        if (fresh.Written() != written) counts->Note(&counts->notFixedPoints, where + L" -> " + fresh.Written());

        if (!FieldsKeepTheirRules()) counts->Note(&counts->outsideRules, where);
    }

    // The device started on what it read: the port it made must have been given
    // exactly the device's fields. `port` tells what the port last made was given.
    void CheckPort(const std::function<std::map<LONG, std::wstring>()>& port, FuzzCounts* counts) {
        IDevice* device = object_.device.Get();
        // No port named: the start fails and nothing is made.
        if (!device || Text(device, PropConnectionType) == L"0" || FAILED(device->Initialize(1))) return;
        static const LONG codes[] = {PropConnectionType, PropBaudRate, PropParity, PropDataBits, PropStopBits,
                                     PropRxBufferSize, PropTxBufferSize, PropTxMode, PropTxCharLimit, PropTxDelay};
        ++counts->portChecks;
        const std::map<LONG, std::wstring> given = port();
        const bool serial = Text(device, PropConnectionType).size() == 1;  // 1 to 9
        for (LONG code : codes) {
            if (!serial && code != PropConnectionType) break;
            const auto it = given.find(code);
            if (it == given.end() || it->second != Text(device, code)) {
                counts->Note(&counts->portMismatches, L"port property " + std::to_wstring(code) + L": " + object_.Written());
                break;
            }
        }
        device->Uninitialize(VARIANT_FALSE, 1);
    }

private:
    struct Object {
        ComPtr<IDevice> device;        // the device, or the wheel's controller
        ComPtr<IComponent> component;  // the wheel or the shutter

        void Read(const std::wstring& text) const {
            BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (component) {
                component->SetSettings(b, VARIANT_FALSE);
            } else {
                device->SetSettings(b);
                device->ExecuteCommand(1);
            }
            SysFreeString(b);
        }
        // The device's stored text, not rebuilt.
        std::wstring Stored() const {
            BSTR name = nullptr, description = nullptr, settings = nullptr, comment = nullptr;
            LONG count = 0;
            device->GetIdentity(&name, &description, &settings, &comment, &count);
            std::wstring text(settings, SysStringLen(settings));
            for (BSTR b : {name, description, settings, comment}) SysFreeString(b);
            return text;
        }
        std::wstring Written() const {
            BSTR out = nullptr;
            if (FAILED(component ? component->GetSettings(&out) : device->GetSettings(&out))) return L"(none)";
            std::wstring text(out, SysStringLen(out));
            SysFreeString(out);
            return text;
        }
    };

    static Object Make(FuzzTarget target) {
        Object o;
        if (target == FuzzTarget::Shutter) {
            CreateLambda10CmpShutter(__uuidof(IComponent), reinterpret_cast<void**>(o.component.GetAddressOf()));
            return o;
        }
        CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(o.device.GetAddressOf()));
        if (target == FuzzTarget::Device) return o;
        // A wheel asks its (stopped) device which controller it is on.
        const bool lambda10 = target == FuzzTarget::WheelOnLambda10;
        o.Read(lambda10 ? L"@@CONTROLLERTYPE:0$$" : L"@@CONTROLLERTYPE:1$$");
        CreateLambda10CmpFilterWheel(__uuidof(IComponent), reinterpret_cast<void**>(o.component.GetAddressOf()));
        o.component->Attach(o.device.Get(), 0, lambda10 ? 4 : 1);
        return o;
    }

    static std::wstring WidenAscii(const char* text) { return std::wstring(text, text + strlen(text)); }

    static std::wstring ComponentKey(size_t n) {
        return std::wstring(L"@@CMPINFO_") + (n < 10 ? L"0" : L"") + std::to_wstring(n) + L":";
    }

    static std::vector<std::wstring> KeysOf(const std::wstring& written) {
        std::vector<std::wstring> keys;
        for (const std::wstring& entry : WellFormedEntries(written)) keys.push_back(entry.substr(0, entry.find(L':') + 1));
        return keys;
    }

    // The device's component entries are those the text holds where entries start,
    // read while they are numbered without a gap; an entry that is no "type|flags" of
    // numbers is passed over.
    static bool WrittenEntriesStandInTheText(const std::wstring& text, const std::wstring& written) {
        const std::map<std::wstring, std::wstring> inText = EntriesAtEntryStarts(text);
        std::map<LONG, LONG> expected;
        for (size_t n = 0;; ++n) {
            const auto it = inText.find(ComponentKey(n));
            if (it == inText.end() || it->second.empty()) break;
            const size_t bar = it->second.find(L'|');
            LONG type = 0, flags = 0;
            if (!TextToInt32(it->second.substr(0, bar), &type)) continue;
            if (bar != std::wstring::npos && !TextToInt32(it->second.substr(bar + 1), &flags)) continue;
            expected[type] = OperationFlags::Unpack(flags).Pack();
        }
        std::map<LONG, LONG> found;
        const std::map<std::wstring, std::wstring> out = EntriesAtEntryStarts(written);
        for (size_t n = 0;; ++n) {
            const auto it = out.find(ComponentKey(n));
            if (it == out.end()) break;
            const size_t bar = it->second.find(L'|');
            found[std::stol(it->second.substr(0, bar))] = std::stol(it->second.substr(bar + 1));
        }
        return expected == found;
    }

    static std::wstring Text(IDevice* device, LONG code) {
        Variant v;
        std::wstring text;
        if (SUCCEEDED(device->GetProperty(code, v.Out()))) ToText(v.Get(), &text);
        return text;
    }

    // Each field given back to its own property (or setter) as it is must be taken.
    bool FieldsKeepTheirRules() {
        auto again = [](auto* object, LONG code) {
            Variant v;
            return SUCCEEDED(object->GetProperty(code, v.Out())) && SUCCEEDED(object->SetProperty(code, v.Get()));
        };
        if (target_ == FuzzTarget::Device) {
            IDevice* device = object_.device.Get();
            for (LONG code : {PropBaudRate, PropParity, PropDataBits, PropStopBits, PropRxBufferSize, PropTxBufferSize,
                              PropTxMode, PropTxCharLimit, PropTxDelay, PropControllerType})
                if (!again(device, code)) return false;
            // The connection also may be none or LPT4, which only a text can name.
            const std::wstring connection = Text(device, PropConnectionType);
            return connection == L"0" || connection == L"13" || again(device, PropConnectionType);
        }
        IComponent* component = object_.component.Get();
        if (target_ == FuzzTarget::Shutter) {
            ComPtr<IShutter> shutter;
            component->QueryInterface(__uuidof(IShutter), reinterpret_cast<void**>(shutter.GetAddressOf()));
            for (VARIANT_BOOL which : {VARIANT_TRUE, VARIANT_FALSE}) {
                BSTR label = nullptr;
                shutter->GetStateLabel(which, &label);
                const HRESULT hr = shutter->SetStateLabel(which, label);
                SysFreeString(label);
                if (FAILED(hr)) return false;
            }
            // The state's property drives the shutter (which a stopped one refuses): the
            // state is held to the states a shutter has instead.
            Variant state;
            LONG value = -1;
            if (FAILED(component->GetProperty(PropCurrentState, state.Out())) || !ToInt32(state.Get(), &value) ||
                value < 0 || value > 2)
                return false;
            return again(component, PropOpenDelay) && again(component, PropCloseDelay);
        }
        ComPtr<IFilterWheel> wheel;
        component->QueryInterface(__uuidof(IFilterWheel), reinterpret_cast<void**>(wheel.GetAddressOf()));
        for (LONG i = 0; i < 10; ++i) {
            BSTR label = nullptr;
            wheel->GetPositionLabel(i, &label);
            const HRESULT hr = wheel->SetPositionLabel(i, label);
            SysFreeString(label);
            Variant status;
            if (FAILED(hr) || FAILED(wheel->GetPositionProperty(i, PropPositionVisitStatus, status.Out())) ||
                FAILED(wheel->SetPositionProperty(i, PropPositionVisitStatus, status.Get())))
                return false;
        }
        LONG position = -1;
        wheel->GetCurrentPosition(&position);
        return position >= 0 && position <= 9 && again(component, PropWheelSpeed);
    }

    FuzzTarget target_;
    Object object_;
    std::vector<std::wstring> ownKeys_;
};

}  // namespace lambda10::testing
