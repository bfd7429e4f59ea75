// The host's component tables on top of GenericComponent. One implementation serves
// both IComponent (through TMain, which extends it) and IComponentAux (through TAux,
// which extends it): a slot of either table with the same name and arguments is one
// function here, so QueryInterface hands out one pointer for IComponent and TMain,
// and one for IComponentAux and TAux.
//
// Derived is the concrete COM class; it derives from this template and from its
// framework class (a GenericComponent). Framework operations that share a name with
// a slot must not be redeclared in Derived (that would override both).
#pragma once

#include "component/GenericComponent.h"
#include "contract/ResultCodes.h"

namespace lambda10 {

// Derived must also be a GenericComponent, because C() binds the object as one. Each slot forwards
// to the GenericComponent operation of the same name, so a single override fills the TMain slot
// and the TAux slot with that signature.
template <class Derived, class TMain, class TAux>
class ComponentTables : public TMain, public TAux, public IComponentList {
public:
    // ---- IComponent (3..47) and the IComponentAux slots of the same names ----
    HRESULT STDMETHODCALLTYPE ShowControlPanel() override { return C().ShowControlPanel(); }
    HRESULT STDMETHODCALLTYPE ShowSettings() override { return C().ShowSettings(); }
    // Getters copy the text out. SetName, SetDescription, SetVendorName, SetInstanceId and SetTag
    // go through SetUnlessEmpty, so an empty BSTR keeps the old text; SetTypeLabel takes an empty
    // text.
    HRESULT STDMETHODCALLTYPE GetName(BSTR* v) override { return C().GetName(v); }
    HRESULT STDMETHODCALLTYPE SetName(BSTR v) override { return C().SetName(v); }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* v) override { return C().GetDescription(v); }
    HRESULT STDMETHODCALLTYPE SetDescription(BSTR v) override { return C().SetDescription(v); }
    HRESULT STDMETHODCALLTYPE GetSettings(BSTR* v) override { return C().GetSettings(v); }
    // The raw text and any settings it refuses are traced before the call. SetSettings runs as
    // Traced's argument, so Traced sees its result.
    HRESULT STDMETHODCALLTYPE SetSettings(BSTR v, VARIANT_BOOL apply) override {
        C().TraceSettingsCall(v, apply);
        return C().Traced("SetSettings", C().SetSettings(v, apply));
    }
    HRESULT STDMETHODCALLTYPE StoreSettings() override { return C().StoreSettings(); }
    // GenericComponent::Initialize calls ApplyStoredSettings through the object's own table, so a
    // start is traced here too.
    HRESULT STDMETHODCALLTYPE ApplyStoredSettings() override {
        trace::Call(C().TraceSubject(), "ApplyStoredSettings", nullptr);
        return C().Traced("ApplyStoredSettings", C().ApplyStoredSettings());
    }
    HRESULT STDMETHODCALLTYPE GetTypeCode(LONG* v) override { return C().GetTypeCode(v); }
    HRESULT STDMETHODCALLTYPE GetTypeName(BSTR* v) override { return C().GetTypeName(v); }
    HRESULT STDMETHODCALLTYPE SetTypeName(BSTR v) override { return C().SetTypeName(v); }
    HRESULT STDMETHODCALLTYPE GetTypeLabel(BSTR* v) override { return C().GetTypeLabel(v); }
    HRESULT STDMETHODCALLTYPE SetTypeLabel(BSTR v) override { return C().SetTypeLabel(v); }
    HRESULT STDMETHODCALLTYPE GetVendorName(BSTR* v) override { return C().GetVendorName(v); }
    HRESULT STDMETHODCALLTYPE SetVendorName(BSTR v) override { return C().SetVendorName(v); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDevice** v) override { return C().GetDevice(v); }
    // When any of the three getters fails, all three texts are freed and set to null, and E_FAIL
    // comes back.
    HRESULT STDMETHODCALLTYPE GetIdentity(BSTR* n, BSTR* d, BSTR* s) override { return C().GetIdentity(n, d, s); }
    HRESULT STDMETHODCALLTYPE SetIdentity(BSTR n, BSTR d, BSTR s) override { return C().SetIdentity(n, d, s); }
    HRESULT STDMETHODCALLTYPE GetInstanceId(BSTR* v) override { return C().GetInstanceId(v); }
    HRESULT STDMETHODCALLTYPE SetInstanceId(BSTR v) override { return C().SetInstanceId(v); }
    HRESULT STDMETHODCALLTYPE GetTag(BSTR* v) override { return C().GetTag(v); }
    HRESULT STDMETHODCALLTYPE SetTag(BSTR v) override { return C().SetTag(v); }
    HRESULT STDMETHODCALLTYPE GetStatusFlag(VARIANT_BOOL* v) override { return C().GetStatusFlag(v); }
    // Calls that change the owner or the run state are traced with their arguments before they
    // run; the plain getters forward untraced.
    HRESULT STDMETHODCALLTYPE Reserve(LONG owner) override {
        trace::Call(C().TraceSubject(), "Reserve", "owner=%ld", static_cast<long>(owner));
        return C().Traced("Reserve", C().Reserve(owner));
    }
    HRESULT STDMETHODCALLTYPE Unreserve(LONG owner) override {
        trace::Call(C().TraceSubject(), "Unreserve", "owner=%ld", static_cast<long>(owner));
        return C().Traced("Unreserve", C().Unreserve(owner));
    }
    HRESULT STDMETHODCALLTYPE IsReserved(VARIANT_BOOL* v) override { return C().IsReserved(v); }
    HRESULT STDMETHODCALLTYPE Initialize(LONG owner) override {
        trace::Call(C().TraceSubject(), "Initialize", "owner=%ld", static_cast<long>(owner));
        return C().Traced("Initialize", C().Initialize(owner));
    }
    HRESULT STDMETHODCALLTYPE Uninitialize(VARIANT_BOOL save, LONG owner) override {
        trace::Call(C().TraceSubject(), "Uninitialize", "save=%d, owner=%ld", save ? 1 : 0, static_cast<long>(owner));
        return C().Traced("Uninitialize", C().Uninitialize(save, owner));
    }
    HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* v) override { return C().IsInitialized(v); }
    // Answered here without reaching the component.
    HRESULT STDMETHODCALLTYPE Reserved34() override { return E_NOTIMPL; }
    // Uninitializes without saving, and only when running, then initializes again if that
    // succeeded.
    HRESULT STDMETHODCALLTYPE Reinitialize(LONG owner) override {
        trace::Call(C().TraceSubject(), "Reinitialize", "owner=%ld", static_cast<long>(owner));
        return C().Traced("Reinitialize", C().Reinitialize(owner));
    }
    HRESULT STDMETHODCALLTYPE ApplyDeferred(LONG flags) override {
        trace::Call(C().TraceSubject(), "ApplyDeferred", "flags=0x%lX", static_cast<unsigned long>(flags));
        return C().Traced("ApplyDeferred", C().ApplyDeferred(flags));
    }
    // Not traced here: GenericComponent::Attach writes its own note once the trace tag is set from
    // the type code.
    HRESULT STDMETHODCALLTYPE Attach(IDevice* parent, LONG id, LONG type) override { return C().Attach(parent, id, type); }
    HRESULT STDMETHODCALLTYPE CmpDebugDump(LONG value, void* data) override { return C().CmpDebugDump(value, data); }
    HRESULT STDMETHODCALLTYPE Reserved39(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SupportsProperty(LONG code, VARIANT_BOOL* v) override { return C().SupportsProperty(code, v); }
    // The VARIANT comes by value and is handed on as a const reference; the trace shows the code
    // in hex.
    HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT v) override {
        C().TraceValueCall("SetProperty", code, v);
        return C().Traced("SetProperty", C().SetProperty(code, v));
    }
    HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* v) override { return C().GetProperty(code, v); }
    HRESULT STDMETHODCALLTYPE SupportsCommand(LONG code, VARIANT_BOOL* v) override { return C().SupportsCommand(code, v); }
    // Codes 1 to 3 are handled by GenericComponent; any other code comes back as
    // ResultUnknownCode.
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) override {
        trace::Call(C().TraceSubject(), "ExecuteCommand", "code=%ld", static_cast<long>(code));
        return C().Traced("ExecuteCommand", C().ExecuteCommand(code));
    }
    HRESULT STDMETHODCALLTYPE IsAvailable(VARIANT_BOOL* v) override { return C().IsAvailable(v); }
    HRESULT STDMETHODCALLTYPE RegisterSink(LONG* cookie, LONG value, IUnknown* sink) override { return C().RegisterSink(cookie, value, sink); }
    HRESULT STDMETHODCALLTYPE UnregisterSink(LONG cookie) override { return C().UnregisterSink(cookie); }

    // ---- IComponentAux slots of its own ----
    HRESULT STDMETHODCALLTYPE AuxReserved3() override { return E_NOTIMPL; }
    // Takes its argument and does nothing.
    HRESULT STDMETHODCALLTYPE AuxReserved24(LONG) override { return S_OK; }

    // ---- IComponentList ----
    HRESULT STDMETHODCALLTYPE SetListItem(LONG index, double value) override { return C().SetListItem(index, value); }
    HRESULT STDMETHODCALLTYPE ClearList() override { return C().ClearList(); }
    HRESULT STDMETHODCALLTYPE SetListSize(LONG count) override { return C().SetListSize(count); }
    HRESULT STDMETHODCALLTYPE StartList() override { return C().StartList(); }
    // The cursor wraps, so a list of 3 steps through items 0, 1, 2, 0. An item never set is
    // skipped with S_OK.
    HRESULT STDMETHODCALLTYPE StepList() override { return C().StepList(); }
    HRESULT STDMETHODCALLTYPE ResetList() override { return C().ResetList(); }
    // Answers ResultNotAvailable without reaching the component.
    HRESULT STDMETHODCALLTYPE ListReserved9(LONG, LONG, LONG, LONG) override { return ResultNotAvailable; }
    // GenericComponent calls OnListSized, OnListStarted, GoToListItem and OnListReset itself from
    // SetListSize, StartList, StepList and ResetList; these slots let the host call them too.
    HRESULT STDMETHODCALLTYPE OnListSized() override { return C().OnListSized(); }
    HRESULT STDMETHODCALLTYPE OnListStarted() override { return C().OnListStarted(); }
    HRESULT STDMETHODCALLTYPE GoToListItem(LONG index) override { return C().GoToListItem(index); }
    HRESULT STDMETHODCALLTYPE OnListReset() override { return C().OnListReset(); }

protected:
    // Protected, so only a derived class builds or destroys the object, and it cannot be deleted
    // through a ComponentTables pointer.
    ComponentTables() = default;
    ~ComponentTables() = default;

private:
    // Names are looked up in GenericComponent, not in Derived, where the same name would also find
    // this template's own slot.
    GenericComponent& C() { return *static_cast<Derived*>(this); }
};

}  // namespace lambda10
