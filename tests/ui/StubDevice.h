// An IDevice whose every operation answers E_NOTIMPL; test doubles override what
// they need. Reference counting is the test's: the object lives on the stack and
// only counts, so a test can see who still holds it.
#pragma once

#include <windows.h>

#include "device/DeviceInterfaces.h"

namespace lambda10::testing {

class StubDevice : public IDevice {
public:
    virtual ~StubDevice() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != __uuidof(IDevice)) return E_NOINTERFACE;
        *out = static_cast<IDevice*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs_)); }
    LONG References() const { return InterlockedCompareExchange(const_cast<LONG*>(&refs_), 0, 0); }

    HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Configure(LONG value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowComponentControlPanel(LONG index) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowComponentSettings(LONG index) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIdentity(BSTR* name, BSTR* description, BSTR* settings, BSTR* comment, LONG* count) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetIdentity(BSTR name, BSTR description, BSTR settings, BSTR comment) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetName(BSTR name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDescription(BSTR description) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSettings(BSTR* settings) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSettings(BSTR settings) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComment(BSTR* comment) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComment(BSTR comment) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyConfiguration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE StoreSettings() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClassIdText(BSTR* text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInstanceId(BSTR* id) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetInstanceId(BSTR id) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVendorName(BSTR* name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetModelName(BSTR* name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnection(LONG* number, IUnknown** port) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOperationFlags(VARIANT value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOperationFlags(VARIANT* value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentCount(LONG* count) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentIdentity(LONG index, BSTR* name, BSTR* description, BSTR* settings, LONG* typeCode) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentIdentity(LONG index, BSTR name, BSTR description, BSTR settings) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponent(LONG index, IComponent** component) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentByTypeCode(LONG typeCode, IComponent** component) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentDescription(LONG index, BSTR text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentDescription(LONG index, BSTR* text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentName(LONG index, BSTR text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentName(LONG index, BSTR* text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentSettings(LONG index, BSTR text, VARIANT_BOOL apply) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentSettings(LONG index, BSTR* text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyComponentStoredSettings(LONG index) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentTypeName(LONG index, BSTR* text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentTypeName(LONG index, BSTR text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentTypeLabel(LONG index, BSTR* text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentTypeLabel(LONG index, BSTR text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentVendorName(LONG index, BSTR* text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentVendorName(LONG index, BSTR text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentTag(LONG index, BSTR* text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentTag(LONG index, BSTR text) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReserveComponent(LONG index, LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnreserveComponent(LONG index, LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitializeComponent(LONG index, LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UninitializeComponent(LONG index, VARIANT_BOOL save, LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsComponentReserved(LONG index, VARIANT_BOOL* reserved) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsComponentInitialized(LONG index, VARIANT_BOOL* initialized) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentStatusFlag(LONG index, VARIANT_BOOL* flag) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ComponentReserved34(LONG index) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReinitializeComponent(LONG index, LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentTypeCode(LONG index, LONG* typeCode) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentIndex(LONG typeCode, LONG* index) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentOperationFlags(LONG typeCode, VARIANT value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentOperationFlags(LONG typeCode, VARIANT* value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentInstanceId(LONG index, BSTR* id) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentInstanceId(LONG index, BSTR id) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved62(LONG a, LONG b) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved63(LONG a) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ComponentDebugDump(LONG index, LONG value, void* data) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ComponentReserved39(LONG index, LONG value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved66(void* data) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Uninitialize(VARIANT_BOOL save, LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* initialized) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved70() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved71() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SupportsProperty(LONG code, VARIANT_BOOL* supported) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SupportsCommand(LONG code, VARIANT_BOOL* supported) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ComponentSupportsProperty(LONG index, LONG code, VARIANT_BOOL* supported) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentProperty(LONG index, LONG code, VARIANT value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentProperty(LONG index, LONG code, VARIANT* value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ComponentSupportsCommand(LONG index, LONG code, VARIANT_BOOL* supported) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ExecuteComponentCommand(LONG index, LONG code) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsComponentAvailable(LONG index, VARIANT_BOOL* available) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterSink(LONG* cookie, LONG value, IUnknown* sink) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterSink(LONG cookie) override { return E_NOTIMPL; }
private:
    LONG refs_ = 1;  // the test's own reference
};

}  // namespace lambda10::testing
