// A recording stand-in for the controller's wheel and shutter components, registered
// in-process under their class ids: it remembers what the device asks of it and, like
// the real components, holds the device it is attached to.
#pragma once

#include <string>
#include <vector>

#include "contract/ComponentInterfaces.h"
#include "contract/DeviceInterfaces.h"
#include "support/ComSupport.h"

namespace lambda10::testing {

class FakeComponent final : public IComponent, public RefCounted {
public:
    // Knobs shared by every fake (reset by the fixture).
    static std::vector<FakeComponent*> live;     // in creation order
    static HRESULT forced;                       // nonzero: every forwarded operation returns it
    static LONG failAttachForType;               // Attach fails for this type code
    static bool supportsStartCommand;            // answers command 6

    explicit FakeComponent(bool wheel);
    ~FakeComponent() override;
    LAMBDA10_IUNKNOWN
    static const InterfaceEntry* InterfaceTable();

    bool wheel;
    ComPtr<IDevice> device;
    LONG identifier = -99;
    LONG typeCode = -99;
    std::wstring name, typeName, description, settings = L"@@FAKE:1$$", tag, typeLabel, vendor, instanceId;
    SHORT emulation = 7;  // 7: never pushed
    LONG reservedBy = 0;
    LONG initializedBy = 0;
    std::vector<std::string> calls;  // operation names in order
    std::vector<LONG> commands;      // executed command codes
    std::vector<std::pair<VARIANT_BOOL, LONG>> uninitializeCalls;

    HRESULT STDMETHODCALLTYPE ShowControlPanel() override;
    HRESULT STDMETHODCALLTYPE ShowSettings() override;
    HRESULT STDMETHODCALLTYPE GetName(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE SetName(BSTR v) override;
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE SetDescription(BSTR v) override;
    HRESULT STDMETHODCALLTYPE GetSettings(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE SetSettings(BSTR v, VARIANT_BOOL apply) override;
    HRESULT STDMETHODCALLTYPE StoreSettings() override;
    HRESULT STDMETHODCALLTYPE ApplyStoredSettings() override;
    HRESULT STDMETHODCALLTYPE GetTypeCode(LONG* out) override;
    HRESULT STDMETHODCALLTYPE GetTypeName(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE SetTypeName(BSTR v) override;
    HRESULT STDMETHODCALLTYPE GetTypeLabel(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE SetTypeLabel(BSTR v) override;
    HRESULT STDMETHODCALLTYPE GetVendorName(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE SetVendorName(BSTR v) override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDevice** out) override;
    HRESULT STDMETHODCALLTYPE GetIdentity(BSTR*, BSTR*, BSTR*) override;
    HRESULT STDMETHODCALLTYPE SetIdentity(BSTR, BSTR, BSTR) override;
    HRESULT STDMETHODCALLTYPE GetInstanceId(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE SetInstanceId(BSTR v) override;
    HRESULT STDMETHODCALLTYPE GetTag(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE SetTag(BSTR v) override;
    HRESULT STDMETHODCALLTYPE GetStatusFlag(VARIANT_BOOL* out) override;
    HRESULT STDMETHODCALLTYPE Reserve(LONG owner) override;
    HRESULT STDMETHODCALLTYPE Unreserve(LONG owner) override;
    HRESULT STDMETHODCALLTYPE IsReserved(VARIANT_BOOL* out) override;
    HRESULT STDMETHODCALLTYPE Initialize(LONG owner) override;
    HRESULT STDMETHODCALLTYPE Uninitialize(VARIANT_BOOL save, LONG owner) override;
    HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* out) override;
    HRESULT STDMETHODCALLTYPE Reserved34() override;
    HRESULT STDMETHODCALLTYPE Reinitialize(LONG owner) override;
    HRESULT STDMETHODCALLTYPE ApplyDeferred(LONG flags) override;
    HRESULT STDMETHODCALLTYPE Attach(IDevice* parent, LONG id, LONG type) override;
    HRESULT STDMETHODCALLTYPE CmpDebugDump(LONG value, void* data) override;
    HRESULT STDMETHODCALLTYPE Reserved39(LONG value) override;
    HRESULT STDMETHODCALLTYPE SupportsProperty(LONG code, VARIANT_BOOL* out) override;
    HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) override;
    HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* out) override;
    HRESULT STDMETHODCALLTYPE SupportsCommand(LONG code, VARIANT_BOOL* out) override;
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) override;
    HRESULT STDMETHODCALLTYPE IsAvailable(VARIANT_BOOL* out) override;
    HRESULT STDMETHODCALLTYPE RegisterSink(LONG*, LONG, IUnknown*) override;
    HRESULT STDMETHODCALLTYPE UnregisterSink(LONG) override;

private:
    HRESULT Note(const char* call);
};

// Registers the fakes under the wheel and shutter class ids, and the host's
// placeholder class; Revoke undoes it and resets the knobs.
void RegisterFakeComponents();
void RevokeFakeComponents();
// The fake a component interface belongs to.
FakeComponent* AsFake(IComponent* component);

}  // namespace lambda10::testing
