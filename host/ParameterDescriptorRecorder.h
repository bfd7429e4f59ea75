// Stand-in for the host's parameter descriptor: records every call the driver makes
// on it, in order, with its values.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "contract/FilterWheelInterfaces.h"
#include "support/ComSupport.h"

namespace lambda10::host {

// One call: slot is the number the method passes to Record, 3 to 10, and values holds its LONG
// arguments in declared order.
struct DescriptorCall {
    int slot;
    std::vector<LONG> values;
    std::wstring text;  // slot 5 only
};

class ParameterDescriptorRecorder final : public IParameterDescriptor, public RefCounted {
public:
    LAMBDA10_IUNKNOWN
    static const InterfaceEntry* InterfaceTable();
    static ComPtr<ParameterDescriptorRecorder> Create();

    // Public so a test reads or clears it directly; each successful call adds exactly one entry.
    std::vector<DescriptorCall> calls;

    HRESULT STDMETHODCALLTYPE SetKind(LONG kind) override { return Record(3, {kind}); }
    HRESULT STDMETHODCALLTYPE SetPropertyCode(LONG code) override { return Record(4, {code}); }
    HRESULT STDMETHODCALLTYPE SetName(BSTR name) override;
    HRESULT STDMETHODCALLTYPE SetFlags(LONG flags) override { return Record(6, {flags}); }
    HRESULT STDMETHODCALLTYPE Reserved7(LONG value) override { return Record(7, {value}); }
    HRESULT STDMETHODCALLTYPE Reserved8(LONG value) override { return Record(8, {value}); }
    HRESULT STDMETHODCALLTYPE Reserved9(LONG value) override { return Record(9, {value}); }
    // For example, SetRange(0, 9, 1) appends slot 10 with values 0, 9, 1.
    HRESULT STDMETHODCALLTYPE SetRange(LONG lowest, LONG highest, LONG step) override {
        return Record(10, {lowest, highest, step});
    }

private:
    // Private, so instances come only from Create.
    ParameterDescriptorRecorder() = default;
    // text defaults to empty, so only SetName ever fills it.
    HRESULT Record(int slot, std::vector<LONG> values, std::wstring text = {});
};

}  // namespace lambda10::host
