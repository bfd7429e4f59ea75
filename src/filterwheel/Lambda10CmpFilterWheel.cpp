#include "filterwheel/Lambda10CmpFilterWheel.h"

#include <cmath>
#include <new>

#include "contract/ResultCodes.h"
#include "filterwheel/FilterWheelPanel.h"
#include "diagnostics/TraceValues.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace lambda10 {

const InterfaceEntry* Lambda10CmpFilterWheel::InterfaceTable() {
    static const InterfaceEntry table[] = {
        LAMBDA10_INTERFACE(Lambda10CmpFilterWheel, IFilterWheel),
        LAMBDA10_INTERFACE(Lambda10CmpFilterWheel, ILambda10CmpFilterWheel),
        LAMBDA10_INTERFACE_AS(Lambda10CmpFilterWheel, IComponent, IFilterWheel),
        LAMBDA10_INTERFACE(Lambda10CmpFilterWheel, IFilterWheelAux),
        LAMBDA10_INTERFACE_AS(Lambda10CmpFilterWheel, IComponentAux, IFilterWheelAux),
        LAMBDA10_INTERFACE(Lambda10CmpFilterWheel, IComponentList),
        LAMBDA10_INTERFACE(Lambda10CmpFilterWheel, IFilterWheelExtra),
        LAMBDA10_INTERFACE_END,
    };
    return table;
}

Lambda10CmpFilterWheel::~Lambda10CmpFilterWheel() { ReleaseOnDestruction(); }

HRESULT CreateLambda10CmpFilterWheel(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        auto* wheel = new Lambda10CmpFilterWheel();
        wheel->AddRef();
        HRESULT hr = wheel->QueryInterface(iid, out);
        wheel->Release();
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// ---- the wheel's slots: one function serves IFilterWheel and IFilterWheelAux ----

HRESULT Lambda10CmpFilterWheel::GetCurrentPosition(LONG* p) { return GenericFilterWheelComponent::GetCurrentPosition(p); }
HRESULT Lambda10CmpFilterWheel::GetPositionRange(LONG* f, LONG* l) { return GenericFilterWheelComponent::GetPositionRange(f, l); }
HRESULT Lambda10CmpFilterWheel::SetPositionRange(LONG f, LONG l) { return GenericFilterWheelComponent::SetPositionRange(f, l); }
HRESULT Lambda10CmpFilterWheel::GetPositionLabel(LONG i, BSTR* t) { return GenericFilterWheelComponent::GetPositionLabel(i, t); }
HRESULT Lambda10CmpFilterWheel::SetPositionLabel(LONG i, BSTR t) { return GenericFilterWheelComponent::SetPositionLabel(i, t); }
HRESULT Lambda10CmpFilterWheel::SetPositionProperty(LONG i, LONG c, VARIANT v) {
    if (trace::On())
        trace::Call(trace_, "SetPositionProperty", "index=%ld, code=0x%08lX, value=%s", static_cast<long>(i),
                    static_cast<unsigned long>(c), trace::VariantText(v).c_str());
    return Traced("SetPositionProperty", GenericFilterWheelComponent::SetPositionProperty(i, c, v));
}
HRESULT Lambda10CmpFilterWheel::GetPositionProperty(LONG i, LONG c, VARIANT* v) { return GenericFilterWheelComponent::GetPositionProperty(i, c, v); }
HRESULT Lambda10CmpFilterWheel::MoveRelative(LONG s, LONG f) {
    trace::Call(trace_, "MoveRelative", "steps=%ld, flags=0x%lX", static_cast<long>(s), static_cast<unsigned long>(f));
    return Traced("MoveRelative", GenericFilterWheelComponent::MoveRelative(s, f));
}
HRESULT Lambda10CmpFilterWheel::MoveTo(LONG p, LONG f) {
    trace::Call(trace_, "MoveTo", "position=%ld, flags=0x%lX", static_cast<long>(p), static_cast<unsigned long>(f));
    return Traced("MoveTo", GenericFilterWheelComponent::MoveTo(p, f));
}
HRESULT Lambda10CmpFilterWheel::GetPositionCount(LONG* c) { return GenericFilterWheelComponent::GetPositionCount(c); }
HRESULT Lambda10CmpFilterWheel::GetParameterCount(LONG* c) { return GenericFilterWheelComponent::GetParameterCount(c); }
HRESULT Lambda10CmpFilterWheel::DescribeParameter(LONG i, IUnknown* d) { return GenericFilterWheelComponent::DescribeParameter(i, d); }
HRESULT Lambda10CmpFilterWheel::GetProperty(LONG c, VARIANT* v) { return GenericComponent::GetProperty(c, v); }
HRESULT Lambda10CmpFilterWheel::SetProperty(LONG c, VARIANT v) { return GenericComponent::SetProperty(c, v); }
HRESULT Lambda10CmpFilterWheel::SupportsProperty(LONG c, VARIANT_BOOL* s) { return GenericComponent::SupportsProperty(c, s); }
HRESULT Lambda10CmpFilterWheel::ExecuteCommand(LONG c) { return GenericComponent::ExecuteCommand(c); }
HRESULT Lambda10CmpFilterWheel::SupportsCommand(LONG c, VARIANT_BOOL* s) { return GenericComponent::SupportsCommand(c, s); }

// ---- link ----

HRESULT Lambda10CmpFilterWheel::OpenLink() {
    ComPtr<IDevice> device = device_.Device();
    const bool opened = device && (serial_.Open(device.Get()) || parallel_.Open(device.Get()));
    return LinkOpened(opened, static_cast<bool>(device));
}

HRESULT Lambda10CmpFilterWheel::CloseLink() {
    return serial_.Close() || parallel_.Close() ? S_OK : ResultCloseLinkFailed;
}

// ---- bytes ----

CommandBytes Lambda10CmpFilterWheel::BuildCommandBytes(LONG command, const VARIANT& parameter) {
    moveCommandFlag_ = false;
    // A speed change has no byte of its own (every move byte carries the speed), so
    // the move is the only command with bytes.
    if (command != WheelCommandMove) return nullptr;
    moveCommandFlag_ = true;
    BYTE position = 0;
    if (!ToUInt8(parameter, &position)) return nullptr;
    // The stored speed truncated toward zero. No byte is built for a unit, a speed or a
    // position the controller does not have: on a Lambda 10-2 a speed above 7 would
    // reach the wheel select bit, and on a Lambda 10 wheel B's byte moves wheel A.
    const double speed = std::trunc(currentSpeed_);
    BYTE byte = 0;
    if (!(speed >= 0 && speed < kSpeedsOfAnyController) ||
        !MoveByte(ControllerModel(), typeCode_, static_cast<LONG>(speed), position, &byte)) {
        Cause("no move byte for this wheel at its speed on the connected controller (a Lambda 10-2 takes speeds 0 to 7)");
        return nullptr;
    }
    return CommandBytes(new std::vector<BYTE>{byte});
}

bool Lambda10CmpFilterWheel::BusyNow(ILambda10Dev* device) {
    BOOL busy = 0;
    if (FAILED(device->GetDeviceBusy(&busy))) return false;
    return (busy & 0xFFFF) != 0;
}

LONG Lambda10CmpFilterWheel::SendCommandBytes(const std::vector<BYTE>& bytes, VARIANT*) {
    if (bytes.empty()) return CommandNoBytes;
    if (!Initialized()) return CommandNotInitialized;
    LONG status = CommandNotSent;
    const BYTE b = bytes.front();
    if (parallel_.IsOpen() || serial_.IsOpen()) AwaitControllerReady();
    if (parallel_.IsOpen()) {
        Clock& clock = CurrentClock();
        const DWORD t0 = clock.Now();
        ComPtr<ILambda10Dev> busy;
        if (ComPtr<IDevice> device = device_.Device()) device.As(&busy);
        if (WriteCommandByte(parallel_, b, "parallel", "the parallel port refused the byte")) {
            if (!moveCommandFlag_ || flags_.emulate) {
                // An emulating wheel talks to no controller: no busy line will rise.
                status = CommandSent;
            } else if (busy) {
                // The move counts as sent once the controller shows it has started.
                bool seen = false;
                do {
                    seen = BusyNow(busy.Get());
                    clock.Sleep(kBusyStartPollMs);
                } while (!seen && !Elapsed(t0, clock.Now(), kBusyTimeoutMs));
                if (seen) status = CommandSent;
                else Cause("the controller's busy line did not rise within 3 s of the move byte");
            } else {
                // Without the busy query the start can never be seen: not sent, at once.
                Cause("the device does not answer the busy-line query");
            }
        }
    }
    if (serial_.IsOpen() && WriteCommandByte(serial_, b, "serial", "the serial port refused the byte"))
        status = CommandSent;
    if (!parallel_.IsOpen() && !serial_.IsOpen()) Cause("the unit has no open link to the controller");
    if (status == CommandSent && moveCommandFlag_) {
        // The move's settling is timed from now, and the controller is taken to be
        // busy with it for exactly as long as the wheel will wait for it.
        NoteMoveSent();
        NoteCommandWritten(lastMoveMicros_, SettlingWaitMs());
    } else if (status == CommandSent) {
        NoteCommandWritten(CurrentClock().NowMicroseconds(), CommandTimeMs(DecodeByte(b, ControllerModel())));
    }
    return status;
}

HRESULT Lambda10CmpFilterWheel::SendMoveCommand(LONG position) {
    VARIANT parameter;
    VariantInit(&parameter);
    parameter.vt = VT_I4;
    parameter.lVal = position;
    const LONG r = RunCommand(WheelCommandMove, parameter, nullptr);
    return r == CommandSent || r == CommandEmulated ? S_OK : ResultCommandFailed;
}

// ---- waits ----

DWORD Lambda10CmpFilterWheel::SettlingTime() const {
    VARIANT speed;
    VariantInit(&speed);
    speed.vt = VT_R8;
    speed.dblVal = currentSpeed_;
    LONG index = -1;
    // Rounded, as the platform's conversion rounds: 2.7 waits the speed-3 time. A speed
    // without a figure of its own waits the longest one, never less.
    if (!std::isfinite(currentSpeed_) || !ToInt32(speed, &index)) return kMoveTimeBeyondTableMs;
    return MoveTimeMs(index);
}

DWORD Lambda10CmpFilterWheel::SettlingWaitMs() const {
    // The rule keeps the extra time within 0 to its bound.
    return SettlingTime() + static_cast<DWORD>(extraSettlingMs_ > 0 ? extraSettlingMs_ : 0);
}

HRESULT Lambda10CmpFilterWheel::WaitForMoveEnd(LONG*) {
    Clock& clock = CurrentClock();
    if (parallel_.IsOpen()) {
        ComPtr<ILambda10Dev> busy;
        ComPtr<IDevice> device = device_.Device();
        if (!device || FAILED(device.As(&busy)) || !busy) return S_OK;  // never busy
        const DWORD t0 = clock.Now();
        bool still = true;
        do {
            clock.Sleep(kBusyEndPollMs);
            still = BusyNow(busy.Get());
        } while (still && !Elapsed(t0, clock.Now(), kBusyTimeoutMs));
        if (still) {
            Cause("the controller's busy line did not fall within 3 s of the move");
            return ResultWheelTimeout;
        }
        if (trace::On()) trace::Note(trace_, "the busy line fell after %lu ms", static_cast<unsigned long>(clock.Now() - t0));
        return S_OK;
    }
    if (serial_.IsOpen()) {
        // Nothing comes back over the serial line: give the move its table time and
        // the wheel's extra settling time, counted from when it was sent. A late caller does not wait again. The
        // deadline is measured in microseconds: the move may have been sent partway
        // through a millisecond, and the wait must not end before the table time.
        WaitUntil("move settling", lastMoveMicros_ + SettlingWaitMs() * 1000ULL);
    }
    return S_OK;
}

HRESULT Lambda10CmpFilterWheel::WaitForMove(LONG* position) {
    if (!position) return E_POINTER;
    if (flags_.emulate) {
        *position = currentPosition_;
        return S_OK;
    }
    const HRESULT r = WaitForMoveEnd(position);
    if (r >= 0) currentPosition_ = *position;
    return r;
}

HRESULT Lambda10CmpFilterWheel::WaitForSettling() {
    if (!settlingPending_) return S_OK;
    if (flags_.emulate) {
        currentPosition_ = targetPosition_;
        return S_OK;
    }
    HRESULT result = S_OK;
    LONG q = targetPosition_;
    const bool failed = FAILED(WaitForMove(&q)) && FAILED(WaitForMove(&q));
    if (failed || q != targetPosition_) {
        if (!recoveryRunning_) {
            // One recovery move; if its own wait fails too it ends the chain.
            recoveryRunning_ = true;
            result = GenericFilterWheelComponent::MoveTo(targetPosition_, ActionExecute | ActionWait);
            recoveryRunning_ = false;
        } else {
            result = ResultAlreadyRunning;
        }
    }
    settlingPending_ = false;
    NotifyHost();
    return result;
}

// ---- control panel ----

HRESULT Lambda10CmpFilterWheel::RunControlPanel() {
    FilterWheelPanel panel(static_cast<IFilterWheel*>(this));
    return panel.Run();
}

}  // namespace lambda10
