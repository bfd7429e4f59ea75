// The bytes a wheel sends, the paths it takes around blocked positions, and how it
// decides that a move is over (serial table time, parallel busy line).
#include <algorithm>
#include <cmath>
#include <limits>

#include "filterwheel/WheelRig.h"

namespace lambda10::testing {
namespace {

using Bytes = std::vector<BYTE>;

// ---- move bytes ----

struct ByteCase {
    LONG controllerType;
    LONG typeCode;
    const wchar_t* speed;
    LONG target;
    Bytes expected;  // empty: nothing may be sent
    HRESULT result;
};

TEST(WheelBytes, MoveByteFollowsControllerTypeCodeAndSpeed) {
    const ByteCase cases[] = {
        {1, kWheelA, L"3", 5, {0x35}, S_OK},
        {1, kWheelB, L"3", 5, {0xB5}, S_OK},
        {0, kWheelA, L"3", 5, {0x35}, S_OK},
        {0, kWheelB, L"3", 5, {}, ResultCommandFailed},  // a Lambda 10 has no wheel B: its byte would move A
        {0, 2, L"3", 5, {}, ResultCommandFailed},        // a shutter's type code on a Lambda 10
        {1, kWheelA, L"0", 0, {0x00}, S_OK},
        {1, kWheelA, L"2.7", 4, {0x24}, S_OK},  // the byte truncates the speed
        {1, kWheelA, L"9", 4, {0x74}, S_OK},    // a 10-2 has no speed 9: its slowest
        {1, kWheelA, L"7.9", 4, {0x74}, S_OK},  // its slowest speed
        {1, kWheelB, L"7", 4, {0xF4}, S_OK},
        {1, kWheelB, L"8", 4, {0xF4}, S_OK},    // its slowest: wheel B's byte stays its own
        {1, kWheelA, L"16", 4, {0x34}, S_OK},   // no controller's speed: not read
        {0, kWheelA, L"15", 9, {0xF9}, S_OK},
        {1, 2, L"3", 5, {}, ResultCommandFailed},  // a shutter's type code on a 10-2
        {7, kWheelA, L"3", 5, {}, ResultCommandFailed},  // unknown controller type
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.controllerType << " code " << c.typeCode << " target " << c.target);
        WheelRig rig({c.controllerType, c.typeCode});
        ASSERT_HR(S_OK, rig.Start());
        rig.SetSettings((std::wstring(L"@@CURRENTSPEED:") + c.speed + L"$$").c_str());
        EXPECT_HR(c.result, rig.wheel->MoveTo(c.target, ActionExecute));
        EXPECT_EQ(c.expected, rig.Bytes());
    }
}

TEST(WheelBytes, SerialBytesAreClaimedAndReleasedOneByOne) {
    WheelRig rig;
    ASSERT_HR(S_OK, rig.Start());
    ASSERT_HR(S_OK, rig.wheel->MoveTo(6, ActionExecute));
    const auto& e = rig.Port().events;
    ASSERT_EQ(3u, e.size());
    EXPECT_EQ(PortEvent::Claim, e[0].kind);
    EXPECT_EQ(PortEvent::SerialByte, e[1].kind);
    EXPECT_EQ(0x36, e[1].value);
    EXPECT_EQ(PortEvent::Release, e[2].kind);
}

TEST(WheelBytes, RefusedWritesAndClaimsFailTheMove) {
    for (bool refuseClaim : {false, true}) {
        WheelRig rig;
        ASSERT_HR(S_OK, rig.Start());
        rig.Port().refuseWrites = !refuseClaim;
        rig.Port().refuseClaim = refuseClaim;
        EXPECT_HR(ResultCommandFailed, rig.wheel->MoveTo(6, ActionExecute | ActionWait));
        EXPECT_EQ(1, rig.Position());
        EXPECT_TRUE(rig.Bytes().empty());
        EXPECT_EQ(0u, rig.Notifications());
    }
}

// ---- the initialization sends nothing ----

TEST(WheelBytes, InitializeSendsNothingAndTakesTheStoredPosition) {
    // A speed byte would be a move to the stored position by the direct route,
    // wherever the wheel really stands (after a power cycle) and through any
    // position that may not be visited.
    WheelRig rig;
    rig.SetSettings(L"@@CURRENTPOSITION:4$$@@CURRENTSPEED:2$$@@POSVS-2:3$$");
    ASSERT_HR(S_OK, rig.wheel->Reserve(kOwner));
    ASSERT_HR(S_OK, rig.wheel->Initialize(kOwner));
    EXPECT_TRUE(rig.Bytes().empty());
    EXPECT_EQ(4, rig.Position());
    EXPECT_EQ(0u, rig.Notifications());
    // The first move carries the speed.
    ASSERT_HR(S_OK, rig.wheel->MoveTo(5, ActionExecute));
    EXPECT_EQ(Bytes{0x25}, rig.Bytes());
}

// A running wheel given its own text with another position goes there as MoveTo goes,
// from where it stands and around the positions it may not pass; where it cannot go,
// it stays.
TEST(WheelBytes, ApplyingStoredSettingsLaterMovesAsAnyMoveAndWaits) {
    struct Case {
        LONG start;
        std::vector<LONG> noVisit;
        const wchar_t* stored;
        Bytes expected;
        LONG position;
        HRESULT result;
    } cases[] = {
        {1, {}, L"7", {0x37}, 7, S_OK},
        {3, {4}, L"6", {0x32, 0x31, 0x30, 0x39, 0x38, 0x37, 0x36}, 6, S_OK},
        {3, {4, 8}, L"6", {}, 3, ResultNoPath},
        {3, {6}, L"6", {}, 3, ResultTargetNoVisit},
        {3, {}, L"12", {0x33}, 3, S_OK},  // no position: the wheel stays where it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " -> " << Narrow(c.stored));
        WheelRig rig;
        ASSERT_HR(S_OK, rig.Start());
        ASSERT_HR(S_OK, rig.wheel->MoveTo(c.start, ActionExecute | ActionWait));
        for (LONG p : c.noVisit) ASSERT_HR(S_OK, rig.wheel->SetPositionProperty(p, PropPositionVisitStatus, Variant::Int32(3).Get()));
        BSTR own = nullptr;
        ASSERT_HR(S_OK, rig.wheel->GetSettings(&own));
        std::wstring text = TakeBstr(own);
        const std::wstring key = L"@@CURRENTPOSITION:" + std::to_wstring(c.start) + L"$$";
        ASSERT_NE(std::wstring::npos, text.find(key));
        text.replace(text.find(key), key.size(), std::wstring(L"@@CURRENTPOSITION:") + c.stored + L"$$");
        rig.Port().ClearEvents();
        const size_t notified = rig.Notifications();
        Bstr settings(text);
        EXPECT_HR(c.result, rig.wheel->SetSettings(settings.Get(), VARIANT_TRUE));
        EXPECT_EQ(c.expected, rig.Bytes());
        EXPECT_EQ(c.position, rig.Position());
        if (c.result == S_OK) {
            EXPECT_EQ(notified + 1, rig.Notifications());  // waited for, as any waited move
        }
    }
}

// ---- paths around blocked positions ----

struct PathCase {
    LONG start;
    std::vector<LONG> noVisit;
    LONG target;
    Bytes expected;
    HRESULT result;
};

TEST(WheelPaths, StepsAroundNoVisitPositions) {
    const PathCase cases[] = {
        {2, {5}, 7, {0x31, 0x30, 0x39, 0x38, 0x37}, S_OK},  // forward passes 5: go back
        {7, {3}, 1, {0x38, 0x39, 0x30, 0x31}, S_OK},        // backward passes 3: go forward
        {2, {}, 7, {0x37}, S_OK},                           // both free: one byte
        {2, {}, 2, {0x32}, S_OK},                           // already there: still one byte
        {2, {5, 0}, 7, {}, ResultNoPath},
        {5, {5}, 7, {0x37}, S_OK},                          // the start itself does not count
        {2, {7}, 7, {}, ResultTargetNoVisit},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " -> " << c.target);
        WheelRig rig;
        ASSERT_HR(S_OK, rig.StartAt(c.start));
        for (LONG p : c.noVisit) ASSERT_HR(S_OK, rig.wheel->SetPositionProperty(p, PropPositionVisitStatus, Variant::Int32(3).Get()));
        const DWORD before = rig.Object().LastMoveTick();
        rig.clock.Advance(1);
        EXPECT_HR(c.result, rig.wheel->MoveTo(c.target, ActionExecute));
        EXPECT_EQ(c.expected, rig.Bytes());
        EXPECT_EQ(c.result == S_OK ? c.target : c.start, rig.Position());
        if (c.result == ResultNoPath) {
            EXPECT_TRUE(rig.Object().SettlingPending());
            EXPECT_NE(before, rig.Object().LastMoveTick());
        }
    }
}

// A wheel standing on a position marked No Visit (a new wheel at 1 with 1 marked, or
// one marked while the wheel stood there) may leave it; the target and every position
// passed on the way keep their rules.
TEST(WheelPaths, AWheelStandingOnANoVisitPositionMayLeaveIt) {
    struct Case {
        const char* what;
        LONG start;
        std::vector<std::pair<LONG, LONG>> marks;  // position, visiting status
        LONG target;
        Bytes expected;
        HRESULT result;
    } const cases[] = {
        {"a new wheel at 1, 1 marked: to 0", 1, {{1, 3}}, 0, {0x30}, S_OK},
        {"a new wheel at 1, 1 marked: to 6", 1, {{1, 3}}, 6, {0x36}, S_OK},
        {"the next position forward marked: round backward", 5, {{5, 3}, {6, 3}}, 7,
         {0x34, 0x33, 0x32, 0x31, 0x30, 0x39, 0x38, 0x37}, S_OK},
        {"the next position backward marked: round forward", 5, {{5, 3}, {4, 3}}, 2,
         {0x36, 0x37, 0x38, 0x39, 0x30, 0x31, 0x32}, S_OK},
        {"both neighbours marked: no way out", 5, {{5, 3}, {4, 3}, {6, 3}}, 8, {}, ResultNoPath},
        {"both ways blocked further on", 5, {{5, 3}, {7, 3}, {2, 3}}, 9, {}, ResultNoPath},
        {"passing a No Stop position is allowed", 5, {{5, 3}, {6, 2}}, 7, {0x37}, S_OK},
        {"the target No Stop: refused", 5, {{5, 3}, {7, 2}}, 7, {}, ResultTargetNoStop},
        {"the target No Visit: refused", 5, {{5, 3}, {7, 3}}, 7, {}, ResultTargetNoVisit},
        {"staying put on it: refused as any No Visit target", 5, {{5, 3}}, 5, {}, ResultTargetNoVisit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WheelRig rig;
        ASSERT_HR(S_OK, rig.StartAt(c.start));
        for (auto [p, status] : c.marks)
            ASSERT_HR(S_OK, rig.wheel->SetPositionProperty(p, PropPositionVisitStatus, Variant::Int32(status).Get()));
        EXPECT_HR(c.result, rig.wheel->MoveTo(c.target, ActionExecute | ActionWait));
        EXPECT_EQ(c.expected, rig.Bytes());
        EXPECT_EQ(SUCCEEDED(c.result) ? c.target : c.start, rig.Position());
    }
}

// A path sent position by position: each step is waited out before the next byte, so
// the wheel is never still turning through the steps when the move's own wait ends
// (over a serial line the table time of each step, over a parallel one the busy
// line's fall); in emulation nothing is waited for.
TEST(WheelPaths, EachStepIsWaitedOutBeforeTheNextByte) {
    struct Case {
        const char* what;
        LONG connection;
        bool emulate;
        DWORD gap;    // between two bytes of the path
        DWORD total;  // the waited move, from its first byte to its end
    } const cases[] = {
        {"serial, speed 3", 1, false, 400, 5 * 400},
        {"parallel, busy 20 ms after each byte for 500 ms", 10, false, 525, 5 * 525},
        {"emulated", 1, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WheelRig rig({1, kWheelA, c.connection});
        ASSERT_HR(S_OK, rig.StartAt(2));
        if (c.connection == 10) rig.device->BusyAfterEachWrite(20, 500);
        if (c.emulate) {
            ASSERT_HR(S_OK, rig.wheel->SetProperty(PropComponentEmulation, Variant::Bool(true).Get()));
        }
        ASSERT_HR(S_OK, rig.wheel->SetPositionProperty(5, PropPositionVisitStatus, Variant::Int32(3).Get()));
        rig.Port().ClearEvents();
        const DWORD start = rig.clock.Now();
        EXPECT_HR(S_OK, rig.wheel->MoveTo(7, ActionExecute | ActionWait));
        std::vector<DWORD> ticks;
        for (const PortEvent& e : rig.Port().events)
            if (e.kind == PortEvent::SerialByte || e.kind == PortEvent::ParallelByte) ticks.push_back(e.tick);
        EXPECT_EQ((Bytes{0x31, 0x30, 0x39, 0x38, 0x37}), rig.Bytes());
        ASSERT_EQ(5u, ticks.size());
        for (size_t k = 1; k < ticks.size(); ++k) EXPECT_EQ(c.gap, ticks[k] - ticks[k - 1]) << "step " << k;
        EXPECT_EQ(c.total, rig.clock.Now() - start);
        EXPECT_EQ(7, rig.Position());
    }
}

TEST(WheelPaths, AMoveThatFailsPartWayLeavesPositionAndTargetAtTheLastStepSent) {
    struct Case {
        int accepted;  // bytes the port takes before it refuses
        LONG position;  // where the wheel is then taken to be
    };
    for (Case c : {Case{0, 3}, Case{1, 2}, Case{2, 1}, Case{4, 9}}) {
        SCOPED_TRACE(::testing::Message() << c.accepted << " bytes taken");
        WheelRig rig;
        ASSERT_HR(S_OK, rig.StartAt(2));
        rig.wheel->SetPositionProperty(5, PropPositionVisitStatus, Variant::Int32(3).Get());
        ASSERT_HR(S_OK, rig.wheel->MoveTo(3, ActionExecute | ActionWait));
        // From 3 to 8 the forward path passes 5: one byte per step backward (2, 1,
        // 0, 9, 8), and the port refuses from the byte after the accepted ones.
        rig.Port().ClearEvents();
        rig.Port().writesBeforeRefusal = c.accepted;
        EXPECT_HR(ResultCommandFailed, rig.wheel->MoveTo(8, ActionExecute));
        EXPECT_EQ(c.position, rig.Position());
        EXPECT_EQ(c.position, rig.Object().TargetPosition());
        // Settling afterwards keeps the wheel where it went, not at the old target 3.
        EXPECT_HR(S_OK, rig.wheel->ExecuteCommand(3));
        EXPECT_EQ(c.position, rig.Position());
        // So the next path is planned from there and never crosses 5.
        rig.Port().writesBeforeRefusal = -1;
        rig.Port().ClearEvents();
        ASSERT_HR(S_OK, rig.wheel->MoveTo(6, ActionExecute));
        Bytes expected;
        for (LONG p = c.position; p != 6; p = p == 0 ? 9 : p - 1) expected.push_back(static_cast<BYTE>(0x30 + (p == 0 ? 9 : p - 1)));
        EXPECT_EQ(expected, rig.Bytes());
    }
}

TEST(WheelPaths, ARefusedMoveLeavesTheTargetAtThePosition) {
    WheelRig rig;
    ASSERT_HR(S_OK, rig.StartAt(5));  // taken to stand at 5; no move has a target yet
    // Both ways blocked: nothing is sent; the settling that follows keeps 5.
    rig.wheel->SetPositionProperty(7, PropPositionVisitStatus, Variant::Int32(3).Get());
    rig.wheel->SetPositionProperty(4, PropPositionVisitStatus, Variant::Int32(3).Get());
    EXPECT_HR(ResultNoPath, rig.wheel->MoveTo(9, ActionExecute));
    EXPECT_TRUE(rig.Bytes().empty());
    EXPECT_EQ(5, rig.Object().TargetPosition());
    EXPECT_HR(S_OK, rig.wheel->ExecuteCommand(3));
    EXPECT_EQ(5, rig.Position());
}

// A running wheel stands where it stands: a text read into it without applying it (a
// settings text given with apply off, command 1) cannot move where it is taken to be,
// or the next move would be planned from a position it is not at, straight across one
// it may not pass.
TEST(WheelPaths, ATextReadWithoutApplyingLeavesARunningWheelWhereItStands) {
    WheelRig rig;
    ASSERT_HR(S_OK, rig.Start());
    ASSERT_HR(S_OK, rig.wheel->MoveTo(3, ActionExecute | ActionWait));
    ASSERT_HR(S_OK, rig.wheel->SetPositionProperty(4, PropPositionVisitStatus, Variant::Int32(3).Get()));
    rig.SetSettings(L"@@CURRENTPOSITION:6$$@@POSLABEL-2:DAPI$$");
    EXPECT_HR(S_OK, rig.wheel->ExecuteCommand(1));
    EXPECT_EQ(3, rig.Position());
    BSTR label = nullptr;
    ASSERT_HR(S_OK, rig.wheel->GetPositionLabel(2, &label));
    EXPECT_EQ(L"DAPI", TakeBstr(label)) << "the rest of the text is read";
    rig.Port().ClearEvents();
    ASSERT_HR(S_OK, rig.wheel->MoveTo(6, ActionExecute));
    EXPECT_EQ((Bytes{0x32, 0x31, 0x30, 0x39, 0x38, 0x37, 0x36}), rig.Bytes());
}

// A stop without saving leaves the wheel's text as it was; the wheel still knows where
// it stands, and a restart must not take the older text's word for it.
TEST(WheelPaths, ARestartKeepsWhereTheWheelStandsUnlessTheHostGaveATextSince) {
    WheelRig rig;
    ASSERT_HR(S_OK, rig.StartAt(1));
    ASSERT_HR(S_OK, rig.wheel->MoveTo(3, ActionExecute | ActionWait));
    ASSERT_HR(S_OK, rig.wheel->Reinitialize(kOwner));
    EXPECT_EQ(3, rig.Position());
    rig.SetSettings(L"@@CURRENTPOSITION:1$$");  // given to the running wheel: not where it stands
    ASSERT_HR(S_OK, rig.wheel->Uninitialize(VARIANT_FALSE, kOwner));
    ASSERT_HR(S_OK, rig.wheel->Initialize(kOwner));
    EXPECT_EQ(3, rig.Position());
    ASSERT_HR(S_OK, rig.wheel->SetPositionProperty(2, PropPositionVisitStatus, Variant::Int32(3).Get()));
    rig.Port().ClearEvents();
    ASSERT_HR(S_OK, rig.wheel->MoveTo(0, ActionExecute));
    EXPECT_EQ((Bytes{0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30}), rig.Bytes()) << "round position 2";

    // A text the host gives the stopped wheel is its word on where the wheel stands.
    ASSERT_HR(S_OK, rig.wheel->Uninitialize(VARIANT_FALSE, kOwner));
    rig.SetSettings(L"@@CURRENTPOSITION:6$$");
    ASSERT_HR(S_OK, rig.wheel->Initialize(kOwner));
    EXPECT_EQ(6, rig.Position());
}

TEST(WheelPaths, NoStopAndOutOfRangeTargetsAreRefusedBeforeAnything) {
    WheelRig rig;
    ASSERT_HR(S_OK, rig.Start());
    rig.wheel->SetPositionProperty(4, PropPositionVisitStatus, Variant::Int32(2).Get());
    for (LONG flags : {0, 1, 3}) {
        EXPECT_HR(ResultTargetNoStop, rig.wheel->MoveTo(4, flags));
        EXPECT_HR(ResultPositionOutOfRange, rig.wheel->MoveTo(10, flags));
        EXPECT_HR(ResultPositionOutOfRange, rig.wheel->MoveTo(-1, flags));
    }
    EXPECT_TRUE(rig.Bytes().empty());
    EXPECT_EQ(0, rig.Object().DeferredPending());
    // A NoStop position may still be passed.
    rig.wheel->SetPositionProperty(3, PropPositionVisitStatus, Variant::Int32(3).Get());
    EXPECT_HR(S_OK, rig.wheel->MoveTo(6, ActionExecute));
    EXPECT_EQ((Bytes{0x30, 0x39, 0x38, 0x37, 0x36}), rig.Bytes());
}

// ---- serial waits ----

TEST(WheelSerialWait, WaitsTheTableTimeFromTheMove) {
    struct Case {
        const wchar_t* speed;
        DWORD waitMs;
    } const cases[] = {
        {L"0", 275}, {L"3", 400}, {L"2.7", 400}, {L"8", 2400}, {L"9", 4750}, {L"12", 4750},
        {L"-1", 400},  // no such speed: not read, the speed stays 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "speed " << c.speed);
        WheelRig rig({0});  // a Lambda 10 takes speeds up to 15
        ASSERT_HR(S_OK, rig.Start());
        rig.SetSettings((std::wstring(L"@@CURRENTSPEED:") + c.speed + L"$$").c_str());
        const DWORD start = rig.clock.Now();
        EXPECT_HR(S_OK, rig.wheel->MoveTo(5, ActionExecute | ActionWait));
        EXPECT_EQ(c.waitMs, rig.clock.Now() - start);
        EXPECT_EQ(1u, rig.Notifications());
    }
}

// The wheel's extra settling time is added to every serial settling wait: a move's,
// each step of a path round a No Visit position, and the one its start waits out;
// over a parallel port the busy line says when a move is done.
TEST(WheelSerialWait, TheExtraSettlingTimeIsAddedToEveryWait) {
    struct Case {
        const char* what;
        LONG connection;
        LONG extra;
        bool aroundNoVisit;  // from 2 to 7 round 5: five bytes backward
        DWORD gap;           // between two bytes of the path
        DWORD total;         // the waited move
    } const cases[] = {
        {"none: the speed's time", 1, 0, false, 0, 400},
        {"150 ms", 1, 150, false, 0, 550},
        {"the bound", 1, kMaxExtraSettlingMs, false, 0, 400 + kMaxExtraSettlingMs},
        {"each step of a path", 1, 150, true, 550, 5 * 550},
        {"parallel: the busy line, as before", 10, 150, false, 0, 525},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WheelRig rig({1, kWheelA, c.connection});
        ASSERT_HR(S_OK, rig.wheel->SetProperty(PropWheelExtraSettling, Variant::Int32(c.extra).Get()));
        ASSERT_HR(S_OK, rig.StartAt(2));
        if (c.connection == 10) rig.device->BusyAfterEachWrite(20, 500);
        if (c.aroundNoVisit) {
            ASSERT_HR(S_OK, rig.wheel->SetPositionProperty(5, PropPositionVisitStatus, Variant::Int32(3).Get()));
        }
        rig.clock.Advance(20000);  // the start's own wait is over
        const DWORD start = rig.clock.Now();
        EXPECT_HR(S_OK, rig.wheel->MoveTo(7, ActionExecute | ActionWait));
        EXPECT_EQ(c.total, rig.clock.Now() - start);
        const std::vector<PortEvent>& events = rig.Port().events;
        std::vector<DWORD> ticks;
        for (const PortEvent& e : events)
            if (e.kind == PortEvent::SerialByte || e.kind == PortEvent::ParallelByte) ticks.push_back(e.tick);
        for (size_t k = 1; k < ticks.size(); ++k) EXPECT_EQ(c.gap, ticks[k] - ticks[k - 1]) << "step " << k;
    }
    // A new wheel's start waits its speed's time from when the wheel was made, and
    // the extra time with it.
    WheelRig rig;
    ASSERT_HR(S_OK, rig.wheel->SetProperty(PropWheelExtraSettling, Variant::Int32(300).Get()));
    const DWORD made = rig.clock.Now();
    ASSERT_HR(S_OK, rig.Start());
    EXPECT_EQ(400u + 300u, rig.clock.Now() - made);
}

TEST(WheelSerialWait, ALateWaitReturnsAtOnce) {
    WheelRig rig({0});  // a Lambda 10: speed 9 is one it has
    ASSERT_HR(S_OK, rig.Start());
    rig.SetSettings(L"@@CURRENTSPEED:9$$");  // 4750 ms
    ASSERT_HR(S_OK, rig.wheel->MoveTo(5, ActionExecute));
    rig.clock.Advance(5000);
    const DWORD start = rig.clock.Now();
    EXPECT_HR(S_OK, rig.wheel->ExecuteCommand(3));
    EXPECT_EQ(start, rig.clock.Now());
    EXPECT_EQ(1u, rig.Notifications());
    // Nothing pending any more: no wait, no message.
    EXPECT_HR(S_OK, rig.wheel->ExecuteCommand(3));
    EXPECT_EQ(1u, rig.Notifications());
}

TEST(WheelSerialWait, NeverEndsBeforeTheTableTimeMeasuredFromTheMove) {
    // The move may go out late in one millisecond and the wait be asked early in
    // another; the wait still lasts the whole table time from the move.
    for (ULONGLONG askedAfter : {0ULL, 200200ULL, 399950ULL, 400001ULL}) {
        SCOPED_TRACE(askedAfter);
        WheelRig rig;
        ASSERT_HR(S_OK, rig.Start());
        rig.clock.AdvanceMicroseconds(900);
        const ULONGLONG move = rig.clock.NowMicroseconds();
        ASSERT_HR(S_OK, rig.wheel->MoveTo(5, ActionExecute));
        rig.clock.AdvanceMicroseconds(askedAfter);
        EXPECT_HR(S_OK, rig.wheel->ExecuteCommand(3));
        EXPECT_EQ(std::max(move + 400000, move + askedAfter), rig.clock.NowMicroseconds());
    }
}

TEST(WheelSerialWait, TheWaitSurvivesTheTickCountWrapping) {
    WheelRig rig;
    ASSERT_HR(S_OK, rig.Start());
    rig.clock.Set(0xFFFFFF00);  // 256 ms before the wrap
    const DWORD start = rig.clock.Now();
    ASSERT_HR(S_OK, rig.wheel->MoveTo(5, ActionExecute | ActionWait));
    EXPECT_EQ(400u, rig.clock.Now() - start);
}

// ---- parallel busy line ----

TEST(WheelParallel, SendsWhenBusyRisesAndWaitsUntilItFalls) {
    WheelRig rig({1, kWheelA, 10});
    ASSERT_HR(S_OK, rig.Start());
    rig.device->BusyAfterEachWrite(20, 500);
    rig.device->busyQueries.clear();
    const DWORD start = rig.clock.Now();
    EXPECT_HR(S_OK, rig.wheel->MoveTo(5, ActionExecute | ActionWait));
    EXPECT_EQ(Bytes{0x35}, rig.Bytes());
    EXPECT_EQ(PortEvent::ParallelByte, rig.Port().events[0].kind);
    // Start polled every 5 ms until busy (seen at 20, then one more sleep: 25); end
    // polled every 10 ms from there until the line has fallen (520): 525.
    const auto& q = rig.device->busyQueries;
    ASSERT_GE(q.size(), 6u);
    EXPECT_EQ(5u, q[1] - q[0]);
    EXPECT_EQ(20u, q[4] - start);
    EXPECT_EQ(525u, rig.clock.Now() - start);
    EXPECT_EQ(1u, rig.Notifications());
}

TEST(WheelParallel, ABusyLineThatNeverRisesFailsEachMoveAfter3000Ms) {
    WheelRig rig({1, kWheelA, 10});
    ASSERT_HR(S_OK, rig.Start());
    const DWORD start = rig.clock.Now();
    EXPECT_HR(ResultCommandFailed, rig.wheel->MoveTo(5, ActionExecute | ActionWait));
    EXPECT_EQ(3000u, rig.clock.Now() - start);
    EXPECT_EQ(Bytes{0x35}, rig.Bytes());
    EXPECT_EQ(0u, rig.Notifications());
}

TEST(WheelParallel, WithoutTheBusyQueryAMoveIsNotSentAndTheEndIsNotAwaited) {
    WheelRig rig({1, kWheelA, 10});
    rig.device->offerBusyInterface = false;
    ASSERT_HR(S_OK, rig.Start());
    EXPECT_HR(ResultCommandFailed, rig.wheel->MoveTo(5, ActionExecute));
    // The speed byte needs no busy line.
    rig.wheel->SetProperty(PropWheelSpeed, Variant::Int32(4).Get());
    EXPECT_EQ(4.0, rig.Speed());
}

TEST(WheelParallel, AStuckBusyLineRetriesOnceThenRecoversOnceThenGivesUp) {
    WheelRig rig({1, kWheelA, 10});
    ASSERT_HR(S_OK, rig.Start());
    rig.device->BusyAfterEachWrite(0, FakeDevice::kForever);
    const DWORD start = rig.clock.Now();
    EXPECT_HR(ResultAlreadyRunning, rig.wheel->MoveTo(5, ActionExecute | ActionWait));
    // The move and the one recovery move; each run notified the host once.
    EXPECT_EQ((Bytes{0x35, 0x35}), rig.Bytes());
    EXPECT_EQ(2u, rig.Notifications());
    EXPECT_FALSE(rig.Object().SettlingPending());
    // Each run: a start wait of one poll, then two end waits of 3000 ms each.
    EXPECT_EQ(2u * (5 + 3000 + 3000) , rig.clock.Now() - start);
    // The next move starts afresh.
    rig.device->BusyAfterEachWrite(0, 100);
    EXPECT_HR(S_OK, rig.wheel->MoveTo(6, ActionExecute | ActionWait));
}

TEST(WheelParallel, ARecoveryMoveThatSettlesEndsWell) {
    WheelRig rig({1, kWheelA, 10});
    ASSERT_HR(S_OK, rig.Start());
    // The first byte keeps the line busy past both end waits; the recovery byte's
    // move is over after 100 ms.
    rig.device->BusyHolds({7000, 100});
    EXPECT_HR(S_OK, rig.wheel->MoveTo(5, ActionExecute | ActionWait));
    EXPECT_EQ((Bytes{0x35, 0x35}), rig.Bytes());
    EXPECT_EQ(5, rig.Position());
    EXPECT_EQ(2u, rig.Notifications());
}

// ---- emulation ----

TEST(WheelEmulation, TakesTheTargetAtOnceAndNeverWaitsOrNotifies) {
    WheelRig rig;
    ASSERT_HR(S_OK, rig.Start());
    ASSERT_HR(S_OK, rig.wheel->SetProperty(PropComponentEmulation, Variant::Bool(true).Get()));
    const DWORD start = rig.clock.Now();
    EXPECT_HR(S_OK, rig.wheel->MoveTo(4, ActionExecute | ActionWait));
    EXPECT_EQ(4, rig.Position());
    EXPECT_EQ(Bytes{0x34}, rig.Bytes());  // bytes still go to the link
    EXPECT_EQ(start, rig.clock.Now());
    EXPECT_HR(S_OK, rig.wheel->MoveTo(8, ActionExecute));
    EXPECT_HR(S_OK, rig.wheel->ExecuteCommand(3));
    EXPECT_EQ(8, rig.Position());
    EXPECT_TRUE(rig.Object().SettlingPending());
    EXPECT_EQ(0u, rig.Notifications());
}

// An emulating wheel talks to no controller, so no busy line rises for its moves (an
// emulating port has none): over a parallel link too its moves go at once, never
// failing after the 3 seconds a real start may take.
TEST(WheelEmulation, ParallelMovesInEmulationWaitForNoBusyLine) {
    for (bool busyRises : {true, false}) {
        SCOPED_TRACE(busyRises ? "busy line rises" : "no busy line");
        WheelRig rig({1, kWheelA, 10});
        ASSERT_HR(S_OK, rig.Start());
        rig.wheel->SetProperty(PropComponentEmulation, Variant::Bool(true).Get());
        if (busyRises) rig.device->BusyAfterEachWrite(0, FakeDevice::kForever);
        const DWORD start = rig.clock.Now();
        EXPECT_HR(S_OK, rig.wheel->MoveTo(3, ActionExecute | ActionWait));
        EXPECT_EQ(0u, rig.clock.Now() - start);
        EXPECT_EQ(3, rig.Position());
    }
}

// ---- the speed property ----

TEST(WheelSpeed, StoresSpeedsTheControllerHasSendsNothingAndRefusesTheRest) {
    struct Case {
        LONG controllerType;
        double highest;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (Case c : {Case{1, 7}, Case{0, 15}}) {
        SCOPED_TRACE(::testing::Message() << "controller type " << c.controllerType);
        WheelRig rig({c.controllerType});
        ASSERT_HR(S_OK, rig.Start());
        // A speed change moves nothing: a wheel behind a position that may not be
        // visited stays put until the next move, which carries the speed.
        rig.wheel->SetPositionProperty(3, PropPositionVisitStatus, Variant::Int32(3).Get());
        EXPECT_HR(S_OK, rig.wheel->SetProperty(PropWheelSpeed, Variant::Int32(5).Get()));
        EXPECT_EQ(5.0, rig.Speed());
        EXPECT_HR(S_OK, rig.wheel->SetProperty(PropWheelSpeed, Variant::Double(c.highest).Get()));
        EXPECT_EQ(c.highest, rig.Speed());
        EXPECT_TRUE(rig.Bytes().empty());
        EXPECT_HR(S_OK, rig.wheel->SetProperty(PropWheelSpeed, Variant::Int32(5).Get()));

        for (double bad : {c.highest + 1, 255.0, -1.0, -0.5, 1e300, nan, std::numeric_limits<double>::infinity()}) {
            EXPECT_HR(ResultInvalidValue, rig.wheel->SetProperty(PropWheelSpeed, Variant::Double(bad).Get())) << bad;
            EXPECT_EQ(5.0, rig.Speed()) << bad;
        }
        EXPECT_HR(ResultInvalidValue, rig.wheel->SetProperty(PropWheelSpeed, Variant::Text(L"abc").Get()));
        EXPECT_EQ(5.0, rig.Speed());
        EXPECT_TRUE(rig.Bytes().empty());
        ASSERT_HR(S_OK, rig.wheel->MoveTo(2, ActionExecute));
        EXPECT_EQ(Bytes{0x52}, rig.Bytes());
    }
}

TEST(WheelSpeed, BeforeInitializeTheDevicesControllerTypeDecides) {
    WheelRig rig;  // a Lambda 10-2
    EXPECT_HR(S_OK, rig.wheel->SetProperty(PropWheelSpeed, Variant::Int32(6).Get()));
    EXPECT_EQ(6.0, rig.Speed());
    EXPECT_HR(ResultInvalidValue, rig.wheel->SetProperty(PropWheelSpeed, Variant::Int32(9).Get()));
    EXPECT_EQ(6.0, rig.Speed());
    rig.SetSettings(L"@@CURRENTSPEED:9$$");
    EXPECT_EQ(7.0, rig.Speed());
    ASSERT_HR(S_OK, rig.Start());
    ASSERT_HR(S_OK, rig.wheel->MoveTo(5, ActionExecute));
    EXPECT_EQ(Bytes{0x75}, rig.Bytes());
}

// A stored speed this controller lacks becomes its slowest; a value that is no speed
// of any controller is not read. What the wheel then stores reads back the same.
TEST(WheelSpeed, StoredSpeedsTheControllerDoesNotHaveBecomeItsSlowest) {
    struct Case {
        const wchar_t* stored;
        double speed;
        BYTE byte;
    } cases[] = {
        {L"8", 7, 0x75}, {L"7.999999999999999", 7, 0x75}, {L"15", 7, 0x75}, {L"15.5", 7, 0x75},
        {L"7.5", 7.5, 0x75}, {L"16", 3, 0x35}, {L"1e300", 3, 0x35}, {L"-1", 3, 0x35}, {L"-0.5", 3, 0x35},
        {L"abc", 3, 0x35}, {L"1.#INF", 3, 0x35}, {L"7x", 3, 0x35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.stored));
        WheelRig rig;  // a Lambda 10-2
        ASSERT_HR(S_OK, rig.Start());
        rig.SetSettings((std::wstring(L"@@CURRENTSPEED:") + c.stored + L"$$").c_str());
        EXPECT_EQ(c.speed, rig.Speed());
        EXPECT_HR(S_OK, rig.wheel->MoveTo(5, ActionExecute));
        EXPECT_EQ(Bytes{c.byte}, rig.Bytes());
        BSTR text = nullptr;
        ASSERT_HR(S_OK, rig.wheel->GetSettings(&text));
        const std::wstring stored = TakeBstr(text);
        EXPECT_NE(std::wstring::npos, stored.find(L"@@CURRENTSPEED:" + DoubleToText(c.speed) + L"$$"));
        rig.SetSettings(stored.c_str());
        EXPECT_EQ(c.speed, rig.Speed());
    }
}

TEST(WheelSpeed, ASpeedTheNextControllerDoesNotHaveBecomesItsSlowest) {
    // Stored on a Lambda 10, then the wheel restarts on a Lambda 10-2.
    WheelRig rig({0});
    ASSERT_HR(S_OK, rig.Start());
    ASSERT_HR(S_OK, rig.wheel->SetProperty(PropWheelSpeed, Variant::Int32(12).Get()));
    ASSERT_HR(S_OK, rig.wheel->Uninitialize(VARIANT_TRUE, kOwner));
    rig.device->controllerType = 1;
    ASSERT_HR(S_OK, rig.wheel->Initialize(kOwner));
    EXPECT_EQ(7.0, rig.Speed());
    ASSERT_HR(S_OK, rig.wheel->MoveTo(5, ActionExecute));
    EXPECT_EQ(Bytes{0x75}, rig.Bytes());  // never bit 7, which would select wheel B
}

}  // namespace
}  // namespace lambda10::testing
