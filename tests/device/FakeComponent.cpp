/*
 * Implements the recording IComponent fake: each recorded operation appends its name to `calls`
 * through Note and returns the shared `forced` code before touching any state, so a non-S_OK code
 * makes all of those calls fail without side effects. The static `live` list follows every fake
 * alive in creation order, added in the constructor and removed in the destructor. Two class
 * factories create wheel and shutter fakes and are registered in-process under the component class
 * ids; RegisterFakeComponents must run before the device creates its components, and
 * RevokeFakeComponents undoes that and restores every shared knob so one test's settings do not
 * reach the next.
 */
#include "FakeComponent.h"

#include <algorithm>

#include "contract/ResultCodes.h"
#include "host/PlaceholderComponent.h"
#include "module/ObjectMap.h"
#include "support/Text.h"
#include "support/ClassFactory.h"

namespace lambda10::testing {

std::vector<FakeComponent*> FakeComponent::live;
HRESULT FakeComponent::forced = S_OK;
// RevokeFakeComponents restores this same starting value.
LONG FakeComponent::failAttachForType = -100;
bool FakeComponent::supportsStartCommand = true;

FakeComponent::FakeComponent(bool isWheel) : wheel(isWheel) { live.push_back(this); }
// The constructor added `this`, so find always locates it here.
FakeComponent::~FakeComponent() { live.erase(std::find(live.begin(), live.end(), this)); }

const InterfaceEntry* FakeComponent::InterfaceTable() {
    static const InterfaceEntry table[] = {LAMBDA10_INTERFACE(FakeComponent, IComponent), LAMBDA10_INTERFACE_END};
    return table;
}

FakeComponent* AsFake(IComponent* component) { return static_cast<FakeComponent*>(component); }

// The call is recorded even when `forced` makes it fail, so tests can see which call failed.
HRESULT FakeComponent::Note(const char* call) {
    calls.push_back(call);
    return forced;
}

// Any code other than S_OK ends the operation, including success codes such as S_FALSE.
#define NOTE(call)                       \
    do {                                 \
        HRESULT hr_ = Note(call);        \
        if (hr_ != S_OK) return hr_;     \
    } while (0)

static HRESULT Out(const std::wstring& text, BSTR* out) { return CopyToOut(text, out); }

HRESULT FakeComponent::ShowControlPanel() { NOTE("ShowControlPanel"); return S_OK; }
HRESULT FakeComponent::ShowSettings() { NOTE("ShowSettings"); return S_OK; }
HRESULT FakeComponent::GetName(BSTR* out) { NOTE("GetName"); return Out(name, out); }
// An empty or null BSTR (SysStringLen gives 0) leaves the name unchanged, while SetDescription
// below always overwrites.
HRESULT FakeComponent::SetName(BSTR v) { NOTE("SetName"); if (SysStringLen(v)) name = FromBstr(v); return S_OK; }
HRESULT FakeComponent::GetDescription(BSTR* out) { NOTE("GetDescription"); return Out(description, out); }
HRESULT FakeComponent::SetDescription(BSTR v) { NOTE("SetDescription"); description = FromBstr(v); return S_OK; }
HRESULT FakeComponent::GetSettings(BSTR* out) { NOTE("GetSettings"); return Out(settings, out); }
// Settings likewise ignore an empty string, and the apply flag is ignored.
HRESULT FakeComponent::SetSettings(BSTR v, VARIANT_BOOL) { NOTE("SetSettings"); if (SysStringLen(v)) settings = FromBstr(v); return S_OK; }
HRESULT FakeComponent::StoreSettings() { NOTE("StoreSettings"); return S_OK; }
HRESULT FakeComponent::ApplyStoredSettings() { NOTE("ApplyStoredSettings"); return S_OK; }
HRESULT FakeComponent::GetTypeCode(LONG* out) { NOTE("GetTypeCode"); *out = typeCode; return S_OK; }
HRESULT FakeComponent::GetTypeName(BSTR* out) { NOTE("GetTypeName"); return Out(typeName, out); }
HRESULT FakeComponent::SetTypeName(BSTR v) { NOTE("SetTypeName"); typeName = FromBstr(v); return S_OK; }
HRESULT FakeComponent::GetTypeLabel(BSTR* out) { NOTE("GetTypeLabel"); return Out(typeLabel, out); }
HRESULT FakeComponent::SetTypeLabel(BSTR v) { NOTE("SetTypeLabel"); typeLabel = FromBstr(v); return S_OK; }
HRESULT FakeComponent::GetVendorName(BSTR* out) { NOTE("GetVendorName"); return Out(vendor, out); }
HRESULT FakeComponent::SetVendorName(BSTR v) { NOTE("SetVendorName"); vendor = FromBstr(v); return S_OK; }
HRESULT FakeComponent::GetDevice(IDevice** out) {
    NOTE("GetDevice");
    *out = device.Get();
    if (*out) (*out)->AddRef();
    return S_OK;
}
// These two are neither recorded nor affected by `forced`.
HRESULT FakeComponent::GetIdentity(BSTR*, BSTR*, BSTR*) { return E_NOTIMPL; }
HRESULT FakeComponent::SetIdentity(BSTR, BSTR, BSTR) { return E_NOTIMPL; }
HRESULT FakeComponent::GetInstanceId(BSTR* out) { NOTE("GetInstanceId"); return Out(instanceId, out); }
HRESULT FakeComponent::SetInstanceId(BSTR v) { NOTE("SetInstanceId"); instanceId = FromBstr(v); return S_OK; }
HRESULT FakeComponent::GetTag(BSTR* out) { NOTE("GetTag"); return Out(tag, out); }
HRESULT FakeComponent::SetTag(BSTR v) { NOTE("SetTag"); tag = FromBstr(v); return S_OK; }
HRESULT FakeComponent::GetStatusFlag(VARIANT_BOOL* out) { NOTE("GetStatusFlag"); *out = 0; return S_OK; }
HRESULT FakeComponent::Reserve(LONG owner) {
    NOTE("Reserve");
    // Owner 0 means free: reserving again by the same owner succeeds, and only another owner is
    // refused (reservedBy 1, Reserve(2) gives ResultReservedByOther).
    if (reservedBy && reservedBy != owner) return ResultReservedByOther;
    reservedBy = owner;
    return S_OK;
}
HRESULT FakeComponent::Unreserve(LONG owner) {
    NOTE("Unreserve");
    // Only the owner holding the reservation can release it.
    if (reservedBy != owner) return ResultNotReserved;
    reservedBy = 0;
    return S_OK;
}
HRESULT FakeComponent::IsReserved(VARIANT_BOOL* out) { NOTE("IsReserved"); *out = reservedBy ? 1 : 0; return S_OK; }
HRESULT FakeComponent::Initialize(LONG owner) {
    NOTE("Initialize");
    // Starting requires a prior Reserve by the same owner.
    if (reservedBy != owner) return ResultNotReserved;
    initializedBy = owner;
    return S_OK;
}
HRESULT FakeComponent::Uninitialize(VARIANT_BOOL save, LONG owner) {
    NOTE("Uninitialize");
    // Each attempt, refused ones included, is logged with its save flag and owner before the owner
    // check.
    uninitializeCalls.emplace_back(save, owner);
    if (initializedBy != owner) return ResultNotReserved;
    initializedBy = 0;
    return S_OK;
}
HRESULT FakeComponent::IsInitialized(VARIANT_BOOL* out) { NOTE("IsInitialized"); *out = initializedBy ? 1 : 0; return S_OK; }
HRESULT FakeComponent::Reserved34() { NOTE("Reserved34"); return E_NOTIMPL; }
HRESULT FakeComponent::Reinitialize(LONG) { NOTE("Reinitialize"); return S_OK; }
HRESULT FakeComponent::ApplyDeferred(LONG) { NOTE("ApplyDeferred"); return S_OK; }
HRESULT FakeComponent::Attach(IDevice* parent, LONG id, LONG type) {
    NOTE("Attach");
    // Failing before anything is stored leaves `device`, `identifier` and `typeCode` at their
    // previous values.
    if (type == failAttachForType) return E_FAIL;
    device = parent;
    identifier = id;
    typeCode = type;
    return S_OK;
}
HRESULT FakeComponent::CmpDebugDump(LONG, void*) { NOTE("CmpDebugDump"); return S_OK; }
HRESULT FakeComponent::Reserved39(LONG) { NOTE("Reserved39"); return S_OK; }
HRESULT FakeComponent::SupportsProperty(LONG, VARIANT_BOOL* out) { NOTE("SupportsProperty"); *out = -1; return S_OK; }
HRESULT FakeComponent::SetProperty(LONG code, VARIANT value) {
    NOTE("SetProperty");
    // Only one property code with a VT_I2 value changes `emulation`; every other call is accepted
    // and ignored.
    if (code == 0x10000004 && value.vt == VT_I2) emulation = value.iVal;
    return S_OK;
}
HRESULT FakeComponent::GetProperty(LONG code, VARIANT* out) {
    NOTE("GetProperty");
    // Only one property code is answered, with the reserving owner as VT_I4.
    if (code != 0x20000007) return ResultUnknownCode;
    VariantInit(out);
    out->vt = VT_I4;
    out->lVal = reservedBy;
    return S_OK;
}
HRESULT FakeComponent::SupportsCommand(LONG code, VARIANT_BOOL* out) {
    NOTE("SupportsCommand");
    *out = (code == 1 || (code == 6 && supportsStartCommand)) ? -1 : 0;
    return S_OK;
}
HRESULT FakeComponent::ExecuteCommand(LONG code) { NOTE("ExecuteCommand"); commands.push_back(code); return S_OK; }
HRESULT FakeComponent::IsAvailable(VARIANT_BOOL* out) { NOTE("IsAvailable"); *out = -1; return S_OK; }
HRESULT FakeComponent::RegisterSink(LONG*, LONG, IUnknown*) { return E_NOTIMPL; }
HRESULT FakeComponent::UnregisterSink(LONG) { return E_NOTIMPL; }

namespace {

template <bool Wheel>
HRESULT CreateFake(REFIID iid, void** out) {
    // The AddRef and Release around QueryInterface balance out, leaving the reference
    // QueryInterface hands to the caller.
    auto* fake = new FakeComponent(Wheel);
    fake->AddRef();
    HRESULT hr = fake->QueryInterface(iid, out);
    fake->Release();
    return hr;
}

StaticClassFactory g_wheelFactory(&CreateFake<true>);
StaticClassFactory g_shutterFactory(&CreateFake<false>);
// Zero marks a factory not registered.
DWORD g_cookies[2] = {};

}  // namespace

void RegisterFakeComponents() {
    CoRegisterClassObject(CLSID_Lambda10CmpFilterWheel, &g_wheelFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &g_cookies[0]);
    CoRegisterClassObject(CLSID_Lambda10CmpShutter, &g_shutterFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &g_cookies[1]);
    host::RegisterPlaceholderClass();
}

void RevokeFakeComponents() {
    for (DWORD& cookie : g_cookies) {
        // Only registered factories are revoked, and each cookie is zeroed so a second revoke does
        // nothing.
        if (cookie) CoRevokeClassObject(cookie);
        cookie = 0;
    }
    host::RevokePlaceholderClass();
    FakeComponent::forced = S_OK;
    FakeComponent::failAttachForType = -100;
    FakeComponent::supportsStartCommand = true;
}

}  // namespace lambda10::testing
