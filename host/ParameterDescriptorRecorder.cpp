/*
 * Appends each descriptor call to calls in arrival order, copying SetName's text first, and
 * reports an allocation failure as E_OUTOFMEMORY instead of throwing to the caller.
 */
#include "host/ParameterDescriptorRecorder.h"

#include <new>

namespace lambda10::host {

const InterfaceEntry* ParameterDescriptorRecorder::InterfaceTable() {
    static const InterfaceEntry table[] = {
        LAMBDA10_INTERFACE(ParameterDescriptorRecorder, IParameterDescriptor),
        LAMBDA10_INTERFACE_END,
    };
    return table;
}

ComPtr<ParameterDescriptorRecorder> ParameterDescriptorRecorder::Create() {
    return ComPtr<ParameterDescriptorRecorder>(new ParameterDescriptorRecorder);
}

HRESULT ParameterDescriptorRecorder::SetName(BSTR name) {
    // A copy: the caller frees its text right after the call.
    return Record(5, {}, name ? std::wstring(name, SysStringLen(name)) : std::wstring());
}

HRESULT ParameterDescriptorRecorder::Record(int slot, std::vector<LONG> values, std::wstring text) {
    try {
        calls.push_back({slot, std::move(values), std::move(text)});
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace lambda10::host
