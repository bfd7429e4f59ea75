#include "filterwheel/GenericFilterWheelComponent.h"

#include <cmath>
#include <new>

#include "contract/ResultCodes.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace lambda10 {

const wchar_t kFilterWheelDefaultSettings[] =
    L"@@CURRENTSPEED:3$$@@CURRENTPOSITION:1$$"
    L"@@POSLABEL-0:Filter 0$$@@POSVS-0:1$$@@POSLABEL-1:Filter 1$$@@POSVS-1:1$$"
    L"@@POSLABEL-2:Filter 2$$@@POSVS-2:1$$@@POSLABEL-3:Filter 3$$@@POSVS-3:1$$"
    L"@@POSLABEL-4:Filter 4$$@@POSVS-4:1$$@@POSLABEL-5:Filter 5$$@@POSVS-5:1$$"
    L"@@POSLABEL-6:Filter 6$$@@POSVS-6:1$$@@POSLABEL-7:Filter 7$$@@POSVS-7:1$$"
    L"@@POSLABEL-8:Filter 8$$@@POSVS-8:1$$@@POSLABEL-9:Filter 9$$@@POSVS-9:1$$";

namespace {

const wchar_t* const kLabelKeys[] = {
    L"@@POSLABEL-0:", L"@@POSLABEL-1:", L"@@POSLABEL-2:", L"@@POSLABEL-3:", L"@@POSLABEL-4:",
    L"@@POSLABEL-5:", L"@@POSLABEL-6:", L"@@POSLABEL-7:", L"@@POSLABEL-8:", L"@@POSLABEL-9:",
};
const wchar_t* const kStatusKeys[] = {
    L"@@POSVS-0:", L"@@POSVS-1:", L"@@POSVS-2:", L"@@POSVS-3:", L"@@POSVS-4:",
    L"@@POSVS-5:", L"@@POSVS-6:", L"@@POSVS-7:", L"@@POSVS-8:", L"@@POSVS-9:",
};

constexpr LONG kParameterKind = 4;
constexpr LONG kParameterFlags = 0;

}  // namespace

GenericFilterWheelComponent::GenericFilterWheelComponent() : GenericComponent(kFilterWheelDefaultSettings) {
    statuses_.fill(VisitNormal);
    // A label is stored inside the settings text, where an empty one would read back
    // as missing (the default); any visiting status is kept (unknown ones act as
    // Normal); a position is one of the wheel's.
    for (size_t i = 0; i < kPositions; ++i) {
        table_[i] = {kLabelKeys[i], SettingsKind::Text, &labels_[i], SettingRule::NonEmpty()};
        table_[kPositions + i] = {kStatusKeys[i], SettingsKind::Int32, &statuses_[i]};
    }
    table_[2 * kPositions] = {L"@@CURRENTPOSITION:", SettingsKind::Int32, &currentPosition_,
                              SettingRule::Range(kFirstPosition, kLastPosition)};
    table_[2 * kPositions + 1] = {L"@@CURRENTSPEED:", SettingsKind::Double, &currentSpeed_,
                                  SettingRule::Fitted(&FitSpeed, this), PropWheelSpeed};
    // Last, so that a text of an earlier version, which lacks it, reads as before (no
    // extra time) and one written now reads the same into an earlier driver, which
    // passes over a key it does not know.
    table_[2 * kPositions + 2] = {L"@@EXTRASETTLING:", SettingsKind::Int32, &extraSettlingMs_,
                                  SettingRule::Range(0, kMaxExtraSettlingMs), PropWheelExtraSettling};
    NoteMoveSent();
    ReadSettingsIntoFields();
}

// ---- positions, labels, statuses ----

HRESULT GenericFilterWheelComponent::GetCurrentPosition(LONG* position) {
    if (!position) return E_POINTER;
    *position = currentPosition_;
    return S_OK;
}

HRESULT GenericFilterWheelComponent::GetPositionRange(LONG* first, LONG* last) {
    if (!first || !last) return E_POINTER;
    *first = firstPosition_;
    *last = lastPosition_;
    return S_OK;
}

HRESULT GenericFilterWheelComponent::SetPositionRange(LONG, LONG) { return ResultReadOnlyProperty; }

HRESULT GenericFilterWheelComponent::GetPositionCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = lastPosition_ - firstPosition_ + 1;
    return S_OK;
}

HRESULT GenericFilterWheelComponent::GetPositionLabel(LONG index, BSTR* label) {
    if (!IsPosition(index)) return ResultPositionOutOfRange;
    return CopyToOut(labels_[static_cast<size_t>(index)], label);
}

HRESULT GenericFilterWheelComponent::SetPositionLabel(LONG index, BSTR label) {
    if (!IsPosition(index)) return ResultPositionOutOfRange;
    try {
        // As the settings reader takes a label: one that would corrupt the text the
        // host keeps, or read back as another, is refused.
        return ReadField(table_[static_cast<size_t>(index)], FromBstr(label)) ? S_OK : ResultInvalidValue;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT GenericFilterWheelComponent::SetVisitStatus(LONG index, LONG value) {
    if (!IsPosition(index)) return ResultPositionOutOfRange;
    statuses_[static_cast<size_t>(index)] = value;
    return S_OK;
}

HRESULT GenericFilterWheelComponent::GetVisitStatus(LONG index, LONG* value) {
    if (!IsPosition(index)) return ResultPositionOutOfRange;
    if (!value) return E_POINTER;
    *value = statuses_[static_cast<size_t>(index)];
    return S_OK;
}

HRESULT GenericFilterWheelComponent::SupportsPositionProperty(LONG index, LONG code, VARIANT_BOOL* supported) {
    if (!supported) return E_POINTER;
    *supported = code == PropPositionVisitStatus && IsPosition(index) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT GenericFilterWheelComponent::SetPositionProperty(LONG index, LONG code, const VARIANT& value) {
    if (code != PropPositionVisitStatus || !IsPosition(index)) return ResultUnknownCode;
    return SetField(table_[kPositions + static_cast<size_t>(index)], value) ? S_OK : ResultInvalidValue;
}

HRESULT GenericFilterWheelComponent::GetPositionProperty(LONG index, LONG code, VARIANT* value) {
    if (code != PropPositionVisitStatus || !IsPosition(index)) return ResultUnknownCode;
    if (!value) return E_POINTER;
    LONG status = 0;
    RETURN_IF_FAILED(GetVisitStatus(index, &status));
    VariantInit(value);
    value->vt = VT_I4;
    value->lVal = status;
    return S_OK;
}

// ---- moves ----

bool GenericFilterWheelComponent::PathClear(LONG target, bool forward) const {
    // Every position passed counts; the target has its own check, and the position the
    // wheel stands on does not count: leaving it is what the user wants of a wheel that
    // stands where it may not (a new wheel at 1 with 1 marked No Visit, or a position
    // marked while the wheel stood there), and refusing would lock the wheel there.
    // A stored position outside the wheel (a hand-edited settings text) has no
    // status of its own; the walk enters the wheel at its first or last position.
    LONG v = currentPosition_;
    for (LONG guard = 0; v != target && guard <= kPositions; ++guard) {
        v = forward ? Next(v) : Previous(v);
        if (v != target && statuses_[static_cast<size_t>(v)] == VisitNoVisit) return false;
    }
    return true;
}

HRESULT GenericFilterWheelComponent::StepTo(LONG position) {
    if (!Initialized()) return ResultComponentNotInitialized;
    const bool back = PathClear(position, false);
    const bool forward = PathClear(position, true);
    if (back && forward) {
        if (FAILED(SendMoveCommand(position))) return ResultCommandFailed;
        currentPosition_ = position;
        return S_OK;
    }
    if (!back && !forward) {
        Cause("No Visit positions lie both ways round from where the wheel stands");
        return ResultNoPath;
    }
    // One command per position on the way, so the controller cannot take the
    // blocked direction. The position is kept at the last step that was sent, so
    // that a later path check starts where the wheel really went.
    LONG p = currentPosition_;
    trace::Note(trace_, "a No Visit position lies %s from %ld to %ld: the wheel goes %s, one step at a time",
                forward ? "backwards" : "forwards", static_cast<long>(p), static_cast<long>(position),
                forward ? "forwards" : "backwards");
    while (p != position) {
        p = forward ? Next(p) : Previous(p);
        if (FAILED(SendMoveCommand(p))) return ResultCommandFailed;
        currentPosition_ = p;
        if (p != position) RETURN_IF_FAILED(WaitForStep(p));
    }
    return S_OK;
}

HRESULT GenericFilterWheelComponent::WaitForStep(LONG position) {
    // Each step is waited out before the next byte goes: a controller that queues the
    // bytes would otherwise still be turning through the steps long after the one
    // wait the move ends with (the wheel is taken to stand while it turns), and one
    // that drops a byte arriving mid-move would stop short. Emulation waits for
    // nothing, as for any move. The wait counts from the moment the step's byte went,
    // the same moment the device's schedule counts from, so the next step's byte
    // waits only the pause between commands on top.
    if (flags_.emulate) return S_OK;
    LONG at = position;
    return WaitForMoveEnd(&at);
}

void GenericFilterWheelComponent::NoteMoveSent() noexcept {
    lastMoveTick_ = CurrentClock().Now();
    lastMoveMicros_ = CurrentClock().NowMicroseconds();
}

HRESULT GenericFilterWheelComponent::MoveTo(LONG position, LONG flags) {
    if (!Initialized()) return ResultComponentNotInitialized;
    if (!IsPosition(position)) return ResultPositionOutOfRange;
    LONG status = VisitNormal;
    RETURN_IF_FAILED(GetVisitStatus(position, &status));
    if (status == VisitNoStop) return ResultTargetNoStop;
    if (status == VisitNoVisit) return ResultTargetNoVisit;

    if (!(flags & ActionExecute)) {
        deferredPending_ = DeferredAbsolute;
        deferredValue_ = position;
        return S_OK;
    }
    settlingPending_ = true;
    HRESULT result = StepTo(position);
    NoteMoveSent();
    if (result < 0) {
        // The wheel went no further than the last step sent: a later settling wait
        // must not take it to be at an older target, or the next path check would
        // plan from a position the wheel is not at.
        targetPosition_ = currentPosition_;
    } else {
        targetPosition_ = position;
        if (flags & ActionWait) {
            if (flags_.emulate) {
                currentPosition_ = position;
                result = S_OK;
            } else {
                result = WaitForSettling();
            }
        }
    }
    return result;
}

HRESULT GenericFilterWheelComponent::MoveRelative(LONG steps, LONG flags) {
    if (!Initialized()) return ResultComponentNotInitialized;
    if (!(flags & ActionExecute)) {
        deferredPending_ = DeferredRelative;
        deferredValue_ = steps;
        return S_OK;
    }
    // Wide arithmetic: any step count, however large, lands on a position.
    const long long count = lastPosition_ - firstPosition_ + 1;
    long long offset = (static_cast<long long>(currentPosition_) - firstPosition_ + steps) % count;
    if (offset < 0) offset += count;
    return MoveTo(static_cast<LONG>(firstPosition_ + offset), flags);
}

HRESULT GenericFilterWheelComponent::ApplyDeferred(LONG flags) {
    if (!Initialized()) return ResultComponentNotInitialized;
    const LONG execute = ActionExecute | (flags & ActionWait);
    HRESULT result;
    if (deferredPending_ == DeferredRelative) {
        result = MoveRelative(deferredValue_, execute);
    } else if (deferredPending_ == DeferredAbsolute) {
        result = MoveTo(deferredValue_, execute);
    } else {
        return ResultNothingDeferred;
    }
    deferredPending_ = 0;
    return result;
}

HRESULT GenericFilterWheelComponent::ApplyStoredSettings() {
    // A running wheel is where it is, whatever the text says: the stored position is
    // where it is to go, by the path any move takes (around the positions it may not
    // pass), and it stays where it is when it cannot go there.
    standingAt_ = Initialized() ? currentPosition_ : kNowhere;
    const HRESULT r = GenericComponent::ApplyStoredSettings();
    standingAt_ = kNowhere;
    return r;
}

HRESULT GenericFilterWheelComponent::ConfigureHardware() {
    if (!Initialized() && !Initializing()) return ResultComponentNotInitialized;
    HRESULT r = S_OK;
    // No byte for the speed: it would be a move to the stored position by the direct
    // route, through positions that may not be visited, while the real wheel may stand
    // elsewhere. The next move carries the speed. The controller is known now: a speed
    // it does not have becomes its slowest one.
    FitSpeed(this, &currentSpeed_);
    // While starting the wheel is taken to stand at the stored position; a running
    // wheel goes there from where it stands.
    if (Initialized()) {
        const LONG target = currentPosition_;
        if (standingAt_ != kNowhere) currentPosition_ = standingAt_;
        r = MoveTo(target, ActionExecute | ActionWait);
    }
    WaitForMove(&currentPosition_);
    if (r >= 0) r = OnConfigured();
    return r;
}

// ---- properties ----

LONG GenericFilterWheelComponent::HighestSpeed() { return SlowestSpeed(ControllerModel()); }

void GenericFilterWheelComponent::ForgetRun() {
    deferredValue_ = 0;
    recoveryRunning_ = false;
}

bool GenericFilterWheelComponent::FitSpeed(void* object, double* speed) {
    auto* wheel = static_cast<GenericFilterWheelComponent*>(object);
    // The byte carries the whole part of the speed in four bits: no controller has a
    // speed outside 0 to 15.
    if (!(std::isfinite(*speed) && *speed >= 0 && *speed < kSpeedsOfAnyController)) return false;
    const LONG highest = wheel->HighestSpeed();
    if (*speed >= highest + 1.0) *speed = highest;
    return true;
}

HRESULT GenericFilterWheelComponent::GetStatusFlag(VARIANT_BOOL* flag) {
    if (!flag) return E_POINTER;
    *flag = statusFlag_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT GenericFilterWheelComponent::CmpDebugDump(LONG value, void* data) {
    GenericComponent::CmpDebugDump(value, data);
    MessageBoxW(nullptr, L"Debug Info", L"GenericFilterWheelComponent::CmpDebugDump()", MB_OK);
    return S_OK;
}

// ---- the stepping list ----

LONG GenericFilterWheelComponent::ListItemValue(double value) {
    LONG converted = 0;
    TryListItemValue(value, &converted);
    return converted;
}

bool GenericFilterWheelComponent::TryListItemValue(double value, LONG* out) {
    if (!std::isfinite(value)) return false;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return ToInt32(v, out);
}

HRESULT GenericFilterWheelComponent::GoToListItem(LONG index) {
    if (index < 0 || static_cast<size_t>(index) >= list_.size()) return ResultListIndexOutOfRange;
    return MoveTo(list_[static_cast<size_t>(index)].value, ActionExecute | ActionWait);
}

// ---- the described parameter ----

HRESULT GenericFilterWheelComponent::GetParameterCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = IsModel(LinkModel()) ? 1 : 0;
    return S_OK;
}

HRESULT GenericFilterWheelComponent::DescribeParameter(LONG index, IUnknown* descriptor) {
    if (index != 0 || !IsModel(LinkModel())) return ResultValueRefused;
    if (!descriptor) return E_POINTER;
    ComPtr<IParameterDescriptor> target;
    if (FAILED(descriptor->QueryInterface(__uuidof(IParameterDescriptor),
                                          reinterpret_cast<void**>(target.GetAddressOf()))) ||
        !target)
        return E_POINTER;
    const LONG highest = SlowestSpeed(LinkModel());
    target->SetKind(kParameterKind);
    target->SetPropertyCode(PropWheelSpeed);
    BSTR name = SysAllocString(L"FW Speed");
    if (!name) return E_OUTOFMEMORY;
    target->SetName(name);
    SysFreeString(name);  // the descriptor keeps its own copy
    target->SetRange(0, highest, 1);
    target->SetFlags(kParameterFlags);
    return S_OK;
}

}  // namespace lambda10
