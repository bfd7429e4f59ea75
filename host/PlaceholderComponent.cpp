/*
 * Implements the placeholder component's out-of-line members. Its interface table lists only
 * IComponent. Text getters hand back newly allocated empty strings, and GetDevice reports no
 * device. A static factory gives a process-wide class object that can be registered and revoked,
 * tracked by one cookie.
 */
#include "host/PlaceholderComponent.h"

#include "support/ClassFactory.h"

#include "support/Text.h"

namespace lambda10::host {

const InterfaceEntry* PlaceholderComponent::InterfaceTable() {
    static const InterfaceEntry table[] = {
        LAMBDA10_INTERFACE(PlaceholderComponent, IComponent),
        LAMBDA10_INTERFACE_END,
    };
    return table;
}

HRESULT PlaceholderComponent::EmptyText(BSTR* out) { return CopyToOut(L"", out); }

HRESULT PlaceholderComponent::GetDevice(IDevice** device) {
    if (!device) return E_POINTER;
    *device = nullptr;
    return E_NOTIMPL;
}

HRESULT PlaceholderComponent::GetIdentity(BSTR* name, BSTR* description, BSTR* settings) {
    if (!name || !description || !settings) return E_POINTER;
    *name = *description = *settings = nullptr;
    // If any allocation fails, the strings already made are freed and the outputs end null, so the
    // caller never gets a half-filled set. SysFreeString ignores null, so freeing both is harmless
    // whichever call failed.
    if (FAILED(EmptyText(name)) || FAILED(EmptyText(description)) || FAILED(EmptyText(settings))) {
        SysFreeString(*name);
        SysFreeString(*description);
        *name = *description = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

namespace {


StaticClassFactory g_factory(&lambda10::CreateInstance<PlaceholderComponent>);
DWORD g_cookie = 0;

}  // namespace

HRESULT RegisterPlaceholderClass() {
    // A nonzero cookie means the class object is already registered, so a second call succeeds
    // without registering again.
    if (g_cookie) return S_OK;
    return CoRegisterClassObject(CLSID_PlaceholderComponent, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                 &g_cookie);
}

void RevokePlaceholderClass() {
    if (!g_cookie) return;
    CoRevokeClassObject(g_cookie);
    g_cookie = 0;
}

}  // namespace lambda10::host
