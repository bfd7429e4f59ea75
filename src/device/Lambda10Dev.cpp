#include "device/Lambda10Dev.h"

#include <cstdio>
#include <new>
#include <string>

#include "contract/ClassIds.h"
#include "contract/ResultCodes.h"
#include "diagnostics/TraceValues.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace lambda10 {

const wchar_t kLambda10DefaultSettings[] =
    L"@@CONNECTIONTYPE:1$$@@CONTROLLERTYPE:1$$@@LAMBDA10DEV_OPERATION:0$$@@FWA_OPERATION:0$$"
    L"@@FWB_OPERATION:0$$@@SHA_OPERATION:0$$@@SHB_OPERATION:0$$@@SER_BAUDRATE:9600$$@@SER_PARITY:N$$"
    L"@@SER_DATABITS:8$$@@SER_STOPBITS:1$$@@SER_RXBUFFERSIZE:1024$$@@SER_TXBUFFERSIZE:1024$$"
    L"@@SER_TXMODE:0$$@@SER_TXCHARLIMITBEFOREDELAY:0$$@@SER_TXDELAYTIMEINMS:0$$";

namespace {

const GenericDevice::Identity kIdentity{
    L"Lambda 10/10-2",
    L"Lambda 10/10-2 Description",
    kLambda10DefaultSettings,
    L"{08228558-6C0B-4234-82C6-7F3951E8FAD3}",
    L"Sutter",
    L"Lambda 10",
};

// A settings text may name no port (the device then does not start: nothing is
// guessed), COM1 to COM9 or LPT1 to LPT4; the property takes COM1 to COM9 and LPT1 to
// LPT3 only.
constexpr SettingRule kConnectionRule = SettingRule::Range(kNoPort, kLastParallelPort);
constexpr SettingRule kConnectionPropertyRule = SettingRule::Range(kFirstSerialPort, kLastPortByProperty);
constexpr SettingRule kControllerRule = SettingRule::Range(kLambda10, kLambda10_2);

// What the schedule of a connection goes by: the line, unless the port emulates (or
// there is none).
ControllerSchedule::Line LineOf(PortOutcome outcome, ControllerSchedule::Line line) {
    switch (outcome) {
    case PortOutcome::PortConnected: return line;
    case PortOutcome::PortFailed: return ControllerSchedule::Line::None;
    default: return ControllerSchedule::Line::Emulated;
    }
}

bool Emulated(PortOutcome outcome) {
    return outcome == PortOutcome::PortEmulatedOnRequest || outcome == PortOutcome::PortEmulatedAfterFailure;
}

const char* OutcomeText(PortOutcome outcome) {
    switch (outcome) {
    case PortOutcome::PortConnected: return "connected";
    case PortOutcome::PortEmulatedOnRequest: return "emulated, as the settings ask";
    case PortOutcome::PortEmulatedAfterFailure: return "emulated, because the port did not open";
    default: return "failed: the device runs without a port";
    }
}

// The connect's line: the port, what it was given, how it went and why.
void TraceConnect(const trace::Subject& who, LONG number, const SerialPortSettings* serial, LONG model,
                  PortOutcome outcome, const ConnectionManager& manager) {
    if (!trace::On()) return;
    char port[16];
    if (IsSerialPort(number)) std::snprintf(port, sizeof port, "COM%ld", static_cast<long>(number));
    else std::snprintf(port, sizeof port, "LPT%ld", static_cast<long>(number - kFirstParallelPort + 1));
    std::string line;
    if (serial) {
        char text[160];
        std::snprintf(text, sizeof text, " at %ld baud, %ld data bits, parity %s, stop bits %s", static_cast<long>(serial->baudRate),
                      static_cast<long>(serial->dataBits), trace::Narrow(serial->parity).c_str(),
                      trace::Narrow(serial->stopBits).c_str());
        line = text;
    }
    trace::Note(who, "connect %s%s to a %s: %s", port, line.c_str(), trace::Narrow(ModelName(model)).c_str(),
                OutcomeText(outcome));
    if (outcome == PortOutcome::PortEmulatedAfterFailure || outcome == PortOutcome::PortFailed) {
        const HRESULT port_result = manager.LastPortResult();
        trace::Fail(who, "connect", FAILED(port_result) ? port_result : E_FAIL,
                    manager.LastFailure() ? manager.LastFailure() : "the port did not open");
    }
}

}  // namespace

// ---------------------------------------------------------------------------------
// Construction and identity

Lambda10Dev::Lambda10Dev() : GenericDevice(kIdentity) {
    // The fields start from the default text; the text itself stays as it is until it
    // is first written anew.
    ReadSettingsIntoFields();
}

Lambda10Dev::~Lambda10Dev() = default;

const InterfaceEntry* Lambda10Dev::InterfaceTable() {
    static const InterfaceEntry table[] = {
        LAMBDA10_INTERFACE(Lambda10Dev, IDevice),
        LAMBDA10_INTERFACE(Lambda10Dev, ILambda10Dev),
        LAMBDA10_INTERFACE(Lambda10Dev, IDeviceAutomation),
        LAMBDA10_INTERFACE(Lambda10Dev, IDeviceAux),
        // The driver's own units ask for this; the host never does.
        LAMBDA10_INTERFACE(Lambda10Dev, IUnitHost),
        LAMBDA10_INTERFACE_END,
    };
    return table;
}

HRESULT Lambda10Dev::QueryInterface(REFIID iid, void** out) {
    return TableQueryInterface(this, InterfaceTable(), iid, out);
}

ULONG Lambda10Dev::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG Lambda10Dev::Release() {
    const LONG left = InterlockedDecrement(&refs_);
    // Nobody but the device's own port holds it (a host port component may keep the
    // device it is attached to): the host has let go. A running device then stops as
    // a stop does, which lets the port and the units go, and with them their hold.
    if (left == connectionManager_.DeviceReferencesHeldByPort() && Initialized() && !finalRelease_) {
        // Stop while the object is still whole and counted: the stop itself hands the
        // device's interfaces around, which must not bring the count down to the
        // threshold a second time.
        InterlockedIncrement(&refs_);
        finalRelease_ = true;
        FinalUninitialize();
        // A stop that failed (out of memory) is not tried again: the Release below
        // would retry it without end. Nobody holds the device, so it goes as it is.
        return Release();
    }
    if (left != 0) return static_cast<ULONG>(left);
    delete this;
    return 0;
}

std::vector<SettingsField> Lambda10Dev::SettingsTable() {
    return {
        {L"@@SER_BAUDRATE:", SettingsKind::Int32, &baudRate_, kBaudRateRule, PropBaudRate},
        {L"@@SER_PARITY:", SettingsKind::Text, &parity_, kParityRule, PropParity},
        {L"@@SER_DATABITS:", SettingsKind::Int32, &dataBits_, kDataBitsRule, PropDataBits},
        {L"@@SER_STOPBITS:", SettingsKind::Text, &stopBits_, kStopBitsRule, PropStopBits},
        {L"@@SER_RXBUFFERSIZE:", SettingsKind::Int32, &rxBufferSize_, SettingRule::Any(), PropRxBufferSize},
        {L"@@SER_TXBUFFERSIZE:", SettingsKind::Int32, &txBufferSize_, SettingRule::Any(), PropTxBufferSize},
        {L"@@SER_TXMODE:", SettingsKind::Enum, &txMode_, kTxModeRule, PropTxMode},
        {L"@@SER_TXCHARLIMITBEFOREDELAY:", SettingsKind::Int32, &txCharLimit_, SettingRule::Any(), PropTxCharLimit},
        {L"@@SER_TXDELAYTIMEINMS:", SettingsKind::Int32, &txDelay_, SettingRule::Any(), PropTxDelay},
        {L"@@CONNECTIONTYPE:", SettingsKind::Enum, &connectionType_, kConnectionRule, PropConnectionType},
        {L"@@CONTROLLERTYPE:", SettingsKind::Enum, &controllerType_, kControllerRule, PropControllerType},
        {L"@@LAMBDA10DEV_OPERATION:", SettingsKind::FlagsNoReserved, &deviceFlags_},
    };
}

SettingVerdict Lambda10Dev::JudgeSetting(std::wstring_view key, std::wstring_view value, std::wstring* written) {
    // A device of its own to try the value on: rules may look at the object.
    ComPtr<IDevice> scratch;
    if (FAILED(MakeLambda10Dev(nullptr, __uuidof(IDevice), reinterpret_cast<void**>(scratch.GetAddressOf()))))
        throw std::bad_alloc();
    Lambda10Dev& device = *static_cast<Lambda10Dev*>(static_cast<GenericDevice*>(scratch.Get()));
    std::vector<SettingsField> table = device.SettingsTable();
    if (const SettingsField* row = FindKey(table, key)) return lambda10::JudgeSetting(*row, value, written);
    if (!IsComponentEntryKey(key)) return SettingVerdict::UnknownKey;
    if (!IsStorableValue(value)) return SettingVerdict::Unstorable;
    if (value.empty()) return SettingVerdict::Empty;
    LONG typeCode = 0, flags = 0;
    if (!ParseComponentEntry(value, &typeCode, &flags)) return SettingVerdict::Refused;
    std::wstring text = ComponentEntryText(typeCode, flags);
    const bool same = text == value;
    if (written) *written = std::move(text);
    return same ? SettingVerdict::Taken : SettingVerdict::Rewritten;
}

// ---------------------------------------------------------------------------------
// Properties

namespace {

// What a property adds to its settings row: a narrower rule and the result of a refusal.
struct PropertyExtra {
    LONG code;
    const SettingRule* narrower;
    HRESULT refusal;
};
const PropertyExtra kPropertyExtras[] = {
    {PropConnectionType, &kConnectionPropertyRule, ResultInvalidValue},
    {PropControllerType, nullptr, ResultValueRefused},
};

}  // namespace

HRESULT Lambda10Dev::HandleProperty(LONG code, int operation, VARIANT* value) {
    try {
        const bool set = operation == 1, get = operation == 2;
        if ((set || get) && !value) {
            // Known codes only; an unknown one answers as unknown whatever the operation.
            if (FAILED(HandleProperty(code, 0, nullptr))) return ResultUnknownCode;
            return E_POINTER;
        }
        // The device's own switches, which no settings key holds as such.
        auto give = [value](Variant result) {
            *value = result.Get();  // the caller owns it now
            VariantInit(&result.Get());
            return S_OK;
        };
        switch (code) {
        case PropDeviceEmulation:
        case PropCreateAllComponents: {
            SHORT n = 0;
            if (get) return give(code == PropDeviceEmulation ? Variant::Bool(deviceFlags_.emulate) : Variant::Int16(createAll_));
            if (!set) return S_OK;
            if (!ToInt16(*value, &n)) return ResultInvalidValue;
            if (code == PropCreateAllComponents) {
                createAll_ = n;
                return S_OK;
            }
            // The emulation switch, as SetOperationFlags throws it: on a running device
            // what the property reports is then what the port does.
            const bool was = deviceFlags_.emulate;
            deviceFlags_.emulate = n != 0;
            if (deviceFlags_.emulate == was || CurrentPhase() != Phase::Running) return S_OK;
            return EmulationChanged();
        }
        case PropFixedTrue:
            if (set) return ResultReadOnlyProperty;
            return get ? give(Variant::Bool(true)) : S_OK;
        default:
            break;
        }
        // Every other property sets a settings field, by the field's own rule.
        std::vector<SettingsField> table = SettingsTable();
        const SettingsField* row = FindProperty(table, code);
        if (!row) return ResultUnknownCode;
        if (get) return GetField(*row, value);
        if (!set) return S_OK;
        const PropertyExtra* extra = nullptr;
        for (const PropertyExtra& e : kPropertyExtras)
            if (e.code == code) extra = &e;
        if (!SetField(*row, *value, extra ? extra->narrower : nullptr)) return extra ? extra->refusal : ResultInvalidValue;
        if (code == PropControllerType) {
            // The entries follow at once; the units themselves at the next connect.
            SetComponentEnabled(WheelTypeB, ModelHasUnit(controllerType_, WheelTypeB));
            SetComponentEnabled(ShutterTypeB, ModelHasUnit(controllerType_, ShutterTypeB));
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

SerialPortSettings Lambda10Dev::SerialSettings() const {
    SerialPortSettings s;
    s.connectionNumber = connectionType_;
    s.baudRate = baudRate_;
    s.parity = parity_;
    s.dataBits = dataBits_;
    s.stopBits = stopBits_;
    s.rxBufferSize = rxBufferSize_;
    s.txBufferSize = txBufferSize_;
    s.txMode = txMode_;
    s.txCharLimit = txCharLimit_;
    s.txDelay = txDelay_;
    s.emulate = deviceFlags_.emulate;
    return s;
}

// ---------------------------------------------------------------------------------
// Connection

HRESULT Lambda10Dev::Connect() {
    try {
        if (!Initialized()) return ResultNotInitialized;
        HRESULT result = ResultNoPortType;
        if (connectionManager_.HoldsSerialPort()) connectionManager_.ReleaseSerialPort();
        if (connectionManager_.HoldsParallelPort()) connectionManager_.ReleaseParallelPort();
        port_.Reset();
        connected_ = Connection{};
        online_ = false;
        schedule_.Disconnected();
        // The device's own links let go of the old port too, as a stop does: a link
        // that then fails to open, or a move from serial to parallel, must not keep it.
        if (serialLink_.IsOpen()) serialLink_.Close();
        if (parallelLink_.IsOpen()) parallelLink_.Close();

        if (ConnectionManager::IsSerialNumber(connectionType_)) {
            // The port gets what the fields say, never another reading of the text.
            const SerialPortSettings settings = SerialSettings();
            // Failure, prompts and the emulation fall-back are the manager's business;
            // the device goes on either way and its links simply find no port.
            const PortOutcome outcome = connectionManager_.CreateSerialPort(Self(), &port_, settings);
            TraceConnect(trace_, connectionType_, &settings, controllerType_, outcome, connectionManager_);
            if (!Initialized()) return StoppedDuringConnect();
            connected_ = Connection{connectionType_, controllerType_, Emulated(outcome)};
            schedule_.Connected(LineOf(outcome, ControllerSchedule::Line::Serial));
            serialLink_.Open(Self());
            AwaitSchedule();
            GoOnline(serialLink_.WriteByte(kGoOnlineByte));
            result = S_OK;
        } else if (ConnectionManager::IsParallelNumber(connectionType_)) {
            ParallelPortSettings settings;
            settings.connectionNumber = connectionType_;
            settings.emulate = deviceFlags_.emulate;
            const PortOutcome outcome = connectionManager_.CreateParallelPort(Self(), &port_, settings);
            TraceConnect(trace_, connectionType_, nullptr, controllerType_, outcome, connectionManager_);
            if (!Initialized()) return StoppedDuringConnect();
            connected_ = Connection{connectionType_, controllerType_, Emulated(outcome)};
            schedule_.Connected(LineOf(outcome, ControllerSchedule::Line::Parallel));
            parallelLink_.Open(Self());
            AwaitSchedule();
            GoOnline(parallelLink_.WriteByte(kGoOnlineByte));
            result = S_OK;
        }
        if (result == S_OK) CreateComponents();
        else Cause("the settings name no port (@@CONNECTIONTYPE:0): nothing to connect to");
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

void Lambda10Dev::GoOnline(bool written) {
    online_ = written;
    if (written) trace::CommandByte(trace_, kGoOnlineByte, controllerType_, connected_.emulated ? "emulated port" : "port");
    else trace::Fail(trace_, "go on line", E_FAIL, "the port refused the byte; it goes again before the next command");
    if (written)
        schedule_.Written(CurrentClock().NowMicroseconds(), CommandTimeMs(DecodeByte(kGoOnlineByte, controllerType_)));
}

void Lambda10Dev::AwaitControllerReady() {
    // The controller ignores every byte until it has had its go-on-line byte: one that
    // did not go at the connect (the port refused the write then) goes before the first
    // command that finds the line open, or that command would be lost on the controller.
    if (!online_ && !connected_.emulated && (serialLink_.IsOpen() || parallelLink_.IsOpen())) {
        AwaitSchedule();
        if (serialLink_.IsOpen()) GoOnline(serialLink_.WriteByte(kGoOnlineByte));
        else GoOnline(parallelLink_.WriteByte(kGoOnlineByte));
    }
    AwaitSchedule();
}

void Lambda10Dev::AwaitSchedule() {
    // A device that is not connected has no schedule (its line is none).
    Clock& clock = CurrentClock();
    const ULONGLONG from = trace::On() ? clock.NowMicroseconds() : 0;
    const ULONGLONG due = schedule_.ReadyAt();
    schedule_.AwaitReady(
        [](void* device) {
            bool busy = false;
            return static_cast<Lambda10Dev*>(device)->parallelLink_.GetPinState(kBusyPin, &busy) && busy;
        },
        this);
    if (trace::On()) {
        const ULONGLONG waited = clock.NowMicroseconds() - from;
        // Only a wait worth the name: a byte long after the last one waits nothing.
        if (waited >= 100)
            trace::Wait(trace_, "controller ready for the next byte", due > from ? (due - from) / 1000.0 : 0,
                        waited / 1000.0);
    }
}

void Lambda10Dev::CommandWritten(ULONGLONG sentAt, DWORD busyMs) {
    schedule_.Written(sentAt, busyMs);
}

// The "not available" prompt runs a message loop, and the host may stop the device
// from inside it. Then nothing more is opened or made for the stopped device (units
// attached to it would hold it for ever), and whatever port the manager still holds
// goes with the device's own reference.
HRESULT Lambda10Dev::StoppedDuringConnect() {
    schedule_.Disconnected();
    if (connectionManager_.HoldsSerialPort()) connectionManager_.ReleaseSerialPort();
    if (connectionManager_.HoldsParallelPort()) connectionManager_.ReleaseParallelPort();
    if (serialLink_.IsOpen()) serialLink_.Close();
    if (parallelLink_.IsOpen()) parallelLink_.Close();
    port_.Reset();
    return ResultNotInitialized;
}

HRESULT Lambda10Dev::Disconnect() {
    if (!Initialized()) return ResultNotInitialized;
    // No port recorded (the host has no port class, or its port would not open even
    // emulated) leaves nothing to let go of: that is a clean stop, not a failed one,
    // or the device could never be restarted.
    if (connectionManager_.CurrentIsSerial()) connectionManager_.ReleaseSerialPort();
    if (connectionManager_.CurrentIsParallel()) connectionManager_.ReleaseParallelPort();
    // A stopped device lets go of the port entirely: its own links would otherwise
    // keep the released port component (and whatever that holds) alive until the
    // next connect or the device's destruction.
    if (serialLink_.IsOpen()) serialLink_.Close();
    if (parallelLink_.IsOpen()) parallelLink_.Close();
    port_.Reset();
    schedule_.Disconnected();
    return S_OK;
}

HRESULT Lambda10Dev::GetDeviceBusy(BOOL* busy) {
    if (!busy) return E_POINTER;
    *busy = FALSE;
    if (connectionManager_.CurrentIsParallel()) {
        bool state = false;
        if (parallelLink_.GetPinState(kBusyPin, &state) && state) *busy = VARIANT_TRUE;  // -1 over the whole BOOL
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------
// Components

void Lambda10Dev::CreateComponents() {
    static const LONG kTypeCodes[] = {WheelTypeA, WheelTypeB, ShutterTypeA, ShutterTypeB};
    for (LONG typeCode : kTypeCodes) EnsureComponentEntry(typeCode);
    // The disabled bit follows the controller type alone; the absent bit stays.
    for (const auto& [typeCode, entry] : ComponentEntries()) SetComponentEnabled(typeCode, true);
    for (LONG typeCode : kTypeCodes)
        if (!ModelHasUnit(controllerType_, typeCode)) SetComponentEnabled(typeCode, false);
    ResetComponents();
    struct Unit {
        const CLSID* clsid;
        LONG typeCode;
        const wchar_t* name;
        const wchar_t* typeName;
    };
    static const Unit kUnits[] = {
        {&CLSID_Lambda10CmpFilterWheel, WheelTypeA, L"Lambda10-2 Wheel A", L"Illumination"},
        {&CLSID_Lambda10CmpFilterWheel, WheelTypeB, L"Lambda10-2 Wheel B", L"Illumination"},
        {&CLSID_Lambda10CmpShutter, ShutterTypeA, L"Lambda10-2 Shutter A", L"Shutter"},
        {&CLSID_Lambda10CmpShutter, ShutterTypeB, L"Lambda10-2 Shutter B", L"Shutter"},
    };
    for (const Unit& unit : kUnits) AddComponent(*unit.clsid, unit.typeCode, unit.name, unit.typeName, true, false);
}

HRESULT MakeLambda10Dev(ConfigurationDialog dialog, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        auto* device = new Lambda10Dev();
        device->SetConfigurationDialog(dialog);
        device->AddRef();
        HRESULT hr = device->QueryInterface(iid, out);
        device->Release();
        return hr;
    } catch (...) {
        // Construction allocates its texts; running out of memory there ends here.
        return E_OUTOFMEMORY;
    }
}

}  // namespace lambda10
