// An IDevice whose every operation answers E_NOTIMPL; test doubles override what
// they need. Reference counting is the test's: the object lives on the stack and
// only counts, so a test can see who still holds it.
#pragma once

#include <windows.h>

#include "host/InterfaceStubs.h"

namespace lambda10::testing {

class StubDevice : public host::DeviceStub {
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

private:
    LONG refs_ = 1;  // the test's own reference
};

}  // namespace lambda10::testing
