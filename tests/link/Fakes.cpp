/*
 * Stands in for the port components and the device the connection code talks to. Every FakePort
 * call goes through Record, which appends "Name(args)" to the shared PortScript log and answers
 * E_FAIL when the script refuses that call. The state calls then copy their flag to the script
 * only on success, so all ports made on one script share reservation, initialization and status.
 * FakeFactory makes FakePorts on a script, and ScopedFakePortClasses registers it under both port
 * class ids for its lifetime. FakeDevice answers from public fields that tests preset, including
 * failure codes, and logs its writes.
 */
#include "Fakes.h"

#include <cstdio>

#include "common/TestSupport.h"

namespace lambda10::linktest {

// The apartment and the leak check live in the shared test library's TestSupport
// object, which the linker only pulls in when something refers to it.
// This external function keeps a reference to it.
std::string PullInTestSupport(HRESULT hr) { return Hex(hr); }

// Only I4, I2 and BSTR are spelled out; any other type prints as "VT" plus its number, e.g. a
// VT_R8 value gives "VT5". swprintf is bounded by the 64-character buffer.
std::wstring DescribeVariant(const VARIANT& v) {
    wchar_t buffer[64];
    switch (v.vt) {
    case VT_I4: std::swprintf(buffer, 64, L"I4:%ld", static_cast<long>(v.lVal)); return buffer;
    case VT_I2: std::swprintf(buffer, 64, L"I2:%d", v.iVal); return buffer;
    case VT_BSTR: return L"BSTR:" + FromBstr(v.bstrVal);
    default: std::swprintf(buffer, 64, L"VT%u", v.vt); return buffer;
    }
}

// A missing entry or a count of 0 never refuses. A positive count is spent one per refusal, so
// {"WriteByte", 2} fails the next two WriteByte calls and then lets them through. A negative count
// is never decremented, so it refuses every matching call.
bool PortScript::Refuses(const std::wstring& call) {
    auto it = refuse.find(call);
    if (it == refuse.end() || it->second == 0) return false;
    if (it->second > 0) --it->second;
    return true;
}

// Every entry gets a trailing newline, the last one included: two calls give "A()\nB()\n", and an
// empty log gives an empty string.
std::wstring PortScript::Joined() const {
    std::wstring all;
    for (const auto& line : log) all += line + L"\n";
    return all;
}

namespace {
// The cast to unsigned long makes a negative code print as its 32-bit pattern, e.g. -1 gives
// "0xFFFFFFFF".
std::wstring HexCode(LONG code) {
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"0x%08lX", static_cast<unsigned long>(code));
    return buffer;
}
}  // namespace

// The call is logged even when it is refused. The whole call text is tried before the bare name,
// and || stops at the first refusal, so only one entry's count is spent. With {"Reserve(5)", 1},
// only the next Reserve with owner 5 fails.
HRESULT FakePort::Record(const std::wstring& name, const std::wstring& args) {
    std::wstring call = name + L"(" + args + L")";
    script_->log.push_back(call);
    return script_->Refuses(call) || script_->Refuses(name) ? E_FAIL : S_OK;
}

// IUnknown and IComponent always resolve to the ISerialPort base, even on a port used as parallel,
// so identity holds whatever is refused. refusedIids lets a test remove either port interface by
// name.
HRESULT FakePort::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto refused = [&](const wchar_t* name) {
        for (const auto& r : script_->refusedIids)
            if (r == name) return true;
        return false;
    };
    if (iid == IID_IUnknown || iid == __uuidof(IComponent)) {
        *out = static_cast<ISerialPort*>(this);
    } else if (iid == __uuidof(ISerialPort) && !refused(L"ISerialPort")) {
        *out = static_cast<ISerialPort*>(this);
    } else if (iid == __uuidof(IParallelPort) && !refused(L"IParallelPort")) {
        *out = static_cast<IParallelPort*>(this);
    } else {
        return E_NOINTERFACE;
    }
    // The count is raised only once a pointer has been handed out; the E_NOINTERFACE path leaves
    // *out null and the count unchanged.
    AddRef();
    return S_OK;
}

HRESULT FakePort::Attach(IDevice* parent, LONG identifier, LONG typeCode) {
    return Record(L"Attach", std::to_wstring(identifier) + L"," + std::to_wstring(typeCode));
}
HRESULT FakePort::SetProperty(LONG code, VARIANT value) {
    return Record(L"SetProperty", HexCode(code) + L"," + DescribeVariant(value));
}
HRESULT FakePort::ExecuteCommand(LONG code) { return Record(L"ExecuteCommand", std::to_wstring(code)); }
HRESULT FakePort::Reserve(LONG owner) {
    HRESULT hr = Record(L"Reserve", std::to_wstring(owner));
    // The flag flips only when Record succeeds, so a refused Reserve leaves the script as it was.
    if (SUCCEEDED(hr)) script_->reserved = true;
    return hr;
}
HRESULT FakePort::Unreserve(LONG owner) {
    HRESULT hr = Record(L"Unreserve", std::to_wstring(owner));
    if (SUCCEEDED(hr)) script_->reserved = false;
    return hr;
}
HRESULT FakePort::IsReserved(VARIANT_BOOL* reserved) {
    // With no arguments the log entry reads "IsReserved()". On failure *reserved is left
    // untouched.
    HRESULT hr = Record(L"IsReserved");
    if (SUCCEEDED(hr)) *reserved = script_->reserved ? 1 : 0;
    return hr;
}
HRESULT FakePort::Initialize(LONG owner) {
    HRESULT hr = Record(L"Initialize", std::to_wstring(owner));
    if (SUCCEEDED(hr)) script_->initialized = true;
    return hr;
}
HRESULT FakePort::Uninitialize(VARIANT_BOOL save, LONG owner) {
    // save is logged as its number, so VARIANT_TRUE shows as "Uninitialize(-1,5)".
    HRESULT hr = Record(L"Uninitialize", std::to_wstring(save) + L"," + std::to_wstring(owner));
    if (SUCCEEDED(hr)) script_->initialized = false;
    return hr;
}
HRESULT FakePort::IsInitialized(VARIANT_BOOL* initialized) {
    HRESULT hr = Record(L"IsInitialized");
    if (SUCCEEDED(hr)) *initialized = script_->initialized ? 1 : 0;
    return hr;
}
// Bytes are logged in decimal, e.g. 0xB5 is logged as "WriteByte(181)".
HRESULT FakePort::WriteByte(BYTE value) { return Record(L"WriteByte", std::to_wstring(value)); }
HRESULT FakePort::WriteData(BYTE value) { return Record(L"WriteData", std::to_wstring(value)); }
HRESULT FakePort::ReadStatus(BYTE* status) {
    HRESULT hr = Record(L"ReadStatus");
    if (SUCCEEDED(hr)) *status = script_->status;
    return hr;
}

namespace {

// A class object for CoRegisterClassObject; it lives in the scope object, so COM's
// references to it are not counted.
class FakeFactory final : public IClassFactory {
public:
    explicit FakeFactory(PortScript* script) : script_(script) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed and nothing is ever deleted here; ScopedFakePortClasses owns the
    // factory's lifetime.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // A "Create" entry in refuse fails creation before any FakePort exists, so the script's
        // live count is unaffected.
        if (script_->Refuses(L"Create")) return E_OUTOFMEMORY;
        auto* port = new FakePort(script_);
        // The factory holds its own reference across QueryInterface and drops it afterwards,
        // leaving the object's lifetime to the reference QueryInterface handed out.
        port->AddRef();
        HRESULT hr = port->QueryInterface(iid, out);
        port->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    PortScript* script_;
};

// Points to the factory of the live scope; the destructor deletes and clears it.
FakeFactory* g_factory = nullptr;

}  // namespace

// Both class ids share one factory, so CoCreateInstance of either class yields a FakePort on the
// same script.
ScopedFakePortClasses::ScopedFakePortClasses(PortScript* script) {
    g_factory = new FakeFactory(script);
    CoRegisterClassObject(CLSID_SerialPortComponent, g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &serialCookie_);
    CoRegisterClassObject(CLSID_ParallelPortComponent, g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &parallelCookie_);
}

ScopedFakePortClasses::~ScopedFakePortClasses() {
    // A zero cookie is skipped. Revoking comes before the delete so that COM no longer holds the
    // factory when it is freed.
    if (serialCookie_) CoRevokeClassObject(serialCookie_);
    if (parallelCookie_) CoRevokeClassObject(parallelCookie_);
    delete g_factory;
    g_factory = nullptr;
}

// Only IUnknown and IDevice are answered; the reference is taken only on success.
HRESULT FakeDevice::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == __uuidof(IDevice)) {
        *out = static_cast<IDevice*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// *port is cleared before connectionResult is checked, so a preset failure returns with *port null
// and *number untouched. With no connectionPort set, the call succeeds and hands back a null port.
HRESULT FakeDevice::GetConnection(LONG* number, IUnknown** port) {
    if (!number || !port) return E_POINTER;
    *port = nullptr;
    if (FAILED(connectionResult)) return connectionResult;
    *number = connectionNumber;
    if (connectionPort) connectionPort.CopyTo(port);
    return S_OK;
}

HRESULT FakeDevice::IsInitialized(VARIANT_BOOL* value) {
    if (FAILED(initializedResult)) return initializedResult;
    *value = initialized ? 1 : 0;
    return S_OK;
}

// A preset nameResult fails the call before anything is copied out.
HRESULT FakeDevice::GetName(BSTR* value) {
    if (FAILED(nameResult)) return nameResult;
    return CopyToOut(name, value);
}

// Only code 0x10000001 (the emulation setting, as VT_I2) is answered; every other code gets
// E_INVALIDARG.
HRESULT FakeDevice::GetProperty(LONG code, VARIANT* value) {
    if (code != 0x10000001) return E_INVALIDARG;
    if (FAILED(emulationReadResult)) return emulationReadResult;
    VariantInit(value);
    value->vt = VT_I2;
    value->iVal = emulation;
    return S_OK;
}

// Every call is logged whatever its code. Only 0x10000001 with VT_I2 updates emulation, so
// GetProperty reads back what was set: SetProperty(0x10000001, I2:-1) logs
// "SetProperty(0x10000001,I2:-1)" and leaves emulation at -1.
HRESULT FakeDevice::SetProperty(LONG code, VARIANT value) {
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"0x%08lX", static_cast<unsigned long>(code));
    log.push_back(L"SetProperty(" + std::wstring(buffer) + L"," + DescribeVariant(value) + L")");
    if (code == 0x10000001 && value.vt == VT_I2) emulation = value.iVal;
    return S_OK;
}

// Nothing is stored; the call is only logged, so tests can see when the manager asked.
HRESULT FakeDevice::StoreSettings() {
    log.push_back(L"StoreSettings()");
    return S_OK;
}

}  // namespace lambda10::linktest
