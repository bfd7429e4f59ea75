// Which components the device makes, how it makes them, and how the host's hold on
// them survives a restart.
#include <algorithm>

#include "DeviceFixture.h"

namespace lambda10::testing {
namespace {

// Lists the type code at each list position, from 0 up to the count GetComponentCount reports; a
// position whose GetComponentTypeCode call fails shows up as -99.
std::vector<LONG> TypeCodes(DeviceTest& test, IDevice* device) {
    std::vector<LONG> codes;
    LONG count = 0;
    device->GetComponentCount(&count);
    for (LONG i = 0; i < count; ++i) {
        LONG code = -99;
        device->GetComponentTypeCode(i, &code);
        codes.push_back(code);
    }
    return codes;
}

// Type code 2 with flag 1 is shutter A marked absent, so this session makes wheel A, wheel B and
// shutter B only.
TEST_F(DeviceTest, AUnitMarkedAbsentStaysAbsentInTheSettingsReadAfterTheStop) {
    SetSettings(L"@@CMPINFO_00:2|1$$");
    ASSERT_HR(S_OK, device->Initialize(1));
    ASSERT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, 1));
    // The host saves what GetSettings gives it after the stop.
    const std::wstring saved = Settings();
    // The rebuilt text must still carry flag 1 after the components are gone, or the next session
    // would make shutter A again.
    EXPECT_NE(std::wstring::npos, saved.find(L"|1$$")) << "shutter A's absent mark was lost: " << Narrow(saved);
    LONG count = 0;
    device->GetComponentCount(&count);
    // A stop empties the component list.
    EXPECT_EQ(0, count);

    // The next session from the saved text makes the same units.
    SetSettings(saved);
    ASSERT_HR(S_OK, device->Initialize(1));
    // The saved text alone reproduces the list from the first session, with code 2 missing.
    EXPECT_EQ((std::vector<LONG>{4, 1, 3}), TypeCodes(*this, device.Get()));
}

// Between runs the units are what the text the host gives says: an entry of an
// earlier run or an earlier text does not come back, however the next start comes.
TEST_F(DeviceTest, ComponentEntriesOfAnEarlierRunDoNotComeBack) {
    // Type code 9 is not one of the four units, so its entry can only come from the first text.
    const std::wstring withoutNine = L"@@CMPINFO_00:2|1$$";
    for (bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "command 1 before the start" : "the start reads the text");
        SetSettings(L"@@CMPINFO_00:9|0$$");
        ASSERT_HR(S_OK, device->Initialize(7));
        // During the first run the entry for code 9 is in the rebuilt text.
        EXPECT_NE(std::wstring::npos, Settings().find(L":9|0$$"));
        ASSERT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, 7));
        SetSettings(withoutNine);
        // In the second pass, command 1 reads the new text before the start. In the first pass,
        // the start reads it itself.
        if (readFirst) {
            ASSERT_HR(S_OK, device->ExecuteCommand(1));
        }
        ASSERT_HR(S_OK, device->Initialize(7));
        const std::wstring saved = Settings();
        // Neither path may carry the code 9 entry from the first run into the second.
        EXPECT_EQ(std::wstring::npos, saved.find(L":9|")) << Narrow(saved);
        EXPECT_NE(std::wstring::npos, saved.find(L":2|1$$")) << Narrow(saved);
        ASSERT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, 7));
    }
}

TEST_F(DeviceTest, ALambda10_2GetsBothWheelsAndBothShuttersInOrder) {
    ASSERT_HR(S_OK, device->Initialize(1));
    // The default controller type 1 makes all four units: the two wheels (4, 1) first, then the
    // two shutters (2, 3).
    EXPECT_EQ((std::vector<LONG>{4, 1, 2, 3}), TypeCodes(*this, device.Get()));
    const wchar_t* names[] = {L"Lambda10-2 Wheel A", L"Lambda10-2 Wheel B", L"Lambda10-2 Shutter A",
                              L"Lambda10-2 Shutter B"};
    const wchar_t* typeNames[] = {L"Illumination", L"Illumination", L"Shutter", L"Shutter"};
    for (LONG i = 0; i < 4; ++i) {
        FakeComponent* fake = Fake(i);
        ASSERT_NE(nullptr, fake);
        // Positions 0 and 1 are wheels and 2 and 3 are shutters, and each identifier equals its
        // list position.
        EXPECT_EQ(i < 2, fake->wheel);
        EXPECT_EQ(device.Get(), fake->device.Get());
        EXPECT_EQ(i, fake->identifier);
        EXPECT_EQ(names[i], fake->name);
        EXPECT_EQ(typeNames[i], fake->typeName);
        EXPECT_EQ(0, fake->emulation);
        // Attach comes first, so each fake knows its device before it is named, typed or given a
        // property.
        ASSERT_LE(4u, fake->calls.size());
        EXPECT_EQ((std::vector<std::string>{"Attach", "SetName", "SetTypeName", "SetProperty"}),
                  std::vector<std::string>(fake->calls.begin(), fake->calls.begin() + 4));
        // Offered the start command once the port was there.
        EXPECT_EQ((std::vector<LONG>{6}), fake->commands);
    }
    LONG index = -1;
    ASSERT_HR(S_OK, device->GetComponentIndex(WheelTypeA, &index));
    EXPECT_EQ(0, index);
    ASSERT_HR(S_OK, device->GetComponentIndex(ShutterTypeB, &index));
    EXPECT_EQ(3, index);
    // Code 9 names no component that was made, so the lookup fails rather than returning a
    // position.
    EXPECT_HR(ResultBadComponentIndex, device->GetComponentIndex(9, &index));
    EXPECT_HR(E_POINTER, device->GetComponentIndex(WheelTypeA, nullptr));

    const std::wstring text = StoredSettings();
    // After the start, the stored text holds the full default fields plus one entry per made unit.
    // The entries are numbered by ascending type code (1, 2, 3, 4), each with flags 0.
    EXPECT_EQ(kRebuiltDefaults + L"@@CMPINFO_00:1|0$$@@CMPINFO_01:2|0$$@@CMPINFO_02:3|0$$@@CMPINFO_03:4|0$$", text);

    ComPtr<IComponent> byType;
    ASSERT_HR(S_OK, device->GetComponentByTypeCode(ShutterTypeA, byType.GetAddressOf()));
    EXPECT_EQ(Fake(2), AsFake(byType.Get()));
    EXPECT_HR(ResultBadComponentIndex, device->GetComponentByTypeCode(9, byType.ReleaseAndGetAddressOf()));
    EXPECT_HR(E_POINTER, device->GetComponentByTypeCode(ShutterTypeA, nullptr));
}

// One row of the creation table: a label, the text given before the start, whether
// PropCreateAllComponents is set, the type codes expected in list order, and the emulation value
// each made unit should get.
struct CreationCase {
    const char* what;
    std::wstring settings;
    bool createAll;
    std::vector<LONG> made;
    SHORT emulation;
};

class Creation : public DeviceTest, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(Creation, FollowsControllerTypeAndFlags) {
    const CreationCase& c = GetParam();
    SetSettings(c.settings);
    if (c.createAll) {
        // Create-all overrides the absent flag, as the "create-all makes the absent one" row
        // shows.
        ASSERT_HR(S_OK, Set(PropCreateAllComponents, Variant::Bool(true)));
    }
    ASSERT_HR(S_OK, device->Initialize(1)) << c.what;
    EXPECT_EQ(c.made, TypeCodes(*this, device.Get())) << c.what;
    // The fallback unit is left out of the emulation check; only the units for real type codes are
    // checked.
    for (LONG i = 0; i < Count(); ++i)
        if (TypeCodeAt(i) != kFallbackTypeCode) {
            EXPECT_EQ(c.emulation, Fake(i)->emulation) << c.what;
        }
    // Every entry stays in the table whether or not it was made. Its index is 0 or above only for
    // a code in the expected list and -1 otherwise.
    for (const auto& [code, entry] : Impl()->ComponentEntries()) {
        bool made = std::find(c.made.begin(), c.made.end(), code) != c.made.end();
        EXPECT_EQ(made, entry.index >= 0) << c.what << " type " << code;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Device, Creation,
    ::testing::Values(
        CreationCase{"Lambda 10", L"@@CONTROLLERTYPE:0$$", false, {4, 2}, 0},
        CreationCase{"Lambda 10 emulated", L"@@CONTROLLERTYPE:0$$@@LAMBDA10DEV_OPERATION:2$$", false, {4, 1, 2, 3}, -1},
        CreationCase{"shutter A absent", L"@@CMPINFO_00:2|1$$", false, {4, 1, 3}, 0},
        CreationCase{"absent stays absent in emulation", L"@@LAMBDA10DEV_OPERATION:2$$@@CMPINFO_00:2|1$$", false,
                     {4, 1, 3}, -1},
        CreationCase{"create-all makes the absent one", L"@@CMPINFO_00:2|1$$", true, {4, 1, 2, 3}, 0},
        CreationCase{"a stored disabled bit is re-derived", L"@@CMPINFO_00:1|4$$@@CMPINFO_01:3|4$$", false,
                     {4, 1, 2, 3}, 0},
        CreationCase{"nothing present: the fallback", L"@@CMPINFO_00:1|1$$@@CMPINFO_01:2|1$$@@CMPINFO_02:3|1$$@@CMPINFO_03:4|1$$",
                     false, {0}, 0}));

// Controller type 0 makes only the A units (codes 4 and 2).
TEST_F(DeviceTest, ALambda10MarksTheBUnitsDisabled) {
    SetSettings(L"@@CONTROLLERTYPE:0$$");
    ASSERT_HR(S_OK, device->Initialize(1));
    for (LONG code : {WheelTypeB, ShutterTypeB}) {
        EXPECT_TRUE(Impl()->ComponentEntries().at(code).flags.disabled);
        EXPECT_EQ(-1, Impl()->ComponentEntries().at(code).index);
    }
    // Wheel B, code 1, is stored with flag 4, the disabled bit.
    EXPECT_NE(std::wstring::npos, StoredSettings().find(L"@@CMPINFO_00:1|4$$"));
}

TEST_F(DeviceTest, AComponentThatRefusesAttachIsDroppedWithoutAGap) {
    // The fake for wheel B (code 1) fails Attach, so the device must skip it.
    FakeComponent::failAttachForType = WheelTypeB;
    ASSERT_HR(S_OK, device->Initialize(1));
    EXPECT_EQ((std::vector<LONG>{4, 2, 3}), TypeCodes(*this, device.Get()));
    // Only three fakes stay alive, so the refused one was let go.
    EXPECT_EQ(3u, FakeComponent::live.size());
    EXPECT_EQ(-1, Impl()->ComponentEntries().at(WheelTypeB).index);
    // Identifiers stay contiguous at 0, 1, 2, matching list positions after the drop.
    for (LONG i = 0; i < 3; ++i) EXPECT_EQ(i, Fake(i)->identifier);
}

TEST_F(DeviceTest, AStartKeepsNamesSettingsAndTheHostsHold) {
    ASSERT_HR(S_OK, device->Initialize(5));
    Bstr name(L"My wheel"), settings(L"@@X:1$$");
    ASSERT_HR(S_OK, device->SetComponentName(0, name.Get()));
    ASSERT_HR(S_OK, device->SetComponentSettings(0, settings.Get(), VARIANT_TRUE));
    ASSERT_HR(S_OK, device->ReserveComponent(0, 12));
    ASSERT_HR(S_OK, device->InitializeComponent(0, 12));
    ASSERT_HR(S_OK, device->ReserveComponent(2, 13));

    // ApplyConfiguration replaces every component with a new object. The name, settings,
    // reservation and initialization set above must be carried across.
    ASSERT_HR(S_OK, device->ApplyConfiguration());
    FakeComponent* wheel = Fake(0);
    EXPECT_EQ(L"My wheel", wheel->name);
    EXPECT_EQ(L"@@X:1$$", wheel->settings);
    EXPECT_EQ(12, wheel->reservedBy);
    EXPECT_EQ(12, wheel->initializedBy);
    // A new object: attached, named, then given the old state and told to read it.
    EXPECT_EQ("Attach", wheel->calls.front());
    // Counts positions back from the end, so a larger value means an earlier last call. A call
    // never made gives calls.size(), which is larger than any call that was found.
    auto at = [&](const char* call) {  // the last time it was called
        return std::find(wheel->calls.rbegin(), wheel->calls.rend(), std::string(call)) - wheel->calls.rbegin();
    };
    // Taken together, these require the order SetSettings, ExecuteCommand, Reserve, Initialize for
    // the new wheel.
    EXPECT_GT(at("SetSettings"), at("ExecuteCommand"));
    EXPECT_GT(at("ExecuteCommand"), at("Reserve"));
    EXPECT_GT(at("Reserve"), at("Initialize"));
    // Command 6 is the start offer made at creation; command 1 makes the wheel read the settings
    // just given.
    EXPECT_EQ((std::vector<LONG>{6, 1}), wheel->commands);
    EXPECT_EQ(13, Fake(2)->reservedBy);
    // Shutter A was only reserved, so its replacement is reserved by 13 but not initialized.
    EXPECT_EQ(0, Fake(2)->initializedBy);
    EXPECT_EQ(0, Fake(1)->reservedBy);
    EXPECT_EQ(5, Impl()->Owner());
}

TEST_F(DeviceTest, TheEmulationSwitchRestartsAndKeepsTheHold) {
    ASSERT_HR(S_OK, device->Initialize(5));
    ASSERT_HR(S_OK, device->ReserveComponent(0, 12));
    ASSERT_HR(S_OK, device->InitializeComponent(0, 12));
    Bstr marker(L"marker");
    ASSERT_HR(S_OK, device->SetComponentTag(1, marker.Get()));

    // Same emulation bit: the word is taken, nothing restarts.
    EXPECT_HR(S_OK, device->SetOperationFlags(Variant::Int32(0x100).Get()));
    EXPECT_EQ(L"marker", Fake(1)->tag);
    EXPECT_EQ(1, Impl()->DeviceFlags().byte1);

    // The text "2" sets the emulation bit, which differs from the running mode. The device
    // therefore restarts with new components, while the owner and the hold by 12 are kept.
    EXPECT_HR(S_OK, device->SetOperationFlags(Variant::Text(L"2").Get()));
    EXPECT_EQ(L"", Fake(1)->tag);  // new components
    EXPECT_TRUE(Impl()->Initialized());
    EXPECT_EQ(5, Impl()->Owner());
    EXPECT_EQ(12, Fake(0)->reservedBy);
    EXPECT_EQ(12, Fake(0)->initializedBy);
    for (LONG i = 0; i < 4; ++i) EXPECT_EQ(-1, Fake(i)->emulation);
    for (const auto& [code, entry] : Impl()->ComponentEntries()) EXPECT_TRUE(entry.flags.emulate) << code;
    EXPECT_TRUE(PortLog::emulated);
    EXPECT_NE(std::wstring::npos, StoredSettings().find(L"@@LAMBDA10DEV_OPERATION:2$$"));

    Variant flags;
    ASSERT_HR(S_OK, device->GetOperationFlags(flags.Out()));
    // The word reads back as one byte holding 2.
    EXPECT_EQ(VT_UI1, flags.Type());
    EXPECT_EQ(2, flags.Get().bVal);
    // An empty variant and a non-numeric text are refused, and the emulation set above stays on.
    EXPECT_HR(ResultInvalidValue, device->SetOperationFlags(Variant().Get()));
    EXPECT_HR(ResultInvalidValue, device->SetOperationFlags(Variant::Text(L"on").Get()));
    EXPECT_TRUE(Impl()->DeviceFlags().emulate);
    EXPECT_HR(E_POINTER, device->GetOperationFlags(nullptr));
}

// A stopped device records the mode and starts nothing: the host's own start then
// runs in the new mode and its own stop ends it, port and all.
TEST_F(DeviceTest, TheEmulationSwitchOnAStoppedDeviceRecordsTheModeForTheNextStart) {
    SetSettings(L"@@SER_BAUDRATE:19200$$@@CMPINFO_00:2|1$$");
    // Each word is recorded without starting anything. The last word, 2, decides the mode.
    for (LONG word : {2, 0, 2}) EXPECT_HR(S_OK, device->SetOperationFlags(Variant::Int32(word).Get()));
    EXPECT_FALSE(Impl()->Initialized());
    EXPECT_EQ(0, PortLog::live);
    EXPECT_TRUE(Impl()->DeviceFlags().emulate);
    // The text the next start reads says so, with what the host gave it before.
    EXPECT_NE(std::wstring::npos, StoredSettings().find(L"@@LAMBDA10DEV_OPERATION:2$$"));
    EXPECT_NE(std::wstring::npos, StoredSettings().find(L"@@SER_BAUDRATE:19200$$"));
    // Shutter A's flags change from 1 to 3: the absent bit 1 plus the emulation bit 2.
    EXPECT_NE(std::wstring::npos, StoredSettings().find(L"@@CMPINFO_00:2|3$$"));

    // The host's own start picks up the recorded mode, so the port is emulated and the units
    // report -1.
    ASSERT_HR(S_OK, device->Initialize(7));
    EXPECT_EQ(7, Impl()->Owner());
    EXPECT_TRUE(PortLog::emulated);
    EXPECT_EQ(-1, Fake(0)->emulation);
    EXPECT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, 7));
    EXPECT_FALSE(Impl()->Initialized());
    EXPECT_EQ(0, PortLog::live);
}

// Type code 7 is not a unit code. The call fails, yet it still writes a value.
TEST_F(DeviceTest, ComponentOperationFlagsByTypeCode) {
    Variant value;
    EXPECT_HR(ResultUnknownTypeCode, device->GetComponentOperationFlags(7, value.Out()));
    EXPECT_EQ(VT_I4, value.Type());
    EXPECT_EQ(5, value.Get().lVal);
    EXPECT_HR(ResultUnknownTypeCode, device->SetComponentOperationFlags(7, Variant::Int32(1).Get()));

    ASSERT_HR(S_OK, Set(PropDeviceEmulation, Variant::Bool(true)));
    EXPECT_HR(ResultUnknownTypeCode, device->GetComponentOperationFlags(7, value.Out()));
    // The value for the unknown code goes from 5 to 7 once device emulation is set, which adds 2.
    EXPECT_EQ(7, value.Get().lVal);
    EXPECT_HR(E_POINTER, device->GetComponentOperationFlags(7, nullptr));

    ASSERT_HR(S_OK, device->Initialize(1));
    // 0x109 is 256 + 8 + 1, stored in decimal as 265. CMPINFO_01 holds code 2 because the entries
    // are ordered by type code.
    EXPECT_HR(S_OK, device->SetComponentOperationFlags(ShutterTypeA, Variant::Int32(0x109).Get()));
    EXPECT_NE(std::wstring::npos, StoredSettings().find(L"@@CMPINFO_01:2|265$$"));
    ASSERT_HR(S_OK, device->GetComponentOperationFlags(ShutterTypeA, value.Out()));
    EXPECT_EQ(0x109, value.Get().lVal);
    // Bit 1 (absent) is now set, yet shutter A is still listed: flags take effect only when the
    // components are next made.
    EXPECT_EQ(4, Count());  // the running components change at the next connect
    // A refused value leaves the stored flags at 0x109.
    EXPECT_HR(ResultInvalidValue, device->SetComponentOperationFlags(ShutterTypeA, Variant().Get()));
    ASSERT_HR(S_OK, device->GetComponentOperationFlags(ShutterTypeA, value.Out()));
    EXPECT_EQ(0x109, value.Get().lVal);
}

}  // namespace
}  // namespace lambda10::testing
