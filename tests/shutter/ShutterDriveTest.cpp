// Driving a shutter: the byte per state change, state bookkeeping, deferral, the
// startup drive through stored settings, the shutter's properties and settling.
#include "ShutterTestRig.h"

#include <algorithm>
#include <limits>

namespace lambda10::testing {
namespace {

constexpr HRESULT kUnknownState = ResultStateUnknown;  // 0x83E8042C
constexpr HRESULT kDriveFailed = ResultCommandFailed;  // 0x83E80426

TEST(ShutterDrive, EachStateChangeIsExactlyOneByteChosenByTheShutter) {
    struct Case {
        LONG typeCode;
        LONG connection;  // serial COM2 or parallel LPT1
        BYTE open, close;
    };
    for (Case c : {Case{2, 2, 0xAA, 0xAC}, Case{3, 2, 0xBA, 0xBC}, Case{2, 10, 0xAA, 0xAC}, Case{3, 11, 0xBA, 0xBC}}) {
        SCOPED_TRACE(::testing::Message() << "type code " << c.typeCode << ", connection " << c.connection);
        ShutterRig rig(c.typeCode);
        rig.device->connectionNumber = c.connection;
        rig.Port().portNumber = c.connection;
        ASSERT_HR(S_OK, rig.Start());
        EXPECT_TRUE(rig.Bytes().empty()) << "initializing must not move the shutter";
        EXPECT_HR(S_OK, rig.shutter->SetState(VARIANT_TRUE, ActionExecute));
        EXPECT_EQ(std::vector<BYTE>{c.open}, rig.Bytes());
        EXPECT_HR(S_OK, rig.shutter->SetState(VARIANT_FALSE, ActionExecute));
        EXPECT_HR(S_OK, rig.shutter->SetState(123, ActionExecute));  // any nonzero value opens
        EXPECT_EQ((std::vector<BYTE>{c.open, c.close, c.open}), rig.Bytes());
    }
}

TEST(ShutterDrive, AFailedDriveSendsNothingAndKeepsTheState) {
    // Another type code has no bytes at all.
    {
        ShutterRig rig(4);
        ASSERT_HR(S_OK, rig.Start());
        EXPECT_HR(kDriveFailed, rig.shutter->SetState(VARIANT_TRUE, ActionExecute | ActionWait));
        EXPECT_TRUE(rig.Bytes().empty());
        EXPECT_EQ(2, rig.Property(PropCurrentState));
        EXPECT_EQ(0u, rig.clock.SleepCalls());
        EXPECT_EQ(0u, rig.Notifications());
    }
    // No link takes the byte: the state stays at what the last good drive made it.
    {
        ShutterRig rig(2);
        ASSERT_HR(S_OK, rig.Start());
        ASSERT_HR(S_OK, rig.shutter->SetState(VARIANT_TRUE, ActionExecute));
        rig.Port().refuseWrites = true;
        rig.clock.Advance(1000);
        EXPECT_HR(kDriveFailed, rig.shutter->SetState(VARIANT_FALSE, ActionExecute | ActionWait));
        EXPECT_HR(kDriveFailed, rig.shutter->ToggleState(ActionExecute));
        VARIANT_BOOL open = 0;
        EXPECT_HR(S_OK, rig.shutter->GetState(&open));
        EXPECT_EQ(VARIANT_TRUE, open);
        EXPECT_EQ(std::vector<BYTE>{0xAA}, rig.Bytes());
        EXPECT_EQ(0u, rig.clock.SleepCalls()) << "the open had settled long ago";
    }
    // Not initialized: refused before anything else.
    {
        ShutterRig rig(2);
        EXPECT_HR(ResultComponentNotInitialized, rig.shutter->SetState(VARIANT_TRUE, 3));
        EXPECT_HR(ResultComponentNotInitialized, rig.shutter->SetState(VARIANT_TRUE, 0));
        EXPECT_HR(ResultComponentNotInitialized, rig.shutter->ApplyDeferred(0));
        EXPECT_TRUE(rig.Bytes().empty());
    }
}

TEST(ShutterDrive, TheStateIsUnknownUntilTheFirstGoodDriveAndIsStoredInTheSettings) {
    ShutterRig rig(2);
    ASSERT_HR(S_OK, rig.Start());
    VARIANT_BOOL open = 7;
    EXPECT_HR(kUnknownState, rig.shutter->GetState(&open));
    EXPECT_EQ(7, open) << "nothing is written for an unknown state";
    EXPECT_EQ(L"@@TRUESTATELABEL:Open$$@@FALSESTATELABEL:Closed$$@@OPENDELAY:20$$@@CLOSEDELAY:5$$@@CURRENTSTATE:2$$",
              rig.Settings());

    ASSERT_HR(S_OK, rig.shutter->SetState(VARIANT_TRUE, 3));
    EXPECT_HR(S_OK, rig.shutter->GetState(&open));
    EXPECT_EQ(VARIANT_TRUE, open);
    EXPECT_NE(std::wstring::npos, rig.Settings().find(L"@@CURRENTSTATE:1$$"));

    ASSERT_HR(S_OK, rig.shutter->ToggleState(3));
    EXPECT_HR(S_OK, rig.shutter->GetState(&open));
    EXPECT_EQ(VARIANT_FALSE, open);
    EXPECT_NE(std::wstring::npos, rig.Settings().find(L"@@CURRENTSTATE:0$$"));
    ASSERT_HR(S_OK, rig.shutter->ToggleState(3));
    EXPECT_EQ((std::vector<BYTE>{0xAA, 0xAC, 0xAA}), rig.Bytes());

    // A saving Uninitialize keeps the state in the text the host stores.
    ASSERT_HR(S_OK, rig.shutter->Uninitialize(VARIANT_TRUE, 5));
    EXPECT_NE(std::wstring::npos, rig.Object().SettingsText().find(L"@@CURRENTSTATE:1$$"));
    EXPECT_EQ(3u, rig.Bytes().size()) << "uninitializing does not move the shutter";
}

TEST(ShutterDrive, ToggleClosesAnUndeterminedShutter) {
    ShutterRig rig(3);
    ASSERT_HR(S_OK, rig.Start());
    EXPECT_HR(S_OK, rig.shutter->ToggleState(ActionExecute));
    EXPECT_EQ(std::vector<BYTE>{0xBC}, rig.Bytes());
}

TEST(ShutterDrive, StoredStateDrivesARunningShutterButNotOneThatIsStarting) {
    const Bstr closed(L"@@CURRENTSTATE:0$$");
    const Bstr open(L"@@CURRENTSTATE:1$$");
    const Bstr unknown(L"@@CURRENTSTATE:2$$");

    // Read during Initialize: nothing moves, and the state is taken as it stands.
    ShutterRig rig(2);
    ASSERT_HR(S_OK, rig.shutter->SetSettings(closed.Get(), VARIANT_FALSE));
    ASSERT_HR(S_OK, rig.Start());
    EXPECT_TRUE(rig.Bytes().empty());
    VARIANT_BOOL state = 7;
    EXPECT_HR(S_OK, rig.shutter->GetState(&state));
    EXPECT_EQ(VARIANT_FALSE, state);

    // Applied to the running shutter: it is driven there and waited for.
    EXPECT_HR(S_OK, rig.shutter->SetSettings(open.Get(), VARIANT_TRUE));
    EXPECT_EQ(std::vector<BYTE>{0xAA}, rig.Bytes());
    EXPECT_EQ(20u, rig.clock.TotalSlept());
    EXPECT_EQ(1u, rig.Notifications());
    EXPECT_HR(S_OK, rig.shutter->SetSettings(closed.Get(), VARIANT_TRUE));
    EXPECT_HR(S_OK, rig.shutter->SetSettings(unknown.Get(), VARIANT_TRUE));  // leaves it where it is
    EXPECT_EQ((std::vector<BYTE>{0xAA, 0xAC}), rig.Bytes());

    // A failing drive is reported by the apply.
    rig.Port().refuseWrites = true;
    EXPECT_HR(kDriveFailed, rig.shutter->SetSettings(open.Get(), VARIANT_TRUE));

    // Not initialized: the fields are read, the apply is refused.
    ShutterRig idle(2);
    EXPECT_HR(ResultComponentNotInitialized, idle.shutter->SetSettings(open.Get(), VARIANT_TRUE));
    EXPECT_EQ(1, idle.Property(PropCurrentState));
    EXPECT_TRUE(idle.Bytes().empty());
}

// Only a drive changes the state a running shutter reports: not a text read without
// applying it, not a failed apply, not its own older text at a restart.
TEST(ShutterDrive, ARunningShutterReportsTheStateItWasDrivenTo) {
    const Bstr closed(L"@@CURRENTSTATE:0$$");
    ShutterRig rig(2);
    ASSERT_HR(S_OK, rig.shutter->SetSettings(closed.Get(), VARIANT_FALSE));
    ASSERT_HR(S_OK, rig.Start());
    ASSERT_HR(S_OK, rig.shutter->SetState(VARIANT_TRUE, ActionExecute | ActionWait));
    auto state = [&rig] {
        VARIANT_BOOL open = 7;
        EXPECT_HR(S_OK, rig.shutter->GetState(&open));
        return open;
    };
    EXPECT_HR(S_OK, rig.shutter->SetSettings(closed.Get(), VARIANT_FALSE));
    EXPECT_EQ(VARIANT_TRUE, state()) << "read, not driven";
    rig.Port().refuseWrites = true;
    EXPECT_HR(kDriveFailed, rig.shutter->SetSettings(closed.Get(), VARIANT_TRUE));
    EXPECT_EQ(VARIANT_TRUE, state()) << "the drive failed";
    rig.Port().refuseWrites = false;
    ASSERT_HR(S_OK, rig.shutter->Reinitialize(5));
    EXPECT_EQ(VARIANT_TRUE, state()) << "restarted without a new text";
    EXPECT_EQ(std::vector<BYTE>{0xAA}, rig.Bytes());
    rig.Port().ClearEvents();
    ASSERT_HR(S_OK, rig.shutter->ToggleState(ActionExecute));
    EXPECT_EQ(std::vector<BYTE>{0xAC}, rig.Bytes()) << "the toggle closes it";

    // A text the host gives the stopped shutter is its word on the state.
    ASSERT_HR(S_OK, rig.shutter->Uninitialize(VARIANT_FALSE, 5));
    const Bstr open(L"@@CURRENTSTATE:1$$");
    ASSERT_HR(S_OK, rig.shutter->SetSettings(open.Get(), VARIANT_FALSE));
    ASSERT_HR(S_OK, rig.shutter->Initialize(5));
    EXPECT_EQ(VARIANT_TRUE, state());
}

TEST(ShutterDrive, DeferredRequestsKeepOnlyTheLastAndRunOnce) {
    ShutterRig rig(2);
    ASSERT_HR(S_OK, rig.Start());
    EXPECT_HR(ResultNothingDeferred, rig.shutter->ApplyDeferred(0));
    EXPECT_HR(S_OK, rig.shutter->SetState(VARIANT_TRUE, 0));
    EXPECT_HR(S_OK, rig.shutter->SetState(VARIANT_FALSE, ActionWait));  // no execute bit: recorded
    EXPECT_TRUE(rig.Bytes().empty());
    EXPECT_EQ(2, rig.Property(PropCurrentState));

    EXPECT_HR(S_OK, rig.shutter->ApplyDeferred(ActionWait | 0x100));  // only the wait bit is taken
    EXPECT_EQ(std::vector<BYTE>{0xAC}, rig.Bytes());
    EXPECT_EQ(5u, rig.clock.TotalSlept());
    EXPECT_EQ(1u, rig.Notifications());
    EXPECT_HR(ResultNothingDeferred, rig.shutter->ApplyDeferred(0));

    // Without the wait bit the byte goes out and nobody sleeps.
    EXPECT_HR(S_OK, rig.shutter->ToggleState(0));
    EXPECT_HR(S_OK, rig.shutter->ApplyDeferred(0));
    EXPECT_EQ((std::vector<BYTE>{0xAC, 0xAA}), rig.Bytes());
    EXPECT_EQ(1u, rig.clock.SleepCalls());

    // A deferred drive that fails still uses up the request.
    EXPECT_HR(S_OK, rig.shutter->SetState(VARIANT_FALSE, 0));
    rig.Port().refuseWrites = true;
    EXPECT_HR(kDriveFailed, rig.shutter->ApplyDeferred(0));
    EXPECT_HR(ResultNothingDeferred, rig.shutter->ApplyDeferred(0));
}

// The state property stores the state of a shutter that is not running (the host's
// word on how it stands) and drives a running one, answering as the drive did.
TEST(ShutterProperties, CurrentStateIsADriveAndAnswersAsTheDriveDid) {
    // Not initialized: as SetState, no drive reaches the shutter, so nothing is stored
    // either - the shutter would report, and its next start believe, a state it never had.
    {
        ShutterRig rig(2);
        EXPECT_HR(ResultComponentNotInitialized, rig.shutter->SetProperty(PropCurrentState, Variant::Int32(0).Get()));
        EXPECT_EQ(2, rig.Property(PropCurrentState));
        EXPECT_NE(std::wstring::npos, rig.Settings().find(L"@@CURRENTSTATE:2$$"));
        EXPECT_TRUE(rig.Bytes().empty());
    }
    ShutterRig rig(2);
    ASSERT_HR(S_OK, rig.Start());
    // 2 opens (any nonzero value does) and ends as 1 after the good drive; the wait is part of it.
    EXPECT_HR(S_OK, rig.shutter->SetProperty(PropCurrentState, Variant::Int32(2).Get()));
    EXPECT_EQ(1, rig.Property(PropCurrentState));
    EXPECT_EQ(20u, rig.clock.TotalSlept());
    // A state no shutter has is refused, not cut to its low 16 bits.
    EXPECT_HR(ResultInvalidValue, rig.shutter->SetProperty(PropCurrentState, Variant::Int32(0x10000).Get()));
    EXPECT_EQ(1, rig.Property(PropCurrentState));
    EXPECT_HR(S_OK, rig.shutter->SetProperty(PropCurrentState, Variant::Int32(0).Get()));
    EXPECT_EQ(0, rig.Property(PropCurrentState));
    EXPECT_EQ((std::vector<BYTE>{0xAA, 0xAC}), rig.Bytes());
    // A failed drive is reported and leaves the state the shutter was left in.
    rig.Port().refuseWrites = true;
    EXPECT_HR(ResultCommandFailed, rig.shutter->SetProperty(PropCurrentState, Variant::Int32(2).Get()));
    EXPECT_EQ(0, rig.Property(PropCurrentState));
    VARIANT_BOOL open = 7;
    EXPECT_HR(S_OK, rig.shutter->GetState(&open));
    EXPECT_EQ(VARIANT_FALSE, open);
    EXPECT_NE(std::wstring::npos, rig.Settings().find(L"@@CURRENTSTATE:0$$"));
}

TEST(ShutterProperties, DelaysAndTheNextDelay) {
    ShutterRig rig(2);
    ASSERT_HR(S_OK, rig.Start());
    EXPECT_EQ(20, rig.Property(PropOpenDelay));
    EXPECT_EQ(5, rig.Property(PropCloseDelay));
    EXPECT_EQ(20, rig.Property(PropNextDelay)) << "undetermined: the next move opens";
    ASSERT_HR(S_OK, rig.shutter->SetState(VARIANT_TRUE, 1));
    EXPECT_EQ(5, rig.Property(PropNextDelay));
    ASSERT_HR(S_OK, rig.shutter->SetState(VARIANT_FALSE, 1));
    EXPECT_EQ(20, rig.Property(PropNextDelay));

    EXPECT_HR(S_OK, rig.shutter->SetProperty(PropOpenDelay, Variant::Text(L"35").Get()));
    EXPECT_HR(S_OK, rig.shutter->SetProperty(PropCloseDelay, Variant::Double(7.0).Get()));
    EXPECT_EQ(35, rig.Property(PropNextDelay));
    EXPECT_HR(ResultReadOnlyProperty, rig.shutter->SetProperty(PropNextDelay, Variant::Int32(1).Get()));
    EXPECT_EQ(35, rig.Property(PropNextDelay));
    EXPECT_NE(std::wstring::npos, rig.Settings().find(L"@@OPENDELAY:35$$@@CLOSEDELAY:7$$"));

    VARIANT_BOOL supported = 0;
    for (LONG code : {PropCurrentState, PropOpenDelay, PropCloseDelay, PropNextDelay, PropComponentTypeCode}) {
        EXPECT_HR(S_OK, rig.shutter->SupportsProperty(code, &supported));
        EXPECT_EQ(VARIANT_TRUE, supported) << std::hex << code;
    }
    EXPECT_HR(S_OK, rig.shutter->SupportsProperty(0x200007D7, &supported));
    EXPECT_EQ(VARIANT_FALSE, supported);
    EXPECT_EQ(2, rig.Property(PropComponentTypeCode));
}

// Settling is measured from the byte: the tick of the write on the fake port.
TEST(ShutterProperties, DelaysAreBoundedAndAnUnboundedStoredDelayIsNotRead) {
    ShutterRig rig(2);
    ASSERT_HR(S_OK, rig.Start());
    struct Case {
        LONG value;
        bool taken;
    };
    for (LONG code : {PropOpenDelay, PropCloseDelay}) {
        for (Case c : {Case{kMaxShutterDelayMs, true}, Case{kMaxShutterDelayMs + 1, false}, Case{0x7FFFFFFF, false},
                       Case{0, true}, Case{-5, true}}) {
            SCOPED_TRACE(::testing::Message() << "0x" << std::hex << code << std::dec << " := " << c.value);
            ASSERT_HR(S_OK, rig.shutter->SetProperty(code, Variant::Int32(33).Get()));
            EXPECT_HR(c.taken ? S_OK : ResultInvalidValue, rig.shutter->SetProperty(code, Variant::Int32(c.value).Get()));
            EXPECT_EQ(c.taken ? c.value : 33, rig.Property(code));
        }
    }
    // The same bound when read from a settings text; the previous value stays.
    ASSERT_HR(S_OK, rig.shutter->SetProperty(PropOpenDelay, Variant::Int32(33).Get()));
    ASSERT_HR(S_OK, rig.shutter->SetSettings(Bstr(L"@@OPENDELAY:2147483647$$@@CLOSEDELAY:10000$$").Get(), VARIANT_FALSE));
    EXPECT_EQ(33, rig.Property(PropOpenDelay));
    EXPECT_EQ(10000, rig.Property(PropCloseDelay));
    ASSERT_HR(S_OK, rig.shutter->SetSettings(Bstr(L"@@CLOSEDELAY:10001$$@@OPENDELAY:-5$$").Get(), VARIANT_FALSE));
    EXPECT_EQ(-5, rig.Property(PropOpenDelay));
    EXPECT_EQ(10000, rig.Property(PropCloseDelay));
    // A drive never holds its caller longer than the bound.
    const DWORD start = rig.clock.Now();
    ASSERT_HR(S_OK, rig.shutter->SetState(VARIANT_FALSE, ActionExecute | ActionWait));
    EXPECT_EQ(static_cast<DWORD>(kMaxShutterDelayMs), rig.clock.Now() - start);
}

TEST(ShutterLink, AShutterWhoseLinkCannotOpenStaysUninitializedAndSendsNothing) {
    ShutterRig rig(2);
    rig.device->offerPort = false;  // neither a serial nor a parallel link can open
    EXPECT_HR(ResultLinkOpenFailed, rig.Start());
    VARIANT_BOOL initialized = VARIANT_TRUE;
    EXPECT_HR(S_OK, rig.shutter->IsInitialized(&initialized));
    EXPECT_EQ(VARIANT_FALSE, initialized);
    EXPECT_HR(ResultComponentNotInitialized, rig.shutter->SetState(VARIANT_TRUE, ActionExecute | ActionWait));
    EXPECT_HR(ResultComponentNotInitialized, rig.shutter->ToggleState(ActionExecute));
    EXPECT_HR(ResultComponentNotInitialized, rig.shutter->Uninitialize(VARIANT_TRUE, 5));
    EXPECT_TRUE(rig.Bytes().empty());
    EXPECT_EQ(0u, rig.Notifications());
    EXPECT_EQ(2, rig.Property(PropCurrentState));
    // Still reserved: once the port is there, the next Initialize succeeds.
    rig.device->offerPort = true;
    EXPECT_HR(S_OK, rig.shutter->Initialize(5));
    EXPECT_HR(S_OK, rig.shutter->SetState(VARIANT_TRUE, ActionExecute));
    EXPECT_EQ(std::vector<BYTE>{0xAA}, rig.Bytes());
}

TEST(ShutterSettling, WaitsOutTheDelayFromTheByteAndNotifiesOnce) {
    ShutterRig rig(2);
    ASSERT_HR(S_OK, rig.Start());
    ASSERT_HR(S_OK, rig.shutter->SetState(VARIANT_TRUE, 3));
    EXPECT_EQ(20u, rig.clock.Now() - rig.Port().LastWriteTick());
    EXPECT_EQ(1u, rig.clock.SleepCalls());
    ASSERT_EQ(1u, rig.Notifications());
    EXPECT_EQ(static_cast<WPARAM>(static_cast<LONG_PTR>(-7001)), rig.host->Notifications()[0].first);
    EXPECT_EQ(-1, rig.host->Notifications()[0].second);

    // Nothing pending any more: a second wait neither sleeps nor notifies.
    EXPECT_HR(S_OK, rig.shutter->ExecuteCommand(3));
    EXPECT_EQ(1u, rig.clock.SleepCalls());
    EXPECT_EQ(1u, rig.Notifications());

    // Execute without wait: nothing sleeps, nothing is told, until someone waits.
    ASSERT_HR(S_OK, rig.shutter->SetState(VARIANT_FALSE, ActionExecute));
    EXPECT_EQ(1u, rig.Notifications());
    rig.clock.Advance(2);
    EXPECT_HR(S_OK, rig.shutter->ExecuteCommand(3));
    EXPECT_EQ(5u, rig.clock.Now() - rig.Port().LastWriteTick()) << "only what was left of the close delay";
    EXPECT_EQ(2u, rig.Notifications());

    // Asked for long after the byte: no sleep, but the host still hears of it.
    ASSERT_HR(S_OK, rig.shutter->SetState(VARIANT_TRUE, ActionExecute));
    rig.clock.Advance(50);
    const unsigned sleeps = rig.clock.SleepCalls();
    EXPECT_HR(S_OK, rig.shutter->ExecuteCommand(3));
    EXPECT_EQ(sleeps, rig.clock.SleepCalls());
    EXPECT_EQ(3u, rig.Notifications());
}

TEST(ShutterSettling, DelayEdgeCases) {
    struct Case {
        const char* what;
        DWORD start;
        LONG openDelay;
        DWORD waitAfter;  // ms between the byte and the wait
        unsigned long long slept;
    };
    for (Case c : {Case{"no delay never sleeps", 100000, 0, 0, 0},
                   Case{"a negative delay is no delay", 100000, -5, 0, 0},
                   Case{"a late wait sleeps the rest", 100000, 20, 8, 12},
                   Case{"the tick count wraps between byte and wait", 0xFFFFFFF0u, 100, 30, 70},
                   Case{"a long delay", 100000, 4750, 0, 4750}}) {
        SCOPED_TRACE(c.what);
        ShutterRig rig(2);
        rig.clock.Set(c.start);
        ASSERT_HR(S_OK, rig.Start());
        ASSERT_HR(S_OK, rig.shutter->SetProperty(PropOpenDelay, Variant::Int32(c.openDelay).Get()));
        ASSERT_HR(S_OK, rig.shutter->SetState(VARIANT_TRUE, ActionExecute));
        rig.clock.Advance(c.waitAfter);
        EXPECT_HR(S_OK, rig.shutter->ExecuteCommand(3));
        EXPECT_EQ(c.slept, rig.clock.TotalSlept());
        EXPECT_EQ(c.slept ? 1u : 0u, rig.clock.SleepCalls());
        EXPECT_EQ(1u, rig.Notifications());
    }
}

TEST(ShutterSettling, NeverEndsBeforeTheDelayMeasuredFromTheByte) {
    // The byte may go out late in one millisecond and the wait be asked early in
    // another; the wait still lasts until the whole delay has passed since the byte.
    struct Case {
        const char* what;
        ULONGLONG driveOffset;  // microseconds into a millisecond when the byte goes
        ULONGLONG askedAfter;   // microseconds from the byte to the wait
    };
    for (Case c : {Case{"asked at once", 900, 0}, Case{"asked half a delay late", 900, 9200},
                   Case{"asked a fraction before the end", 100, 19950}, Case{"asked after the end", 500, 20001}}) {
        SCOPED_TRACE(c.what);
        ShutterRig rig(2);
        ASSERT_HR(S_OK, rig.Start());
        rig.clock.AdvanceMicroseconds(c.driveOffset);
        const ULONGLONG byte = rig.clock.NowMicroseconds();
        ASSERT_HR(S_OK, rig.shutter->SetState(VARIANT_TRUE, ActionExecute));
        rig.clock.AdvanceMicroseconds(c.askedAfter);
        EXPECT_HR(S_OK, rig.shutter->ExecuteCommand(3));
        EXPECT_EQ(std::max(byte + 20000, byte + c.askedAfter), rig.clock.NowMicroseconds());
        EXPECT_EQ(1u, rig.Notifications());
    }
}

TEST(ShutterSettling, WithoutAHostWindowNothingIsSent) {
    ShutterRig rig(2, /*withHostWindow=*/false);
    ASSERT_HR(S_OK, rig.Start());
    host::HostWindow late;  // appears after the shutter looked: it is not told
    EXPECT_HR(S_OK, rig.shutter->SetState(VARIANT_TRUE, 3));
    EXPECT_EQ(20u, rig.clock.TotalSlept());
    EXPECT_EQ(0u, late.Count());
}

TEST(ShutterList, SteppingTheListNeverDrivesAndStoresSixteenBitStates) {
    ShutterRig rig(2);
    ASSERT_HR(S_OK, rig.Start());
    ComPtr<IComponentList> list;
    ASSERT_HR(S_OK, rig.shutter.As(&list));
    ASSERT_HR(S_OK, list->SetListSize(3));
    EXPECT_HR(S_OK, list->SetListItem(0, 1.0));
    EXPECT_HR(S_OK, list->SetListItem(1, 0.0));
    EXPECT_HR(S_OK, list->SetListItem(2, -32768.0));
    for (double bad : {32768.0, 1e300, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_HR(ResultInvalidValue, list->SetListItem(2, bad));  // not a 16-bit state: refused
    EXPECT_HR(ResultListIndexOutOfRange, list->SetListItem(3, 1.0));
    EXPECT_HR(S_OK, list->StartList());
    for (int i = 0; i < 4; ++i) EXPECT_HR(S_OK, list->StepList());
    EXPECT_HR(S_OK, list->GoToListItem(0));
    EXPECT_HR(S_OK, list->GoToListItem(99));
    EXPECT_TRUE(rig.Bytes().empty());
}

}  // namespace
}  // namespace lambda10::testing
