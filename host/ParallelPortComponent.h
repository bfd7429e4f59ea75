// Stand-in for the host's parallel port component. User-mode Win32 cannot read a
// real parallel port's status lines, so this one works only routed to a simulator or
// in emulation; on a real LPT its Initialize fails (and the driver falls back to
// emulation), which is what a missing port does.
#pragma once

#include "host/PortComponentBase.h"

namespace lambda10::host {

class ParallelPortComponent final : public PortComponentBase<ParallelPortStub>, public RefCounted {
public:
    LAMBDA10_IUNKNOWN
    static const InterfaceEntry* InterfaceTable();

    ParallelPortComponent();
    ~ParallelPortComponent() override;

    HRESULT STDMETHODCALLTYPE WriteData(BYTE value) override;
    HRESULT STDMETHODCALLTYPE ReadStatus(BYTE* status) override;
    HRESULT STDMETHODCALLTYPE ReadControl(BYTE* value) override;
    HRESULT STDMETHODCALLTYPE WriteControl(BYTE value) override;

    bool IsSerial() const override { return false; }
    bool HoldsRealPort() const override { return false; }

    // The status an emulated port reads: select and no error, never busy.
    static constexpr BYTE kEmulatedStatus = 0x18;

protected:
    HRESULT OpenPort() override;
    void ClosePort() override;
    bool RoutedToSimulator() const override { return ParallelRoute(Number()) != nullptr; }

private:
    sim::Lambda10Simulator* simulator_ = nullptr;
    BYTE control_ = 0x0C;  // init high, select-in: the usual idle control lines
};

}  // namespace lambda10::host
