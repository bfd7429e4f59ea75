// The wheel as the host reaches it: every slot of its tables by number, its
// identity, settings, properties, the described parameter, deferred moves and the
// stepping list, and bad input of every kind.
#include <cmath>
#include <limits>

#include "filterwheel/WheelRig.h"
#include "host/ParameterDescriptorRecorder.h"

namespace lambda10::testing {
namespace {

using Bytes = std::vector<BYTE>;

// GetSettings on a fresh wheel returns this text. It is rebuilt from the wheel's state (every
// label, every visiting status and the three wheel values), while SettingsText keeps
// kFilterWheelDefaultSettings unchanged.
const wchar_t kRebuiltDefault[] =
    L"@@POSLABEL-0:Filter 0$$@@POSLABEL-1:Filter 1$$@@POSLABEL-2:Filter 2$$@@POSLABEL-3:Filter 3$$"
    L"@@POSLABEL-4:Filter 4$$@@POSLABEL-5:Filter 5$$@@POSLABEL-6:Filter 6$$@@POSLABEL-7:Filter 7$$"
    L"@@POSLABEL-8:Filter 8$$@@POSLABEL-9:Filter 9$$"
    L"@@POSVS-0:1$$@@POSVS-1:1$$@@POSVS-2:1$$@@POSVS-3:1$$@@POSVS-4:1$$"
    L"@@POSVS-5:1$$@@POSVS-6:1$$@@POSVS-7:1$$@@POSVS-8:1$$@@POSVS-9:1$$"
    L"@@CURRENTPOSITION:1$$@@CURRENTSPEED:3$$@@EXTRASETTLING:0$$";

TEST(WheelIdentity, QueryInterfaceHandsOutOnePointerPerTable) {
    WheelRig rig;
    IUnknown* w = rig.wheel.Get();
    // Each pointer is released at once and used only to compare addresses. That is why the count
    // is back to 1 at the end.
    auto get = [&](REFIID iid) {
        void* p = nullptr;
        EXPECT_HR(S_OK, w->QueryInterface(iid, &p));
        if (p) static_cast<IUnknown*>(p)->Release();
        return p;
    };
    // IComponent and IFilterWheel share one table, and the two Aux interfaces share another,
    // distinct one.
    EXPECT_EQ(get(__uuidof(IComponent)), get(__uuidof(IFilterWheel)));
    EXPECT_EQ(get(__uuidof(IComponentAux)), get(__uuidof(IFilterWheelAux)));
    EXPECT_NE(get(__uuidof(IComponent)), get(__uuidof(IComponentAux)));
    // Each of the other three interfaces must lead back to the same IUnknown, the identity every
    // object's interfaces share.
    for (REFIID iid : {__uuidof(IComponentList), __uuidof(IFilterWheelExtra), __uuidof(ILambda10CmpFilterWheel)}) {
        IUnknown* p = static_cast<IUnknown*>(get(iid));
        ASSERT_NE(nullptr, p);
        void* back = nullptr;
        p->QueryInterface(__uuidof(IUnknown), &back);
        EXPECT_EQ(get(__uuidof(IUnknown)), back);
        static_cast<IUnknown*>(back)->Release();
    }
    // The out pointer is preset to a non-null value so the check shows that a refused query clears
    // it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_HR(E_NOINTERFACE, w->QueryInterface(__uuidof(IDevice), &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(1u, RefCount(w));
}

TEST(WheelIdentity, ANewWheelHasTheDefaultsAndItsSettingsTextUnchanged) {
    WheelRig rig;
    Lambda10CmpFilterWheel& w = rig.Object();
    EXPECT_EQ(std::wstring(kFilterWheelDefaultSettings), w.SettingsText());
    // SettingsText is still the default text, while position 1 and speed 3 match the values
    // written into kRebuiltDefault.
    EXPECT_EQ(1, rig.Position());
    EXPECT_EQ(3.0, rig.Speed());
    LONG count = 0, first = -1, last = -1;
    EXPECT_HR(S_OK, rig.wheel->GetPositionCount(&count));
    EXPECT_HR(S_OK, rig.wheel->GetPositionRange(&first, &last));
    // Ten positions, numbered 0 to 9, each labelled "Filter n" with visiting status 1.
    EXPECT_EQ(10, count);
    EXPECT_EQ(0, first);
    EXPECT_EQ(9, last);
    for (LONG i = 0; i < 10; ++i) {
        BSTR label = nullptr;
        EXPECT_HR(S_OK, rig.wheel->GetPositionLabel(i, &label));
        EXPECT_EQ(L"Filter " + std::to_wstring(i), TakeBstr(label));
        Variant status;
        EXPECT_HR(S_OK, rig.wheel->GetPositionProperty(i, PropPositionVisitStatus, status.Out()));
        EXPECT_EQ(VT_I4, status.Type());
        EXPECT_EQ(1, status.Get().lVal);
    }
    BSTR settings = nullptr;
    EXPECT_HR(S_OK, rig.wheel->GetSettings(&settings));
    EXPECT_EQ(kRebuiltDefault, TakeBstr(settings));
    // The parameter is unknown until the controller type is read at the start.
    EXPECT_HR(S_OK, rig.wheel->GetTypeCode(&count));
    // The wheel made by the rig reports the type code kWheelA.
    EXPECT_EQ(kWheelA, count);
}

TEST(WheelIdentity, LabelsTakeAnyTextThatReadsBackAsItself) {
    WheelRig rig;
    Bstr empty(L""), plain(L"GFP 525/50"), cut(L"bad$$label"), key(L"x$$@@CURRENTPOSITION:7"),
        planted(L"x@@CURRENTPOSITION:9");
    // A label holding the "@@" key marker is refused, since it could read back as an entry of its
    // own.
    EXPECT_HR(ResultInvalidValue, rig.wheel->SetPositionLabel(7, planted.Get()));
    // Written back, a label ending in "$" would run into its terminator ("Cy5 $" is
    // written as "Cy5 $$$" and read back as "Cy5 ").
    for (const wchar_t* bad : {L"Cy5 $", L"$", L"x$@@POSVS-0:1.5"})
        EXPECT_HR(ResultInvalidValue, rig.wheel->SetPositionLabel(8, Bstr(bad).Get())) << Narrow(bad);
    // A plain label with spaces and a slash is accepted.
    EXPECT_HR(S_OK, rig.wheel->SetPositionLabel(3, plain.Get()));
    // An empty label would read back as the default; one holding a zero character
    // would cut the text short for a host that keeps it as a C string.
    EXPECT_HR(ResultInvalidValue, rig.wheel->SetPositionLabel(4, empty.Get()));
    EXPECT_HR(ResultInvalidValue, rig.wheel->SetPositionLabel(4, nullptr));
    EXPECT_HR(ResultInvalidValue, rig.wheel->SetPositionLabel(4, Bstr(std::wstring(L"a\0b", 3)).Get()));
    // A label holding the "$$" terminator is refused, as is one holding a whole key after it.
    EXPECT_HR(ResultInvalidValue, rig.wheel->SetPositionLabel(5, cut.Get()));
    EXPECT_HR(ResultInvalidValue, rig.wheel->SetPositionLabel(6, key.Get()));
    // Positions outside 0 to 9 are refused with a range error for both setting and getting a
    // label.
    EXPECT_HR(ResultPositionOutOfRange, rig.wheel->SetPositionLabel(10, plain.Get()));
    EXPECT_HR(ResultPositionOutOfRange, rig.wheel->SetPositionLabel(-1, plain.Get()));
    BSTR out = nullptr;
    EXPECT_HR(ResultPositionOutOfRange, rig.wheel->GetPositionLabel(10, &out));
    // A null out pointer gives E_POINTER even for a valid position.
    EXPECT_HR(E_POINTER, rig.wheel->GetPositionLabel(3, nullptr));

    // What was stored survives a round trip through the settings text.
    BSTR text = nullptr;
    ASSERT_HR(S_OK, rig.wheel->GetSettings(&text));
    WheelRig other;
    Bstr saved(TakeBstr(text));
    // A second wheel that loads the first one's text must show the same labels.
    ASSERT_HR(S_OK, other.wheel->SetSettings(saved.Get(), VARIANT_FALSE));
    for (LONG i : {3, 4, 5, 6}) {
        ASSERT_HR(S_OK, other.wheel->GetPositionLabel(i, &out));
        // The refused ones never left their defaults.
        EXPECT_EQ(i == 3 ? L"GFP 525/50" : L"Filter " + std::to_wstring(i), TakeBstr(out));
    }
    // The loaded text also carries the position, still the default 1.
    EXPECT_EQ(1, other.Position());
}

TEST(WheelIdentity, ALabelInTheSettingsTextCannotPlantAnotherEntry) {
    WheelRig rig;
    // Label 1 hides a visiting status for position 0 behind one "$"; label 3 holds a
    // key marker; label 2 is what an earlier version wrote for the label "Cy5 $".
    rig.SetSettings(L"@@POSLABEL-1:x$@@POSVS-0:3$$@@POSLABEL-3:a@@b$$@@POSLABEL-2:Cy5 $$$@@POSVS-0:2$$"
                    L"@@POSLABEL-4:GFP$$");
    // The only real visiting-status entry for position 0 sets 2. The one hidden inside label 1
    // behind a single "$" is not read.
    Variant v;
    ASSERT_HR(S_OK, rig.wheel->GetPositionProperty(0, PropPositionVisitStatus, v.Out()));
    EXPECT_EQ(2, v.Get().lVal) << "only the real entry counts";
    BSTR out = nullptr;
    // Label 1, which hid an entry, and label 3, which holds "@@", fall back to their defaults.
    // Label 2 reads back as the old writer's "Cy5 ". Label 4 is plain.
    const std::pair<LONG, const wchar_t*> labels[] = {{1, L"Filter 1"}, {2, L"Cy5 "}, {3, L"Filter 3"}, {4, L"GFP"}};
    for (const auto& [index, label] : labels) {
        ASSERT_HR(S_OK, rig.wheel->GetPositionLabel(index, &out));
        EXPECT_EQ(label, TakeBstr(out)) << index;
    }
}

TEST(WheelIdentity, MalformedSettingsLeaveTheWheelUsable) {
    WheelRig rig;
    // Each entry is broken in its own way: a position outside the wheel, a non-numeric status, an
    // empty speed and a label with no terminator.
    rig.SetSettings(L"@@CURRENTPOSITION:42$$@@POSVS-3:abc$$@@CURRENTSPEED:$$@@POSLABEL-2:no end");
    EXPECT_EQ(1, rig.Position()) << "a position outside the wheel is not read";
    EXPECT_EQ(3.0, rig.Speed());
    // Despite that, the wheel still starts and moves to 3.
    ASSERT_HR(S_OK, rig.Start());
    EXPECT_HR(S_OK, rig.wheel->MoveTo(3, ActionExecute));
    EXPECT_EQ(3, rig.Position());
}

// ---- the described parameter ----

TEST(WheelParameter, DescribedOnceTheControllerTypeIsKnown) {
    // Controller types 0 and 1 give a speed parameter, while type 5 gives none.
    for (LONG type : {0, 1, 5}) {
        SCOPED_TRACE(type);
        // The rig is built for the given controller type.
        WheelRig rig({type});
        LONG count = -1;
        ComPtr<IFilterWheelExtra> extra;
        ASSERT_HR(S_OK, rig.wheel.As(&extra));
        EXPECT_HR(S_OK, extra->GetParameterCount(&count));
        // Before the start reads the controller type, no parameter is counted.
        EXPECT_EQ(0, count);
        ASSERT_HR(S_OK, rig.Start());
        EXPECT_HR(S_OK, extra->GetParameterCount(&count));
        EXPECT_EQ(type == 5 ? 0 : 1, count);

        auto recorder = host::ParameterDescriptorRecorder::Create();
        if (type == 5) {
            // With no parameter, index 0 is refused and the recorder is never called.
            EXPECT_HR(ResultValueRefused, extra->DescribeParameter(0, recorder.Get()));
            EXPECT_TRUE(recorder->calls.empty());
            continue;
        }
        // Only index 0 exists, so 1 and -1 are refused before anything is recorded.
        EXPECT_HR(ResultValueRefused, extra->DescribeParameter(1, recorder.Get()));
        EXPECT_HR(ResultValueRefused, extra->DescribeParameter(-1, recorder.Get()));
        EXPECT_TRUE(recorder->calls.empty());
        EXPECT_HR(E_POINTER, extra->DescribeParameter(0, nullptr));
        // An object that is not a descriptor gives E_POINTER, just as null does.
        EXPECT_HR(E_POINTER, extra->DescribeParameter(0, static_cast<IDevice*>(rig.device.Get())));  // no descriptor there
        ASSERT_HR(S_OK, extra->DescribeParameter(0, recorder.Get()));
        const auto& c = recorder->calls;
        // The description is five calls in order: slots 3, 4, 5, 10 and 6.
        ASSERT_EQ(5u, c.size());
        EXPECT_EQ(3, c[0].slot);
        EXPECT_EQ(std::vector<LONG>{4}, c[0].values);
        EXPECT_EQ(4, c[1].slot);
        EXPECT_EQ(std::vector<LONG>{PropWheelSpeed}, c[1].values);
        EXPECT_EQ(5, c[2].slot);
        EXPECT_EQ(L"FW Speed", c[2].text);
        EXPECT_EQ(10, c[3].slot);
        // The values are 0, a maximum of 15 for type 0 or 7 for type 1, and 1.
        EXPECT_EQ((std::vector<LONG>{0, type == 0 ? 15 : 7, 1}), c[3].values);
        EXPECT_EQ(6, c[4].slot);
        EXPECT_EQ(std::vector<LONG>{0}, c[4].values);
        // The wheel keeps no reference to the recorder after describing.
        EXPECT_EQ(1u, RefCount(recorder.Get()));
    }
}

// ---- deferred and relative moves ----

TEST(WheelMoves, RelativeMovesWrapAroundTheWheel) {
    struct Case {
        LONG start, steps, target;
    } const cases[] = {{9, 1, 0}, {0, -1, 9}, {0, 23, 3}, {4, -37, 7}, {1, LONG_MAX, 8}, {1, LONG_MIN, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " + " << c.steps);
        WheelRig rig;
        ASSERT_HR(S_OK, rig.StartAt(c.start));
        EXPECT_HR(S_OK, rig.wheel->MoveRelative(c.steps, ActionExecute | ActionWait));
        EXPECT_EQ(c.target, rig.Position());
    }
}

TEST(WheelMoves, DeferredMovesWaitForApplyDeferred) {
    WheelRig rig;
    ASSERT_HR(S_OK, rig.Start());
    // With no action flags the move is only stored, and no byte goes out.
    EXPECT_HR(S_OK, rig.wheel->MoveTo(6, 0));
    EXPECT_TRUE(rig.Bytes().empty());
    EXPECT_HR(S_OK, rig.wheel->ApplyDeferred(ActionWait));
    // Applying with a wait sends the one stored move, updates the position and notifies once.
    EXPECT_EQ(Bytes{0x36}, rig.Bytes());
    EXPECT_EQ(6, rig.Position());
    EXPECT_EQ(1u, rig.Notifications());
    // The applied deferral is consumed, so a second apply finds nothing.
    EXPECT_HR(ResultNothingDeferred, rig.wheel->ApplyDeferred(ActionWait));

    // A relative deferral, replaced by a later one; applied without waiting.
    ASSERT_HR(S_OK, rig.wheel->MoveTo(3, ActionExecute | ActionWait));
    EXPECT_HR(S_OK, rig.wheel->MoveTo(9, 0));
    // The later relative deferral replaces the absolute one and counts from the current position:
    // 3 + 2 = 5, not 9 + 2.
    EXPECT_HR(S_OK, rig.wheel->MoveRelative(2, 0));
    const DWORD start = rig.clock.Now();
    EXPECT_HR(S_OK, rig.wheel->ApplyDeferred(0));
    EXPECT_EQ(5, rig.Position());
    // Without ActionWait the clock does not advance, and the settling time is left pending.
    EXPECT_EQ(start, rig.clock.Now());
    EXPECT_TRUE(rig.Object().SettlingPending());
}

TEST(WheelMoves, NothingMovesBeforeInitialize) {
    WheelRig rig;
    // Before Initialize every move, deferral, apply and stored-settings call is refused, whatever
    // the flags, and no byte is sent.
    EXPECT_HR(ResultComponentNotInitialized, rig.wheel->MoveTo(3, 3));
    EXPECT_HR(ResultComponentNotInitialized, rig.wheel->MoveTo(3, 0));
    EXPECT_HR(ResultComponentNotInitialized, rig.wheel->MoveRelative(1, 3));
    EXPECT_HR(ResultComponentNotInitialized, rig.wheel->ApplyDeferred(3));
    EXPECT_HR(ResultComponentNotInitialized, rig.wheel->ApplyStoredSettings());
    EXPECT_TRUE(rig.Bytes().empty());
}

TEST(WheelMoves, TheListWalksItsSetItemsInALoop) {
    WheelRig rig;
    ASSERT_HR(S_OK, rig.Start());
    ComPtr<IComponentList> list;
    ASSERT_HR(S_OK, rig.wheel.As(&list));
    // Three items, none set until SetListItem gives them a value.
    ASSERT_HR(S_OK, list->SetListSize(3));
    ASSERT_HR(S_OK, list->SetListItem(1, 4.0));
    ASSERT_HR(S_OK, list->SetListItem(2, 6.6));  // rounds to 7
    EXPECT_HR(ResultListIndexOutOfRange, list->SetListItem(3, 1.0));
    EXPECT_HR(ResultListIndexOutOfRange, list->SetListItem(-1, 1.0));
    // NaN and a value too large to be a position are refused.
    EXPECT_HR(ResultInvalidValue, list->SetListItem(0, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_HR(ResultInvalidValue, list->SetListItem(0, 1e20));
    EXPECT_HR(S_OK, list->StartList());  // item 0 is not set: nothing
    EXPECT_TRUE(rig.Bytes().empty());
    EXPECT_HR(S_OK, list->StepList());
    EXPECT_HR(S_OK, list->StepList());
    EXPECT_HR(S_OK, list->StepList());  // item 0 again
    EXPECT_HR(S_OK, list->StepList());
    // Four steps give three bytes. Items 1 (4) and 2 (7) are sent, the step to unset item 0 sends
    // nothing, and the walk loops back to item 1 (4).
    EXPECT_EQ((Bytes{0x34, 0x37, 0x34}), rig.Bytes());
    // GoToListItem takes only indices below the list size.
    EXPECT_HR(ResultListIndexOutOfRange, list->GoToListItem(3));
    // An item whose value is no position fails its step.
    ASSERT_HR(S_OK, list->SetListItem(0, 12.0));
    // Item 0 now holds 12, which is no position, so starting the list at it fails.
    EXPECT_HR(ResultPositionOutOfRange, list->StartList());
    EXPECT_HR(S_OK, list->ResetList());
    // After ResetList the walk can step again.
    EXPECT_HR(S_OK, list->StepList());
}

// ---- properties ----

TEST(WheelProperties, EveryVariantTypeToEveryPropertyLeavesTheWheelConsistent) {
    WheelRig rig;
    ASSERT_HR(S_OK, rig.Start());
    std::vector<Variant> values;
    // The values cover empty, null, both integer widths, NaN, a huge double, non-numeric and
    // numeric text, bool, a null interface, an error code and a date.
    values.push_back(Variant());  // VT_EMPTY
    {
        Variant v;
        v.Get().vt = VT_NULL;
        values.push_back(std::move(v));
    }
    values.push_back(Variant::Int16(2));
    values.push_back(Variant::Int32(-5));
    values.push_back(Variant::Double(std::numeric_limits<double>::quiet_NaN()));
    values.push_back(Variant::Double(1e300));
    values.push_back(Variant::Text(L"abc"));
    values.push_back(Variant::Text(L"2"));
    {
        Variant v;
        v.Get().vt = VT_BOOL;
        v.Get().boolVal = VARIANT_TRUE;
        values.push_back(std::move(v));
        Variant u;
        u.Get().vt = VT_UNKNOWN;
        u.Get().punkVal = nullptr;
        values.push_back(std::move(u));
        Variant e;
        e.Get().vt = VT_ERROR;
        e.Get().scode = DISP_E_PARAMNOTFOUND;
        values.push_back(std::move(e));
        Variant d;
        d.Get().vt = VT_DATE;
        d.Get().date = 45000.5;
        values.push_back(std::move(d));
    }
    const LONG codes[] = {PropComponentTypeCode, PropComponentIdentifier, PropComponentFlags, PropComponentOwner,
                          PropComponentEnabled, PropComponentEmulation, PropComponentAbsent, PropWheelSpeed,
                          PropWheelExtraSettling};
    for (LONG code : codes) {
        for (Variant& value : values) {
            // Every type sent to every property either succeeds or is refused as read-only or
            // invalid. Reading the property back must still succeed.
            const HRESULT hr = rig.wheel->SetProperty(code, value.Get());
            EXPECT_TRUE(hr == S_OK || hr == ResultReadOnlyProperty || hr == ResultInvalidValue)
                << std::hex << code << " vt " << value.Type() << " " << Hex(hr);
            Variant out;
            EXPECT_HR(S_OK, rig.wheel->GetProperty(code, out.Out()));
        }
        for (Variant& value : values) {
            // The same values sent to a position's visiting status are either taken or refused as
            // invalid.
            const HRESULT hr = rig.wheel->SetPositionProperty(2, PropPositionVisitStatus, value.Get());
            EXPECT_TRUE(hr == S_OK || hr == ResultInvalidValue) << Hex(hr);
        }
    }
    // The speed only ever took values the controller has, the extra settling time only
    // ones within its bound.
    const double speed = rig.Speed();
    EXPECT_TRUE(speed >= 0 && speed <= 7) << speed;
    const LONG extra = rig.Object().ExtraSettling();
    EXPECT_TRUE(extra >= 0 && extra <= kMaxExtraSettlingMs) << extra;
    // Flags cleared and position 2's status restored, the wheel still moves there.
    EXPECT_HR(S_OK, rig.wheel->SetProperty(PropComponentFlags, Variant::Int32(0).Get()));
    EXPECT_HR(S_OK, rig.wheel->SetPositionProperty(2, PropPositionVisitStatus, Variant::Int32(1).Get()));
    EXPECT_HR(S_OK, rig.wheel->MoveTo(2, ActionExecute | ActionWait));
}

TEST(WheelProperties, PositionPropertiesAndUnknownCodes) {
    WheelRig rig;
    // Numeric text is accepted and stored as the integer 3.
    EXPECT_HR(S_OK, rig.wheel->SetPositionProperty(3, PropPositionVisitStatus, Variant::Text(L"3").Get()));
    Variant v;
    EXPECT_HR(S_OK, rig.wheel->GetPositionProperty(3, PropPositionVisitStatus, v.Out()));
    EXPECT_EQ(3, v.Get().lVal);
    // A position outside the wheel is an unknown code here, not a range error.
    EXPECT_HR(ResultUnknownCode, rig.wheel->GetPositionProperty(10, PropPositionVisitStatus, v.Out()));
    EXPECT_HR(ResultUnknownCode, rig.wheel->SetPositionProperty(-1, PropPositionVisitStatus, Variant::Int32(1).Get()));
    // The speed code is not a position property.
    EXPECT_HR(ResultUnknownCode, rig.wheel->GetPositionProperty(3, PropWheelSpeed, v.Out()));
    EXPECT_HR(E_POINTER, rig.wheel->GetPositionProperty(3, PropPositionVisitStatus, nullptr));
    // An unrecognized code is refused rather than ignored.
    EXPECT_HR(ResultUnknownCode, rig.wheel->SetProperty(0x12345678, Variant::Int32(1).Get()));
    VARIANT_BOOL supported = 7;
    EXPECT_HR(S_OK, rig.wheel->SupportsProperty(PropWheelSpeed, &supported));
    EXPECT_EQ(VARIANT_TRUE, supported);
    EXPECT_HR(S_OK, rig.wheel->SupportsProperty(PropPositionVisitStatus, &supported));
    EXPECT_EQ(VARIANT_FALSE, supported);  // a position property, not a wheel one
    // The range is fixed, so setting it is refused as read-only.
    EXPECT_HR(ResultReadOnlyProperty, rig.wheel->SetPositionRange(0, 5));
    Variant speed;
    EXPECT_HR(S_OK, rig.wheel->GetProperty(PropWheelSpeed, speed.Out()));
    // The speed always reads back as a double.
    EXPECT_EQ(VT_R8, speed.Type());
}

// ---- every slot by number ----

TEST(WheelSlots, EveryIComponentAndIFilterWheelSlot) {
    // CallSlot calls a method by its number in the interface's table. Each check below therefore
    // pins a method to its place as well as to its result.
    WheelRig rig;
    void* w = rig.wheel.Get();
    BSTR text = nullptr;
    Bstr name(L"Lambda10-2 Wheel A"), desc(L"left port"), empty(L""), type(L"Illumination");
    LONG value = -1;
    VARIANT_BOOL flag = 7;

    EXPECT_HR(S_OK, CallSlot(w, 6, name.Get()));
    // An empty name is accepted but leaves the name as it was, as the next read shows.
    EXPECT_HR(S_OK, CallSlot(w, 6, empty.Get()));
    EXPECT_HR(S_OK, CallSlot(w, 5, &text));
    EXPECT_EQ(L"Lambda10-2 Wheel A", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(w, 8, desc.Get()));
    EXPECT_HR(S_OK, CallSlot(w, 7, &text));
    EXPECT_EQ(L"left port", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(w, 9, &text));
    EXPECT_EQ(kRebuiltDefault, TakeBstr(text));
    Bstr pos4(L"@@CURRENTPOSITION:4$$");
    // Loading text with VARIANT_FALSE sets the position from it at once.
    EXPECT_HR(S_OK, CallSlot(w, 10, pos4.Get(), VARIANT_FALSE));
    EXPECT_EQ(4, rig.Position());
    // Slot 11 writes the current state back into the settings text.
    EXPECT_HR(S_OK, CallSlot(w, 11));
    EXPECT_NE(std::wstring::npos, rig.Object().SettingsText().find(L"@@CURRENTPOSITION:4$$"));
    // Slot 12 needs an initialized wheel.
    EXPECT_HR(ResultComponentNotInitialized, CallSlot(w, 12));
    EXPECT_HR(S_OK, CallSlot(w, 13, &value));
    EXPECT_EQ(kWheelA, value);
    EXPECT_HR(S_OK, CallSlot(w, 15, type.Get()));
    EXPECT_HR(S_OK, CallSlot(w, 14, &text));
    EXPECT_EQ(L"Illumination", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(w, 16, &text));
    EXPECT_EQ(L"Illumination", TakeBstr(text));
    // Unlike the name, this text can be set to empty.
    EXPECT_HR(S_OK, CallSlot(w, 17, empty.Get()));
    EXPECT_HR(S_OK, CallSlot(w, 16, &text));
    EXPECT_EQ(L"", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(w, 19, desc.Get()));
    EXPECT_HR(S_OK, CallSlot(w, 18, &text));
    EXPECT_EQ(L"left port", TakeBstr(text));
    IDevice* device = nullptr;
    EXPECT_HR(S_OK, CallSlot(w, 20, &device));
    // The device handed back is the rig's own device, with a reference added for the caller.
    EXPECT_EQ(static_cast<IDevice*>(rig.device.Get()), device);
    device->Release();
    BSTR n = nullptr, d = nullptr, s = nullptr;
    // One null out pointer among three is enough to refuse the whole call.
    EXPECT_HR(E_POINTER, CallSlot(w, 21, &n, &d, static_cast<BSTR*>(nullptr)));
    EXPECT_HR(S_OK, CallSlot(w, 21, &n, &d, &s));
    EXPECT_EQ(L"Lambda10-2 Wheel A", TakeBstr(n));
    EXPECT_EQ(L"left port", TakeBstr(d));
    // The third string is the settings text, which starts with position 0's label.
    EXPECT_EQ(L"@@POSLABEL-0:", TakeBstr(s).substr(0, 13));
    Bstr pos6(L"@@CURRENTPOSITION:6$$");
    // Empty name and description leave both unchanged, while the settings text still moves the
    // position to 6.
    EXPECT_HR(S_OK, CallSlot(w, 22, empty.Get(), empty.Get(), pos6.Get()));
    EXPECT_EQ(6, rig.Position());
    EXPECT_HR(S_OK, CallSlot(w, 23, &text));
    const std::wstring id = TakeBstr(text);
    // The identifier has the 38-character braced form, and setting it to empty leaves it
    // unchanged.
    EXPECT_EQ(38u, id.size());
    EXPECT_EQ(L'{', id.front());
    EXPECT_HR(S_OK, CallSlot(w, 24, empty.Get()));
    EXPECT_HR(S_OK, CallSlot(w, 23, &text));
    EXPECT_EQ(id, TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(w, 26, name.Get()));
    EXPECT_HR(S_OK, CallSlot(w, 25, &text));
    EXPECT_EQ(L"Lambda10-2 Wheel A", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(w, 27, &flag));
    // Not reserved until slot 28 reserves it for kOwner. Slot 31 then initializes it.
    EXPECT_EQ(0, flag);
    EXPECT_HR(S_OK, CallSlot(w, 28, LONG{kOwner}));
    EXPECT_HR(S_OK, CallSlot(w, 30, &flag));
    EXPECT_EQ(1, flag);
    EXPECT_HR(S_OK, CallSlot(w, 31, LONG{kOwner}));
    EXPECT_HR(S_OK, CallSlot(w, 33, &flag));
    EXPECT_EQ(1, flag);
    // Slot 34 is not implemented.
    EXPECT_HR(E_NOTIMPL, CallSlot(w, 34));
    EXPECT_HR(S_OK, CallSlot(w, 35, LONG{kOwner}));
    // No move has been deferred, so slot 36 finds nothing to apply.
    EXPECT_HR(ResultNothingDeferred, CallSlot(w, 36, LONG{3}));
    EXPECT_HR(S_OK, CallSlot(w, 39, LONG{12}));
    EXPECT_HR(S_OK, CallSlot(w, 40, LONG{PropWheelSpeed}, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    Variant speed = Variant::Int32(4);
    EXPECT_HR(S_OK, CallSlot(w, 41, LONG{PropWheelSpeed}, speed.Get()));
    Variant out;
    EXPECT_HR(S_OK, CallSlot(w, 42, LONG{PropWheelSpeed}, out.Out()));
    EXPECT_EQ(4.0, out.Get().dblVal);
    EXPECT_HR(S_OK, CallSlot(w, 43, LONG{3}, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    EXPECT_HR(ResultUnknownCode, CallSlot(w, 44, LONG{6}));
    EXPECT_HR(S_OK, CallSlot(w, 45, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    LONG cookie = 0;
    EXPECT_HR(S_OK, CallSlot(w, 46, &cookie, LONG{0}, static_cast<IUnknown*>(static_cast<IDevice*>(rig.device.Get()))));
    // Registering a sink hands back cookie 2, which slot 47 then revokes.
    EXPECT_EQ(2, cookie);
    EXPECT_HR(S_OK, CallSlot(w, 47, cookie));

    // The wheel's own slots.
    EXPECT_HR(S_OK, CallSlot(w, 48, &value));
    // The position is still 6, set by slot 22.
    EXPECT_EQ(6, value);
    LONG first = -1, last = -1;
    EXPECT_HR(S_OK, CallSlot(w, 49, &first, &last));
    EXPECT_EQ(9, last);
    EXPECT_HR(ResultReadOnlyProperty, CallSlot(w, 50, LONG{0}, LONG{5}));
    Bstr label(L"DAPI");
    EXPECT_HR(S_OK, CallSlot(w, 52, LONG{2}, label.Get()));
    EXPECT_HR(S_OK, CallSlot(w, 51, LONG{2}, &text));
    EXPECT_EQ(L"DAPI", TakeBstr(text));
    Variant noStop = Variant::Int32(2);
    EXPECT_HR(S_OK, CallSlot(w, 53, LONG{8}, LONG{PropPositionVisitStatus}, noStop.Get()));
    EXPECT_HR(S_OK, CallSlot(w, 54, LONG{8}, LONG{PropPositionVisitStatus}, out.Out()));
    EXPECT_EQ(2, out.Get().lVal);
    rig.Port().ClearEvents();
    EXPECT_HR(S_OK, CallSlot(w, 55, LONG{-2}, LONG{ActionExecute}));
    EXPECT_HR(S_OK, CallSlot(w, 56, LONG{7}, LONG{ActionExecute}));
    // The relative move from 6 by −2 reaches 4, and then the move to 7 follows. Each sends one
    // byte, now with the speed set at slot 41.
    EXPECT_EQ((Bytes{0x44, 0x47}), rig.Bytes());
    EXPECT_HR(S_OK, CallSlot(w, 57, &value));
    // Slot 57 reports the ten positions.
    EXPECT_EQ(10, value);

    // Back to the start of the lifecycle.
    EXPECT_HR(S_OK, CallSlot(w, 32, VARIANT_FALSE, LONG{kOwner}));
    EXPECT_HR(S_OK, CallSlot(w, 29, LONG{kOwner}));
    EXPECT_HR(S_OK, CallSlot(w, 37, static_cast<IDevice*>(nullptr), LONG{3}, LONG{kWheelB}));
    EXPECT_HR(S_OK, CallSlot(w, 13, &value));
    EXPECT_EQ(kWheelB, value);
}

TEST(WheelSlots, EveryIComponentAuxAndIFilterWheelAuxSlot) {
    WheelRig rig;
    ComPtr<IFilterWheelAux> aux;
    ASSERT_HR(S_OK, rig.wheel.As(&aux));
    void* a = aux.Get();
    BSTR text = nullptr;
    LONG value = -1;
    VARIANT_BOOL flag = 7;
    Bstr type(L"Illumination"), vendor(L"Maker"), tag(L"t1");

    // Slot 3 of the Aux table is not implemented.
    EXPECT_HR(E_NOTIMPL, CallSlot(a, 3));
    EXPECT_HR(S_OK, CallSlot(a, 5, &text));
    // The first text slot starts empty.
    EXPECT_EQ(L"", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(a, 6, &text));
    SysFreeString(text);
    EXPECT_HR(S_OK, CallSlot(a, 9, type.Get()));
    EXPECT_HR(S_OK, CallSlot(a, 7, &text));
    EXPECT_EQ(L"Illumination", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(a, 10, vendor.Get()));
    EXPECT_HR(S_OK, CallSlot(a, 8, &text));
    EXPECT_EQ(L"Maker", TakeBstr(text));
    IDevice* device = nullptr;
    EXPECT_HR(S_OK, CallSlot(a, 11, &device));
    ASSERT_NE(nullptr, device);
    device->Release();
    EXPECT_HR(S_OK, CallSlot(a, 12, &flag));
    EXPECT_EQ(0, flag);
    EXPECT_HR(S_OK, CallSlot(a, 13, LONG{kOwner}));
    EXPECT_HR(S_OK, CallSlot(a, 14, LONG{kOwner}));
    EXPECT_HR(S_OK, CallSlot(a, 31, &value));
    // The current position is still the default 1.
    EXPECT_EQ(1, value);
    rig.Port().ClearEvents();
    EXPECT_HR(S_OK, CallSlot(a, 32, LONG{1}, LONG{ActionExecute}));
    EXPECT_HR(S_OK, CallSlot(a, 33, LONG{0}, LONG{0}));
    EXPECT_HR(S_OK, CallSlot(a, 17, LONG{0}));
    EXPECT_EQ((Bytes{0x32, 0x30}), rig.Bytes());
    LONG first = -1, last = -1;
    EXPECT_HR(S_OK, CallSlot(a, 34, &first, &last));
    EXPECT_EQ(0, first);
    // The range is read-only through this table too.
    EXPECT_HR(ResultReadOnlyProperty, CallSlot(a, 35, LONG{1}, LONG{2}));
    Bstr label(L"Cy5");
    EXPECT_HR(S_OK, CallSlot(a, 37, LONG{9}, label.Get()));
    EXPECT_HR(S_OK, CallSlot(a, 36, LONG{9}, &text));
    EXPECT_EQ(L"Cy5", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(a, 38, &value));
    EXPECT_EQ(10, value);
    Variant three = Variant::Int32(3), out;
    EXPECT_HR(S_OK, CallSlot(a, 39, LONG{4}, LONG{PropPositionVisitStatus}, three.Get()));
    EXPECT_HR(S_OK, CallSlot(a, 40, LONG{4}, LONG{PropPositionVisitStatus}, out.Out()));
    EXPECT_EQ(3, out.Get().lVal);
    EXPECT_HR(S_OK, CallSlot(a, 18, LONG{PropComponentOwner}, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    Variant emulate = Variant::Bool(true);
    EXPECT_HR(S_OK, CallSlot(a, 19, LONG{PropComponentEmulation}, emulate.Get()));
    EXPECT_HR(S_OK, CallSlot(a, 20, LONG{PropComponentOwner}, out.Out()));
    // The owner reads back as kOwner.
    EXPECT_EQ(kOwner, out.Get().lVal);
    EXPECT_HR(S_OK, CallSlot(a, 21, LONG{2}, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    EXPECT_HR(S_OK, CallSlot(a, 22, LONG{2}));
    EXPECT_HR(S_OK, CallSlot(a, 23, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    EXPECT_HR(S_OK, CallSlot(a, 24, LONG{1}));
    EXPECT_HR(S_OK, CallSlot(a, 26, LONG{1}));
    EXPECT_HR(S_OK, CallSlot(a, 27, &text));
    EXPECT_EQ(38u, TakeBstr(text).size());
    EXPECT_HR(S_OK, CallSlot(a, 29, tag.Get()));
    EXPECT_HR(S_OK, CallSlot(a, 28, &text));
    EXPECT_EQ(L"t1", TakeBstr(text));
    EXPECT_HR(S_OK, CallSlot(a, 30, &value));
    EXPECT_EQ(kWheelA, value);
    EXPECT_HR(S_OK, CallSlot(a, 15, VARIANT_TRUE, LONG{kOwner}));
    EXPECT_HR(S_OK, CallSlot(a, 16, LONG{kOwner}));
    // After slots 15 and 16 the wheel is no longer reserved.
    EXPECT_FALSE(rig.Object().Reserved());
}

TEST(WheelSlots, EveryIComponentListAndIFilterWheelExtraSlot) {
    WheelRig rig;
    ASSERT_HR(S_OK, rig.Start());
    ComPtr<IComponentList> list;
    ComPtr<IFilterWheelExtra> extra;
    ASSERT_HR(S_OK, rig.wheel.As(&list));
    ASSERT_HR(S_OK, rig.wheel.As(&extra));
    void* l = list.Get();
    EXPECT_HR(S_OK, CallSlot(l, 5, LONG{2}));
    EXPECT_HR(S_OK, CallSlot(l, 3, LONG{0}, 8.0));
    EXPECT_HR(S_OK, CallSlot(l, 6));
    EXPECT_HR(S_OK, CallSlot(l, 7));
    EXPECT_HR(S_OK, CallSlot(l, 7));
    EXPECT_HR(S_OK, CallSlot(l, 12, LONG{0}));
    // A list of two with only item 0 set (8). Start and go-to-0 send a byte, the step to unset
    // item 1 sends nothing, and the step back to item 0 sends one: three bytes in all.
    EXPECT_EQ((Bytes{0x38, 0x38, 0x38}), rig.Bytes());
    // Slot 9 reports that the feature is not available.
    EXPECT_HR(ResultNotAvailable, CallSlot(l, 9, LONG{1}, LONG{2}, LONG{3}, LONG{4}));
    EXPECT_HR(S_OK, CallSlot(l, 10));
    EXPECT_HR(S_OK, CallSlot(l, 11));
    EXPECT_HR(S_OK, CallSlot(l, 13));
    EXPECT_HR(S_OK, CallSlot(l, 4));
    // After slot 4, even item 0 is out of range.
    EXPECT_HR(ResultListIndexOutOfRange, CallSlot(l, 3, LONG{0}, 1.0));
    EXPECT_HR(S_OK, CallSlot(l, 5, LONG{1}));
    EXPECT_HR(S_OK, CallSlot(l, 8));
    // Slot 5 sets the size to 1 and slot 8 runs, after which item 0 is still out of range for slot
    // 12.
    EXPECT_HR(ResultListIndexOutOfRange, CallSlot(l, 12, LONG{0}));

    void* x = extra.Get();
    LONG count = -1;
    VARIANT_BOOL flag = 7;
    EXPECT_HR(S_OK, CallSlot(x, 3, &count));
    // The started wheel counts one parameter, and describing it makes the five recorder calls.
    EXPECT_EQ(1, count);
    auto recorder = host::ParameterDescriptorRecorder::Create();
    EXPECT_HR(S_OK, CallSlot(x, 4, LONG{0}, static_cast<IUnknown*>(recorder.Get())));
    EXPECT_EQ(5u, recorder->calls.size());
    Variant speed = Variant::Double(6.0), out;
    EXPECT_HR(S_OK, CallSlot(x, 6, LONG{PropWheelSpeed}, speed.Get()));
    EXPECT_HR(S_OK, CallSlot(x, 5, LONG{PropWheelSpeed}, out.Out()));
    EXPECT_EQ(6.0, out.Get().dblVal);
    EXPECT_HR(S_OK, CallSlot(x, 7, LONG{0x7777}, &flag));
    // An unrecognized code is reported as not supported rather than refused.
    EXPECT_EQ(VARIANT_FALSE, flag);
    EXPECT_HR(ResultUnknownCode, CallSlot(x, 8, LONG{4}));
    EXPECT_HR(S_OK, CallSlot(x, 9, LONG{1}, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
}

TEST(WheelSlots, NullOutPointersAreRefused) {
    WheelRig rig;
    IFilterWheel* w = rig.wheel.Get();
    // Every out pointer, and RegisterSink's object pointer, is refused with E_POINTER when null,
    // even before the wheel is started.
    EXPECT_HR(E_POINTER, w->GetName(nullptr));
    EXPECT_HR(E_POINTER, w->GetSettings(nullptr));
    EXPECT_HR(E_POINTER, w->GetTypeCode(nullptr));
    EXPECT_HR(E_POINTER, w->GetDevice(nullptr));
    EXPECT_HR(E_POINTER, w->GetIdentity(nullptr, nullptr, nullptr));
    EXPECT_HR(E_POINTER, w->GetStatusFlag(nullptr));
    EXPECT_HR(E_POINTER, w->IsReserved(nullptr));
    EXPECT_HR(E_POINTER, w->IsInitialized(nullptr));
    EXPECT_HR(E_POINTER, w->SupportsProperty(1, nullptr));
    EXPECT_HR(E_POINTER, w->GetProperty(PropWheelSpeed, nullptr));
    EXPECT_HR(E_POINTER, w->SupportsCommand(1, nullptr));
    EXPECT_HR(E_POINTER, w->IsAvailable(nullptr));
    LONG cookie = 0;
    EXPECT_HR(E_POINTER, w->RegisterSink(nullptr, 0, static_cast<IDevice*>(rig.device.Get())));
    EXPECT_HR(E_POINTER, w->RegisterSink(&cookie, 0, nullptr));
    EXPECT_HR(E_POINTER, w->GetCurrentPosition(nullptr));
    LONG v = 0;
    EXPECT_HR(E_POINTER, w->GetPositionRange(&v, nullptr));
    EXPECT_HR(E_POINTER, w->GetPositionCount(nullptr));
}

}  // namespace
}  // namespace lambda10::testing
