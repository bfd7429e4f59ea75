// One shutter (A or B) of the controller as a COM object: the shutter framework,
// the host's tables on top, and the controller's one-byte shutter protocol over the
// shutter's own serial or parallel link.
#pragma once

#include "component/ComponentTables.h"
#include "link/ParallelConnection.h"
#include "link/SerialConnection.h"
#include "shutter/GenericShutterComponent.h"
#include "contract/ShutterInterfaces.h"

namespace lambda10 {

class Lambda10CmpShutter final : public ComponentTables<Lambda10CmpShutter, IShutter, IShutterAux>,
                                 public ILambda10CmpShutter,
                                 public GenericShutterComponent,
                                 public RefCounted {
public:
    Lambda10CmpShutter() = default;
    ~Lambda10CmpShutter() override;

    LAMBDA10_IUNKNOWN
    static const InterfaceEntry* InterfaceTable();

    // ---- IShutter (48..56) and the IShutterAux slots of the same names ----
    HRESULT STDMETHODCALLTYPE GetState(VARIANT_BOOL* open) override;
    HRESULT STDMETHODCALLTYPE GetStateLabel(VARIANT_BOOL which, BSTR* label) override;
    HRESULT STDMETHODCALLTYPE SetStateLabel(VARIANT_BOOL which, BSTR label) override;
    HRESULT STDMETHODCALLTYPE ShutterReserved51(void* data) override;
    HRESULT STDMETHODCALLTYPE ShutterReserved52(void* data) override;
    HRESULT STDMETHODCALLTYPE SetState(VARIANT_BOOL open, LONG flags) override;
    HRESULT STDMETHODCALLTYPE ToggleState(LONG flags) override;
    HRESULT STDMETHODCALLTYPE ShutterReserved55(LONG value) override;
    HRESULT STDMETHODCALLTYPE ShutterReserved56(LONG value) override;

    const SerialConnection& Serial() const noexcept { return serial_; }
    const ParallelConnection& Parallel() const noexcept { return parallel_; }

protected:
    IComponent* ComponentInterface() override { return static_cast<IShutter*>(this); }

    HRESULT OpenLink() override;
    HRESULT CloseLink() override;
    CommandBytes BuildCommandBytes(LONG command, const VARIANT& parameter) override;
    LONG SendCommandBytes(const std::vector<BYTE>& bytes, VARIANT* reply) override;
    bool NeedsReply(LONG command) override { return false; }

private:
    SerialConnection serial_;
    ParallelConnection parallel_;
};

// Allocate, construct, QueryInterface (the object then holds exactly the reference
// handed out); the module's class object calls it.
HRESULT CreateLambda10CmpShutter(REFIID iid, void** out);

}  // namespace lambda10
