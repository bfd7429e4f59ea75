// A class object that lives as long as the module (static): its own references are
// not counted and it holds no module lock, so only the objects it makes and
// LockServer keep the module loaded.
#pragma once

#include "support/ComSupport.h"

namespace lambda10 {

class StaticClassFactory final : public IClassFactory {
public:
    using Creator = HRESULT (*)(REFIID iid, void** out);
    explicit constexpr StaticClassFactory(Creator create) noexcept : create_(create) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return create_(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) ModuleLock::Lock();
        else ModuleLock::Unlock();
        return S_OK;
    }

private:
    Creator create_;
};

}  // namespace lambda10
