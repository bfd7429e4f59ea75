#include "device/Lambda10Dev.h"

#include <new>

#include "contract/ClassIds.h"
#include "contract/ResultCodes.h"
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

bool HasValue(const VARIANT& value) {
    VARTYPE type = value.vt & ~VT_BYREF;
    return type != VT_EMPTY && type != VT_NULL;
}

bool IsValidConnectionType(const VARIANT& value) {
    LONG n = 0;
    // LPT4 (13) can only come from the settings text.
    return ToInt32(value, &n) && n >= 1 && n <= 12;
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
        LAMBDA10_INTERFACE_END,
    };
    return table;
}

HRESULT Lambda10Dev::QueryInterface(REFIID iid, void** out) {
    return TableQueryInterface(this, InterfaceTable(), iid, out);
}

ULONG Lambda10Dev::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG Lambda10Dev::Release() {
    LONG left = InterlockedDecrement(&refs_);
    if (left != 0) return static_cast<ULONG>(left);
    if (Initialized() && !finalRelease_) {
        // Stop while the object is still whole and counted: the stop itself hands
        // the device's interfaces around, which must not bring the count back to
        // zero a second time. Whoever still holds the device afterwards (a component
        // the host kept) keeps it alive; the last of them destroys it.
        refs_ = 1;
        finalRelease_ = true;
        FinalUninitialize();
        // A stop that failed (out of memory) is not tried again: the Release below
        // would retry it without end. Nobody holds the device, so it goes as it is.
        finalRelease_ = Initialized();
        return Release();
    }
    delete this;
    return 0;
}

std::vector<SettingsField> Lambda10Dev::SettingsTable() {
    return {
        {L"@@SER_BAUDRATE:", SettingsKind::Int32, &baudRate_},
        {L"@@SER_PARITY:", SettingsKind::Text, &parity_, &ConnectionManager::IsValidParity},
        {L"@@SER_DATABITS:", SettingsKind::Int32, &dataBits_},
        {L"@@SER_STOPBITS:", SettingsKind::Text, &stopBits_, &ConnectionManager::IsValidStopBits},
        {L"@@SER_RXBUFFERSIZE:", SettingsKind::Int32, &rxBufferSize_},
        {L"@@SER_TXBUFFERSIZE:", SettingsKind::Int32, &txBufferSize_},
        {L"@@SER_TXMODE:", SettingsKind::Enum, &txMode_},
        {L"@@SER_TXCHARLIMITBEFOREDELAY:", SettingsKind::Int32, &txCharLimit_},
        {L"@@SER_TXDELAYTIMEINMS:", SettingsKind::Int32, &txDelay_},
        {L"@@CONNECTIONTYPE:", SettingsKind::Enum, &connectionType_},
        {L"@@CONTROLLERTYPE:", SettingsKind::Enum, &controllerType_},
        {L"@@LAMBDA10DEV_OPERATION:", SettingsKind::FlagsNoReserved, &deviceFlags_},
    };
}

// ---------------------------------------------------------------------------------
// Properties

enum class PropertyAction { Plain, Emulation, CreateAll, FixedTrue, ControllerType };

struct Lambda10Dev::PropertyRow {
    LONG code;
    VARTYPE type;                       // VT_I2, VT_I4 or VT_BSTR
    bool (*validator)(const VARIANT&);  // null: any value of the type
    HRESULT refusal;                    // result of a refused set
    PropertyAction action;
    LONG Lambda10Dev::*number;
    std::wstring Lambda10Dev::*text;
};

const Lambda10Dev::PropertyRow Lambda10Dev::kProperties[] = {
    {PropDeviceEmulation, VT_I2, nullptr, ResultInvalidValue, PropertyAction::Emulation, nullptr, nullptr},
    {PropCreateAllComponents, VT_I2, nullptr, ResultInvalidValue, PropertyAction::CreateAll, nullptr, nullptr},
    {PropFixedTrue, VT_I2, nullptr, ResultReadOnlyProperty, PropertyAction::FixedTrue, nullptr, nullptr},
    {PropBaudRate, VT_I4, &ConnectionManager::IsValidBaudRate, ResultInvalidValue, PropertyAction::Plain,
     &Lambda10Dev::baudRate_, nullptr},
    {PropDataBits, VT_I4, &ConnectionManager::IsValidDataBits, ResultInvalidValue, PropertyAction::Plain,
     &Lambda10Dev::dataBits_, nullptr},
    {PropRxBufferSize, VT_I4, nullptr, ResultInvalidValue, PropertyAction::Plain, &Lambda10Dev::rxBufferSize_,
     nullptr},
    {PropTxBufferSize, VT_I4, nullptr, ResultInvalidValue, PropertyAction::Plain, &Lambda10Dev::txBufferSize_,
     nullptr},
    {PropTxCharLimit, VT_I4, nullptr, ResultInvalidValue, PropertyAction::Plain, &Lambda10Dev::txCharLimit_,
     nullptr},
    {PropTxDelay, VT_I4, nullptr, ResultInvalidValue, PropertyAction::Plain, &Lambda10Dev::txDelay_, nullptr},
    {PropParity, VT_BSTR, &ConnectionManager::IsValidParity, ResultInvalidValue, PropertyAction::Plain, nullptr,
     &Lambda10Dev::parity_},
    {PropStopBits, VT_BSTR, &ConnectionManager::IsValidStopBits, ResultInvalidValue, PropertyAction::Plain,
     nullptr, &Lambda10Dev::stopBits_},
    {PropTxMode, VT_I4, &ConnectionManager::IsValidTxMode, ResultInvalidValue, PropertyAction::Plain,
     &Lambda10Dev::txMode_, nullptr},
    {PropConnectionType, VT_I4, &IsValidConnectionType, ResultInvalidValue, PropertyAction::Plain,
     &Lambda10Dev::connectionType_, nullptr},
    {PropControllerType, VT_I4, nullptr, ResultValueRefused, PropertyAction::ControllerType,
     &Lambda10Dev::controllerType_, nullptr},
};

HRESULT Lambda10Dev::HandleProperty(LONG code, int operation, VARIANT* value) {
    try {
        for (const PropertyRow& row : kProperties) {
            if (row.code != code) continue;
            if (operation == 1) return value ? SetPropertyValue(row, *value) : E_POINTER;
            if (operation == 2) return value ? GetPropertyValue(row, value) : E_POINTER;
            return S_OK;
        }
        return ResultUnknownCode;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT Lambda10Dev::SetPropertyValue(const PropertyRow& row, const VARIANT& value) {
    if (row.action == PropertyAction::FixedTrue) return ResultReadOnlyProperty;
    if (!HasValue(value)) return row.refusal;

    // Convert first, then check the accepted set on the converted value, then store:
    // a refused value leaves the field exactly as it was.
    Variant converted;
    switch (row.type) {
    case VT_I2: {
        SHORT n;
        if (!ToInt16(value, &n)) return row.refusal;
        converted = Variant::Int16(n);
        break;
    }
    case VT_I4: {
        LONG n;
        if (!ToInt32(value, &n)) return row.refusal;
        converted = Variant::Int32(n);
        break;
    }
    default: {
        std::wstring text;
        if (!ToText(value, &text)) return row.refusal;
        converted = Variant::Text(text);
        if (converted.Type() != VT_BSTR) return E_OUTOFMEMORY;
        break;
    }
    }
    if (row.validator && !row.validator(converted.Get())) return row.refusal;

    const VARIANT& v = converted.Get();
    switch (row.action) {
    case PropertyAction::Emulation:
        deviceFlags_.emulate = v.iVal != 0;
        return S_OK;
    case PropertyAction::CreateAll:
        createAll_ = v.iVal;
        return S_OK;
    case PropertyAction::ControllerType:
        if (v.lVal != 0 && v.lVal != 1) return row.refusal;
        SetComponentEnabled(WheelTypeB, v.lVal == 1);
        SetComponentEnabled(ShutterTypeB, v.lVal == 1);
        controllerType_ = v.lVal;
        return S_OK;
    default:
        if (row.number) {
            this->*row.number = v.lVal;
        } else {
            this->*row.text = std::wstring(v.bstrVal, SysStringLen(v.bstrVal));
        }
        return S_OK;
    }
}

HRESULT Lambda10Dev::GetPropertyValue(const PropertyRow& row, VARIANT* value) {
    Variant result;
    switch (row.action) {
    case PropertyAction::Emulation:
        result = Variant::Bool(deviceFlags_.emulate);
        break;
    case PropertyAction::CreateAll:
        result = Variant::Int16(createAll_);
        break;
    case PropertyAction::FixedTrue:
        result = Variant::Bool(true);
        break;
    default:
        if (row.number) {
            result = Variant::Int32(this->*row.number);
        } else {
            result = Variant::Text(this->*row.text);
            if (result.Type() != VT_BSTR) return E_OUTOFMEMORY;
        }
        break;
    }
    // The caller owns what is written; move it out without another copy.
    *value = result.Get();
    VariantInit(&result.Get());
    return S_OK;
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
        // The device's own links let go of the old port too, as a stop does: a link
        // that then fails to open, or a move from serial to parallel, must not keep it.
        if (serialLink_.IsOpen()) serialLink_.Close();
        if (parallelLink_.IsOpen()) parallelLink_.Close();

        if (ConnectionManager::IsSerialNumber(connectionType_)) {
            SerialPortSettings settings = ConnectionManager::ParseSerialSettings(settingsText_, deviceFlags_.emulate);
            // Failure, prompts and the emulation fall-back are the manager's business;
            // the device goes on either way and its links simply find no port.
            connectionManager_.CreateSerialPort(Self(), &port_, settings);
            if (!Initialized()) return StoppedDuringConnect();
            serialLink_.Open(Self());
            serialLink_.WriteByte(kConnectByte);
            result = S_OK;
        } else if (ConnectionManager::IsParallelNumber(connectionType_)) {
            ParallelPortSettings settings =
                ConnectionManager::ParseParallelSettings(settingsText_, deviceFlags_.emulate);
            connectionManager_.CreateParallelPort(Self(), &port_, settings);
            if (!Initialized()) return StoppedDuringConnect();
            parallelLink_.Open(Self());
            parallelLink_.WriteByte(kConnectByte);
            result = S_OK;
        }
        if (result == S_OK) CreateComponents();
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// The "not available" prompt runs a message loop, and the host may stop the device
// from inside it. Then nothing more is opened or made for the stopped device (units
// attached to it would hold it for ever), and whatever port the manager still holds
// goes with the device's own reference.
HRESULT Lambda10Dev::StoppedDuringConnect() {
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
    if (controllerType_ == 0) {
        SetComponentEnabled(WheelTypeB, false);
        SetComponentEnabled(ShutterTypeB, false);
    }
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
