// Every slot of the host's component and port interfaces answering E_NOTIMPL, as the
// floor under the port stand-ins: they override the operations they support.
#pragma once

#include "link/PortInterfaces.h"

namespace lambda10::host {

// Derives from the port interface and overrides each IComponent method to return E_NOTIMPL. The
// port classes built on it are therefore complete types that answer "not implemented" for anything
// they leave alone. Parameter names are for reading only and none is used.
template <class Port>
struct ComponentSlots : public Port {
    // Display actions are not supported at this level, and nothing here overrides them.
    HRESULT STDMETHODCALLTYPE ShowControlPanel() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowSettings() override { return E_NOTIMPL; }
    // Text getters return E_NOTIMPL without writing the out pointer, unlike the placeholder
    // component, which writes an empty string.
    HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetName(BSTR name) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDescription(BSTR description) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSettings(BSTR* settings) override { return E_NOTIMPL; }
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
    // GetDevice leaves its out pointer unwritten, so a caller must not read it after E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE GetDevice(IDevice** device) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIdentity(BSTR* name, BSTR* description, BSTR* settings) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetIdentity(BSTR name, BSTR description, BSTR settings) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInstanceId(BSTR* id) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetInstanceId(BSTR id) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTag(BSTR* tag) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTag(BSTR tag) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStatusFlag(VARIANT_BOOL* flag) override { return E_NOTIMPL; }
    // PortComponentBase overrides reservation and initialization with its owner checks; here they
    // only refuse.
    HRESULT STDMETHODCALLTYPE Reserve(LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unreserve(LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsReserved(VARIANT_BOOL* reserved) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Uninitialize(VARIANT_BOOL save, LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* initialized) override { return E_NOTIMPL; }
    // The reserved slots answer E_NOTIMPL here. The placeholder component, by contrast, returns
    // S_OK from Reserved39.
    HRESULT STDMETHODCALLTYPE Reserved34() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reinitialize(LONG owner) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyDeferred(LONG flags) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Attach(IDevice* parent, LONG identifier, LONG typeCode) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CmpDebugDump(LONG value, void* data) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved39(LONG value) override { return E_NOTIMPL; }
    // PortComponentBase overrides the property and command slots to store properties and run the
    // store, claim and release commands.
    HRESULT STDMETHODCALLTYPE SupportsProperty(LONG code, VARIANT_BOOL* supported) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SupportsCommand(LONG code, VARIANT_BOOL* supported) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsAvailable(VARIANT_BOOL* available) override { return E_NOTIMPL; }
    // Sink registration writes no cookie and keeps no reference to sink.
    HRESULT STDMETHODCALLTYPE RegisterSink(LONG* cookie, LONG value, IUnknown* sink) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterSink(LONG cookie) override { return E_NOTIMPL; }
};

struct SerialPortSlots : public ComponentSlots<ISerialPort> {
    HRESULT STDMETHODCALLTYPE GetPortNumber(LONG* number) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsClaimed(VARIANT_BOOL* claimed) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBytesWritten(LONG* count) override { return E_NOTIMPL; }
    // The numbered reserved slots have no behaviour and return E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE SerialReserved51() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SerialReserved52() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SerialReserved53() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SerialReserved54() override { return E_NOTIMPL; }
    // Takes no byte and reports E_NOTIMPL, so nothing is sent or logged at this level.
    HRESULT STDMETHODCALLTYPE WriteByte(BYTE value) override { return E_NOTIMPL; }
};

struct ParallelPortSlots : public ComponentSlots<IParallelPort> {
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
    // The read slots leave their out byte unwritten when they return E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE ReadControl(BYTE* value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteData(BYTE value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteControl(BYTE value) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadStatus(BYTE* status) override { return E_NOTIMPL; }
};

}  // namespace lambda10::host
