/*
 * Tests the link layer against fakes: ConnectionManager's validators and port naming, how
 * SerialConnection and ParallelConnection open, write and bracket access on a scripted fake port,
 * and how ConnectionManager creates port components, falls back to emulation and releases them.
 * Each fixture shares a PortScript whose log records every port call in order, so most tests
 * compare the joined log with an exact expected sequence. Its refuse map makes a named call, or
 * one exact call text, fail as many times as its count says. testing::RefCount shows what each
 * path keeps or drops, and PromptWatcher collects the message boxes shown while a call runs; every
 * test stops it before reading its prompts.
 */
#include "Fakes.h"
#include "common/TestSupport.h"
#include "host/UiAutomation.h"
#include "link/ConnectionManager.h"
#include "link/ParallelConnection.h"
#include "link/SerialConnection.h"

namespace lambda10 {
namespace {

using linktest::FakeDevice;
using linktest::FakePort;
using linktest::PortScript;
using linktest::PromptWatcher;
using linktest::ScopedFakePortClasses;

// Ends every entry with a newline, the same shape as script.Joined(), so a slice of a log can be
// compared with an expected string; {"A","B"} gives "A\nB\n", and an empty vector gives an empty
// string.
std::wstring Log(const std::vector<std::wstring>& log) {
    std::wstring all;
    for (const auto& line : log) all += line + L"\n";
    return all;
}

// ---------------------------------------------------------------- validators, parsing

TEST(Validators, AcceptExactlyTheDocumentedValues) {
    // Pairs a validator with an input and the expected verdict; the validators take a raw VARIANT,
    // so the Variant wrapper is passed through Get().
    struct Row {
        bool (*validator)(const VARIANT&);
        Variant value;
        bool accepted;
    };
    // Text and floating-point inputs are converted before checking, so "19200" and 57600.0 pass
    // while "fast" does not. Parity is compared as exact text, so "n" and "NONE" fail. Stop bits
    // are compared as text too, so "1.50" fails although it equals "1.5", and Int32 1 passes as
    // "1".
    Row rows[] = {
        {&ConnectionManager::IsValidBaudRate, Variant::Int32(9600), true},
        {&ConnectionManager::IsValidBaudRate, Variant::Int32(256000), true},
        {&ConnectionManager::IsValidBaudRate, Variant::Int32(110), true},
        {&ConnectionManager::IsValidBaudRate, Variant::Int32(600), false},
        {&ConnectionManager::IsValidBaudRate, Variant::Text(L"19200"), true},
        {&ConnectionManager::IsValidBaudRate, Variant::Text(L"fast"), false},
        {&ConnectionManager::IsValidBaudRate, Variant::Double(57600.0), true},
        {&ConnectionManager::IsValidDataBits, Variant::Int32(4), true},
        {&ConnectionManager::IsValidDataBits, Variant::Int16(8), true},
        {&ConnectionManager::IsValidDataBits, Variant::Int32(3), false},
        {&ConnectionManager::IsValidDataBits, Variant::Int32(9), false},
        {&ConnectionManager::IsValidTxMode, Variant::Int32(0), true},
        {&ConnectionManager::IsValidTxMode, Variant::Int32(2), true},
        {&ConnectionManager::IsValidTxMode, Variant::Int32(3), false},
        {&ConnectionManager::IsValidTxMode, Variant::Int32(-1), false},
        {&ConnectionManager::IsValidParity, Variant::Text(L"N"), true},
        {&ConnectionManager::IsValidParity, Variant::Text(L"S"), true},
        {&ConnectionManager::IsValidParity, Variant::Text(L"n"), false},
        {&ConnectionManager::IsValidParity, Variant::Text(L"NONE"), false},
        {&ConnectionManager::IsValidParity, Variant::Text(L""), false},
        {&ConnectionManager::IsValidStopBits, Variant::Text(L"1.5"), true},
        {&ConnectionManager::IsValidStopBits, Variant::Text(L"2"), true},
        {&ConnectionManager::IsValidStopBits, Variant::Int32(1), true},  // converts to "1"
        {&ConnectionManager::IsValidStopBits, Variant::Text(L"1.50"), false},
        {&ConnectionManager::IsValidStopBits, Variant::Text(L"3"), false},
    };
    // Several rows share a validator, so the index printed on failure is what identifies the row.
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(rows[i].accepted, rows[i].validator(rows[i].value.Get())) << "row " << i;

    // A value that does not convert is refused by every validator.
    VARIANT unconvertible;
    // VariantInit sets the variant to VT_EMPTY so no field is left undefined before vt is
    // overwritten.
    VariantInit(&unconvertible);
    unconvertible.vt = VT_NULL;
    // The braced list deduces one function-pointer type, so all five validators must keep the
    // signature bool(const VARIANT&).
    for (auto* validator : {&ConnectionManager::IsValidBaudRate, &ConnectionManager::IsValidDataBits,
                            &ConnectionManager::IsValidTxMode, &ConnectionManager::IsValidParity,
                            &ConnectionManager::IsValidStopBits})
        EXPECT_FALSE(validator(unconvertible));
}

// What a port is set up with when nothing is said (the device fills in every field).
TEST(PortSettings, Defaults) {
    // Checks every field, so changing any default in either struct fails here; the serial default
    // 1 is COM1 and the parallel default 10 is LPT1 in PortName's table.
    const SerialPortSettings d;
    EXPECT_EQ(1, d.connectionNumber);
    EXPECT_EQ(9600, d.baudRate);
    EXPECT_EQ(L"N", d.parity);
    EXPECT_EQ(8, d.dataBits);
    EXPECT_EQ(L"1", d.stopBits);
    EXPECT_EQ(1024, d.rxBufferSize);
    EXPECT_EQ(1024, d.txBufferSize);
    EXPECT_EQ(0, d.txMode);
    EXPECT_EQ(0, d.txCharLimit);
    EXPECT_EQ(0, d.txDelay);
    EXPECT_FALSE(d.emulate);
    const ParallelPortSettings p;
    EXPECT_EQ(10, p.connectionNumber);
    EXPECT_FALSE(p.emulate);
}

// The rows pin the numbering: 1 to 9 are COM1 to COM9, 10 to 13 are LPT1 to LPT4 (the number minus
// 9, so 13 gives LPT4), 0 has its own name, and anything else, negative or LONG's maximum
// included, is unknown.
TEST(PortName, NamesEveryNumber) {
    struct Row { LONG number; const wchar_t* name; } rows[] = {
        {0, L"Undefined Connection"}, {1, L"COM1"},  {9, L"COM9"}, {10, L"LPT1"}, {13, L"LPT4"},
        {14, L"Unknown Connection"},  {-1, L"Unknown Connection"}, {0x7FFFFFFF, L"Unknown Connection"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.name, ConnectionManager::PortName(r.number)) << r.number;
}

// ---------------------------------------------------------------- serial link

class SerialLinkTest : public ::testing::Test {
protected:
    // FakePort implements both ISerialPort and IParallelPort, so it is cast to one interface
    // before it is stored as the device's connection object.
    void SetUp() override {
        device = new FakeDevice;
        port = new FakePort(&script);
        device->connectionPort = static_cast<ISerialPort*>(port.Get());
        device->connectionNumber = 3;
    }
    void TearDown() override {
        // Drops the device's reference to the port before the fixture's members are destroyed.
        device->connectionPort.Reset();
    }
    // The port is built with a pointer to script; script is declared first, so it is destroyed
    // last and outlives the port.
    PortScript script;
    ComPtr<FakeDevice> device;
    ComPtr<FakePort> port;
};

// Each failing Open below must leave the first opening in place: its number, its port and its
// ability to write.
TEST_F(SerialLinkTest, OpenRefusesWithoutChangingAnEarlierOpening) {
    SerialConnection link;
    ASSERT_TRUE(link.Open(device.Get()));
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(3, link.ConnectionNumber());

    // 0, 14 and -3 are outside the serial range 1 to 9, and 10 is a parallel number.
    for (LONG number : {0, 10, 14, -3}) {
        device->connectionNumber = number;
        EXPECT_FALSE(link.Open(device.Get())) << number;
    }
    device->connectionNumber = 5;
    // Any failing HRESULT from the device's connection query; only its failure matters here.
    device->connectionResult = static_cast<HRESULT>(0x83E803EE);
    EXPECT_FALSE(link.Open(device.Get()));
    device->connectionResult = S_OK;
    // Makes the fake port refuse the named interface, so the device hands back an object that is
    // not a serial port.
    script.refusedIids = {L"ISerialPort"};
    EXPECT_FALSE(link.Open(device.Get()));
    script.refusedIids.clear();
    // keep holds the port while the device's pointer is cleared, so the fake is not destroyed, and
    // restores it afterwards.
    ComPtr<IUnknown> keep = device->connectionPort;
    device->connectionPort.Reset();
    EXPECT_FALSE(link.Open(device.Get()));
    device->connectionPort = keep;

    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(3, link.ConnectionNumber());
    // A write outside any bracket is wrapped in its own claim and release commands, which the log
    // shows; it also shows that none of the refused opens touched the port.
    ASSERT_TRUE(link.WriteByte(7));  // still on the first port
    EXPECT_EQ(L"ExecuteCommand(10001)\nWriteByte(7)\nExecuteCommand(10002)\n", script.Joined());
    EXPECT_FALSE(link.Open(nullptr));
}

// before already counts the fixture's and the device's references, so each check compares against
// it rather than a fixed number.
TEST_F(SerialLinkTest, OpenTakesOneReferenceAndCloseDropsIt) {
    ULONG before = testing::RefCount(static_cast<ISerialPort*>(port.Get()));
    SerialConnection link;
    ASSERT_TRUE(link.Open(device.Get()));
    EXPECT_EQ(before + 1, testing::RefCount(static_cast<ISerialPort*>(port.Get())));
    // The count stays at before + 1, so a reopen releases the old reference as it takes the new
    // one.
    ASSERT_TRUE(link.Open(device.Get()));  // reopening swaps, no extra reference
    EXPECT_EQ(before + 1, testing::RefCount(static_cast<ISerialPort*>(port.Get())));
    EXPECT_TRUE(link.Close());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(before, testing::RefCount(static_cast<ISerialPort*>(port.Get())));
    // Close keeps the connection number but refuses later writes.
    EXPECT_EQ(3, link.ConnectionNumber());
    EXPECT_FALSE(link.WriteByte(1));

    // A never-opened connection refuses everything without a port call; the empty log also shows
    // that Open, Close and the refused write above made no port calls.
    SerialConnection fresh;
    EXPECT_FALSE(fresh.Close());
    EXPECT_FALSE(fresh.WriteByte(238));
    EXPECT_FALSE(fresh.BeginAccess());
    EXPECT_FALSE(fresh.EndAccess());
    EXPECT_TRUE(script.log.empty());
}

// Only the first BeginAccess sends the claim and only the last EndAccess sends the release; a
// write inside the bracket sends neither.
TEST_F(SerialLinkTest, NestedBracketsClaimAndReleaseOnceAtTheOutermostLevel) {
    SerialConnection link;
    ASSERT_TRUE(link.Open(device.Get()));
    ASSERT_TRUE(link.BeginAccess());
    ASSERT_TRUE(link.BeginAccess());
    EXPECT_TRUE(link.IsClaimed());
    ASSERT_TRUE(link.WriteByte(0x23));
    EXPECT_EQ(2, link.AccessDepth());
    ASSERT_TRUE(link.EndAccess());
    EXPECT_TRUE(link.IsClaimed());
    ASSERT_TRUE(link.EndAccess());
    EXPECT_FALSE(link.IsClaimed());
    EXPECT_EQ(0, link.AccessDepth());
    EXPECT_FALSE(link.EndAccess());  // unmatched: nothing to release, depth stays 0
    EXPECT_EQ(0, link.AccessDepth());
    // A single claim and release pair around WriteByte(35), which is 0x23.
    EXPECT_EQ(L"ExecuteCommand(10001)\nWriteByte(35)\nExecuteCommand(10002)\n", script.Joined());
}

TEST_F(SerialLinkTest, RefusedClaimWriteAndRelease) {
    SerialConnection link;
    ASSERT_TRUE(link.Open(device.Get()));

    // Claim refused: nothing written, depth stays 0.
    script.refuse[L"ExecuteCommand"] = 1;
    // The refusal count of 1 is used up by the claim, so later ExecuteCommand calls succeed again.
    EXPECT_FALSE(link.WriteByte(1));
    EXPECT_EQ(0, link.AccessDepth());
    EXPECT_FALSE(link.IsClaimed());
    EXPECT_EQ(L"ExecuteCommand(10001)\n", script.Joined());
    script.log.clear();

    // Write refused: false, but the port is still released.
    script.refuse[L"WriteByte"] = 1;
    // The release runs even though the write failed, so a refused write leaves no claim behind.
    EXPECT_FALSE(link.WriteByte(2));
    EXPECT_EQ(0, link.AccessDepth());
    EXPECT_EQ(L"ExecuteCommand(10001)\nWriteByte(2)\nExecuteCommand(10002)\n", script.Joined());
    script.log.clear();

    // Release refused: the write counts, the claim stays, and the next write neither
    // claims nor releases.
    ASSERT_TRUE(link.BeginAccess());
    // BeginAccess above claimed while no refusal was set; this refusal now falls on the release,
    // since a write inside a bracket sends no command of its own.
    script.refuse[L"ExecuteCommand"] = 1;
    script.log.clear();
    EXPECT_TRUE(link.WriteByte(3));
    // The failed release keeps depth 1 and the claim, so the link still counts as claimed.
    EXPECT_FALSE(link.EndAccess());
    EXPECT_EQ(1, link.AccessDepth());
    EXPECT_TRUE(link.IsClaimed());
    EXPECT_EQ(L"WriteByte(3)\nExecuteCommand(10002)\n", script.Joined());
    script.log.clear();
    // At depth 1 the write goes straight to the port with no claim or release.
    EXPECT_TRUE(link.WriteByte(4));
    EXPECT_EQ(L"WriteByte(4)\n", script.Joined());
    EXPECT_EQ(1, link.AccessDepth());
    // The refusal is used up, so this release succeeds and ends the claim.
    EXPECT_TRUE(link.EndAccess());
    EXPECT_FALSE(link.IsClaimed());
}

// ---------------------------------------------------------------- parallel link

class ParallelLinkTest : public SerialLinkTest {
protected:
    // Reuses the serial fixture but hands the device the same fake as IParallelPort, with 12,
    // inside the parallel range 10 to 13.
    void SetUp() override {
        SerialLinkTest::SetUp();
        device->connectionPort = static_cast<IParallelPort*>(port.Get());
        device->connectionNumber = 12;
    }
};

TEST_F(ParallelLinkTest, OpenCloseAndWrite) {
    ParallelConnection link;
    // 9 is a serial number, and 14 and 0 fall outside 10 to 13.
    for (LONG number : {9, 14, 0}) {
        device->connectionNumber = number;
        EXPECT_FALSE(link.Open(device.Get())) << number;
    }
    EXPECT_FALSE(link.Close());
    EXPECT_FALSE(link.WriteByte(1));
    // state is preset to true, so the check shows that a refused GetPinState leaves its output
    // untouched.
    bool state = true;
    EXPECT_FALSE(link.GetPinState(11, &state));
    EXPECT_TRUE(state);

    device->connectionNumber = 12;
    script.refusedIids = {L"IParallelPort"};
    EXPECT_FALSE(link.Open(device.Get()));
    script.refusedIids.clear();
    ASSERT_TRUE(link.Open(device.Get()));
    EXPECT_EQ(12, link.ConnectionNumber());
    EXPECT_TRUE(link.WriteByte(238));
    // Parallel writes go straight to WriteData with no claim bracket; a refused WriteData makes
    // WriteByte return false.
    script.refuse[L"WriteData"] = 1;
    EXPECT_FALSE(link.WriteByte(0x23));
    // The refused write is logged too, because the fake logs a call before refusing it.
    EXPECT_EQ(L"WriteData(238)\nWriteData(35)\n", script.Joined());  // no claim bracket
    EXPECT_TRUE(link.Close());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.WriteByte(1));
}

TEST_F(ParallelLinkTest, PinsReadTheirStatusBits) {
    ParallelConnection link;
    ASSERT_TRUE(link.Open(device.Get()));
    // Each row sets the status byte the fake returns and checks one pin; for example 0x80 sets pin
    // 11, while 0x7F, every other bit, leaves it clear.
    struct Row { BYTE status; LONG pin; bool set; } rows[] = {
        {0x80, 11, true},  {0x80, 10, false}, {0x80, 12, false}, {0x80, 13, false}, {0x80, 15, false},
        {0x48, 10, true},  {0x48, 15, true},  {0x48, 11, false}, {0x20, 12, true},  {0x10, 13, true},
        {0x7F, 11, false}, {0xF7, 15, false},
    };
    for (const auto& r : rows) {
        script.status = r.status;
        // Presets state to the opposite of the expected value, so a call that left it untouched
        // fails the check.
        bool state = !r.set;
        ASSERT_TRUE(link.GetPinState(r.pin, &state)) << int(r.status) << " pin " << r.pin;
        EXPECT_EQ(r.set, state) << int(r.status) << " pin " << r.pin;
    }
    script.log.clear();
    // Only pins 10 to 13 and 15 are read; these others are refused with state untouched.
    for (LONG pin : {14, 16, 0, 1, 9, -11}) {
        bool state = true;
        EXPECT_FALSE(link.GetPinState(pin, &state)) << pin;
        EXPECT_TRUE(state) << pin;
    }
    EXPECT_TRUE(script.log.empty());  // refused before the port is asked

    script.status = 0x80;
    // With ReadStatus refused the call fails and state stays false, although 0x80 would have set
    // pin 11.
    script.refuse[L"ReadStatus"] = 1;
    bool state = false;
    EXPECT_FALSE(link.GetPinState(11, &state));
    EXPECT_FALSE(state);
}

// ---------------------------------------------------------------- connection manager

const wchar_t kSerialSequence[] =
    L"Attach(-1,-1)\n"
    L"SetProperty(0x500003EC,I4:3)\n"
    L"SetProperty(0x20002712,I4:19200)\n"
    L"SetProperty(0x40002713,BSTR:E)\n"
    L"SetProperty(0x20002714,I4:7)\n"
    L"SetProperty(0x40002715,BSTR:1.5)\n"
    L"SetProperty(0x20002716,I4:2048)\n"
    L"SetProperty(0x20002717,I4:512)\n"
    L"SetProperty(0x50002718,I4:1)\n"
    L"SetProperty(0x20002719,I4:16)\n"
    L"SetProperty(0x2000271A,I4:5)\n"
    L"SetProperty(0x1000271C,I2:0)\n"
    L"SetProperty(0x1000271B,I2:-1)\n"
    L"SetProperty(0x2000271D,I4:1)\n"
    L"SetProperty(0x2000271E,I4:0)\n"
    L"ExecuteCommand(2)\n";

// Every field differs from its default, so each SetProperty in kSerialSequence shows a value taken
// from these settings, such as 19200 and "E"; emulate stays false.
SerialPortSettings SampleSerial() {
    return SerialPortSettings{.connectionNumber = 3, .baudRate = 19200, .parity = L"E", .dataBits = 7,
                              .stopBits = L"1.5", .rxBufferSize = 2048, .txBufferSize = 512, .txMode = 1,
                              .txCharLimit = 16, .txDelay = 5};
}

// classes binds the fake port classes to script, so each component the manager creates is a
// FakePort logging into it. Members are destroyed in reverse order: manager first, then slot and
// device, then classes, and script last.
class ManagerTest : public ::testing::Test {
protected:
    PortScript script;
    ScopedFakePortClasses classes{&script};
    ComPtr<FakeDevice> device{new FakeDevice};
    // The out-parameter the manager fills with the created component; tests reset it to drop the
    // caller's reference.
    ComPtr<IComponent> slot;
    ConnectionManager manager;
};

TEST_F(ManagerTest, SerialConnectsWithTheExactSequenceAndReleases) {
    // Baseline for the end check, which shows the manager keeps no device reference once released.
    ULONG deviceRefs = testing::RefCount(device.Get());
    PromptWatcher watcher;
    EXPECT_EQ(PortOutcome::PortConnected, manager.CreateSerialPort(device.Get(), &slot, SampleSerial()));
    watcher.Stop();
    EXPECT_TRUE(watcher.prompts.empty());
    // After the settings sequence, the port is reserved and then initialized.
    EXPECT_EQ(std::wstring(kSerialSequence) + L"Reserve(99)\nInitialize(99)\n", script.Joined());
    ASSERT_TRUE(slot);
    // One reference is the caller's slot, the other the manager's own.
    EXPECT_EQ(2u, testing::RefCount(slot.Get()));  // the device's slot and the manager
    EXPECT_TRUE(manager.HoldsSerialPort());
    EXPECT_FALSE(manager.HoldsParallelPort());
    EXPECT_TRUE(manager.CurrentIsSerial());
    EXPECT_EQ(L"COM3", manager.PortName());
    EXPECT_TRUE(device->log.empty());

    script.log.clear();
    EXPECT_TRUE(manager.ReleaseSerialPort());
    // Each release step first asks whether it applies: the initialized state before Uninitialize,
    // the reserved state before Unreserve.
    EXPECT_EQ(L"IsInitialized()\nUninitialize(0,99)\nIsReserved()\nUnreserve(99)\n", script.Joined());
    EXPECT_FALSE(manager.HoldsSerialPort());
    EXPECT_TRUE(manager.CurrentIsSerial());  // the number outlives the release
    EXPECT_EQ(1u, testing::RefCount(slot.Get()));
    EXPECT_EQ(deviceRefs, testing::RefCount(device.Get()));
    slot.Reset();
    // live counts existing fake ports; 0 shows the component was destroyed once both holders let
    // go.
    EXPECT_EQ(0, script.live);

    script.log.clear();
    // With nothing held, release reports success and makes no calls.
    EXPECT_TRUE(manager.ReleaseSerialPort());  // nothing held: true, no calls
    EXPECT_TRUE(script.log.empty());
}

TEST_F(ManagerTest, ParallelGetsOnlyItsNumber) {
    PromptWatcher watcher;
    EXPECT_EQ(PortOutcome::PortConnected,
              manager.CreateParallelPort(device.Get(), &slot, ParallelPortSettings{.connectionNumber = 11}));
    watcher.Stop();
    // Between Attach and ExecuteCommand(2) only the connection number property is set, unlike the
    // serial sequence.
    EXPECT_EQ(L"Attach(-1,-1)\nSetProperty(0x500003EC,I4:11)\nExecuteCommand(2)\nReserve(99)\nInitialize(99)\n",
              script.Joined());
    EXPECT_TRUE(manager.HoldsParallelPort());
    EXPECT_TRUE(manager.CurrentIsParallel());
    // 11 gives LPT2, 11 minus 9.
    EXPECT_EQ(L"LPT2", manager.PortName());
    EXPECT_TRUE(manager.ReleaseParallelPort());
    EXPECT_FALSE(manager.HoldsParallelPort());
    slot.Reset();
    EXPECT_EQ(0, script.live);
}

TEST_F(ManagerTest, EmulationOnRequestSetsThePortBeforeInitializing) {
    // The device's own value of -1, or emulate in the settings, each asks for emulation; with
    // device values 0 and 1 only the settings ask.
    struct Row { SHORT deviceEmulation; bool settingsEmulate; } rows[] = {{-1, false}, {0, true}, {1, true}};
    for (const auto& r : rows) {
        script.log.clear();
        device->emulation = r.deviceEmulation;
        SerialPortSettings settings = SampleSerial();
        settings.emulate = r.settingsEmulate;
        PromptWatcher watcher;
        EXPECT_EQ(PortOutcome::PortEmulatedOnRequest, manager.CreateSerialPort(device.Get(), &slot, settings));
        watcher.Stop();
        EXPECT_TRUE(watcher.prompts.empty());
        // The extra SetProperty lies between storing the settings and Reserve, so the port is in
        // emulation before it is initialized.
        EXPECT_EQ(std::wstring(kSerialSequence) + L"SetProperty(0x10000004,I2:-1)\nReserve(99)\nInitialize(99)\n",
                  script.Joined());
        EXPECT_TRUE(device->log.empty());  // the device's own mode is left alone
        EXPECT_TRUE(manager.ReleaseSerialPort());
        slot.Reset();
    }
    script.log.clear();
    PromptWatcher watcher;
    // Default settings, so the number property is 10.
    EXPECT_EQ(PortOutcome::PortEmulatedOnRequest,
              manager.CreateParallelPort(device.Get(), &slot, ParallelPortSettings{.emulate = true}));
    EXPECT_EQ(L"Attach(-1,-1)\nSetProperty(0x500003EC,I4:10)\nExecuteCommand(2)\nSetProperty(0x10000004,I2:-1)\n"
              L"Reserve(99)\nInitialize(99)\n",
              script.Joined());
    EXPECT_TRUE(manager.ReleaseParallelPort());
    slot.Reset();
    EXPECT_EQ(0, script.live);
}

TEST_F(ManagerTest, SerialFallbackPromptsAndKeepsTheDeviceInEmulation) {
    // The active window owns the prompt.
    HWND owner = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    // The prompt's owner is compared with whatever GetActiveWindow returns here.
    SetActiveWindow(owner);
    HWND active = GetActiveWindow();
    ASSERT_NE(nullptr, active);

    device->name = L"Lambda 10-2 on bench";
    // Only the first Initialize fails; after the manager sets the emulation property, the second
    // succeeds.
    script.refuse[L"Initialize"] = 1;
    SerialPortSettings settings = SampleSerial();
    settings.connectionNumber = 1;
    PromptWatcher watcher;
    EXPECT_EQ(PortOutcome::PortEmulatedAfterFailure, manager.CreateSerialPort(device.Get(), &slot, settings));
    watcher.Stop();
    // Destroyed only after Stop, so the window exists for as long as a prompt could be shown.
    DestroyWindow(owner);

    ASSERT_EQ(1u, watcher.prompts.size());
    EXPECT_EQ(L"Connection Not Available", watcher.prompts[0].caption);
    // The device name appears twice and the port name once.
    EXPECT_EQ(L"The connection for Lambda 10-2 on bench on COM1 is not available. Lambda 10-2 on bench will be emulated.",
              watcher.prompts[0].text);
    EXPECT_EQ(active, watcher.prompts[0].owner);
    EXPECT_FALSE(watcher.prompts[0].iconShown);
    EXPECT_EQ(std::vector<int>{IDOK}, watcher.prompts[0].buttons);
    // The last four port calls: one Reserve, the failed Initialize, the emulation property, then a
    // second Initialize with no second Reserve.
    EXPECT_EQ(L"Reserve(99)\nInitialize(99)\nSetProperty(0x10000004,I2:-1)\nInitialize(99)\n",
              Log({script.log.end() - 4, script.log.end()}));
    // The device itself is switched to emulation and its settings stored, so the next connect
    // finds it in emulation.
    EXPECT_EQ(L"SetProperty(0x10000001,I2:-1)\nStoreSettings()\n", Log(device->log));
    EXPECT_TRUE(manager.HoldsSerialPort());
    ASSERT_TRUE(slot);

    // Next connect: the device asks for emulation itself, so no prompt.
    EXPECT_TRUE(manager.ReleaseSerialPort());
    slot.Reset();
    script.refuse[L"Initialize"] = 1;
    PromptWatcher again;
    // The device now asks for emulation, so emulation is set before Reserve; a failing Initialize
    // then has no fallback left and ends in PortFailed, as the "initialize fails in device
    // emulation" row below shows.
    EXPECT_EQ(PortOutcome::PortFailed, manager.CreateSerialPort(device.Get(), &slot, settings));
    again.Stop();
    EXPECT_TRUE(again.prompts.empty());
    EXPECT_FALSE(slot);
    EXPECT_EQ(0, script.live);
}

// The prompt's message loop dispatches this thread's messages; one of them may
// disconnect the device while the prompt is up.
ConnectionManager* g_disconnectTarget = nullptr;
// On WM_APP releases the serial port through the global manager; every other message takes the
// default handling.
LRESULT CALLBACK DisconnectingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        g_disconnectTarget->ReleaseSerialPort();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(ManagerTest, ADisconnectDuringThePromptLeavesTheRestSound) {
    g_disconnectTarget = &manager;
    // HWND_MESSAGE makes a message-only window, so nothing appears on screen.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    // Replaces the window procedure, so WM_APP sent to this window reaches DisconnectingProc.
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DisconnectingProc));
    script.refuse[L"Initialize"] = 1;
    // Sent from the watcher while the prompt is up, so the prompt's loop is what runs
    // it: a message posted beforehand is dropped when the answer ends the loop first.
    PromptWatcher watcher([window] { SendMessageW(window, WM_APP, 0, 0); });
    // The outcome stays PortEmulatedAfterFailure even though the port was released while the
    // prompt was up.
    EXPECT_EQ(PortOutcome::PortEmulatedAfterFailure, manager.CreateSerialPort(device.Get(), &slot, SampleSerial()));
    watcher.Stop();
    DestroyWindow(window);
    EXPECT_EQ(1u, watcher.prompts.size());
    EXPECT_EQ(L"SetProperty(0x10000001,I2:-1)\nStoreSettings()\n", Log(device->log));
    EXPECT_FALSE(manager.HoldsSerialPort());  // released from inside the prompt
    // Only the fixture holds the device: neither the creation nor the release inside the prompt
    // kept a reference.
    EXPECT_EQ(1u, testing::RefCount(device.Get()));
    slot.Reset();
    EXPECT_EQ(0, script.live);
}

TEST_F(ManagerTest, SerialPromptWithANamelessDevice) {
    // A failing name query leaves the name empty, and the prompt still appears.
    device->nameResult = E_FAIL;
    script.refuse[L"Initialize"] = 1;
    SerialPortSettings settings = SampleSerial();
    PromptWatcher watcher;
    EXPECT_EQ(PortOutcome::PortEmulatedAfterFailure, manager.CreateSerialPort(device.Get(), &slot, settings));
    watcher.Stop();
    ASSERT_EQ(1u, watcher.prompts.size());
    // The empty name leaves two spaces after "for" and a sentence starting with a space.
    EXPECT_EQ(L"The connection for  on COM3 is not available.  will be emulated.", watcher.prompts[0].text);
    EXPECT_TRUE(manager.ReleaseSerialPort());
    slot.Reset();
}

TEST_F(ManagerTest, ParallelFallbackPromptsButLeavesTheDeviceMode) {
    script.refuse[L"Initialize"] = 1;
    PromptWatcher watcher;
    EXPECT_EQ(PortOutcome::PortEmulatedAfterFailure,
              manager.CreateParallelPort(device.Get(), &slot, ParallelPortSettings{.connectionNumber = 11}));
    watcher.Stop();
    ASSERT_EQ(1u, watcher.prompts.size());
    EXPECT_EQ(L"Connection Not Available", watcher.prompts[0].caption);
    // The parallel text differs from the serial one: it names no device and says the port is in
    // use.
    EXPECT_EQ(L"The connection for this device on LPT2 is already in use. The device will be emulated.",
              watcher.prompts[0].text);
    // The parallel fallback stores no emulation on the device, so nothing stops the next connect
    // from trying the real port.
    EXPECT_TRUE(device->log.empty());
    EXPECT_TRUE(manager.ReleaseParallelPort());
    slot.Reset();

    // The next connect tries the real port again and prompts again.
    script.refuse[L"Initialize"] = 1;
    PromptWatcher again;
    EXPECT_EQ(PortOutcome::PortEmulatedAfterFailure,
              manager.CreateParallelPort(device.Get(), &slot, ParallelPortSettings{.connectionNumber = 11}));
    again.Stop();
    EXPECT_EQ(1u, again.prompts.size());
    EXPECT_TRUE(manager.ReleaseParallelPort());
    slot.Reset();
}

// Every way a creation can fail: no prompt, PortFailed, nothing handed out, the port
// (if made) released as far as it got, no reference kept on the device or the port.
TEST_F(ManagerTest, EveryFailedCreationReleasesWithoutAPrompt) {
    // setup changes the device, script or settings for its row. lastCalls is the expected end of
    // the port log; an empty one means no port call was made.
    struct Row {
        const char* name;
        bool serial;
        std::function<void(FakeDevice&, PortScript&, SerialPortSettings&, ParallelPortSettings&)> setup;
        const wchar_t* lastCalls;  // the tail of the port's log
    };
    // The first five rows fail before any port call. In the rest, cleanup queries IsInitialized
    // and IsReserved and sends Unreserve only after a successful Reserve, so "reserve refused"
    // ends without it. When Initialize fails twice, no prompt is shown, since the fallback never
    // succeeded.
    Row rows[] = {
        {"device not initialized", true, [](auto& d, auto&, auto&, auto&) { d.initialized = false; }, L""},
        {"initialized query fails", false, [](auto& d, auto&, auto&, auto&) { d.initializedResult = E_FAIL; }, L""},
        {"parallel number on serial", true, [](auto&, auto&, auto& s, auto&) { s.connectionNumber = 10; }, L""},
        {"serial number on parallel", false, [](auto&, auto&, auto&, auto& p) { p.connectionNumber = 9; }, L""},
        {"no port class", true, [](auto&, auto& s, auto&, auto&) { s.refuse[L"Create"] = 1; }, L""},
        {"attach refused", true, [](auto&, auto& s, auto&, auto&) { s.refuse[L"Attach"] = 1; },
         L"Attach(-1,-1)\nIsInitialized()\nIsReserved()\n"},
        {"first property refused", false, [](auto&, auto& s, auto&, auto&) { s.refuse[L"SetProperty"] = 1; },
         L"SetProperty(0x500003EC,I4:10)\nIsInitialized()\nIsReserved()\n"},
        {"store command refused", true, [](auto&, auto& s, auto&, auto&) { s.refuse[L"ExecuteCommand"] = 1; },
         L"ExecuteCommand(2)\nIsInitialized()\nIsReserved()\n"},
        {"device emulation unreadable", true, [](auto& d, auto&, auto&, auto&) { d.emulationReadResult = E_FAIL; },
         L"ExecuteCommand(2)\nIsInitialized()\nIsReserved()\n"},
        {"emulation property refused", false,
         [](auto&, auto& s, auto&, auto& p) { p.emulate = true; s.refuse[L"SetProperty(0x10000004,I2:-1)"] = 1; },
         L"ExecuteCommand(2)\nSetProperty(0x10000004,I2:-1)\nIsInitialized()\nIsReserved()\n"},
        {"fallback emulation property refused", true,
         [](auto&, auto& s, auto&, auto&) { s.refuse[L"Initialize"] = 1; s.refuse[L"SetProperty(0x10000004,I2:-1)"] = 1; },
         L"Initialize(99)\nSetProperty(0x10000004,I2:-1)\nIsInitialized()\nIsReserved()\nUnreserve(99)\n"},
        {"a middle serial property refused", true,
         [](auto&, auto& s, auto&, auto&) { s.refuse[L"SetProperty(0x40002715,BSTR:1.5)"] = 1; },
         L"SetProperty(0x20002714,I4:7)\nSetProperty(0x40002715,BSTR:1.5)\nIsInitialized()\nIsReserved()\n"},
        {"reserve refused", true, [](auto&, auto& s, auto&, auto&) { s.refuse[L"Reserve"] = 1; },
         L"Reserve(99)\nIsInitialized()\nIsReserved()\n"},
        {"initialize fails in device emulation", true,
         [](auto& d, auto& s, auto&, auto&) { d.emulation = -1; s.refuse[L"Initialize"] = 1; },
         L"SetProperty(0x10000004,I2:-1)\nReserve(99)\nInitialize(99)\nIsInitialized()\nIsReserved()\nUnreserve(99)\n"},
        {"initialize fails also in emulation", true, [](auto&, auto& s, auto&, auto&) { s.refuse[L"Initialize"] = 2; },
         L"Initialize(99)\nSetProperty(0x10000004,I2:-1)\nInitialize(99)\nIsInitialized()\nIsReserved()\nUnreserve(99)\n"},
        {"parallel initialize fails also in emulation", false,
         [](auto&, auto& s, auto&, auto&) { s.refuse[L"Initialize"] = 2; },
         L"Initialize(99)\nSetProperty(0x10000004,I2:-1)\nInitialize(99)\nIsInitialized()\nIsReserved()\nUnreserve(99)\n"},
    };
    ULONG deviceRefs = testing::RefCount(device.Get());
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        script.log.clear();
        script.refuse.clear();
        // The fake's initialized and reserved flags live in script, so they are reset with the log
        // before each row.
        script.initialized = script.reserved = false;
        // A fresh device per row keeps one row's changes from reaching the next; the fixture's
        // device only checks that its count is untouched.
        ComPtr<FakeDevice> dev{new FakeDevice};
        SerialPortSettings serial = SampleSerial();
        ParallelPortSettings parallel = ParallelPortSettings{};
        row.setup(*dev.Get(), script, serial, parallel);
        PromptWatcher watcher;
        PortOutcome outcome = row.serial ? manager.CreateSerialPort(dev.Get(), &slot, serial)
                                         : manager.CreateParallelPort(dev.Get(), &slot, parallel);
        watcher.Stop();
        EXPECT_EQ(PortOutcome::PortFailed, outcome);
        EXPECT_TRUE(watcher.prompts.empty());
        EXPECT_FALSE(slot);
        EXPECT_FALSE(manager.HoldsSerialPort());
        EXPECT_FALSE(manager.HoldsParallelPort());
        EXPECT_EQ(0, script.live);
        EXPECT_EQ(1u, testing::RefCount(dev.Get()));
        EXPECT_TRUE(dev->log.empty());
        std::wstring log = script.Joined();
        std::wstring tail = row.lastCalls;
        // The size check comes first, so log.size() - tail.size() cannot wrap below zero.
        EXPECT_TRUE(log.size() >= tail.size() && log.compare(log.size() - tail.size(), tail.size(), tail) == 0)
            << "log:\n" << Narrow(log);
        // An empty tail matches any log, so it is checked separately for no calls at all.
        if (tail.empty()) {
            EXPECT_TRUE(log.empty()) << Narrow(log);
        }
    }
    EXPECT_EQ(deviceRefs, testing::RefCount(device.Get()));
}

TEST_F(ManagerTest, ReleaseReportsAFailedCallButDropsEverything) {
    // The first refused step ends the release: the log stops at the refused call.
    struct Row { const wchar_t* refuse; const wchar_t* log; } rows[] = {
        {L"IsInitialized", L"IsInitialized()\n"},
        {L"Uninitialize", L"IsInitialized()\nUninitialize(0,99)\n"},
        {L"IsReserved", L"IsInitialized()\nUninitialize(0,99)\nIsReserved()\n"},
        {L"Unreserve", L"IsInitialized()\nUninitialize(0,99)\nIsReserved()\nUnreserve(99)\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(Narrow(r.refuse));
        script.refuse.clear();
        // Each row connects afresh, because the previous row's release dropped the port.
        ASSERT_EQ(PortOutcome::PortConnected, manager.CreateSerialPort(device.Get(), &slot, SampleSerial()));
        slot.Reset();
        script.log.clear();
        script.refuse[r.refuse] = 1;
        EXPECT_FALSE(manager.ReleaseSerialPort());
        EXPECT_EQ(r.log, script.Joined());
        EXPECT_TRUE(manager.HoldsSerialPort());  // the flag stays as it was
        EXPECT_EQ(0, script.live);               // but the port is dropped
        EXPECT_EQ(1u, testing::RefCount(device.Get()));
        // The release stopped early, so the fake's flags are reset by hand for the next row.
        script.initialized = script.reserved = false;
    }
}

TEST_F(ManagerTest, CreatingAgainDropsTheOldPortWithoutUninitializing) {
    ASSERT_EQ(PortOutcome::PortConnected, manager.CreateSerialPort(device.Get(), &slot, SampleSerial()));
    ComPtr<IComponent> first = slot;
    slot.Reset();
    script.log.clear();
    ASSERT_EQ(PortOutcome::PortConnected, manager.CreateSerialPort(device.Get(), &slot, SampleSerial()));
    // Only the settings sequence and a new Reserve and Initialize appear: the old port is neither
    // uninitialized nor unreserved.
    EXPECT_EQ(std::wstring(kSerialSequence) + L"Reserve(99)\nInitialize(99)\n", script.Joined());
    // The manager dropped its reference to the old port when it created the new one.
    EXPECT_EQ(1u, testing::RefCount(first.Get()));  // only ours is left
    EXPECT_NE(first.Get(), slot.Get());
    first.Reset();
    // This releases only the new port, which the manager now holds.
    EXPECT_TRUE(manager.ReleaseSerialPort());
    slot.Reset();
    EXPECT_EQ(0, script.live);
}

}  // namespace
}  // namespace lambda10
