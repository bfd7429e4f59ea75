#include "Session.h"

#include <climits>

#include "DriverInfo.h"
#include "component/GenericComponent.h"
#include "TextFile.h"
#include "device/GenericDevice.h"
#include "contract/PropertyCodes.h"
#include "support/OperationFlags.h"
#include "support/SettingsString.h"
#include "contract/FilterWheelInterfaces.h"
#include "module/ObjectMap.h"
#include "contract/ShutterInterfaces.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace lambda10::console {

namespace {


LONG ReadLong(IDevice* device, LONG code, LONG fallback) {
    Variant value;
    LONG out = fallback;
    if (SUCCEEDED(device->GetProperty(code, value.Out()))) ToInt32(value.Get(), &out);
    return out;
}

}  // namespace

Session::~Session() { device_.Reset(); }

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
            print_("Device: created through COM by ProgID \"Lambda10.Lambda10Dev\" from the registered DLL");
            ShowDriver(driverModule_ ? ModuleFile(driverModule_) : RegisteredDriverFile(), "registered DLL");
            return S_OK;
        }
        print_("Device: the DLL is not registered (" + ResultText(hr) + "); using the driver code linked into this program");
    } else {
        print_("Device: using the driver code linked into this program (--in-process)");
    }
    ShowDriver(ModuleFile(nullptr), "linked into");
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

bool Session::ApplySettings(const std::vector<Setting>& settings) {
    Bstr current;
    HRESULT hr = device_->GetSettings(current.Out());
    if (FAILED(hr)) {
        Result("GetSettings", hr);
        return false;
    }
    std::wstring text = current.Text();
    // A later source wins over an earlier one (the file over the defaults, --port over
    // the file, --set over both); only the winner is written and checked.
    std::vector<const Setting*> winners;
    for (size_t i = 0; i < settings.size(); ++i) {
        bool overridden = false;
        for (size_t k = i + 1; k < settings.size(); ++k)
            if (settings[k].key == settings[i].key) {
                print_("Settings: " + Utf8(settings[i].key) + " = " + Utf8(settings[i].value) + " (" +
                       settings[i].source + ") is overridden by " + settings[k].source);
                overridden = true;
                break;
            }
        if (!overridden) winners.push_back(&settings[i]);
    }
    for (const Setting* s : winners) {
        text = WithSetting(text, s->key, s->value);
        print_("Settings: " + Utf8(s->key) + " = " + Utf8(s->value) + " (" + s->source + ")");
        // 10 to 13 are the parallel ports: "12" typed for a USB adapter on COM12 would
        // quietly mean LPT3.
        LONG number = 0;
        if (s->key == L"CONNECTIONTYPE" && TextToInt32(s->value, &number) && IsParallelPort(number))
            print_("NOTE: CONNECTIONTYPE " + std::to_string(number) + " is " + PortName(number) +
                   ", a parallel port, not COM" + std::to_string(number) +
                   ": the driver numbers COM1 to COM9 as 1 to 9 and LPT1 to LPT4 as 10 to 13. A serial adapter on COM10 "
                   "or above has to be given a number from COM1 to COM9 in Device Manager (the user guide's \"A "
                   "controller on COM5 or above\").");
    }
    Bstr updated(text);
    Result("SetSettings", device_->SetSettings(updated.Get()));
    // Command 1 reads the text into the device's fields now, so what is shown next is
    // what the device will start with.
    Result("ExecuteCommand(1) (read the settings into the fields)", device_->ExecuteCommand(1));
    // Round trip: the device writes its fields back out, and what it wrote is the
    // verdict on each value: it has what was asked for, or it does not.
    Bstr back;
    int refusals = 0;
    if (SUCCEEDED(device_->GetSettings(back.Out()))) {
        const std::wstring written = back.Text();
        for (const Setting* s : winners) {
            const ReadBack verdict = DeviceReadBack(s->key, s->value, written);
            if (!verdict.taken) ++refusals;
            print_("  read back @@" + Utf8(s->key) + ":" + Utf8(s->value) + "$$: " + verdict.text);
        }
    } else {
        print_("error: the device did not hand its settings back; nothing was started");
        return false;
    }
    // A refused value leaves the device with one the user did not ask for (another
    // port, another baud rate): nothing starts on settings the user did not give.
    if (refusals) {
        print_("error: the driver refused " + std::to_string(refusals) +
               " setting(s) above; nothing was started (fix the value, or leave it out)");
        return false;
    }
    TellAboutEmulation();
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
    print_("  name:        " + Utf8(name.Text()));
    print_("  description: " + Utf8(description.Text()));
    print_("  vendor:      " + Utf8(vendor.Text()) + ", model: " + Utf8(model.Text()));
    print_("  class id:    " + Utf8(classId.Text()));
    print_("  instance id: " + Utf8(instance.Text()));
    Bstr idName, idDescription, stored, comment;
    LONG count = 0;
    if (SUCCEEDED(device_->GetIdentity(idName.Out(), idDescription.Out(), stored.Out(), comment.Out(), &count))) {
        print_("  stored settings string (as the device was created):");
        for (const std::wstring& entry : SettingsEntries(stored.Text())) print_("    " + Utf8(entry));
    }
}

LONG Session::ConnectionNumber() { return ReadLong(device_.Get(), PropConnectionType, kFirstSerialPort); }
bool Session::IsLambda10() { return ReadLong(device_.Get(), PropControllerType, kLambda10_2) == kLambda10; }

LONG Session::OperationWord() {
    Variant flags;
    LONG word = 0;
    if (SUCCEEDED(device_->GetOperationFlags(flags.Out()))) ToInt32(flags.Get(), &word);
    return word;
}

bool Session::EmulationOn() { return OperationFlags::Unpack(OperationWord()).emulate; }

bool Session::OpenDebugLog(const std::string& file) {
    if (fromRegisteredDll_) {
        print_("Debug log: the registered DLL keeps its debug log to itself; run with --in-process to open it");
        return false;
    }
    // The device created here is the linked-in class, so its debug log is reachable.
    DebugLog& log = static_cast<GenericDevice*>(device_.Get())->Log();
    log.SetFileOutput(true);
    log.OpenLog(file.c_str(), "Lambda10");
    print_("Debug log: the driver's debug log is open in " + file +
           (log.IsOpen() ? std::string() : std::string(" - it could NOT be created")));
    return log.IsOpen();
}

HRESULT Session::Start(LONG owner) {
    owner_ = owner;
    const int before = failures_;
    if (!running_) failure_.clear();
    HRESULT hr = S_OK;
    // The go-on-line byte is the first the controller can answer.
    const Driven driven = Drive(true, [&] { return device_->Initialize(owner); }, &hr);
    Result("Initialize(owner " + std::to_string(owner) + ")", hr);
    ShowAnswers(driven);
    if (FAILED(hr)) return hr;
    unitRefusals_ = 0;
    GiveUnitsTheirSettings();
    hr = HoldComponents();
    if (unitRefusals_) {
        print_("error: the units refused " + std::to_string(unitRefusals_) +
               " setting(s) of the settings file above; the session ends here (fix the value, or leave it out)");
        if (SUCCEEDED(hr)) hr = E_INVALIDARG;
    }
    // Within a command the command fails; the session's own start is listed as itself.
    if (!running_) NoteFailure(before, "the start");
    return hr;
}

Session::Driven Session::Drive(bool waited, const std::function<HRESULT()>& call, HRESULT* hr) {
    Clock& clock = CurrentClock();
    Driven driven;
    driven.call = bench_.BeginCall();
    const DWORD start = clock.Now();
    *hr = call();
    driven.callMs = clock.Now() - start;
    bench_.EndCall(driven.call, waited);
    if (waited) driven.listenedMs = bench_.AwaitAnswers(driven.call);
    return driven;
}

void Session::ShowAnswers(const Driven& driven) {
    if (!driven.call) return;
    const LineEvidence::CallReport heard = bench_.Report(driven.call);
    if (!heard.counts.sent) return;
    FlushTranscript();
    // The bench's own listening is no part of the driver's time, and said apart.
    const std::string listened =
        driven.listenedMs ? " [the bench listened " + std::to_string(driven.listenedMs) + " ms more for answers]" : "";
    print_("  " + std::string(bench_.Simulating() ? "simulated controller" : "controller") + " on " +
           bench_.PortName() + ": " + heard.text + listened);
}

namespace {

// What a unit wrote back is what was given: the same text, or the same number however
// it was spelled ("2" for "2.0"), both read as the driver reads numbers.
bool SameValue(const std::wstring& written, const std::wstring& given) {
    if (written == given) return true;
    double a = 0, b = 0;
    return TextToDouble(written, &a) && TextToDouble(given, &b) && a == b;
}

}  // namespace

// The units' settings the host keeps for them: those they had when the device was
// stopped by `uninitialize`, or, at the first start, those of the settings file. Each
// is written over the unit's own settings, read by the unit and read back.
void Session::GiveUnitsTheirSettings() {
    struct Given {
        LONG typeCode;
        std::string from;
        SettingList settings;  // entries to write over the unit's own
        std::wstring whole;    // or a whole settings text
    };
    std::vector<Given> given;
    if (!kept_.empty()) {
        for (const HeldUnit& unit : kept_) given.push_back({unit.typeCode, "kept from before the stop", {}, unit.settings});
        kept_.clear();
    } else {
        for (const UnitSettings& unit : fileUnits_)
            given.push_back({UnitTypeCode(unit.unit), fileUnitsSource_ + " [" + unit.unit + "]", unit.settings, {}});
    }
    for (const Given& g : given) {
        const LONG index = IndexOf(g.typeCode);
        if (index < 0) {
            print_("  host: the device has no " + UnitName(g.typeCode) + ": its settings (" + g.from + ") are not used");
            continue;
        }
        Bstr current;
        device_->GetComponentSettings(index, current.Out());
        std::wstring text = g.whole.empty() ? current.Text() : g.whole;
        for (const auto& [key, value] : g.settings) text = WithSetting(text, key, value);
        Bstr updated(text);
        const HRESULT set = device_->SetComponentSettings(index, updated.Get(), VARIANT_FALSE);
        const HRESULT read = SUCCEEDED(set) ? device_->ExecuteComponentCommand(index, 1) : set;
        print_("  host: " + UnitName(g.typeCode) + " gets its settings (" + g.from + ") -> " + ResultText(read));
        if (FAILED(read)) CountFailure(UnitName(g.typeCode) + " did not take its settings (" + ResultText(read) + ")");
        if (g.settings.empty()) continue;
        // Read back as the unit writes its fields out: a refused value shows here.
        Bstr back;
        device_->ExecuteComponentCommand(index, 2);
        if (FAILED(device_->GetComponentSettings(index, back.Out()))) continue;
        for (const auto& [key, value] : g.settings) {
            std::wstring now;
            const std::string entry = "@@" + Utf8(key) + ":" + Utf8(value) + "$$";
            if (FindSetting(back.Text(), key, &now) && SameValue(now, value)) {
                print_("    read back " + entry + ": yes");
                long position = 0;
                LONG rule = 0;
                // What the unit took, as it reads it: a typo in a visiting rule is taken,
                // and lifts the position's guard.
                if (VisitRuleKey(key, &position) && TextToInt32(now, &rule)) {
                    const std::string warning = VisitRuleWarning(UnitName(g.typeCode), position, rule);
                    if (!warning.empty()) print_("    " + warning);
                }
            } else if (!FindSetting(back.Text(), key, &now)) {
                print_("    read back " + entry + ": not written back under this key (unknown to the unit?)");
                ++unitRefusals_;
            } else {
                print_("    read back " + entry + ": NO, the unit has \"" + Utf8(now) + "\" (refused)");
                ++unitRefusals_;
            }
        }
    }
}

void Session::CloseShutters() {
    for (LONG typeCode : {ShutterTypeA, ShutterTypeB}) {
        const LONG index = IndexOf(typeCode);
        VARIANT_BOOL initialized = 0;
        if (index < 0 || FAILED(device_->IsComponentInitialized(index, &initialized)) || !initialized) continue;
        ComPtr<IShutter> shutter = ShutterUnit(typeCode == ShutterTypeA ? 'A' : 'B');
        if (!shutter) continue;
        HRESULT hr = S_OK;
        const Driven driven = Drive(true, [&] { return shutter->SetState(VARIANT_FALSE, ActionExecute | ActionWait); }, &hr);
        Result("SetState(closed, execute+wait) on " + UnitName(typeCode), hr);
        ShowAnswers(driven);
    }
    FlushTranscript();
}

std::string Session::PortSettingsText() {
    Bstr text;
    device_->GetSettings(text.Out());
    auto value = [&](const wchar_t* key, const char* fallback) {
        std::wstring v;
        return FindSetting(text.Text(), key, &v) && !v.empty() ? Utf8(v) : std::string(fallback);
    };
    const LONG port = ConnectionNumber();
    std::string line = PortName(port);
    if (IsSerialPort(port))
        line += ", " + value(L"SER_BAUDRATE", "9600") + " bit/s, " + value(L"SER_DATABITS", "8") + " data bits, parity " +
                value(L"SER_PARITY", "N") + ", " + value(L"SER_STOPBITS", "1") + " stop bit(s)";
    return line + (IsLambda10() ? ", Lambda 10" : ", Lambda 10-2") + (EmulationOn() ? ", emulation on" : "");
}

LONG UnitTypeCode(const std::string& name) {
    static const struct {
        const char* name;
        LONG typeCode;
    } units[] = {{"wheel A", WheelTypeA}, {"wheel B", WheelTypeB}, {"shutter A", ShutterTypeA}, {"shutter B", ShutterTypeB}};
    for (const auto& unit : units)
        if (name == unit.name) return unit.typeCode;
    return 0;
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
            CountFailure(UnitName(typeCode) + " did not start (" + ResultText(init) + ")");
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

ComPtr<IFilterWheel> Session::Wheel(char unit) {
    const LONG typeCode = unit == 'A' ? WheelTypeA : WheelTypeB;
    ComPtr<IFilterWheel> wheel;
    ComPtr<IComponent> component;
    const LONG index = IndexOf(typeCode);
    if (index < 0 || FAILED(device_->GetComponent(index, component.GetAddressOf())) || FAILED(component.As(&wheel))) {
        Fail("the device has no " + UnitName(typeCode));
        wheel.Reset();
    }
    return wheel;
}

ComPtr<IShutter> Session::ShutterUnit(char unit) {
    const LONG typeCode = unit == 'A' ? ShutterTypeA : ShutterTypeB;
    ComPtr<IShutter> shutter;
    ComPtr<IComponent> component;
    const LONG index = IndexOf(typeCode);
    if (index < 0 || FAILED(device_->GetComponent(index, component.GetAddressOf())) ||
        FAILED(component.As(&shutter))) {
        Fail("the device has no " + UnitName(typeCode));
        shutter.Reset();
    }
    return shutter;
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
        // Command 2 writes the unit's fields into its settings first: a label set a
        // moment ago is in the fields only.
        if (reserved) device_->ExecuteComponentCommand(i, 2);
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
        if (FAILED(init)) CountFailure(UnitName(unit.typeCode) + " did not start again (" + ResultText(init) + ")");
    }
    FlushTranscript();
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
        print_("  " + Utf8(stored.Text()));
        std::wstring operation;
        LONG flags = 0;
        if (FindSetting(stored.Text(), L"LAMBDA10DEV_OPERATION", &operation) && ReadNumber(Utf8(operation), LONG_MIN, LONG_MAX, &flags) &&
            OperationFlags::Unpack(flags).emulate)
            print_("Note: this string keeps the device in emulation (@@LAMBDA10DEV_OPERATION:" + Utf8(operation) +
                   "$$): a host that stores it starts emulated next time. To leave emulation: --set "
                   "LAMBDA10DEV_OPERATION=0, or the command 'emulation off'.");
    }
    device_.Reset();
    // A driver loaded from the registered DLL keeps its own count: ask the DLL.
    if (fromRegisteredDll_ && driverModule_) {
        using CanUnload = HRESULT(STDAPICALLTYPE*)();
        auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(driverModule_, "DllCanUnloadNow")));
        if (canUnload) {
            HRESULT hr = canUnload();
            print_(hr == S_OK ? "Clean-up: the registered DLL holds no object any more - clean [DllCanUnloadNow -> " +
                                    ResultText(hr) + "]"
                              : "Clean-up: the registered DLL still holds objects - NOT CLEAN: a fault of the driver "
                                "(send this output to support) [DllCanUnloadNow -> " + ResultText(hr) + "]");
            if (hr != S_OK) return false;
        }
    }
    return true;
}

}  // namespace lambda10::console
