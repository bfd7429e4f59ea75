#include "link/ConnectionManager.h"

#include <algorithm>
#include <new>

#include "support/SettingsString.h"
#include "contract/PortInterfaces.h"
#include "support/Text.h"

namespace lambda10 {

namespace {

// Every server kind the host may have registered its port components under.
constexpr DWORD kPortServerKinds = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

void ReadInt(const SettingsString& text, const wchar_t* key, LONG* field) {
    std::wstring value = text.GetValue(key);
    if (!value.empty()) *field = LeadingInt32(value);
}

// A text value is taken only when the device's property would take it too, so the
// port is never given a parity or stop-bit text that the device itself refuses.
void ReadText(const SettingsString& text, const wchar_t* key, bool (*accepts)(const VARIANT&), std::wstring* field) {
    std::wstring value = text.GetValue(key);
    if (value.empty()) return;
    Variant candidate = Variant::Text(value);
    if (candidate.Type() == VT_BSTR && accepts(candidate.Get())) *field = std::move(value);
}

bool SetInt32(IComponent* port, LONG code, LONG value) {
    Variant v = Variant::Int32(value);
    return SUCCEEDED(port->SetProperty(code, v.Get()));
}

bool SetBool(IComponent* port, LONG code, bool value) {
    Variant v = Variant::Bool(value);
    return SUCCEEDED(port->SetProperty(code, v.Get()));
}

bool SetText(IComponent* port, LONG code, const std::wstring& value) {
    Variant v = Variant::Text(value);
    if (v.Type() != VT_BSTR) return false;
    return SUCCEEDED(port->SetProperty(code, v.Get()));
}

template <size_t N>
bool IntegerIn(const VARIANT& value, const LONG (&accepted)[N]) {
    LONG n = 0;
    if (!ToInt32(value, &n)) return false;
    return std::find(std::begin(accepted), std::end(accepted), n) != std::end(accepted);
}

template <size_t N>
bool TextIn(const VARIANT& value, const wchar_t* const (&accepted)[N]) {
    std::wstring text;
    try {
        if (!ToText(value, &text)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const wchar_t* a : accepted)
        if (text == a) return true;
    return false;
}

}  // namespace

SerialPortSettings ConnectionManager::ParseSerialSettings(std::wstring_view settings, bool emulate) {
    SerialPortSettings s;
    SettingsString text(settings);
    ReadInt(text, L"@@CONNECTIONTYPE:", &s.connectionNumber);
    ReadInt(text, L"@@SER_BAUDRATE:", &s.baudRate);
    ReadText(text, L"@@SER_PARITY:", &ConnectionManager::IsValidParity, &s.parity);
    ReadInt(text, L"@@SER_DATABITS:", &s.dataBits);
    ReadText(text, L"@@SER_STOPBITS:", &ConnectionManager::IsValidStopBits, &s.stopBits);
    ReadInt(text, L"@@SER_RXBUFFERSIZE:", &s.rxBufferSize);
    ReadInt(text, L"@@SER_TXBUFFERSIZE:", &s.txBufferSize);
    ReadInt(text, L"@@SER_TXMODE:", &s.txMode);
    ReadInt(text, L"@@SER_TXCHARLIMITBEFOREDELAY:", &s.txCharLimit);
    ReadInt(text, L"@@SER_TXDELAYTIMEINMS:", &s.txDelay);
    s.emulate = emulate;
    return s;
}

ParallelPortSettings ConnectionManager::ParseParallelSettings(std::wstring_view settings, bool emulate) {
    ParallelPortSettings s;
    SettingsString text(settings);
    ReadInt(text, L"@@CONNECTIONTYPE:", &s.connectionNumber);
    s.emulate = emulate;
    return s;
}

std::wstring ConnectionManager::PortName(LONG number) {
    if (number == 0) return L"Undefined Connection";
    if (IsSerialNumber(number)) return L"COM" + std::to_wstring(number);
    if (IsParallelNumber(number)) return L"LPT" + std::to_wstring(number - 9);
    return L"Unknown Connection";
}

bool ConnectionManager::IsValidBaudRate(const VARIANT& value) {
    static const LONG accepted[] = {110,   300,   1200,  2400,  4800,  9600,   14400, 19200,
                                    28800, 38400, 56000, 57600, 115200, 128000, 256000};
    return IntegerIn(value, accepted);
}

bool ConnectionManager::IsValidDataBits(const VARIANT& value) {
    static const LONG accepted[] = {4, 5, 6, 7, 8};
    return IntegerIn(value, accepted);
}

bool ConnectionManager::IsValidTxMode(const VARIANT& value) {
    static const LONG accepted[] = {0, 1, 2};
    return IntegerIn(value, accepted);
}

bool ConnectionManager::IsValidParity(const VARIANT& value) {
    static const wchar_t* const accepted[] = {L"N", L"O", L"E", L"M", L"S"};
    return TextIn(value, accepted);
}

bool ConnectionManager::IsValidStopBits(const VARIANT& value) {
    static const wchar_t* const accepted[] = {L"1", L"1.5", L"2"};
    return TextIn(value, accepted);
}

std::wstring ConnectionManager::SerialPromptText(std::wstring_view deviceName, std::wstring_view portName) {
    std::wstring text = L"The connection for ";
    text += deviceName;
    text += L" on ";
    text += portName;
    text += L" is not available. ";
    text += deviceName;
    text += L" will be emulated.";
    return text;
}

std::wstring ConnectionManager::ParallelPromptText(std::wstring_view portName) {
    std::wstring text = L"The connection for this device on ";
    text += portName;
    text += L" is already in use. The device will be emulated.";
    return text;
}

PortOutcome ConnectionManager::CreateSerialPort(IDevice* device, ComPtr<IComponent>* port,
                                                const SerialPortSettings& settings) {
    return CreatePort(PortKind::Serial, device, port, settings.connectionNumber, settings.emulate, &settings);
}

PortOutcome ConnectionManager::CreateParallelPort(IDevice* device, ComPtr<IComponent>* port,
                                                  const ParallelPortSettings& settings) {
    return CreatePort(PortKind::Parallel, device, port, settings.connectionNumber, settings.emulate, nullptr);
}

bool ConnectionManager::ConfigureSerial(const SerialPortSettings& s) {
    IComponent* p = port_.Get();
    return SetInt32(p, PortProperty::ConnectionType, s.connectionNumber) &&
           SetInt32(p, PortProperty::BaudRate, s.baudRate) &&
           SetText(p, PortProperty::Parity, s.parity) &&
           SetInt32(p, PortProperty::DataBits, s.dataBits) &&
           SetText(p, PortProperty::StopBits, s.stopBits) &&
           SetInt32(p, PortProperty::RxBufferSize, s.rxBufferSize) &&
           SetInt32(p, PortProperty::TxBufferSize, s.txBufferSize) &&
           SetInt32(p, PortProperty::TxMode, s.txMode) &&
           SetInt32(p, PortProperty::TxCharLimit, s.txCharLimit) &&
           SetInt32(p, PortProperty::TxDelay, s.txDelay) &&
           SetBool(p, PortProperty::Fixed271C, false) &&
           SetBool(p, PortProperty::Fixed271B, true) &&
           SetInt32(p, PortProperty::Fixed271D, 1) &&
           SetInt32(p, PortProperty::Fixed271E, 0);
}

PortOutcome ConnectionManager::CreatePort(PortKind kind, IDevice* device, ComPtr<IComponent>* out, LONG number,
                                          bool emulate, const SerialPortSettings* serial) {
    const bool isSerial = kind == PortKind::Serial;
    auto fail = [&] {
        ReleasePort(isSerial ? &holdsSerial_ : &holdsParallel_);
        return PortOutcome::PortFailed;
    };
    if (!device || !out) return fail();
    try {
        device_ = device;

        VARIANT_BOOL initialized = VARIANT_FALSE;
        if (FAILED(device_->IsInitialized(&initialized)) || !initialized) return fail();
        if (isSerial ? !IsSerialNumber(number) : !IsParallelNumber(number)) return fail();

        port_.Reset();
        const CLSID& clsid = isSerial ? CLSID_SerialPortComponent : CLSID_ParallelPortComponent;
        if (FAILED(CoCreateInstance(clsid, nullptr, kPortServerKinds, __uuidof(IComponent),
                                    reinterpret_cast<void**>(port_.ReleaseAndGetAddressOf()))) ||
            !port_)
            return fail();
        if (FAILED(port_->Attach(device_.Get(), -1, -1))) return fail();
        if (isSerial ? !ConfigureSerial(*serial) : !SetInt32(port_.Get(), PortProperty::ConnectionType, number))
            return fail();
        if (FAILED(port_->ExecuteCommand(kStoreSettingsCommand))) return fail();

        Variant deviceEmulation;
        if (FAILED(device_->GetProperty(PortProperty::DeviceEmulation, deviceEmulation.Out()))) return fail();
        LONG flag = 0;
        if (!ToInt32(deviceEmulation.Get(), &flag)) return fail();
        const bool deviceEmulates = flag != 0;

        PortOutcome outcome = PortOutcome::PortConnected;
        if (deviceEmulates || emulate) {
            if (!SetBool(port_.Get(), PortProperty::ComponentEmulation, true)) return fail();
            outcome = PortOutcome::PortEmulatedOnRequest;
        }
        if (FAILED(port_->Reserve(kPortOwner))) return fail();
        if (FAILED(port_->Initialize(kPortOwner))) {
            // The port is missing or someone else holds it. A device already in
            // emulation has nothing to fall back to.
            if (deviceEmulates) return fail();
            if (!SetBool(port_.Get(), PortProperty::ComponentEmulation, true)) return fail();
            if (FAILED(port_->Initialize(kPortOwner))) return fail();
            outcome = PortOutcome::PortEmulatedAfterFailure;
        }

        *out = port_;
        number_ = number;
        (isSerial ? holdsSerial_ : holdsParallel_) = true;

        if (outcome == PortOutcome::PortEmulatedAfterFailure) {
            if (isSerial) {
                // The prompt's message loop may let a call in that releases the port
                // (and our device reference); keep the device for the steps after it.
                ComPtr<IDevice> owner = device_;
                Bstr name;
                if (FAILED(owner->GetName(name.Out()))) name.Reset();
                std::wstring text = SerialPromptText(name.Text(), PortName());
                ShowPrompt(text);
                // Keep the device in emulation, in its saved settings too, so the next
                // start does not prompt again for the same missing port.
                Variant on = Variant::Bool(true);
                owner->SetProperty(PortProperty::DeviceEmulation, on.Get());
                owner->StoreSettings();
            } else {
                ShowPrompt(ParallelPromptText(PortName()));
            }
        }
        return outcome;
    } catch (const std::bad_alloc&) {
        return fail();
    }
}

void ConnectionManager::ShowPrompt(const std::wstring& text) {
    MessageBoxW(GetActiveWindow(), text.c_str(), kConnectionNotAvailableCaption, MB_OK);
}

bool ConnectionManager::ReleaseSerialPort() { return ReleasePort(&holdsSerial_); }
bool ConnectionManager::ReleaseParallelPort() { return ReleasePort(&holdsParallel_); }

bool ConnectionManager::ReleasePort(bool* holds) {
    bool released = false;
    if (port_) {
        VARIANT_BOOL state = VARIANT_FALSE;
        bool ok = SUCCEEDED(port_->IsInitialized(&state));
        if (ok && state) ok = SUCCEEDED(port_->Uninitialize(VARIANT_FALSE, kPortOwner));
        if (ok) {
            state = VARIANT_FALSE;
            ok = SUCCEEDED(port_->IsReserved(&state));
            if (ok && state) ok = SUCCEEDED(port_->Unreserve(kPortOwner));
        }
        if (ok) *holds = false;
        released = ok;
    } else {
        released = true;
    }
    // The device reference goes too, even when no port was created: the device owns
    // this manager, so a reference kept here would keep the device alive forever.
    port_.Reset();
    device_.Reset();
    return released;
}

}  // namespace lambda10
