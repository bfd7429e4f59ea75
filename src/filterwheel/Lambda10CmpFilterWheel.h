// One filter wheel of the controller as the host sees it: the COM identity and
// tables on top of GenericFilterWheelComponent, the wheel's own serial and parallel
// links, and the controller protocol (move and speed bytes, busy polling over the
// parallel port, the settling time per speed over the serial port).
#pragma once

#include "component/ComponentTables.h"
#include "contract/FilterWheelInterfaces.h"
#include "filterwheel/GenericFilterWheelComponent.h"
#include "link/ParallelConnection.h"
#include "link/SerialConnection.h"

namespace lambda10 {

class Lambda10CmpFilterWheel final
    : public ComponentTables<Lambda10CmpFilterWheel, IFilterWheel, IFilterWheelAux>,
      public ILambda10CmpFilterWheel,
      public IFilterWheelExtra,
      public GenericFilterWheelComponent,
      public RefCounted {
public:
    LAMBDA10_IUNKNOWN
    static const InterfaceEntry* InterfaceTable();

    Lambda10CmpFilterWheel() = default;
    ~Lambda10CmpFilterWheel() override;

    // ---- IFilterWheel 48..57 / IFilterWheelAux 31..40 ----
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONG* position) override;
    HRESULT STDMETHODCALLTYPE GetPositionRange(LONG* first, LONG* last) override;
    HRESULT STDMETHODCALLTYPE SetPositionRange(LONG first, LONG last) override;
    HRESULT STDMETHODCALLTYPE GetPositionLabel(LONG index, BSTR* label) override;
    HRESULT STDMETHODCALLTYPE SetPositionLabel(LONG index, BSTR label) override;
    HRESULT STDMETHODCALLTYPE SetPositionProperty(LONG index, LONG code, VARIANT value) override;
    HRESULT STDMETHODCALLTYPE GetPositionProperty(LONG index, LONG code, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE MoveRelative(LONG steps, LONG flags) override;
    HRESULT STDMETHODCALLTYPE MoveTo(LONG position, LONG flags) override;
    HRESULT STDMETHODCALLTYPE GetPositionCount(LONG* count) override;

    // ---- IFilterWheelExtra (and the IComponent slots of the same names) ----
    HRESULT STDMETHODCALLTYPE GetParameterCount(LONG* count) override;
    HRESULT STDMETHODCALLTYPE DescribeParameter(LONG index, IUnknown* descriptor) override;
    HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) override;
    HRESULT STDMETHODCALLTYPE SupportsProperty(LONG code, VARIANT_BOOL* supported) override;
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) override;
    HRESULT STDMETHODCALLTYPE SupportsCommand(LONG code, VARIANT_BOOL* supported) override;

    // For tests and the bench.
    const SerialConnection& Serial() const noexcept { return serial_; }
    const ParallelConnection& Parallel() const noexcept { return parallel_; }
    DWORD LastMoveTick() const noexcept { return lastMoveTick_; }
    ULONGLONG LastMoveMicroseconds() const noexcept { return lastMoveMicros_; }
    // The table time for the speed, and the whole of a serial settling wait: that
    // and the wheel's extra settling time.
    DWORD SettlingTime() const;
    DWORD SettlingWaitMs() const;

protected:
    IComponent* ComponentInterface() override { return static_cast<IFilterWheel*>(this); }

    HRESULT OpenLink() override;
    HRESULT CloseLink() override;
    CommandBytes BuildCommandBytes(LONG command, const VARIANT& parameter) override;
    LONG SendCommandBytes(const std::vector<BYTE>& bytes, VARIANT* reply) override;
    bool NeedsReply(LONG command) override { return command == WheelCommandQuery; }
    HRESULT WaitForSettling() override;
    HRESULT RunControlPanel() override;

    HRESULT SendMoveCommand(LONG position) override;
    HRESULT WaitForMove(LONG* position) override;
    HRESULT WaitForMoveEnd(LONG* position) override;

private:
    bool BusyNow(ILambda10Dev* device);

    SerialConnection serial_;
    ParallelConnection parallel_;
};

// Allocate, construct, QueryInterface (the object then holds exactly the reference
// handed out); the module's class object calls it.
HRESULT CreateLambda10CmpFilterWheel(REFIID iid, void** out);

}  // namespace lambda10
