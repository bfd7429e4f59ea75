// Do-nothing implementations of the host's device and port component interfaces:
// every slot answers E_NOTIMPL until a class built on one overrides it. The host
// stand-ins and the tests' doubles start from these, so each states only what it does.
#pragma once

#include "contract/DeviceInterfaces.h"
#include "contract/PortInterfaces.h"

namespace lambda10::host {

// Every IDevice slot here returns E_NOTIMPL with no side effect: no out-parameter is written and
// no argument is freed or kept, so a caller that gets this result must not read its outputs. A
// class built on it overrides only the slots it needs, and every other call fails with E_NOTIMPL
// rather than returning made-up data.
struct DeviceStub : public IDevice {
    HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Configure(LONG value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowComponentControlPanel(LONG index) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowComponentSettings(LONG index) override { return E_NOTIMPL; }
    // All five outputs, count included, stay as the caller left them, so a caller that set them to
    // null or zero beforehand still sees null or zero.
    HRESULT STDMETHODCALLTYPE GetIdentity(BSTR* name, BSTR* description, BSTR* settings, BSTR* comment, LONG* count) override { return E_NOTIMPL; }
    // The BSTR arguments stay with the caller; the stub neither frees nor copies them, so an
    // override that keeps one has to make its own copy.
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
    // Leaves *port unwritten and adds no reference, so the caller has nothing to Release after
    // this result.
    HRESULT STDMETHODCALLTYPE GetConnection(LONG* number, IUnknown** port) override { return E_NOTIMPL; }
    // The VARIANT passed by value is neither read nor cleared here.
    HRESULT STDMETHODCALLTYPE SetOperationFlags(VARIANT value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOperationFlags(VARIANT* value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentCount(LONG* count) override { return E_NOTIMPL; }
    // Index-taking slots check no range: a negative index or one past the component count gets the
    // same E_NOTIMPL as a valid one.
    HRESULT STDMETHODCALLTYPE GetComponentIdentity(LONG index, BSTR* name, BSTR* description, BSTR* settings, LONG* typeCode) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentIdentity(LONG index, BSTR name, BSTR description, BSTR settings) override { return E_NOTIMPL; }
    // *component is not written and gains no reference, so the caller must not Release it after
    // this result.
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
    // Keyed by type code rather than index, like the two operation-flag slots after it; *index is
    // left unwritten.
    HRESULT STDMETHODCALLTYPE GetComponentIndex(LONG typeCode, LONG* index) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentOperationFlags(LONG typeCode, VARIANT value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentOperationFlags(LONG typeCode, VARIANT* value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetComponentInstanceId(LONG index, BSTR* id) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetComponentInstanceId(LONG index, BSTR id) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved62(LONG a, LONG b) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved63(LONG a) override { return E_NOTIMPL; }
    // data is never dereferenced here, so a null pointer gets the same E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE ComponentDebugDump(LONG index, LONG value, void* data) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ComponentReserved39(LONG index, LONG value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved66(void* data) override { return E_NOTIMPL; }
    // Initialize and Uninitialize change no state, so IsInitialized, stubbed as well, has nothing
    // to report.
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
    // No sink is stored and no reference is added; *cookie keeps whatever the caller put there,
    // and UnregisterSink answers E_NOTIMPL for any cookie.
    HRESULT STDMETHODCALLTYPE RegisterSink(LONG* cookie, LONG value, IUnknown* sink) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterSink(LONG cookie) override { return E_NOTIMPL; }
};

// Both port interfaces extend IComponent; one object may offer both, so the shared
// IComponent slots are declared once here and each port interface adds its own.
template <class Port>
struct ComponentStub : public Port {
    // Port has to declare each of these slots with the same signature, or the override specifiers
    // fail to compile; SerialPortStub and ParallelPortStub instantiate it with ISerialPort and
    // IParallelPort.
    HRESULT STDMETHODCALLTYPE ShowControlPanel() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowSettings() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetName(BSTR name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDescription(BSTR description) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSettings(BSTR* settings) override { return E_NOTIMPL; }
    // The apply flag is ignored along with the text; nothing is stored and nothing is applied.
    HRESULT STDMETHODCALLTYPE SetSettings(BSTR settings, VARIANT_BOOL apply) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE StoreSettings() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyStoredSettings() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeCode(LONG* typeCode) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeName(BSTR* name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTypeName(BSTR name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeLabel(BSTR* label) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTypeLabel(BSTR label) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVendorName(BSTR* name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetVendorName(BSTR name) override { return E_NOTIMPL; }
    // *device stays unwritten and gains no reference.
    HRESULT STDMETHODCALLTYPE GetDevice(IDevice** device) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIdentity(BSTR* name, BSTR* description, BSTR* settings) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetIdentity(BSTR name, BSTR description, BSTR settings) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInstanceId(BSTR* id) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetInstanceId(BSTR id) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTag(BSTR* tag) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTag(BSTR tag) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStatusFlag(VARIANT_BOOL* flag) override { return E_NOTIMPL; }
    // Reserve and Unreserve keep no owner, so IsReserved cannot reflect either of them.
    HRESULT STDMETHODCALLTYPE Reserve(LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unreserve(LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsReserved(VARIANT_BOOL* reserved) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Uninitialize(VARIANT_BOOL save, LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* initialized) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved34() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reinitialize(LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyDeferred(LONG flags) override { return E_NOTIMPL; }
    // parent is not stored and no reference is taken on it; identifier and typeCode are dropped,
    // so GetDevice and GetTypeCode still answer E_NOTIMPL after this call.
    HRESULT STDMETHODCALLTYPE Attach(IDevice* parent, LONG identifier, LONG typeCode) override { return E_NOTIMPL; }
    // data is never dereferenced, so any pointer, null included, gets E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE CmpDebugDump(LONG value, void* data) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved39(LONG value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SupportsProperty(LONG code, VARIANT_BOOL* supported) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SupportsCommand(LONG code, VARIANT_BOOL* supported) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsAvailable(VARIANT_BOOL* available) override { return E_NOTIMPL; }
    // As on the device stub, no sink is kept and *cookie is not written.
    HRESULT STDMETHODCALLTYPE RegisterSink(LONG* cookie, LONG value, IUnknown* sink) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterSink(LONG cookie) override { return E_NOTIMPL; }
};

// Adds ISerialPort's own slots to the shared component slots; WriteByte drops its byte, so a
// caller writing through this stub gets E_NOTIMPL for every byte.
struct SerialPortStub : public ComponentStub<ISerialPort> {
    HRESULT STDMETHODCALLTYPE GetPortNumber(LONG* number) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsClaimed(VARIANT_BOOL* claimed) override { return E_NOTIMPL; }
    // *count is left unwritten; nothing here counts bytes, since WriteByte keeps none.
    HRESULT STDMETHODCALLTYPE GetBytesWritten(LONG* count) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SerialReserved51() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SerialReserved52() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SerialReserved53() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SerialReserved54() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteByte(BYTE value) override { return E_NOTIMPL; }
};

// Adds IParallelPort's own slots to the shared component slots; ParallelPortComponent passes this
// stub to PortComponentBase and overrides WriteData, ReadStatus, ReadControl and WriteControl, so
// the reserved slots keep answering E_NOTIMPL there.
struct ParallelPortStub : public ComponentStub<IParallelPort> {
    HRESULT STDMETHODCALLTYPE GetPortNumber(LONG* number) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBytesWritten(LONG* count) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ParallelReserved50() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ParallelReserved51() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ParallelReserved52() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ParallelReserved53() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ParallelReserved54() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ParallelReserved55() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ParallelReserved56() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ParallelReserved57() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ParallelReserved58() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ParallelReserved59() override { return E_NOTIMPL; }
    // ReadControl and ReadStatus leave their out byte unwritten, so a caller has to check the
    // result before it uses the byte.
    HRESULT STDMETHODCALLTYPE ReadControl(BYTE* value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteData(BYTE value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteControl(BYTE value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadStatus(BYTE* status) override { return E_NOTIMPL; }
};

}  // namespace lambda10::host
