// Calls the host makes on one component through the device, by index, and the
// placeholders of the framework's tables.
#include "device/GenericDevice.h"

#include <new>
#include <utility>

#include "contract/ResultCodes.h"
#include "support/Text.h"

namespace lambda10 {

// ---------------------------------------------------------------------------------
// Forwarding to one component. The component is held for the length of the call,
// so a callback that changes the list cannot pull it away underneath.

#define FORWARD(index, call)                               \
    do {                                                   \
        ComPtr<IComponent> c_;                             \
        RETURN_IF_FAILED(ComponentAt((index), &c_));       \
        return c_->call;                                   \
    } while (0)

// The null check comes before the index lookup, so a null out-parameter returns E_POINTER even for
// a bad index.
#define FORWARD_OUT(out, index, call)                      \
    do {                                                   \
        if (!(out)) return E_POINTER;                      \
        FORWARD(index, call);                              \
    } while (0)

// The index is checked before initialization, so a bad index reports ResultBadComponentIndex even
// on an uninitialized device.
#define FORWARD_INITIALIZED(index, call)                   \
    do {                                                   \
        ComPtr<IComponent> c_;                             \
        RETURN_IF_FAILED(ComponentAt((index), &c_));       \
        if (!Initialized()) return ResultNotInitialized;    \
        return c_->call;                                   \
    } while (0)

// These forwarders check only the index; the result is whatever the component returns.
HRESULT GenericDevice::ShowComponentControlPanel(LONG index) { FORWARD(index, ShowControlPanel()); }
HRESULT GenericDevice::ShowComponentSettings(LONG index) { FORWARD(index, ShowSettings()); }
HRESULT GenericDevice::SetComponentDescription(LONG index, BSTR text) { FORWARD(index, SetDescription(text)); }
HRESULT GenericDevice::GetComponentDescription(LONG index, BSTR* text) { FORWARD_OUT(text, index, GetDescription(text)); }
HRESULT GenericDevice::SetComponentName(LONG index, BSTR text) { FORWARD(index, SetName(text)); }
HRESULT GenericDevice::GetComponentName(LONG index, BSTR* text) { FORWARD_OUT(text, index, GetName(text)); }
// The apply flag is passed through unchanged; RestoreComponentState and SetComponentIdentity pass
// VARIANT_FALSE.
HRESULT GenericDevice::SetComponentSettings(LONG index, BSTR text, VARIANT_BOOL apply) {
    FORWARD(index, SetSettings(text, apply));
}
HRESULT GenericDevice::GetComponentSettings(LONG index, BSTR* text) { FORWARD_OUT(text, index, GetSettings(text)); }
HRESULT GenericDevice::ApplyComponentStoredSettings(LONG index) { FORWARD(index, ApplyStoredSettings()); }
HRESULT GenericDevice::GetComponentTypeName(LONG index, BSTR* text) { FORWARD_OUT(text, index, GetTypeName(text)); }
HRESULT GenericDevice::SetComponentTypeName(LONG index, BSTR text) { FORWARD(index, SetTypeName(text)); }
HRESULT GenericDevice::GetComponentTypeLabel(LONG index, BSTR* text) { FORWARD_OUT(text, index, GetTypeLabel(text)); }
HRESULT GenericDevice::SetComponentTypeLabel(LONG index, BSTR text) { FORWARD(index, SetTypeLabel(text)); }
HRESULT GenericDevice::GetComponentVendorName(LONG index, BSTR* text) {
    FORWARD_OUT(text, index, GetVendorName(text));
}
HRESULT GenericDevice::SetComponentVendorName(LONG index, BSTR text) { FORWARD(index, SetVendorName(text)); }
// Plain FORWARD, so unlike the FORWARD_OUT getters a null pointer reaches the component, which
// decides the result.
HRESULT GenericDevice::GetComponentTag(LONG index, BSTR* text) { FORWARD(index, GetTag(text)); }
HRESULT GenericDevice::SetComponentTag(LONG index, BSTR text) { FORWARD(index, SetTag(text)); }
// Reserve, Unreserve, Initialize and Uninitialize need the device to be initialized;
// RestoreComponentState relies on this when it replays saved ownership.
HRESULT GenericDevice::ReserveComponent(LONG index, LONG owner) { FORWARD_INITIALIZED(index, Reserve(owner)); }
HRESULT GenericDevice::UnreserveComponent(LONG index, LONG owner) { FORWARD_INITIALIZED(index, Unreserve(owner)); }
HRESULT GenericDevice::InitializeComponent(LONG index, LONG owner) { FORWARD_INITIALIZED(index, Initialize(owner)); }
HRESULT GenericDevice::UninitializeComponent(LONG index, VARIANT_BOOL save, LONG owner) {
    FORWARD_INITIALIZED(index, Uninitialize(save, owner));
}
HRESULT GenericDevice::IsComponentReserved(LONG index, VARIANT_BOOL* reserved) {
    FORWARD_OUT(reserved, index, IsReserved(reserved));
}
HRESULT GenericDevice::IsComponentInitialized(LONG index, VARIANT_BOOL* initialized) {
    FORWARD_OUT(initialized, index, IsInitialized(initialized));
}
HRESULT GenericDevice::GetComponentStatusFlag(LONG index, VARIANT_BOOL* flag) { FORWARD(index, GetStatusFlag(flag)); }
HRESULT GenericDevice::ComponentReserved34(LONG index) { FORWARD(index, Reserved34()); }
// Not gated on the device being initialized, unlike the four calls above.
HRESULT GenericDevice::ReinitializeComponent(LONG index, LONG owner) { FORWARD(index, Reinitialize(owner)); }
HRESULT GenericDevice::GetComponentInstanceId(LONG index, BSTR* id) { FORWARD(index, GetInstanceId(id)); }
HRESULT GenericDevice::SetComponentInstanceId(LONG index, BSTR id) { FORWARD(index, SetInstanceId(id)); }
// The data pointer is passed to the component without being checked or read here.
HRESULT GenericDevice::ComponentDebugDump(LONG index, LONG value, void* data) {
    FORWARD(index, CmpDebugDump(value, data));
}
HRESULT GenericDevice::ComponentReserved39(LONG index, LONG value) { FORWARD(index, Reserved39(value)); }
HRESULT GenericDevice::ComponentSupportsProperty(LONG index, LONG code, VARIANT_BOOL* supported) {
    FORWARD(index, SupportsProperty(code, supported));
}
// The VARIANT is passed by value and the device does not clear it; what it holds stays with the
// caller.
HRESULT GenericDevice::SetComponentProperty(LONG index, LONG code, VARIANT value) {
    FORWARD(index, SetProperty(code, value));
}
HRESULT GenericDevice::GetComponentProperty(LONG index, LONG code, VARIANT* value) {
    FORWARD(index, GetProperty(code, value));
}
HRESULT GenericDevice::ComponentSupportsCommand(LONG index, LONG code, VARIANT_BOOL* supported) {
    FORWARD(index, SupportsCommand(code, supported));
}
// RestoreComponentState uses this with kComponentReadSettingsCommand after restoring settings.
HRESULT GenericDevice::ExecuteComponentCommand(LONG index, LONG code) { FORWARD(index, ExecuteCommand(code)); }
HRESULT GenericDevice::IsComponentAvailable(LONG index, VARIANT_BOOL* available) {
    FORWARD(index, IsAvailable(available));
}
HRESULT GenericDevice::StoreComponentSettings(LONG index) { FORWARD(index, StoreSettings()); }

// The reserved slots answer E_NOTIMPL whatever their arguments.
HRESULT GenericDevice::Reserved62(LONG, LONG) { return E_NOTIMPL; }
HRESULT GenericDevice::Reserved63(LONG) { return E_NOTIMPL; }
// The pointer is checked first: a null pointer gets E_POINTER, while any other pointer gets
// E_NOTIMPL.
HRESULT GenericDevice::Reserved66(void* data) { return data ? E_NOTIMPL : E_POINTER; }
HRESULT GenericDevice::Reserved70() { return E_NOTIMPL; }
HRESULT GenericDevice::Reserved71() { return E_NOTIMPL; }

// ---------------------------------------------------------------------------------
// IDeviceAux and the framework table's placeholders

HRESULT GenericDevice::AuxReserved3() { return E_NOTIMPL; }

// The dispatch placeholders report success without writing any out-parameter.
HRESULT GenericDevice::DispatchGetTypeInfoCount(UINT*) { return S_OK; }
HRESULT GenericDevice::DispatchGetTypeInfo(UINT, LCID, ITypeInfo**) { return S_OK; }
HRESULT GenericDevice::DispatchGetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return S_OK; }
HRESULT GenericDevice::DispatchInvoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return S_OK;
}

// The framework's destructor slot: the object is destroyed by its last Release only.
HRESULT GenericDevice::FrameworkDestroy() { return E_NOTIMPL; }

}  // namespace lambda10
