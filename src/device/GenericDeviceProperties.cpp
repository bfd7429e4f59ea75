// The device's operation flags, numeric properties and commands.
#include "device/GenericDevice.h"

#include "device/GenericDeviceHelpers.h"

#include <new>
#include <utility>

#include "contract/ResultCodes.h"
#include "diagnostics/TraceValues.h"
#include "support/Text.h"

namespace lambda10 {

// ---------------------------------------------------------------------------------
// Operation flags

HRESULT GenericDevice::SetOperationFlags(VARIANT value) {
    if (trace::On()) trace::Call(trace_, "SetOperationFlags", "%s", trace::VariantText(value).c_str());
    return Traced("SetOperationFlags", SetOperationFlagsUntraced(value));
}

HRESULT GenericDevice::SetOperationFlagsUntraced(const VARIANT& value) {
    LAMBDA10_COM_TRY
    LONG packed = 0;
    if (!ToInt32(value, &packed)) return ResultInvalidValue;
    const bool oldEmulate = deviceFlags_.emulate;
    deviceFlags_ = OperationFlags::Unpack(packed);
    if (deviceFlags_.emulate == oldEmulate) return S_OK;
    return EmulationChanged();
    LAMBDA10_COM_CATCH
}

HRESULT GenericDevice::EmulationChanged() {
    for (auto& [typeCode, entry] : entries_) entry.flags.emulate = deviceFlags_.emulate;
    if (phase_ == Phase::Stopped) {
        // A stopped device records the mode and starts nothing: a start for an owner
        // of its own would leave the host's own start and stop failing and the port held.
        RebuildSettingsText();
        return S_OK;
    }
    // Inside a start (the port fell back to emulation) the mode is only recorded: the
    // start in progress is what puts it in effect.
    if (phase_ == Phase::Starting) return S_OK;
    // A running device starts again so that the new mode reaches the port and every
    // new unit. The restart makes new components; like any other start it hands them
    // the names, settings and holds the old ones had, or the host would be left
    // holding stopped objects the device no longer lists.
    std::map<LONG, SavedComponent> saved = SaveComponentState();
    const HRESULT started = InitializeUntraced(owner_);
    if (Initialized()) RestoreComponentState(saved);
    // The word is taken either way; a start that failed is the caller's to know.
    return FAILED(started) ? started : S_OK;
}

HRESULT GenericDevice::GetOperationFlags(VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    value->vt = VT_UI1;
    value->bVal = static_cast<BYTE>(deviceFlags_.Pack() & 0xFF);
    return S_OK;
}

// ---------------------------------------------------------------------------------
// Properties and commands

HRESULT GenericDevice::SupportsProperty(LONG code, VARIANT_BOOL* supported) {
    if (!supported) return E_POINTER;
    *supported = SUCCEEDED(HandleProperty(code, 0, nullptr)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT GenericDevice::SetProperty(LONG code, VARIANT value) {
    if (trace::On())
        trace::Call(trace_, "SetProperty", "code=0x%08lX, value=%s", static_cast<unsigned long>(code),
                    trace::VariantText(value).c_str());
    return Traced("SetProperty", SetPropertyUntraced(code, value));
}

HRESULT GenericDevice::SetPropertyUntraced(LONG code, VARIANT value) {
    LAMBDA10_COM_TRY
    return HandleProperty(code, 1, &value);
    LAMBDA10_COM_CATCH
}

HRESULT GenericDevice::GetProperty(LONG code, VARIANT* value) {
    if (!value) {
        // Asking is harmless; only a read needs somewhere to write.
        HRESULT known = HandleProperty(code, 0, nullptr);
        return FAILED(known) ? known : E_POINTER;
    }
    return HandleProperty(code, 2, value);
}

HRESULT GenericDevice::SupportsCommand(LONG code, VARIANT_BOOL* supported) {
    if (!supported) return E_POINTER;
    *supported = HandleCommand(code, false) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT GenericDevice::ExecuteCommand(LONG code) {
    trace::Call(trace_, "ExecuteCommand", "code=%ld", static_cast<long>(code));
    return Traced("ExecuteCommand", ExecuteCommandUntraced(code));
}

HRESULT GenericDevice::ExecuteCommandUntraced(LONG code) {
    LAMBDA10_COM_TRY
    // A restart needs a running device: on a stopped one it would start it for owner
    // 0, which no stop by the real owner then matches, and the device would leak.
    if (code == kRestartCommand && !Initialized()) return ResultNotInitialized;
    return HandleCommand(code, true) ? S_OK : ResultUnknownCode;
    LAMBDA10_COM_CATCH
}

bool GenericDevice::HandleCommand(LONG code, bool perform) {
    switch (code) {
    case 1:
        // "Read the settings text into the fields": the fields took every text when it
        // was given, and what was set since stands on top of it. The stored text is
        // otherwise only what the fields last wrote (GetSettings, StoreSettings): reading
        // it back would put an older word over a newer one, and make a query change what
        // the next start does.
        return true;
    case kRestartCommand:
        if (perform && Initialized()) Restart();
        return true;
    case 4:
        if (perform) RebuildSettingsText();
        return true;
    default:
        return false;
    }
}

}  // namespace lambda10
