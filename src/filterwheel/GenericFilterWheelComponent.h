// The filter wheel on top of the component base: ten positions with a label and a
// visiting status each, the wheel speed, the current position, moves that respect
// the visiting statuses (stepping around positions that may not be passed),
// deferred moves, and the speed parameter described to the host. The bytes, the
// link and the waits belong to the concrete class (Lambda10CmpFilterWheel).
//
// The operations that share a name with a slot of IFilterWheel/IFilterWheelAux
// (MoveTo, GetPositionLabel, ...) are deliberately non-virtual: the COM class
// implements those slots itself and forwards here with a qualified call.
#pragma once

#include <array>

#include "component/GenericComponent.h"
#include "contract/Controller.h"
#include "contract/FilterWheelInterfaces.h"

namespace lambda10 {

// Visiting statuses of a position; any other value behaves as VisitNormal.
constexpr LONG VisitNormal = 1;
constexpr LONG VisitNoStop = 2;
constexpr LONG VisitNoVisit = 3;

// Deferred requests (DeferredPending).
constexpr LONG DeferredRelative = 2;
constexpr LONG DeferredAbsolute = 3;

// Wheel command ids.
constexpr LONG WheelCommandSpeed = 2003;
constexpr LONG WheelCommandMove = 5001;
constexpr LONG WheelCommandQuery = 5002;

// The wheel's settings when the host has none stored.
extern const wchar_t kFilterWheelDefaultSettings[];

// The longest extra settling time a wheel may be given, in milliseconds: as long as
// the longest shutter delay. A wheel that needs more than the slowest speed's time
// and ten seconds on top is not settling; and every move of the wheel holds its
// caller this much longer.
constexpr LONG kMaxExtraSettlingMs = 10000;

class GenericFilterWheelComponent : public GenericComponent {
public:
    static constexpr LONG kPositions = kPositionCount;

    // ---- IFilterWheel / IFilterWheelAux operations ----
    HRESULT GetCurrentPosition(LONG* position);
    HRESULT GetPositionRange(LONG* first, LONG* last);
    HRESULT SetPositionRange(LONG first, LONG last);
    HRESULT GetPositionLabel(LONG index, BSTR* label);
    HRESULT SetPositionLabel(LONG index, BSTR label);
    HRESULT SetPositionProperty(LONG index, LONG code, const VARIANT& value);
    HRESULT GetPositionProperty(LONG index, LONG code, VARIANT* value);
    HRESULT MoveRelative(LONG steps, LONG flags);
    HRESULT MoveTo(LONG position, LONG flags);
    HRESULT GetPositionCount(LONG* count);

    // ---- IFilterWheelExtra ----
    HRESULT GetParameterCount(LONG* count);
    HRESULT DescribeParameter(LONG index, IUnknown* descriptor);

    // ---- component operations the wheel fills in ----
    HRESULT GetStatusFlag(VARIANT_BOOL* flag) override;
    HRESULT ApplyDeferred(LONG flags) override;
    HRESULT CmpDebugDump(LONG value, void* data) override;
    HRESULT GoToListItem(LONG index) override;

    // ---- state, for the concrete class, the panel and tests ----
    LONG CurrentPosition() const noexcept { return currentPosition_; }
    LONG TargetPosition() const noexcept { return targetPosition_; }
    double CurrentSpeed() const noexcept { return currentSpeed_; }
    LONG ExtraSettling() const noexcept { return extraSettlingMs_; }
    LONG ControllerType() const noexcept { return LinkModel(); }
    LONG DeferredPending() const noexcept { return deferredPending_; }
    bool SettlingPending() const noexcept { return settlingPending_; }
    const std::wstring& Label(LONG index) const { return labels_[static_cast<size_t>(index)]; }

protected:
    GenericFilterWheelComponent();
    ~GenericFilterWheelComponent() override = default;

    // Wheel hooks, filled in by the concrete class.
    virtual HRESULT SendMoveCommand(LONG position) = 0;
    virtual HRESULT WaitForMove(LONG* position) = 0;
    virtual HRESULT WaitForMoveEnd(LONG* position) = 0;
    virtual HRESULT StepTo(LONG position);
    // Waits out one step of a path sent position by position (not a host-visible slot).
    HRESULT WaitForStep(LONG position);
    // The moment a move's last byte went, from which its settling is timed.
    void NoteMoveSent() noexcept;
    virtual HRESULT SetVisitStatus(LONG index, LONG value);
    virtual HRESULT GetVisitStatus(LONG index, LONG* value);
    virtual HRESULT SupportsPositionProperty(LONG index, LONG code, VARIANT_BOOL* supported);

    std::span<const SettingsField> SettingsTable() override { return table_; }
    HRESULT ApplyStoredSettings() override;
    LONG* KnownStateField() override { return &currentPosition_; }
    void ForgetRun() override;
    HRESULT ConfigureHardware() override;
    const wchar_t* ErrorCaption() const override { return L"Lambda 10 Error"; }
    int HostLinkSlot() const override { return 4; }
    LONG ListItemValue(double value) override;
    bool TryListItemValue(double value, LONG* out) override;

    bool IsPosition(LONG index) const noexcept { return index >= firstPosition_ && index <= lastPosition_; }
    LONG Next(LONG p) const noexcept { return p < firstPosition_ || p >= lastPosition_ ? firstPosition_ : p + 1; }
    LONG Previous(LONG p) const noexcept { return p <= firstPosition_ || p > lastPosition_ ? lastPosition_ : p - 1; }
    bool PathClear(LONG target, bool forward) const;
    // The speed rule, the one place every way a speed comes in goes through: the
    // speed property, the settings reader (so the restore of a unit's state across a
    // restart too) and the start on a controller. A value no controller has (not a
    // number from 0 to below 16) is refused; one this wheel's controller lacks becomes
    // its slowest, so that no move byte ever carries another wheel's bit (the property,
    // which asks for exactly one speed, refuses it instead). Nothing is sent: every
    // move byte carries the speed.
    static bool FitSpeed(void* wheel, double* speed);
    static constexpr double kSpeedsOfAnyController = kSpeedsOfAnyModel;
    // The slowest (highest-numbered) speed the controller has: 7 on a Lambda 10-2
    // (bit 7 of a move byte selects the wheel there), else 15.
    LONG HighestSpeed();

    // ---- fields ----
    const LONG firstPosition_ = kFirstPosition;
    const LONG lastPosition_ = kLastPosition;
    LONG currentPosition_ = 0;
    LONG targetPosition_ = 0;
    LONG deferredValue_ = 0;
    double currentSpeed_ = 0;
    // Added to the table time of every settling wait over a serial line: a wheel with
    // heavy filters, or on a slow controller, that the speed's own time does not cover.
    LONG extraSettlingMs_ = 0;
    std::array<std::wstring, kPositions> labels_;
    std::array<LONG, kPositions> statuses_;
    DWORD lastMoveTick_ = 0;
    ULONGLONG lastMoveMicros_ = 0;  // the same moment, on the clock settling waits use
    bool recoveryRunning_ = false;
    bool moveCommandFlag_ = false;
    // Where a running wheel stood before its stored settings were read (the stored
    // position is then where it goes); kNowhere otherwise.
    static constexpr LONG kNowhere = -1;
    LONG standingAt_ = kNowhere;

private:
    std::array<SettingsField, 2 * kPositions + 3> table_;
};

}  // namespace lambda10
