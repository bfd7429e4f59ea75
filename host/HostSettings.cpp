/*
 * Implements IHostLink as a recorder: the filter wheel and shutter slots append the slot and
 * component to one process-wide log and return the result stored there, and the reserved slots
 * return E_NOTIMPL. Only the first of nested Register calls hands the static factory to COM, and
 * only the Revoke that brings the count back to zero withdraws it.
 */
#include "host/HostSettings.h"


#include <new>

#include "support/ComSupport.h"
#include "support/ClassFactory.h"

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
    // If the append throws, nothing is logged and E_OUTOFMEMORY is returned instead of the chosen
    // result.
    static HRESULT Record(int slot, IComponent* component) {
        try {
            HostSettingsLog().calls.push_back({slot, component});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return HostSettingsLog().result;
    }
};


StaticClassFactory g_factory(&lambda10::CreateInstance<HostSettings>);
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
    // Resetting the count lets a later call try again instead of counting a registration that
    // failed.
    if (FAILED(hr)) g_registrations = 0;
    return hr;
}

void RevokeHostSettingsClass() {
    if (g_registrations == 0 || --g_registrations > 0) return;
    CoRevokeClassObject(g_cookie);
    g_cookie = 0;
}

}  // namespace lambda10::host
