/*
 * Connects the parallel port component to a simulator: OpenPort resolves the port number to a
 * routed simulator and keeps it until ClosePort, WriteData forwards bytes to it and logs every
 * attempt with its result, and ReadStatus reads from it or, when emulating or unrouted, answers
 * kEmulatedStatus. The control byte lives only in this object.
 */
#include "host/ParallelPortComponent.h"

#include "sim/Lambda10Simulator.h"

namespace lambda10::host {

const InterfaceEntry* ParallelPortComponent::InterfaceTable() {
    static const InterfaceEntry table[] = {
        LAMBDA10_INTERFACE(ParallelPortComponent, IParallelPort),
        LAMBDA10_INTERFACE_AS(ParallelPortComponent, IComponent, IParallelPort),
        LAMBDA10_INTERFACE_END,
    };
    return table;
}

ParallelPortComponent::ParallelPortComponent() { Register(); }

ParallelPortComponent::~ParallelPortComponent() {
    ClosePort();
    Unregister();
}

HRESULT ParallelPortComponent::OpenPort() {
    LONG number = Number();
    // Only numbers 10 to 13 are accepted; 9 or 14 fail with E_INVALIDARG before any route lookup.
    if (number < 10 || number > 13) return E_INVALIDARG;
    sim::Lambda10Simulator* sim = ParallelRoute(number);
    if (!sim) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    if (!sim->OpenPort()) return SimulatedOpenFailure(*sim);
    // Kept only after a successful open, so ClosePort never closes a simulator that failed to
    // open.
    simulator_ = sim;
    return S_OK;
}

void ParallelPortComponent::ClosePort() {
    if (simulator_) {
        simulator_->ClosePort();
        simulator_ = nullptr;
    }
}

HRESULT ParallelPortComponent::WriteData(BYTE value) {
    return Guard([&]() -> HRESULT {
        HRESULT hr = S_OK;
        if (!initialized_)
            hr = E_FAIL;
        else if (!Emulating() && simulator_ && !simulator_->Write(value))
            hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        // Logged on every path, so an uninitialized write still shows up, with E_FAIL.
        RecordByte(L"WriteData", value, hr);
        return hr;
    });
}

HRESULT ParallelPortComponent::ReadStatus(BYTE* status) {
    if (!status) return E_POINTER;
    if (!initialized_) return E_FAIL;
    if (Emulating() || !simulator_) {
        *status = kEmulatedStatus;
        return S_OK;
    }
    return simulator_->ReadStatus(status) ? S_OK : HRESULT_FROM_WIN32(ERROR_READ_FAULT);
}

HRESULT ParallelPortComponent::ReadControl(BYTE* value) {
    if (!value) return E_POINTER;
    *value = control_;
    return S_OK;
}

HRESULT ParallelPortComponent::WriteControl(BYTE value) {
    control_ = value;
    return S_OK;
}

}  // namespace lambda10::host
