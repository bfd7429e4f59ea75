// Stand-in for the host's serial port component: opens \\.\COMn exclusively on
// Initialize, applies the line settings, and writes one byte per WriteByte. Routed to
// a simulator it talks to that instead; in emulation it takes every byte without a port.
#pragma once

#include "host/PortComponentBase.h"

namespace lambda10::host {

class SerialPortComponent final : public PortComponentBase<SerialPortStub>, public RefCounted {
public:
    LAMBDA10_IUNKNOWN
    static const InterfaceEntry* InterfaceTable();

    SerialPortComponent();
    ~SerialPortComponent() override;

    HRESULT STDMETHODCALLTYPE IsClaimed(VARIANT_BOOL* claimed) override;
    HRESULT STDMETHODCALLTYPE WriteByte(BYTE value) override;

    bool IsSerial() const override { return true; }
    bool HoldsRealPort() const override { return handle_ != INVALID_HANDLE_VALUE; }

protected:
    HRESULT OpenPort() override;
    void ClosePort() override;
    bool RoutedToSimulator() const override { return SerialRoute(Number()) != nullptr; }
    HRESULT Claim() override;
    HRESULT ReleaseClaim() override;

private:
    HRESULT OpenRealPort(LONG number);
    HRESULT OpenRealPortTaken(LONG number);
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    LONG heldNumber_ = 0;                          // the COM number this stand-in holds
    sim::Lambda10Simulator* simulator_ = nullptr;  // the route taken at Initialize
};

}  // namespace lambda10::host
