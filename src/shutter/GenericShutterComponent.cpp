#include "shutter/GenericShutterComponent.h"

#include <cmath>
#include <new>

#include "contract/ResultCodes.h"
#include "shutter/ShutterControlPanel.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace lambda10 {

namespace {

// A number from a property value. NaN is refused here: the platform's conversion
// does not refuse it everywhere, and a delay of 2^31 ms is a shutter that never
// returns.
bool ReadInteger(const VARIANT& value, LONG* out) {
    VARTYPE type = value.vt & ~VT_BYREF;
    bool byRef = (value.vt & VT_BYREF) != 0;
    if (type == VT_R8) {
        const double* d = byRef ? value.pdblVal : &value.dblVal;
        if (!d || std::isnan(*d)) return false;
    } else if (type == VT_R4) {
        const float* f = byRef ? value.pfltVal : &value.fltVal;
        if (!f || std::isnan(*f)) return false;
    }
    return ToInt32(value, out);
}

// A delay no longer than the bound. Negative delays mean no wait, as they always did.
bool IsDelay(LONG delay) { return delay <= kMaxShutterDelayMs; }

bool IsDelayValue(const VARIANT& value) { return value.vt == VT_I4 && IsDelay(value.lVal); }

}  // namespace

GenericShutterComponent::GenericShutterComponent()
    : GenericComponent(kShutterDefaultSettings),
      table_{{
          {L"@@TRUESTATELABEL:", SettingsKind::Text, &trueStateLabel_},
          {L"@@FALSESTATELABEL:", SettingsKind::Text, &falseStateLabel_},
          {L"@@OPENDELAY:", SettingsKind::Int32, &openDelay_, &IsDelayValue},
          {L"@@CLOSEDELAY:", SettingsKind::Int32, &closeDelay_, &IsDelayValue},
          {L"@@CURRENTSTATE:", SettingsKind::Enum, &currentState_},
      }} {
    // The fields now exist: take the defaults from the class's settings text, which
    // itself stays as given until it is first rebuilt.
    ReadSettingsIntoFields();
}

HRESULT GenericShutterComponent::GetState(VARIANT_BOOL* open) {
    if (!open) return E_POINTER;
    // Only a drive makes the state known; anything else the field may hold (2, or a
    // value stored through the property or the settings text) is undetermined.
    switch (currentState_) {
        case ShutterOpen: *open = VARIANT_TRUE; return S_OK;
        case ShutterClosed: *open = VARIANT_FALSE; return S_OK;
        default: return ResultStateUnknown;
    }
}

HRESULT GenericShutterComponent::GetStateLabel(VARIANT_BOOL which, BSTR* label) {
    return CopyToOut(which ? trueStateLabel_ : falseStateLabel_, label);
}

HRESULT GenericShutterComponent::SetStateLabel(VARIANT_BOOL which, BSTR label) {
    try {
        std::wstring text = FromBstr(label);
        if (!IsStorableValue(text)) return ResultInvalidValue;
        (which ? trueStateLabel_ : falseStateLabel_) = std::move(text);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT GenericShutterComponent::SetState(VARIANT_BOOL open, LONG flags) {
    if (!initialized_) return ResultComponentNotInitialized;
    if (!(flags & ActionExecute)) {
        // Only the latest request is kept; ApplyDeferred carries it out once.
        deferredState_ = open ? ShutterOpen : ShutterClosed;
        deferredPending_ = 1;
        return S_OK;
    }
    VARIANT parameter;
    VariantInit(&parameter);
    parameter.vt = VT_I2;
    parameter.iVal = 0;
    LONG status = RunCommand(open ? ShutterCommandOpen : ShutterCommandClose, parameter, nullptr);
    if (status != CommandSent) return ResultCommandFailed;  // state, tick and settling stay as they were
    lastChangeTick_ = CurrentClock().Now();
    lastChangeMicros_ = CurrentClock().NowMicroseconds();
    currentState_ = open ? ShutterOpen : ShutterClosed;
    settlingPending_ = true;
    if (flags & ActionWait) return WaitForSettling();
    return S_OK;
}

HRESULT GenericShutterComponent::ToggleState(LONG flags) {
    // Only a shutter known to be closed opens; an open or undetermined one closes.
    return SetState(currentState_ == ShutterClosed ? VARIANT_TRUE : VARIANT_FALSE, flags);
}

HRESULT GenericShutterComponent::GetStatusFlag(VARIANT_BOOL*) { return E_NOTIMPL; }

HRESULT GenericShutterComponent::ApplyDeferred(LONG flags) {
    if (!initialized_) return ResultComponentNotInitialized;
    if (deferredPending_ != 1) return ResultNothingDeferred;
    HRESULT result = S_OK;
    const LONG drive = ActionExecute | (flags & ActionWait);
    if (deferredState_ == ShutterClosed || deferredState_ == ShutterOpen) {
        result = SetState(deferredState_ == ShutterOpen ? VARIANT_TRUE : VARIANT_FALSE, drive);
        deferredState_ = ShutterUndetermined;
    }
    deferredPending_ = 0;
    return result;
}

HRESULT GenericShutterComponent::ConfigureHardware() {
    // Inside Initialize the shutter is left where it is; afterwards (stored settings
    // applied to a running shutter) it is driven to the state the settings name.
    if (initializing_) return S_OK;
    if (!initialized_) return ResultComponentNotInitialized;
    if (currentState_ != ShutterOpen && currentState_ != ShutterClosed) return S_OK;
    HRESULT result = SetState(currentState_ == ShutterOpen ? VARIANT_TRUE : VARIANT_FALSE, ActionExecute | ActionWait);
    return FAILED(result) ? result : S_OK;
}

HRESULT GenericShutterComponent::WaitForSettling() {
    if (!settlingPending_) return S_OK;
    LONG delay = currentState_ == ShutterOpen ? openDelay_ : currentState_ == ShutterClosed ? closeDelay_ : 0;
    // Measured from the byte, so a late caller sleeps only for what is left; in
    // microseconds, so that a wait asked partway through a millisecond does not end
    // before the delay is over. A negative delay means no wait (as an unsigned limit
    // it would be weeks).
    if (delay > 0) {
        Clock& clock = CurrentClock();
        const ULONGLONG deadline = lastChangeMicros_ + static_cast<ULONGLONG>(delay) * 1000ULL;
        if (clock.NowMicroseconds() < deadline) clock.SleepUntil(deadline);
    }
    settlingPending_ = false;
    NotifyHost();
    return S_OK;
}

HRESULT GenericShutterComponent::HandleProperty(LONG code, int operation, VARIANT* value) {
    switch (code) {
        case PropCurrentState:
        case PropOpenDelay:
        case PropCloseDelay:
        case PropNextDelay:
            break;
        default:
            return GenericComponent::HandleProperty(code, operation, value);
    }
    if (operation == PropertySet) {
        if (code == PropNextDelay) return ResultReadOnlyProperty;
        if (!value) return E_POINTER;
        LONG number = 0;
        if (!ReadInteger(*value, &number)) return ResultInvalidValue;
        switch (code) {
            case PropCurrentState:
                // Stored first, so a failed drive still leaves the value for the next
                // settings text; the drive's own result is not the property's.
                currentState_ = number;
                SetState(static_cast<VARIANT_BOOL>(static_cast<SHORT>(number & 0xFFFF)), ActionExecute | ActionWait);
                break;
            case PropOpenDelay:
            case PropCloseDelay:
                // A drive with a longer delay would hold its caller for that long.
                if (!IsDelay(number)) return ResultInvalidValue;
                (code == PropOpenDelay ? openDelay_ : closeDelay_) = number;
                break;
        }
        return S_OK;
    }
    if (operation == PropertyGet) {
        if (!value) return E_POINTER;
        LONG number = 0;
        switch (code) {
            case PropCurrentState: number = currentState_; break;
            case PropOpenDelay: number = openDelay_; break;
            case PropCloseDelay: number = closeDelay_; break;
            case PropNextDelay: number = currentState_ == ShutterOpen ? closeDelay_ : openDelay_; break;
        }
        VariantInit(value);
        value->vt = VT_I4;
        value->lVal = number;
        return S_OK;
    }
    return S_OK;
}

HRESULT GenericShutterComponent::RunControlPanel() { return RunShutterControlPanel(ComponentInterface()); }

bool GenericShutterComponent::TryListItemValue(double value, LONG* out) {
    // A shutter's list item is a 16-bit state (any nonzero value opens); a value
    // that is no 16-bit number is refused rather than wrapped into another state.
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_R8;
    source.dblVal = value;
    SHORT state = 0;
    if (std::isnan(value) || !ToInt16(source, &state)) return false;
    *out = state;
    return true;
}

LONG GenericShutterComponent::ListItemValue(double value) {
    LONG state = 0;
    if (TryListItemValue(value, &state)) return state;
    if (value != value) return 0;  // NaN
    return value > 0 ? 0x7FFF : -0x8000;
}

}  // namespace lambda10
