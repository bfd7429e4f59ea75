#include "link/ConnectionManager.h"

#include <new>

#include "contract/PortInterfaces.h"
#include "support/Text.h"

namespace lambda10 {

namespace {

// The count of an object's references, by the answer of its own Release (exact for the
// driver's own objects, which it is used on).
ULONG ReferenceCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// Every server kind the host may have registered its port components under.
constexpr DWORD kPortServerKinds = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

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

// A validator takes what the device's property takes: the same conversion, the same rule.
bool Takes(const VARIANT& value, SettingsKind kind, const SettingRule& rule) {
    LONG number = 0;
    std::wstring text;
    const SettingsField scratch{L"", kind, kind == SettingsKind::Text ? static_cast<void*>(&text) : &number, rule};
    try {
        return SetField(scratch, value);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

std::wstring ConnectionManager::PortName(LONG number) {
    if (number == 0) return L"Undefined Connection";
    if (IsSerialNumber(number)) return L"COM" + std::to_wstring(number);
    if (IsParallelNumber(number)) return L"LPT" + std::to_wstring(number - 9);
    return L"Unknown Connection";
}

bool ConnectionManager::IsValidBaudRate(const VARIANT& value) { return Takes(value, SettingsKind::Int32, kBaudRateRule); }
bool ConnectionManager::IsValidDataBits(const VARIANT& value) { return Takes(value, SettingsKind::Int32, kDataBitsRule); }
bool ConnectionManager::IsValidTxMode(const VARIANT& value) { return Takes(value, SettingsKind::Int32, kTxModeRule); }
bool ConnectionManager::IsValidParity(const VARIANT& value) { return Takes(value, SettingsKind::Text, kParityRule); }
bool ConnectionManager::IsValidStopBits(const VARIANT& value) { return Takes(value, SettingsKind::Text, kStopBitsRule); }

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
    return SetInt32(p, PropConnectionType, s.connectionNumber) &&
           SetInt32(p, PropBaudRate, s.baudRate) &&
           SetText(p, PropParity, s.parity) &&
           SetInt32(p, PropDataBits, s.dataBits) &&
           SetText(p, PropStopBits, s.stopBits) &&
           SetInt32(p, PropRxBufferSize, s.rxBufferSize) &&
           SetInt32(p, PropTxBufferSize, s.txBufferSize) &&
           SetInt32(p, PropTxMode, s.txMode) &&
           SetInt32(p, PropTxCharLimit, s.txCharLimit) &&
           SetInt32(p, PropTxDelay, s.txDelay) &&
           SetBool(p, PropPortFixed271C, false) &&
           SetBool(p, PropPortFixed271B, true) &&
           SetInt32(p, PropPortFixed271D, 1) &&
           SetInt32(p, PropPortFixed271E, 0);
}

PortOutcome ConnectionManager::CreatePort(PortKind kind, IDevice* device, ComPtr<IComponent>* out, LONG number,
                                          bool emulate, const SerialPortSettings* serial) {
    const bool isSerial = kind == PortKind::Serial;
    failure_ = nullptr;
    portResult_ = S_OK;
    auto fail = [&](const char* why) {
        failure_ = why;
        ReleasePort(isSerial ? &holdsSerial_ : &holdsParallel_);
        return PortOutcome::PortFailed;
    };
    if (!device || !out) return fail("no device or no slot for the port");
    try {
        const ComPtr<IDevice> held = device;  // for this creation only

        VARIANT_BOOL initialized = VARIANT_FALSE;
        if (FAILED(held->IsInitialized(&initialized)) || !initialized) return fail("the device is not started");
        if (isSerial ? !IsSerialNumber(number) : !IsParallelNumber(number)) return fail("no such port number");

        // Forgotten before the old port goes: a port that lets go of the device as it is
        // released must not look like the host letting go of it.
        portHoldsDevice_ = 0;
        port_.Reset();
        const CLSID& clsid = isSerial ? CLSID_SerialPortComponent : CLSID_ParallelPortComponent;
        if (FAILED(CoCreateInstance(clsid, nullptr, kPortServerKinds, __uuidof(IComponent),
                                    reinterpret_cast<void**>(port_.ReleaseAndGetAddressOf()))) ||
            !port_)
            return fail("the host's port class could not be created (is the imaging application's port component registered?)");
        const ULONG before = ReferenceCount(device);
        if (FAILED(port_->Attach(held.Get(), -1, -1))) return fail("the port did not take the device (Attach)");
        const ULONG after = ReferenceCount(device);
        portHoldsDevice_ = after > before ? static_cast<LONG>(after - before) : 0;
        if (isSerial ? !ConfigureSerial(*serial) : !SetInt32(port_.Get(), PropConnectionType, number))
            return fail("the port refused its line settings");
        if (FAILED(port_->ExecuteCommand(kStoreSettingsCommand))) return fail("the port did not store its settings");

        Variant deviceEmulation;
        if (FAILED(held->GetProperty(PropDeviceEmulation, deviceEmulation.Out())))
            return fail("the device did not say whether it emulates");
        LONG flag = 0;
        if (!ToInt32(deviceEmulation.Get(), &flag)) return fail("the device did not say whether it emulates");
        const bool deviceEmulates = flag != 0;

        PortOutcome outcome = PortOutcome::PortConnected;
        if (deviceEmulates || emulate) {
            if (!SetBool(port_.Get(), PropComponentEmulation, true)) return fail("the port refused to emulate");
            outcome = PortOutcome::PortEmulatedOnRequest;
        }
        if (FAILED(port_->Reserve(kPortOwner))) return fail("the port could not be reserved");
        if (const HRESULT opened = port_->Initialize(kPortOwner); FAILED(opened)) {
            // The port is missing or someone else holds it. A device already in
            // emulation has nothing to fall back to.
            portResult_ = opened;
            if (deviceEmulates) return fail("the port did not start, even emulated");
            if (!SetBool(port_.Get(), PropComponentEmulation, true)) return fail("the port refused to emulate");
            if (FAILED(port_->Initialize(kPortOwner))) return fail("the port did not start, even emulated");
            outcome = PortOutcome::PortEmulatedAfterFailure;
            failure_ = "the port did not open (missing, or held by another program)";
        }

        *out = port_;
        number_ = number;
        (isSerial ? holdsSerial_ : holdsParallel_) = true;

        if (outcome == PortOutcome::PortEmulatedAfterFailure) {
            if (isSerial) {
                // The prompt's message loop may let a call in that releases the port
                // (and our device reference); keep the device for the steps after it.
                ComPtr<IDevice> owner = held;
                Bstr name;
                if (FAILED(owner->GetName(name.Out()))) name.Reset();
                std::wstring text = SerialPromptText(name.Text(), PortName());
                ShowPrompt(text);
                // Keep the device in emulation, in its saved settings too, so the next
                // start does not prompt again for the same missing port.
                Variant on = Variant::Bool(true);
                owner->SetProperty(PropDeviceEmulation, on.Get());
                owner->StoreSettings();
            } else {
                ShowPrompt(ParallelPromptText(PortName()));
            }
        }
        return outcome;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

void ConnectionManager::ShowPrompt(const std::wstring& text) {
    MessageBoxW(GetActiveWindow(), text.c_str(), kConnectionNotAvailableCaption, MB_OK);
}

bool ConnectionManager::ReleaseSerialPort() { return ReleasePort(&holdsSerial_); }
bool ConnectionManager::ReleaseParallelPort() { return ReleasePort(&holdsParallel_); }

bool ConnectionManager::ReleasePort(bool* holds) {
    // The port's hold on the device is forgotten before the port is stopped: a port that
    // lets go of its device while it stops (or as it goes) would otherwise bring the
    // device's count down to what the port holds, which the device takes for the host
    // having let go of it - in the middle of its own stop.
    portHoldsDevice_ = 0;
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
    port_.Reset();
    return released;
}

}  // namespace lambda10
