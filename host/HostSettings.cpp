#include "host/HostSettings.h"

#include <new>

#include "support/ComSupport.h"

namespace lambda10::host {

namespace {

class HostSettings final : public IHostLink, public RefCounted {
public:
    LAMBDA10_IUNKNOWN
    static const InterfaceEntry* InterfaceTable() {
        static const InterfaceEntry table[] = {
            LAMBDA10_INTERFACE(HostSettings, IHostLink),
            LAMBDA10_INTERFACE_END,
        };
        return table;
    }

    HRESULT STDMETHODCALLTYPE HostReserved3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowFilterWheelSettings(IComponent* wheel) override { return Record(4, wheel); }
    HRESULT STDMETHODCALLTYPE HostReserved5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowShutterSettings(IComponent* shutter) override { return Record(6, shutter); }

private:
    static HRESULT Record(int slot, IComponent* component) {
        try {
            HostSettingsLog().calls.push_back({slot, component});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return HostSettingsLog().result;
    }
};

// A static class object: it lives as long as the process and holds no module lock,
// so a registration does not count as a live object.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != __uuidof(IUnknown) && iid != __uuidof(IClassFactory)) return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return lambda10::CreateInstance<HostSettings>(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;
DWORD g_cookie = 0;
int g_registrations = 0;

}  // namespace

HostSettingsState& HostSettingsLog() {
    static HostSettingsState state;
    return state;
}

HRESULT RegisterHostSettingsClass() {
    if (g_registrations++ > 0) return S_OK;
    HRESULT hr = CoRegisterClassObject(lambda10::CLSID_HostSettings, &g_factory, CLSCTX_INPROC_SERVER,
                                       REGCLS_MULTIPLEUSE, &g_cookie);
    if (FAILED(hr)) g_registrations = 0;
    return hr;
}

void RevokeHostSettingsClass() {
    if (g_registrations == 0 || --g_registrations > 0) return;
    CoRevokeClassObject(g_cookie);
    g_cookie = 0;
}

}  // namespace lambda10::host
