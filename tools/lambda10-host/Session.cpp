#include "Session.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "contract/ResultCodes.h"
#include "support/SettingsString.h"
#include "contract/FilterWheelInterfaces.h"
#include "module/ObjectMap.h"
#include "contract/ShutterInterfaces.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace lambda10::console {

namespace {

constexpr LONG kPropConnectionType = 0x500003EC;
constexpr LONG kPropControllerType = 0x5000283D;
constexpr LONG kPropComponentOwner = 0x20000007;
constexpr LONG kPropWheelSpeed = 0x60000BC3;
constexpr LONG kPropPositionVisitStatus = 0x50000BB9;
constexpr LONG kActionExecute = 1;
constexpr LONG kActionWait = 2;
constexpr LONG kTypeWheelA = 4, kTypeWheelB = 1, kTypeShutterA = 2, kTypeShutterB = 3;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

bool ParseLong(const std::string& text, LONG* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long value = strtol(text.c_str(), &end, 10);
    if (*end) return false;
    *out = value;
    return true;
}

bool ParseDouble(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double value = strtod(text.c_str(), &end);
    if (*end) return false;
    *out = value;
    return true;
}

std::string PortName(LONG number) {
    if (number >= 1 && number <= 9) return "COM" + std::to_string(number);
    if (number >= 10 && number <= 13) return "LPT" + std::to_string(number - 9);
    return "none (" + std::to_string(number) + ")";
}

std::string UnitName(LONG typeCode) {
    switch (typeCode) {
    case kTypeWheelA: return "wheel A";
    case kTypeWheelB: return "wheel B";
    case kTypeShutterA: return "shutter A";
    case kTypeShutterB: return "shutter B";
    case 0: return "placeholder";
    }
    return "type " + std::to_string(typeCode);
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

bool HasWord(const std::vector<std::string>& words, const char* word) {
    for (const std::string& w : words)
        if (Lower(w) == word) return true;
    return false;
}

LONG ReadLong(IDevice* device, LONG code, LONG fallback) {
    Variant value;
    LONG out = fallback;
    if (SUCCEEDED(device->GetProperty(code, value.Out()))) ToInt32(value.Get(), &out);
    return out;
}

}  // namespace

std::string ResultText(HRESULT hr) {
    char text[32];
    snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    const char* name = ResultCodeName(hr);
    if (!name && hr == S_OK) name = "S_OK";
    if (!name && hr == S_FALSE) name = "S_FALSE";
    return std::string(text) + (name ? std::string(" ") + name : std::string());
}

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

Session::~Session() { device_.Reset(); }

void Session::Result(const std::string& what, HRESULT hr) {
    print_("  " + what + " -> " + ResultText(hr));
    if (FAILED(hr)) ++failures_;
}

void Session::FlushTranscript() {
    for (const std::string& line : bench_.TakeTranscript()) print_("  controller: " + line);
}

HRESULT Session::CreateDevice(bool inProcessOnly) {
    HRESULT hr = E_FAIL;
    if (!inProcessOnly) {
        CLSID clsid{};
        hr = CLSIDFromProgID(L"Lambda10.Lambda10Dev", &clsid);
        if (SUCCEEDED(hr)) {
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDevice),
                                  reinterpret_cast<void**>(device_.GetAddressOf()));
        }
        if (SUCCEEDED(hr)) {
            fromRegisteredDll_ = true;
            driverModule_ = GetModuleHandleW(L"bkw_d_lambda10.dll");
            wchar_t path[MAX_PATH] = {};
            if (driverModule_) GetModuleFileNameW(driverModule_, path, MAX_PATH);
            print_("Device: created through COM by ProgID \"Lambda10.Lambda10Dev\" from the registered DLL" +
                   (path[0] ? " (" + Narrow(path) + ")" : std::string()));
            return S_OK;
        }
        print_("Device: the DLL is not registered (" + ResultText(hr) + "); using the driver code linked into this program");
    } else {
        print_("Device: using the driver code linked into this program (--in-process)");
    }
    hr = RegisterClassObjectsInProcess();
    if (FAILED(hr)) {
        Result("RegisterClassObjectsInProcess", hr);
        return hr;
    }
    hr = CoCreateInstance(CLSID_Lambda10Dev, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDevice),
                          reinterpret_cast<void**>(device_.GetAddressOf()));
    if (FAILED(hr)) Result("CoCreateInstance(Lambda10Dev)", hr);
    return hr;
}

bool Session::ApplySettings(const SessionOptions& options) {
    Bstr current;
    HRESULT hr = device_->GetSettings(current.Out());
    if (FAILED(hr)) {
        Result("GetSettings", hr);
        return false;
    }
    std::wstring text = current.Text();
    std::vector<std::pair<std::wstring, std::wstring>> changes;
    if (!options.settingsFile.empty()) {
        std::ifstream file(Narrow(options.settingsFile), std::ios::binary);
        if (!file) {
            print_("error: cannot read the settings file " + Narrow(options.settingsFile));
            return false;
        }
        std::stringstream content;
        content << file.rdbuf();
        std::string bytes = content.str();
        while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
        // A stored settings string, or one KEY=VALUE per line.
        if (bytes.find("@@") != std::string::npos) {
            for (const std::wstring& entry : SettingsEntries(Widen(bytes))) {
                const size_t colon = entry.find(L':');
                if (entry.rfind(L"@@", 0) != 0 || colon == std::wstring::npos || entry.size() < colon + 3) continue;
                changes.emplace_back(entry.substr(2, colon - 2), entry.substr(colon + 1, entry.size() - colon - 3));
            }
        } else {
            std::istringstream lines(bytes);
            std::string line;
            while (std::getline(lines, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                const size_t eq = line.find('=');
                if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
                changes.emplace_back(Widen(line.substr(0, eq)), Widen(line.substr(eq + 1)));
            }
        }
        print_("Settings: read " + Narrow(options.settingsFile));
    }
    changes.insert(changes.end(), options.settings.begin(), options.settings.end());
    for (const auto& [key, value] : changes) {
        text = WithSetting(text, key, value);
        print_("Settings: " + Narrow(key) + " = " + Narrow(value));
    }
    Bstr updated(text);
    Result("SetSettings", device_->SetSettings(updated.Get()));
    // Command 1 reads the text into the device's fields now, so what is shown next is
    // what the device will start with.
    Result("ExecuteCommand(1) (read the settings into the fields)", device_->ExecuteCommand(1));
    // Round trip: the device writes its fields back out; each change must come back.
    Bstr back;
    if (SUCCEEDED(device_->GetSettings(back.Out()))) {
        const std::wstring written = back.Text();
        for (const auto& [key, value] : changes) {
            const std::wstring entry = L"@@" + key + L":" + value + L"$$";
            const std::wstring now = SettingsString(written).GetValue(L"@@" + key + L":");
            if (written.find(entry) != std::wstring::npos)
                print_("  read back " + Narrow(entry) + ": yes");
            else if (written.find(L"@@" + key + L":") == std::wstring::npos)
                print_("  read back @@" + Narrow(key) + ": not written back under this key (kept in another form, or unknown)");
            else
                print_("  read back " + Narrow(entry) + ": NO, the device has \"" + Narrow(now) + "\" (refused)");
        }
    }
    return true;
}

void Session::ShowIdentity() {
    Bstr name, description, vendor, model, classId, instance;
    device_->GetName(name.Out());
    device_->GetDescription(description.Out());
    device_->GetVendorName(vendor.Out());
    device_->GetModelName(model.Out());
    device_->GetClassIdText(classId.Out());
    device_->GetInstanceId(instance.Out());
    print_("  name:        " + Narrow(name.Text()));
    print_("  description: " + Narrow(description.Text()));
    print_("  vendor:      " + Narrow(vendor.Text()) + ", model: " + Narrow(model.Text()));
    print_("  class id:    " + Narrow(classId.Text()));
    print_("  instance id: " + Narrow(instance.Text()));
    Bstr idName, idDescription, stored, comment;
    LONG count = 0;
    if (SUCCEEDED(device_->GetIdentity(idName.Out(), idDescription.Out(), stored.Out(), comment.Out(), &count))) {
        print_("  stored settings string (as the device was created):");
        for (const std::wstring& entry : SettingsEntries(stored.Text())) print_("    " + Narrow(entry));
    }
}

HRESULT Session::Start(LONG owner) {
    owner_ = owner;
    HRESULT hr = device_->Initialize(owner);
    Result("Initialize(owner " + std::to_string(owner) + ")", hr);
    FlushTranscript();
    if (FAILED(hr)) return hr;
    return HoldComponents();
}

// As the host does after starting a device: reserve and initialize every unit for
// the session's owner.
HRESULT Session::HoldComponents() {
    LONG count = 0;
    HRESULT hr = device_->GetComponentCount(&count);
    if (FAILED(hr)) {
        Result("GetComponentCount", hr);
        return hr;
    }
    HRESULT first = S_OK;
    for (LONG i = 0; i < count; ++i) {
        LONG typeCode = -1;
        device_->GetComponentTypeCode(i, &typeCode);
        if (typeCode == 0) {
            print_("  [" + std::to_string(i) + "] placeholder (the device has no unit)");
            continue;
        }
        HRESULT reserve = device_->ReserveComponent(i, owner_);
        HRESULT init = SUCCEEDED(reserve) ? device_->InitializeComponent(i, owner_) : reserve;
        print_("  [" + std::to_string(i) + "] " + UnitName(typeCode) + ": reserve -> " + ResultText(reserve) +
               ", initialize -> " + ResultText(init));
        if (FAILED(init)) {
            ++failures_;
            if (SUCCEEDED(first)) first = init;
        }
    }
    FlushTranscript();
    return first;
}

LONG Session::IndexOf(LONG typeCode) {
    LONG index = -1;
    if (FAILED(device_->GetComponentIndex(typeCode, &index))) return -1;
    return index;
}

ComPtr<IFilterWheel> Session::Wheel(const std::string& unit, LONG* typeCodeOut) {
    const std::string u = Upper(unit);
    const LONG typeCode = u == "A" ? kTypeWheelA : u == "B" ? kTypeWheelB : -1;
    ComPtr<IFilterWheel> wheel;
    if (typeCode < 0) {
        print_("  unknown wheel \"" + unit + "\" (A or B)");
        return wheel;
    }
    ComPtr<IComponent> component;
    const LONG index = IndexOf(typeCode);
    if (index < 0 || FAILED(device_->GetComponent(index, component.GetAddressOf())) ||
        FAILED(component.As(&wheel))) {
        print_("  the device has no " + UnitName(typeCode));
        wheel.Reset();
    }
    if (typeCodeOut) *typeCodeOut = typeCode;
    return wheel;
}

ComPtr<IShutter> Session::Shutter(const std::string& unit) {
    const std::string u = Upper(unit);
    const LONG typeCode = u == "A" ? kTypeShutterA : u == "B" ? kTypeShutterB : -1;
    ComPtr<IShutter> shutter;
    if (typeCode < 0) {
        print_("  unknown shutter \"" + unit + "\" (A or B)");
        return shutter;
    }
    ComPtr<IComponent> component;
    const LONG index = IndexOf(typeCode);
    if (index < 0 || FAILED(device_->GetComponent(index, component.GetAddressOf())) ||
        FAILED(component.As(&shutter))) {
        print_("  the device has no " + UnitName(typeCode));
        shutter.Reset();
    }
    return shutter;
}

std::string Session::ComponentLine(LONG index) {
    LONG typeCode = -1;
    device_->GetComponentTypeCode(index, &typeCode);
    Bstr name;
    device_->GetComponentName(index, name.Out());
    VARIANT_BOOL reserved = 0, initialized = 0;
    device_->IsComponentReserved(index, &reserved);
    device_->IsComponentInitialized(index, &initialized);
    std::string line = "  [" + std::to_string(index) + "] " + UnitName(typeCode);
    if (!name.Empty()) line += " \"" + Narrow(name.Text()) + "\"";
    if (typeCode == 0) return line;
    Variant owner;
    LONG ownerValue = 0;
    if (SUCCEEDED(device_->GetComponentProperty(index, kPropComponentOwner, owner.Out()))) ToInt32(owner.Get(), &ownerValue);
    line += reserved ? ", reserved by " + std::to_string(ownerValue) : std::string(", not reserved");
    line += initialized ? ", initialized" : ", not initialized";

    ComPtr<IComponent> component;
    if (FAILED(device_->GetComponent(index, component.GetAddressOf()))) return line;
    ComPtr<IFilterWheel> wheel;
    ComPtr<IShutter> shutter;
    if (SUCCEEDED(component.As(&wheel))) {
        LONG position = -1;
        wheel->GetCurrentPosition(&position);
        Bstr label;
        wheel->GetPositionLabel(position, label.Out());
        Variant speed;
        double speedValue = 0;
        if (SUCCEEDED(wheel->GetProperty(kPropWheelSpeed, speed.Out()))) ToDouble(speed.Get(), &speedValue);
        char text[160];
        snprintf(text, sizeof text, "; position %ld \"%s\", speed %g", static_cast<long>(position),
                 Narrow(label.Text()).c_str(), speedValue);
        line += text;
    } else if (SUCCEEDED(component.As(&shutter))) {
        VARIANT_BOOL open = 0;
        HRESULT hr = shutter->GetState(&open);
        if (FAILED(hr)) {
            line += "; state not known yet";
        } else {
            Bstr label;
            shutter->GetStateLabel(open, label.Out());
            line += "; " + Narrow(label.Text());
        }
    }
    return line;
}

// What a host keeps of the units it holds: their settings, by type code.
std::vector<Session::HeldUnit> Session::SnapshotUnits() {
    std::vector<HeldUnit> units;
    LONG count = 0;
    device_->GetComponentCount(&count);
    for (LONG i = 0; i < count; ++i) {
        LONG typeCode = -1;
        VARIANT_BOOL reserved = 0;
        Bstr settings;
        if (FAILED(device_->GetComponentTypeCode(i, &typeCode)) || typeCode == 0) continue;
        device_->IsComponentReserved(i, &reserved);
        if (!reserved || FAILED(device_->GetComponentSettings(i, settings.Out()))) continue;
        units.push_back({typeCode, settings.Text()});
    }
    return units;
}

// After the device restarted: a unit the device handed back still held needs
// nothing; one that came back as a fresh object gets the settings the host kept for
// it and is reserved and initialized again, as the host application does.
void Session::KeepHold(const std::vector<HeldUnit>& units) {
    for (const HeldUnit& unit : units) {
        LONG index = IndexOf(unit.typeCode);
        if (index < 0) {
            print_("  host: " + UnitName(unit.typeCode) + " is gone after the restart");
            continue;
        }
        VARIANT_BOOL reserved = 0, initialized = 0;
        device_->IsComponentReserved(index, &reserved);
        device_->IsComponentInitialized(index, &initialized);
        if (reserved && initialized) {
            print_("  host: " + UnitName(unit.typeCode) + " is still held (the device kept it)");
            continue;
        }
        Bstr settings(unit.settings);
        device_->SetComponentSettings(index, settings.Get(), VARIANT_FALSE);
        device_->ExecuteComponentCommand(index, 1);
        const HRESULT reserve = reserved ? S_OK : device_->ReserveComponent(index, owner_);
        const HRESULT init = SUCCEEDED(reserve) ? device_->InitializeComponent(index, owner_) : reserve;
        print_("  host: " + UnitName(unit.typeCode) + " came back as a new object: settings given back, reserve -> " +
               ResultText(reserve) + ", initialize -> " + ResultText(init));
        if (FAILED(init)) ++failures_;
    }
    FlushTranscript();
}

void Session::ShowState() {
    VARIANT_BOOL initialized = 0;
    device_->IsInitialized(&initialized);
    Variant flags;
    LONG word = 0;
    if (SUCCEEDED(device_->GetOperationFlags(flags.Out()))) ToInt32(flags.Get(), &word);
    const LONG port = ReadLong(device_.Get(), kPropConnectionType, 0);
    const LONG type = ReadLong(device_.Get(), kPropControllerType, -1);
    std::string line = std::string("  device: ") + (initialized ? "initialized" : "not initialized") + ", port " +
                       PortName(port) + ", " + (type == 0 ? "Lambda 10" : type == 1 ? "Lambda 10-2" : "controller type ?") +
                       ", emulation " + ((word & 2) ? "on" : "off");
    ComPtr<ILambda10Dev> busyQuery;
    if (SUCCEEDED(device_.As(&busyQuery))) {
        BOOL busy = FALSE;
        if (SUCCEEDED(busyQuery->GetDeviceBusy(&busy))) line += busy ? ", busy" : ", idle";
    }
    print_(line);
    LONG count = 0;
    device_->GetComponentCount(&count);
    for (LONG i = 0; i < count; ++i) print_(ComponentLine(i));
}

void Session::ShowSettings() {
    Bstr text;
    HRESULT hr = device_->GetSettings(text.Out());
    if (FAILED(hr)) {
        Result("GetSettings", hr);
        return;
    }
    print_("  device:");
    for (const std::wstring& entry : SettingsEntries(text.Text())) print_("    " + Narrow(entry));
    LONG count = 0;
    device_->GetComponentCount(&count);
    for (LONG i = 0; i < count; ++i) {
        LONG typeCode = -1;
        device_->GetComponentTypeCode(i, &typeCode);
        if (typeCode == 0) continue;
        Bstr settings;
        if (FAILED(device_->GetComponentSettings(i, settings.Out()))) continue;
        print_("  " + UnitName(typeCode) + ":");
        std::string line = "   ";
        for (const std::wstring& entry : SettingsEntries(settings.Text())) {
            // Ten labels and ten visiting rules read better packed a few to a line.
            if (line.size() + entry.size() > 100) {
                print_(line);
                line = "   ";
            }
            line += " " + Narrow(entry);
        }
        if (line.size() > 3) print_(line);
    }
}

void Session::ShowDialog(const std::string& what, std::function<HRESULT()> open, int closeButton) {
    DialogPlan plan;
    plan.pressButton = closeButton;
    plan.closeAfterMs = screenshotAfterMs_;
    plan.screenshotFile = screenshotFile_;
    screenshotFile_.clear();
    watcher_.ExpectDialog(plan);
    HRESULT hr = open();
    watcher_.CancelPlan();
    Result(what, hr);
    FlushTranscript();
}

bool Session::Run(const std::string& raw) {
    std::vector<std::string> words = Words(raw);
    if (words.empty() || words[0][0] == '#') return true;
    if (Lower(words[0]) == "echo") {
        const size_t at = raw.find_first_not_of(" \t", raw.find_first_of(" \t", raw.find_first_not_of(" \t")));
        print_(at == std::string::npos ? std::string() : raw.substr(at));
        return true;
    }
    print_("> " + raw.substr(raw.find_first_not_of(" \t")));
    bool go_on = true;
    try {
        go_on = Dispatch(words);
    } catch (const std::exception& e) {
        print_(std::string("  error: ") + e.what());
        ++failures_;
    }
    FlushTranscript();
    return go_on;
}

bool Session::Dispatch(const std::vector<std::string>& words) {
    const std::string command = Lower(words[0]);
    const size_t n = words.size();
    const bool wait = !HasWord(words, "nowait");
    const LONG flags = kActionExecute | (wait ? kActionWait : 0);
    const std::string flagText = wait ? "execute+wait" : "execute";
    Clock& clock = CurrentClock();

    if (command == "quit" || command == "exit") return false;
    if (command == "help") {
        print_("  see lambda10-host --help");
        return true;
    }
    if (command == "wait" && n >= 2) {
        LONG ms = 0;
        if (!ParseLong(words[1], &ms) || ms < 0) {
            print_("  wait: milliseconds expected");
            return true;
        }
        clock.Sleep(static_cast<DWORD>(ms));
        print_("  waited " + std::to_string(ms) + " ms");
        return true;
    }
    if (command == "state") {
        ShowState();
        return true;
    }
    if (command == "settings") {
        ShowSettings();
        return true;
    }
    if (command == "transcript") {
        for (const std::string& line : bench_.Transcript()) print_("  " + line);
        return true;
    }
    if ((command == "move" || command == "step") && n >= 3) {
        LONG typeCode = -1;
        ComPtr<IFilterWheel> wheel = Wheel(words[1], &typeCode);
        LONG value = 0;
        if (!wheel) return true;
        if (!ParseLong(words[2], &value)) {
            print_("  " + command + ": a number expected");
            return true;
        }
        if (n >= 4 && Lower(words[3]) != "nowait") {
            double speed = 0;
            if (!ParseDouble(words[3], &speed)) {
                print_("  move: speed 0-7 expected");
                return true;
            }
            Result("speed := " + words[3], wheel->SetProperty(kPropWheelSpeed, Variant::Double(speed).Get()));
        }
        const DWORD start = clock.Now();
        HRESULT hr = command == "move" ? wheel->MoveTo(value, flags) : wheel->MoveRelative(value, flags);
        const DWORD took = clock.Now() - start;
        LONG position = -1;
        wheel->GetCurrentPosition(&position);
        Result(std::string(command == "move" ? "MoveTo(" : "MoveRelative(") + words[2] + ", " + flagText + ") on " +
                   UnitName(typeCode) + " [" + std::to_string(took) + " ms, now at " + std::to_string(position) + "]",
               hr);
        return true;
    }
    if (command == "visit" && n >= 4) {
        ComPtr<IFilterWheel> wheel = Wheel(words[1]);
        LONG position = 0;
        const std::string rule = Lower(words[3]);
        const LONG status = rule == "normal" ? 1 : rule == "nostop" ? 2 : rule == "novisit" ? 3 : 0;
        if (!wheel) return true;
        if (!ParseLong(words[2], &position) || !status) {
            print_("  visit A|B POSITION normal|nostop|novisit");
            return true;
        }
        Result("position " + words[2] + " := " + rule,
               wheel->SetPositionProperty(position, kPropPositionVisitStatus, Variant::Int32(status).Get()));
        return true;
    }
    if (command == "label" && n >= 4) {
        ComPtr<IFilterWheel> wheel = Wheel(words[1]);
        LONG position = 0;
        if (!wheel) return true;
        if (!ParseLong(words[2], &position)) {
            print_("  label A|B POSITION TEXT");
            return true;
        }
        Bstr label(Widen(words[3]));
        Result("label of position " + words[2] + " := \"" + words[3] + "\"", wheel->SetPositionLabel(position, label.Get()));
        return true;
    }
    if ((command == "open" || command == "close" || command == "toggle") && n >= 2) {
        ComPtr<IShutter> shutter = Shutter(words[1]);
        if (!shutter) return true;
        const DWORD start = clock.Now();
        HRESULT hr = command == "toggle" ? shutter->ToggleState(flags)
                                         : shutter->SetState(command == "open" ? VARIANT_TRUE : VARIANT_FALSE, flags);
        const DWORD took = clock.Now() - start;
        VARIANT_BOOL open = 0;
        std::string now = SUCCEEDED(shutter->GetState(&open)) ? (open ? "open" : "closed") : "unknown";
        Result(std::string(command == "toggle" ? "ToggleState(" : command == "open" ? "SetState(open, " : "SetState(closed, ") +
                   flagText + ") on shutter " + Upper(words[1]) + " [" + std::to_string(took) + " ms, now " + now + "]",
               hr);
        return true;
    }
    if (command == "config") {
        const std::string how = n >= 2 ? Lower(words[1]) : "cancel";
        const int button = how == "ok" ? 208 : how == "user" ? -1 : 264;
        const std::vector<HeldUnit> held = SnapshotUnits();
        ShowDialog("Configure", [this] { return device_->Configure(0); }, button);
        KeepHold(held);
        return true;
    }
    if (command == "panel" && n >= 2) {
        // "panel A" is wheel A; "panel shutter B" names the kind.
        std::string kind = "wheel", unit = words[1];
        if (n >= 3 && (Lower(words[1]) == "wheel" || Lower(words[1]) == "shutter")) {
            kind = Lower(words[1]);
            unit = words[2];
        }
        const std::string u = Upper(unit);
        const LONG typeCode = kind == "wheel" ? (u == "A" ? kTypeWheelA : u == "B" ? kTypeWheelB : -1)
                                              : (u == "A" ? kTypeShutterA : u == "B" ? kTypeShutterB : -1);
        const LONG index = typeCode < 0 ? -1 : IndexOf(typeCode);
        if (index < 0) {
            print_("  the device has no " + kind + " " + unit);
            return true;
        }
        const int button = HasWord(words, "user") ? -1 : 0;
        ShowDialog("ShowComponentControlPanel(" + std::to_string(index) + ")",
                   [this, index] { return device_->ShowComponentControlPanel(index); }, button);
        return true;
    }
    if (command == "restart") {
        const std::vector<HeldUnit> held = SnapshotUnits();
        Result("ExecuteCommand(3) (restart)", device_->ExecuteCommand(3));
        FlushTranscript();
        KeepHold(held);
        ShowState();
        return true;
    }
    if (command == "emulation" && n >= 2) {
        const bool on = Lower(words[1]) == "on";
        Variant current;
        LONG word = 0;
        if (SUCCEEDED(device_->GetOperationFlags(current.Out()))) ToInt32(current.Get(), &word);
        word = on ? (word | 2) : (word & ~2);
        const std::vector<HeldUnit> held = SnapshotUnits();
        Result(std::string("SetOperationFlags(") + std::to_string(word) + ") (emulation " + (on ? "on" : "off") + ")",
               device_->SetOperationFlags(Variant::Int32(word).Get()));
        FlushTranscript();
        KeepHold(held);
        ShowState();
        return true;
    }
    if (command == "port" && n >= 2) {
        const bool unavailable = Lower(words[1]) == "unavailable";
        if (!bench_.SetPortUnavailable(unavailable))
            print_("  only the simulated port can be made unavailable");
        else
            print_(std::string("  the simulated port is now ") +
                   (unavailable ? "held by another program (it will not open)" : "free"));
        return true;
    }
    if (command == "initialize") {
        Start(owner_);
        return true;
    }
    if (command == "uninitialize") {
        Result("Uninitialize(save, owner " + std::to_string(owner_) + ")", device_->Uninitialize(VARIANT_TRUE, owner_));
        return true;
    }
    print_("  unknown command or missing arguments: " + words[0] + " (see --help)");
    ++failures_;
    return true;
}

bool Session::Finish() {
    if (!device_) return true;
    VARIANT_BOOL initialized = 0;
    device_->IsInitialized(&initialized);
    if (initialized) {
        Result("Uninitialize(save, owner " + std::to_string(owner_) + ")", device_->Uninitialize(VARIANT_TRUE, owner_));
        FlushTranscript();
    }
    // The text the stop saved (GetIdentity hands it out as stored; GetSettings would
    // rebuild it from a device that no longer knows its units).
    Bstr name, description, stored, comment;
    LONG count = 0;
    if (SUCCEEDED(device_->GetIdentity(name.Out(), description.Out(), stored.Out(), comment.Out(), &count))) {
        print_("Final settings string (saved by the stop; what a host stores for the next run):");
        print_("  " + Narrow(stored.Text()));
    }
    device_.Reset();
    // A driver loaded from the registered DLL keeps its own count: ask the DLL.
    if (fromRegisteredDll_ && driverModule_) {
        using CanUnload = HRESULT(STDAPICALLTYPE*)();
        auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(driverModule_, "DllCanUnloadNow")));
        if (canUnload) {
            HRESULT hr = canUnload();
            print_("Reference audit: DllCanUnloadNow of the DLL -> " + ResultText(hr) +
                   (hr == S_OK ? " (no driver object left alive)" : " (driver objects are still alive!)"));
            if (hr != S_OK) return false;
        }
    }
    return true;
}

}  // namespace lambda10::console
