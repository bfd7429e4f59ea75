// Stand-in for the host's serial port component: opens \\.\COMn exclusively on
// Initialize, applies the line settings, and writes one byte per WriteByte. Routed to
// a simulator it talks to that instead; in emulation it takes every byte without a port.
// On a real port it also listens: every byte the controller sends back (its echoes and
// carriage returns) is logged and recorded as a port event with the time it came, so
// the bench can tell a controller that heard from a cable to nowhere. The driver never
// reads; this is the bench's own evidence.
#pragma once

#include "host/PortComponentBase.h"
#include "sim/ComPort.h"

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
    bool HoldsRealPort() const override { return port_.IsOpen(); }

protected:
    HRESULT OpenPort() override;
    void ClosePort() override;
    bool RoutedToSimulator() const override { return SerialRoute(Number()) != nullptr; }
    HRESULT Claim() override;
    HRESULT ReleaseClaim() override;

private:
    HRESULT OpenRealPort(LONG number);
    HRESULT OpenRealPortTaken(LONG number);
    sim::ComPort port_;
    LONG heldNumber_ = 0;                          // the COM number this stand-in holds
    sim::Lambda10Simulator* simulator_ = nullptr;  // the route taken at Initialize
};

}  // namespace lambda10::host
