/*
 * Provides recording serial and parallel port fakes. Both share one template, FakePort<Port>,
 * which adds the COM identity, the port lifecycle and byte recording on top of a thin class for
 * each interface. Those thin classes cast themselves down to the template to reach Write and
 * Status. Everything a test inspects lives in the static PortLog fields, which Reset clears.
 * RegisterFakePorts installs class factories built on CreateFakePort under the two port class ids,
 * and RevokeFakePorts removes them, with both resetting the log.
 */
#include "FakePort.h"

#include "FakeComponent.h"
#include "contract/ResultCodes.h"
#include "support/ClassFactory.h"

namespace lambda10::testing {

std::vector<std::pair<BYTE, size_t>> PortLog::bytes;
bool PortLog::held = false;
bool PortLog::refuseInitialize = false;
bool PortLog::dropsDeviceWhenStopped = false;
bool PortLog::emulated = false;
BYTE PortLog::status = 0;
bool PortLog::statusFails = false;
int PortLog::live = 0;
std::set<LONG> PortLog::open;
int PortLog::refusedOpens = 0;
std::map<LONG, std::wstring> PortLog::properties;

void PortLog::Reset() {
    bytes.clear();
    // Reset leaves live untouched, so the count of fake instances carries across Resets and a port
    // left alive still shows.
    held = emulated = statusFails = refuseInitialize = dropsDeviceWhenStopped = false;
    status = 0;
    open.clear();
    refusedOpens = 0;
    properties.clear();
}

namespace {

#define NOT_USED(signature) \
    HRESULT STDMETHODCALLTYPE signature override { return E_NOTIMPL; }

template <class Port>
class FakePort final : public Port, public RefCounted {
public:
    FakePort() { ++PortLog::live; }
    ~FakePort() override {
        // Close here frees the port number even when the port is released without Uninitialize, so
        // a later port can open it.
        Close();
        --PortLog::live;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // IUnknown, IComponent and the port's own interface are all answered with the same Port*
        // pointer.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IComponent)) || IsEqualIID(iid, __uuidof(typename Port::Interface))) {
            *out = static_cast<Port*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    HRESULT STDMETHODCALLTYPE Attach(IDevice* parent, LONG, LONG) override {
        device_ = parent;
        // Clearing on attach makes PortLog::properties reflect only the port attached last.
        PortLog::properties.clear();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) override {
        // Every value is stored as text. A BSTR keeps its exact length, VT_I2 is read from iVal,
        // and any other type from lVal, so VT_I4 19200 becomes L"19200".
        PortLog::properties[code] = value.vt == VT_BSTR ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal))
                                    : value.vt == VT_I2 ? std::to_wstring(value.iVal)
                                                        : std::to_wstring(value.lVal);
        // Any nonzero iVal, such as -1, switches emulate_ on, and the result is mirrored into
        // PortLog::emulated for tests.
        if (code == 0x10000004) emulate_ = PortLog::emulated = value.iVal != 0;
        if (code == 0x500003EC) number_ = value.lVal;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Reserve(LONG) override { reserved_ = true; return S_OK; }
    HRESULT STDMETHODCALLTYPE Unreserve(LONG) override { reserved_ = false; return S_OK; }
    HRESULT STDMETHODCALLTYPE IsReserved(VARIANT_BOOL* out) override { *out = reserved_; return S_OK; }
    HRESULT STDMETHODCALLTYPE Initialize(LONG) override {
        // refuseInitialize fails every port, while held fails only a port that is not emulating.
        if (PortLog::refuseInitialize || (PortLog::held && !emulate_)) return E_FAIL;
        // A port that is already open skips the insert, so calling Initialize again on it does not
        // refuse itself.
        if (!emulate_ && !opened_) {
            // A false second means another live fake holds this number. For example, two ports
            // both set to number 1: the first inserts {1}, and the second fails with refusedOpens
            // becoming 1.
            if (!PortLog::open.insert(number_).second) {
                ++PortLog::refusedOpens;
                return E_FAIL;
            }
            opened_ = true;
        }
        initialized_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Uninitialize(VARIANT_BOOL, LONG) override {
        Close();
        initialized_ = false;
        // With dropsDeviceWhenStopped set, the reference to the attached device is released on
        // stop.
        if (PortLog::dropsDeviceWhenStopped) device_.Reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* out) override { *out = initialized_; return S_OK; }

    HRESULT Write(BYTE value) {
        // Each byte is paired with the number of FakeComponent instances alive at the moment it is
        // written.
        PortLog::bytes.emplace_back(value, FakeComponent::live.size());
        return S_OK;
    }
    HRESULT Status(BYTE* out) {
        // When statusFails is set, *out is left unwritten.
        if (PortLog::statusFails) return E_FAIL;
        *out = PortLog::status;
        return S_OK;
    }

    NOT_USED(ShowControlPanel())
    NOT_USED(ShowSettings())
    NOT_USED(GetName(BSTR*))
    NOT_USED(SetName(BSTR))
    NOT_USED(GetDescription(BSTR*))
    NOT_USED(SetDescription(BSTR))
    NOT_USED(GetSettings(BSTR*))
    NOT_USED(SetSettings(BSTR, VARIANT_BOOL))
    NOT_USED(StoreSettings())
    NOT_USED(ApplyStoredSettings())
    NOT_USED(GetTypeCode(LONG*))
    NOT_USED(GetTypeName(BSTR*))
    NOT_USED(SetTypeName(BSTR))
    NOT_USED(GetTypeLabel(BSTR*))
    NOT_USED(SetTypeLabel(BSTR))
    NOT_USED(GetVendorName(BSTR*))
    NOT_USED(SetVendorName(BSTR))
    NOT_USED(GetDevice(IDevice**))
    NOT_USED(GetIdentity(BSTR*, BSTR*, BSTR*))
    NOT_USED(SetIdentity(BSTR, BSTR, BSTR))
    NOT_USED(GetInstanceId(BSTR*))
    NOT_USED(SetInstanceId(BSTR))
    NOT_USED(GetTag(BSTR*))
    NOT_USED(SetTag(BSTR))
    NOT_USED(GetStatusFlag(VARIANT_BOOL*))
    NOT_USED(Reserved34())
    NOT_USED(Reinitialize(LONG))
    NOT_USED(ApplyDeferred(LONG))
    NOT_USED(CmpDebugDump(LONG, void*))
    NOT_USED(Reserved39(LONG))
    NOT_USED(SupportsProperty(LONG, VARIANT_BOOL*))
    NOT_USED(GetProperty(LONG, VARIANT*))
    NOT_USED(SupportsCommand(LONG, VARIANT_BOOL*))
    NOT_USED(IsAvailable(VARIANT_BOOL*))
    NOT_USED(RegisterSink(LONG*, LONG, IUnknown*))
    NOT_USED(UnregisterSink(LONG))
    NOT_USED(GetPortNumber(LONG*))
    NOT_USED(GetBytesWritten(LONG*))

private:
    void Close() {
        // Erasing only when opened_ is set keeps a port that never opened (emulating or refused)
        // from freeing a number that another port holds.
        if (opened_) PortLog::open.erase(number_);
        opened_ = false;
    }

    ComPtr<IDevice> device_;
    LONG number_ = 0;
    bool opened_ = false;  // holds number_ in PortLog::open
    bool emulate_ = false;
    bool reserved_ = false;
    bool initialized_ = false;
};

class SerialPortFake : public ISerialPort {
public:
    using Interface = ISerialPort;
    NOT_USED(IsClaimed(VARIANT_BOOL*))
    NOT_USED(SerialReserved51())
    NOT_USED(SerialReserved52())
    NOT_USED(SerialReserved53())
    NOT_USED(SerialReserved54())
    HRESULT STDMETHODCALLTYPE WriteByte(BYTE value) override { return static_cast<FakePort<SerialPortFake>*>(this)->Write(value); }
};

class ParallelPortFake : public IParallelPort {
public:
    using Interface = IParallelPort;
    NOT_USED(ParallelReserved50())
    NOT_USED(ParallelReserved51())
    NOT_USED(ParallelReserved52())
    NOT_USED(ParallelReserved53())
    NOT_USED(ParallelReserved54())
    NOT_USED(ParallelReserved55())
    NOT_USED(ParallelReserved56())
    NOT_USED(ParallelReserved57())
    NOT_USED(ParallelReserved58())
    NOT_USED(ParallelReserved59())
    NOT_USED(ReadControl(BYTE*))
    NOT_USED(WriteControl(BYTE))
    HRESULT STDMETHODCALLTYPE WriteData(BYTE value) override { return static_cast<FakePort<ParallelPortFake>*>(this)->Write(value); }
    HRESULT STDMETHODCALLTYPE ReadStatus(BYTE* out) override { return static_cast<FakePort<ParallelPortFake>*>(this)->Status(out); }
};

template <class Port>
HRESULT CreateFakePort(REFIID iid, void** out) {
    auto* port = new FakePort<Port>();
    // The AddRef/Release pair brackets QueryInterface, so on success the reference left is the one
    // QueryInterface added for the caller.
    port->AddRef();
    HRESULT hr = port->QueryInterface(iid, out);
    port->Release();
    return hr;
}

StaticClassFactory g_serial(&CreateFakePort<SerialPortFake>);
StaticClassFactory g_parallel(&CreateFakePort<ParallelPortFake>);
// A zero cookie means not registered.
DWORD g_cookies[2] = {};

}  // namespace

void RegisterFakePorts() {
    // The log is cleared before registering, so each run starts with no bytes, open numbers or
    // switches set.
    PortLog::Reset();
    CoRegisterClassObject(CLSID_SerialPortComponent, &g_serial, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &g_cookies[0]);
    CoRegisterClassObject(CLSID_ParallelPortComponent, &g_parallel, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &g_cookies[1]);
}

void RevokeFakePorts() {
    for (DWORD& cookie : g_cookies) {
        // Only nonzero cookies are revoked, and each is zeroed afterwards, so calling this twice
        // or without registering does nothing.
        if (cookie) CoRevokeClassObject(cookie);
        cookie = 0;
    }
    PortLog::Reset();
}

}  // namespace lambda10::testing
