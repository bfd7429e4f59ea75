#include "shutter/GenericShutterComponent.h"

#include <climits>
#include <cmath>
#include <new>

#include "contract/ResultCodes.h"
#include "shutter/ShutterControlPanel.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace lambda10 {

namespace {

// A delay no longer than the bound. Negative delays mean no wait, as they always did.
constexpr SettingRule kDelayRule = SettingRule::Range(LONG_MIN, kMaxShutterDelayMs);

}  // namespace

GenericShutterComponent::GenericShutterComponent()
    : GenericComponent(kShutterDefaultSettings),
      table_{{
          // An empty label would read back as missing (the default).
          {L"@@TRUESTATELABEL:", SettingsKind::Text, &trueStateLabel_, SettingRule::NonEmpty()},
          {L"@@FALSESTATELABEL:", SettingsKind::Text, &falseStateLabel_, SettingRule::NonEmpty()},
          // A drive with a longer delay would hold its caller for that long.
          {L"@@OPENDELAY:", SettingsKind::Int32, &openDelay_, kDelayRule, PropOpenDelay},
          {L"@@CLOSEDELAY:", SettingsKind::Int32, &closeDelay_, kDelayRule, PropCloseDelay},
          // A state the shutter can have: closed, open or not known.
          {L"@@CURRENTSTATE:", SettingsKind::Enum, &currentState_, SettingRule::Range(ShutterClosed, ShutterUndetermined),
           PropCurrentState},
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
        // As the settings reader takes a label.
        return ReadField(table_[which ? 0 : 1], FromBstr(label)) ? S_OK : ResultInvalidValue;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT GenericShutterComponent::SetState(VARIANT_BOOL open, LONG flags) {
    if (!Initialized()) return ResultComponentNotInitialized;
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
    if (!Initialized()) return ResultComponentNotInitialized;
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

HRESULT GenericShutterComponent::ApplyStoredSettings() {
    const bool running = Initialized();
    const LONG driven = currentState_;
    const HRESULT r = GenericComponent::ApplyStoredSettings();
    // A drive that did not happen leaves the state the shutter was last driven to.
    if (running && FAILED(r)) currentState_ = driven;
    return r;
}

HRESULT GenericShutterComponent::ConfigureHardware() {
    // Inside Initialize the shutter is left where it is; afterwards (stored settings
    // applied to a running shutter) it is driven to the state the settings name.
    if (Initializing()) return S_OK;
    if (!Initialized()) return ResultComponentNotInitialized;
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
        WaitUntil(currentState_ == ShutterOpen ? "open delay" : "close delay",
                  lastChangeMicros_ + static_cast<ULONGLONG>(delay) * 1000ULL);
    }
    settlingPending_ = false;
    NotifyHost();
    return S_OK;
}

HRESULT GenericShutterComponent::HandleProperty(LONG code, int operation, VARIANT* value) {
    if (code == PropNextDelay) {
        if (operation == PropertySet) return ResultReadOnlyProperty;
        if (operation == PropertyGet) {
            if (!value) return E_POINTER;
            VariantInit(value);
            value->vt = VT_I4;
            value->lVal = currentState_ == ShutterOpen ? closeDelay_ : openDelay_;
        }
        return S_OK;
    }
    if (code == PropCurrentState && operation == PropertySet) {
        // A shutter's state is what a drive makes it: the property drives it (0 closes,
        // any other state opens) and answers as the drive did, as SetState does - also
        // on a shutter that is not running, which no drive reaches. Storing the value
        // first would report, and save, a state the shutter never reached.
        LONG state = ShutterUndetermined;
        const SettingsField* row = FindProperty(SettingsTable(), code);
        SettingsField scratch = *row;
        scratch.field = &state;
        if (!SetField(scratch, *value)) return ResultInvalidValue;
        return SetState(state != ShutterClosed ? VARIANT_TRUE : VARIANT_FALSE, ActionExecute | ActionWait);
    }
    // The delays are settings fields set by their rules (a state comes in only by a
    // drive, or by the settings text the host stored).
    return GenericComponent::HandleProperty(code, operation, value);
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
