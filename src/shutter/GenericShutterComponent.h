// A shutter on the component base: its state (open, closed, undetermined), the two
// state labels, the open and close settling delays, a request that can be recorded
// now and carried out later, and the drive itself through RunCommand. What byte a
// state change takes and over which link it travels is the concrete class's.
//
// The operations that share a name with an IShutter slot (GetState, SetState, ...)
// are deliberately non-virtual: the concrete COM class implements those slots and
// forwards here, and a virtual of the same name would be overridden by them too.
#pragma once

#include <array>

#include "component/GenericComponent.h"

namespace lambda10 {

// Command ids given to RunCommand.
constexpr LONG ShutterCommandOpen = 3001;
constexpr LONG ShutterCommandClose = 3002;
constexpr LONG ShutterCommandQuery = 3003;  // the state cannot be read back: no bytes

// CurrentState / DeferredState values.
constexpr LONG ShutterClosed = 0;
constexpr LONG ShutterOpen = 1;
constexpr LONG ShutterUndetermined = 2;  // CurrentState: not driven; DeferredState: nothing recorded

// The longest open or close delay a shutter may be given, in milliseconds. A
// shutter blade settles within some tens of milliseconds, the slowest large-aperture
// shutters within a second; ten seconds leaves room for a deliberate pause and still
// bounds how long a drive may hold its caller. Longer values are refused by the
// properties and not read from a settings text.
constexpr LONG kMaxShutterDelayMs = 10000;

inline constexpr wchar_t kShutterDefaultSettings[] =
    L"@@CURRENTSTATE:2$$@@TRUESTATELABEL:Open$$@@FALSESTATELABEL:Closed$$@@OPENDELAY:20$$@@CLOSEDELAY:5$$";

class GenericShutterComponent : public GenericComponent {
public:
    // ---- the shutter's own operations (IShutter / IShutterAux forward here) ----
    HRESULT GetState(VARIANT_BOOL* open);
    HRESULT GetStateLabel(VARIANT_BOOL which, BSTR* label);
    HRESULT SetStateLabel(VARIANT_BOOL which, BSTR label);
    HRESULT SetState(VARIANT_BOOL open, LONG flags);
    HRESULT ToggleState(LONG flags);

    // ---- what the shutter fills in of the component base ----
    HRESULT GetStatusFlag(VARIANT_BOOL* flag) override;
    HRESULT ApplyDeferred(LONG flags) override;
    HRESULT ApplyStoredSettings() override;
    HRESULT GoToListItem(LONG index) override { return S_OK; }  // stepping never drives a shutter

    // ---- state, for tests and the panel ----
    LONG CurrentState() const noexcept { return currentState_; }
    LONG DeferredState() const noexcept { return deferredState_; }
    LONG OpenDelay() const noexcept { return openDelay_; }
    LONG CloseDelay() const noexcept { return closeDelay_; }
    DWORD LastChangeTick() const noexcept { return lastChangeTick_; }
    ULONGLONG LastChangeMicroseconds() const noexcept { return lastChangeMicros_; }
    bool SettlingPending() const noexcept { return settlingPending_; }

protected:
    GenericShutterComponent();
    ~GenericShutterComponent() override = default;

    std::span<const SettingsField> SettingsTable() override { return table_; }
    HRESULT HandleProperty(LONG code, int operation, VARIANT* value) override;
    HRESULT ConfigureHardware() override;
    HRESULT WaitForSettling() override;
    LONG* KnownStateField() override { return &currentState_; }
    void ForgetRun() override { deferredState_ = ShutterUndetermined; }

    HRESULT RunControlPanel() override;
    const wchar_t* ErrorCaption() const override { return L"Shutter Error"; }
    int HostLinkSlot() const override { return 6; }
    LONG ListItemValue(double value) override;
    bool TryListItemValue(double value, LONG* out) override;


    LONG currentState_ = ShutterUndetermined;
    LONG deferredState_ = ShutterUndetermined;
    std::wstring trueStateLabel_ = L"Open";
    std::wstring falseStateLabel_ = L"Closed";
    LONG openDelay_ = 20;
    LONG closeDelay_ = 5;
    DWORD lastChangeTick_ = 0;  // meaningful only once a drive succeeded
    ULONGLONG lastChangeMicros_ = 0;  // the same moment, on the clock settling waits use

private:
    std::array<SettingsField, 5> table_;
};

}  // namespace lambda10
