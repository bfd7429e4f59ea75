// The host's placeholder component: what a device lists when it ends up with no
// component of its own. It does nothing; every query answers "no", every text is
// empty, and every operation that would act reports that it is not implemented.
#pragma once

#include "contract/ComponentInterfaces.h"
#include "support/ComSupport.h"

namespace lambda10::host {

// Implements every IComponent slot without keeping any state. Getters write zero, false or a new
// empty string and return S_OK, while setters and actions return E_NOTIMPL. Reference counting and
// the interface list come from RefCounted, LAMBDA10_IUNKNOWN and InterfaceTable.
class PlaceholderComponent final : public IComponent, public RefCounted {
public:
    LAMBDA10_IUNKNOWN
    static const InterfaceEntry* InterfaceTable();

    HRESULT STDMETHODCALLTYPE ShowControlPanel() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowSettings() override { return E_NOTIMPL; }
    // Each text getter returns a freshly allocated empty BSTR, which by COM convention the caller
    // owns and must free.
    HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override { return EmptyText(name); }
    HRESULT STDMETHODCALLTYPE SetName(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override { return EmptyText(description); }
    HRESULT STDMETHODCALLTYPE SetDescription(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSettings(BSTR* settings) override { return EmptyText(settings); }
    HRESULT STDMETHODCALLTYPE SetSettings(BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE StoreSettings() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyStoredSettings() override { return E_NOTIMPL; }
    // The type code 0 is written through Write, so a null pointer gets E_POINTER instead of a
    // write through null.
    HRESULT STDMETHODCALLTYPE GetTypeCode(LONG* typeCode) override { return Write(typeCode, 0L); }
    HRESULT STDMETHODCALLTYPE GetTypeName(BSTR* name) override { return EmptyText(name); }
    HRESULT STDMETHODCALLTYPE SetTypeName(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeLabel(BSTR* label) override { return EmptyText(label); }
    HRESULT STDMETHODCALLTYPE SetTypeLabel(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVendorName(BSTR* name) override { return EmptyText(name); }
    HRESULT STDMETHODCALLTYPE SetVendorName(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevice(IDevice** device) override;
    HRESULT STDMETHODCALLTYPE GetIdentity(BSTR* name, BSTR* description, BSTR* settings) override;
    HRESULT STDMETHODCALLTYPE SetIdentity(BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInstanceId(BSTR* id) override { return EmptyText(id); }
    HRESULT STDMETHODCALLTYPE SetInstanceId(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTag(BSTR* tag) override { return EmptyText(tag); }
    HRESULT STDMETHODCALLTYPE SetTag(BSTR) override { return E_NOTIMPL; }
    // Status, reservation and initialization queries all answer 0. A caller therefore sees a
    // component that is never reserved or initialized, and Reserve or Initialize cannot change
    // that.
    HRESULT STDMETHODCALLTYPE GetStatusFlag(VARIANT_BOOL* flag) override { return Write(flag, VARIANT_BOOL(0)); }
    HRESULT STDMETHODCALLTYPE Reserve(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unreserve(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsReserved(VARIANT_BOOL* reserved) override { return Write(reserved, VARIANT_BOOL(0)); }
    HRESULT STDMETHODCALLTYPE Initialize(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Uninitialize(VARIANT_BOOL, LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* initialized) override {
        return Write(initialized, VARIANT_BOOL(0));
    }
    HRESULT STDMETHODCALLTYPE Reserved34() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reinitialize(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyDeferred(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Attach(IDevice*, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CmpDebugDump(LONG, void*) override { return E_NOTIMPL; }
    // This is the one action here that reports success without doing anything; every other action
    // returns E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE Reserved39(LONG) override { return S_OK; }
    // Supports-queries answer false for any code. This matches SetProperty, GetProperty and
    // ExecuteCommand, which all return E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE SupportsProperty(LONG, VARIANT_BOOL* supported) override {
        return Write(supported, VARIANT_BOOL(0));
    }
    HRESULT STDMETHODCALLTYPE SetProperty(LONG, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProperty(LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SupportsCommand(LONG, VARIANT_BOOL* supported) override {
        return Write(supported, VARIANT_BOOL(0));
    }
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG) override { return E_NOTIMPL; }
    // Reports the component as not available.
    HRESULT STDMETHODCALLTYPE IsAvailable(VARIANT_BOOL* available) override { return Write(available, VARIANT_BOOL(0)); }
    // Sink registration is refused, and no cookie is written to the out pointer.
    HRESULT STDMETHODCALLTYPE RegisterSink(LONG*, LONG, IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterSink(LONG) override { return E_NOTIMPL; }

private:
    // Defined in the .cpp file, where it copies an empty string into out.
    static HRESULT EmptyText(BSTR* out);
    // Writes value through out only when out is non-null. This gives every numeric and boolean
    // getter the same E_POINTER check.
    template <class T>
    static HRESULT Write(T* out, T value) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
};

// Registers (and revokes) the placeholder's class object for this process, as the
// host application would have it registered.
HRESULT RegisterPlaceholderClass();
// Revoking when nothing is registered does nothing. The cookie is reset to zero, so
// RegisterPlaceholderClass can register again afterwards.
void RevokePlaceholderClass();

}  // namespace lambda10::host
