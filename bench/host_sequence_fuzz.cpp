// Random host call sequences against the driver, checked against a byte model of our own.
//
// Each sequence is a list of host calls (the device through IDevice, its wheels and
// shutters through IComponent, IFilterWheel, IShutter and their Aux tables, or through
// the device's forwarding by index), generated from a seed, run in-process on the
// virtual clock against the host's port stand-ins routed to a simulated controller.
// Every sequence runs twice: once without its queries and once with them, and the two
// runs must end alike. After every call the bytes the ports were given, the ports'
// state and the units' answers are checked against the model:
//   1. every byte on the line means something to the controller the device connected
//      to, comes from a unit that controller has and the device has attached, and a
//      go-on-line byte (238) stands only right after a connect (and begins it), or,
//      when that one did not reach the controller, before the next command;
//   2. no wheel stops on, or passes, a position marked No Visit at the time of the
//      move, following the wheel's real position through the bytes on the line;
//   3. what a unit reports is what was sent to it: a wheel's position is the last
//      position byte sent to that wheel, a shutter's state the last shutter byte;
//      bytes that reach the controller come from units that do not say they emulate,
//      and bytes an emulating port swallowed come from units that do (or after the
//      driver told the user the device will be emulated);
//   4. a stopped device holds no port (the simulator's port is closed, no port
//      stand-in is reserved or initialized), a running one at most one, and once
//      the host holds nothing no object is left alive;
//   5. what the device or a unit writes reads back the same into a fresh object of
//      its class;
//   6. a start uses what the host said last: the port it opens (number, serial values,
//      emulation), the units it makes, and across a restart the units' labels,
//      visiting rules, delays and the host's hold on them;
//   7. a query never changes an outcome: the bytes, the results of the other calls
//      and the final settings are the same with and without the queries.
// It prints the checks and violations per invariant, the sequences and steps, the
// seed and the time, and for each kind of violation found the shortest sequence it
// could shrink it to (by dropping steps and settings-text entries), ready to be turned
// into a test.
//   cmake/wine-run.sh build/win64/wineprefix build/win64/bin/bench_host_sequence_fuzz.exe [sequences] [seed] [n]
// (defaults: 1500 sequences, seed 20261216; with n, only sequence n of that seed is run
// and printed call by call, with what the ports saw and what the checks found).
//
// What the model assumes (where the driver's intended behaviour could be read more
// than one way, this is the reading checked here):
// - The controller on the line is of the model the device connected as (its
//   controller type right after the connect; 6 checks that against the host's word);
//   bytes are decoded by Controller.h's DecodeByte for it. Its wheels stand at 1 when a
//   sequence starts (where a new wheel takes itself to be); after the host releases
//   a device and makes a new one the model does not know where they stand until the
//   next move byte reaches them.
// - A move byte turns the wheel the shorter way round from where it really stands; a
//   tie (five positions either way) goes forward (0 -> 1 -> ... -> 9 -> 0). A byte
//   that comes while the wheel still turns is queued: its move starts where the one
//   before ends. A byte to the position the wheel stands at moves nothing.
// - "Marked No Visit at the time of the move" is the host's last word on that wheel's
//   visiting rules. A unit's word (labels, visiting rules, delays) and where it stands
//   live as long as the device object: across restarts, ApplyConfiguration, the
//   emulation switch, stops and starts, and starts that leave the unit out - the next
//   unit of that kind the device makes takes them. Only a new device object starts
//   its units from their class's defaults.
// - The host never states in a settings text where a wheel stands or what state a
//   shutter is in (no "@@CURRENTPOSITION:" or "@@CURRENTSTATE:" in the texts given):
//   a driver could only believe such a text.
// - A settings value is taken when the property of the same setting would take it; a
//   missing, empty, refused or planted value (a key standing inside another value)
//   leaves the setting as it was; the first of two entries with the same key decides.
//   Every device text the host gives names all four units' component entries, so what
//   a text without them means is never asked.
// - The host's word is kept per setting: of two texts given one after the other, the
//   second changes what it names and leaves the rest as the first said; a property,
//   the emulation switch or a text given after another word wins over it, on a
//   running and a stopped device alike. Command 1 (read the settings text into the
//   fields) adds no word of its own, so it does not undo a later one.
// - A restart (Initialize on a running device, command 3, ApplyConfiguration, the
//   emulation switch) keeps each unit it makes again as the host left it: its labels,
//   visiting rules and delays, and the host's hold on it (reserved, initialized).
// - The device's emulation word is the host's, except that a serial port that does
//   not open makes the driver set it (and keep it), as a parallel port does not
//   (FallbackKeepsEmulation).
// - A start makes all four units with create-all, otherwise each unit that is not
//   marked absent and that the controller has, or every such unit in emulation
//   (UnitWanted).
// - A device the host releases while running stops and lets its port go even when
//   the host still keeps one of its units; once the host lets that go too, nothing of
//   the device stays.
// - Bytes an emulating port takes count as sent (3) but not as on the line (1, 2).
//   "The driver says so": the unit reports PropComponentEmulation, or a "not
//   available" prompt was shown since the connect.
// - Queries are GetSettings, GetProperty, GetComponentIdentity, command 4 and
//   StoreSettings of the device, GetOperationFlags, GetComponentOperationFlags,
//   GetIdentity, and a unit's GetSettings, GetProperty and command 2. The checks
//   themselves read only through calls that are pure reads (IsInitialized,
//   GetComponentByTypeCode, GetComponentIndex, a unit's position, state, labels,
//   visiting rules, delays, emulation, reservation) and through the stand-ins and the
//   simulator, the same in both runs.

// g++ guesses that a ComPtr<IComponent> here may hold the host's placeholder (the one
// class with IComponent this file can see), inlines the placeholder's Release and then
// warns about the delete inside it (in the shared header, hence before the includes);
// the guess is its own.
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/Figures.h"
#include "contract/ClassIds.h"
#include "contract/ComponentInterfaces.h"
#include "contract/Controller.h"
#include "contract/DeviceInterfaces.h"
#include "contract/FilterWheelInterfaces.h"
#include "contract/PropertyCodes.h"
#include "contract/ResultCodes.h"
#include "contract/ShutterInterfaces.h"
#include "host/PlaceholderComponent.h"
#include "host/PortClasses.h"
#include "module/ObjectMap.h"
#include "sim/Lambda10Simulator.h"
#include "support/Clock.h"
#include "support/ComSupport.h"
#include "support/Text.h"

using namespace lambda10;

namespace {

// ============================================================================
// The host's calls
// ============================================================================

// The host's own numbers: the owner it starts the device for and the one it reserves
// its units for; the action flags it passes to moves and switches.
constexpr LONG kDeviceOwner = 7;
constexpr LONG kUnitOwner = 5;
constexpr LONG kExecute = 1;
constexpr LONG kWait = 2;
constexpr LONG kUnitTypes[] = {WheelTypeA, WheelTypeB, ShutterTypeA, ShutterTypeB};

enum class Op {
    // the device
    SetSettings, SetProperty, SetOperationFlags, SetComponentFlags, Start, Stop, Command, ApplyConfiguration,
    ReleaseDevice,
    // the simulated port and controller
    Fault,
    // references the host keeps to a unit across calls
    HoldUnit, DropHeldUnits,
    // a unit
    Reserve, Unreserve, InitializeUnit, UninitializeUnit, MoveTo, MoveRelative, ApplyDeferred, PositionLabel,
    VisitStatus, WheelSpeed, UnitSettings, SetState, ToggleState, StateProperty, StateLabel, ShutterDelay,
    UnitCommand,
    // queries: run only in the second run of a sequence
    QGetSettings, QGetProperty, QComponentIdentity, QStoreCommand, QStoreSettings, QGetOperationFlags,
    QGetComponentFlags, QGetIdentity, QUnitSettings, QUnitProperty, QUnitStore,
};

bool IsQuery(Op op) { return op >= Op::QGetSettings; }
bool IsUnitOp(Op op) { return (op >= Op::Reserve && op <= Op::UnitCommand) || op == Op::QUnitSettings ||
                              op == Op::QUnitProperty || op == Op::QUnitStore; }

// How a unit call reaches the unit.
enum class Via {
    Lookup,  // GetComponentByTypeCode, then the unit's IComponent / IFilterWheel / IShutter
    Aux,     // the same unit through IComponentAux / IFilterWheelAux / IShutterAux
    Index,   // the device's forwarding by the unit's index
    Held,    // a reference the host kept from earlier (it may be a unit the device dropped)
};

// A VARIANT the host passes.
struct Value {
    VARTYPE vt = VT_I4;
    LONG n = 0;
    double d = 0;
    std::wstring text;
};

Value I4(LONG n) { Value v; v.vt = VT_I4; v.n = n; return v; }
Value I2(LONG n) { Value v; v.vt = VT_I2; v.n = n; return v; }
Value R8(double d) { Value v; v.vt = VT_R8; v.d = d; return v; }
Value Text(std::wstring t) { Value v; v.vt = VT_BSTR; v.text = std::move(t); return v; }

Variant MakeVariant(const Value& v) {
    switch (v.vt) {
    case VT_I2: return Variant::Int16(static_cast<SHORT>(v.n));
    case VT_R8: return Variant::Double(v.d);
    case VT_BSTR: return Variant::Text(v.text);
    default: return Variant::Int32(v.n);
    }
}

// What the host says through a call, as the model reads it: a setting and the value
// it now has (numbers as decimal text). Device settings by field; a unit's by field
// plus position.
enum : int {
    kBaud, kParity, kDataBits, kStopBits, kRxBuffer, kTxBuffer, kTxMode, kCharLimit, kTxDelay, kConnection,
    kController, kDeviceFlags, kEmulation, kCreateAll,
    kEntry = 100,       // + type code: the unit's component entry flags
    kLabel = 200,       // + position
    kStatus = 300,      // + position
    kTrueLabel = 400, kFalseLabel, kOpenDelay, kCloseDelay,
};
struct Effect {
    int field;
    std::wstring value;
};

struct Step {
    Op op;
    LONG tc = 0;  // the unit (type code) of a unit call, or of SetComponentFlags
    Via via = Via::Lookup;
    LONG a = 0, b = 0;  // owner, position, steps, flags, save, code, which, fault, on
    Value value;
    std::wstring text;
    std::vector<Effect> effects;  // what the call says (a settings text: what the model's reader finds in it)
};

std::string Quote(const std::wstring& text) {
    std::string out = "\"";
    for (wchar_t c : text) {
        if (c == L'"' || c == L'\\') out += '\\';
        if (c < 0x20 || c > 0x7E) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string ValueText(const Value& v) {
    char buffer[64];
    switch (v.vt) {
    case VT_I2: std::snprintf(buffer, sizeof buffer, "VT_I2 %ld", static_cast<long>(v.n)); return buffer;
    case VT_R8: std::snprintf(buffer, sizeof buffer, "VT_R8 %g", v.d); return buffer;
    case VT_BSTR: return "VT_BSTR " + Quote(v.text);
    default: std::snprintf(buffer, sizeof buffer, "VT_I4 %ld", static_cast<long>(v.n)); return buffer;
    }
}

const char* PropertyName(LONG code) {
    switch (code) {
    case PropDeviceEmulation: return "PropDeviceEmulation";
    case PropCreateAllComponents: return "PropCreateAllComponents";
    case PropBaudRate: return "PropBaudRate";
    case PropDataBits: return "PropDataBits";
    case PropRxBufferSize: return "PropRxBufferSize";
    case PropTxBufferSize: return "PropTxBufferSize";
    case PropTxCharLimit: return "PropTxCharLimit";
    case PropTxDelay: return "PropTxDelay";
    case PropParity: return "PropParity";
    case PropStopBits: return "PropStopBits";
    case PropTxMode: return "PropTxMode";
    case PropConnectionType: return "PropConnectionType";
    case PropControllerType: return "PropControllerType";
    case PropComponentEmulation: return "PropComponentEmulation";
    case PropComponentOwner: return "PropComponentOwner";
    case PropComponentFlags: return "PropComponentFlags";
    case PropWheelSpeed: return "PropWheelSpeed";
    case PropPositionVisitStatus: return "PropPositionVisitStatus";
    case PropCurrentState: return "PropCurrentState";
    case PropOpenDelay: return "PropOpenDelay";
    case PropCloseDelay: return "PropCloseDelay";
    case PropNextDelay: return "PropNextDelay";
    default: {
        static char buffer[16];
        std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(code));
        return buffer;
    }
    }
}

std::string UnitName(LONG tc) {
    switch (tc) {
    case WheelTypeA: return "wheel A";
    case WheelTypeB: return "wheel B";
    case ShutterTypeA: return "shutter A";
    case ShutterTypeB: return "shutter B";
    default: return "unit " + std::to_string(tc);
    }
}

std::string FlagsText(LONG flags) {
    std::string text;
    if (flags & kExecute) text = "execute";
    if (flags & kWait) text += text.empty() ? "wait" : "|wait";
    return text.empty() ? "0" : text;
}

const char* FaultText(LONG fault) {
    switch (static_cast<sim::Fault>(fault)) {
    case sim::Fault::PortMissing: return "PortMissing";
    case sim::Fault::PortHeld: return "PortHeld";
    case sim::Fault::WritesRefused: return "WritesRefused";
    default: return "all faults";
    }
}

// The call as a line of a test would make it.
std::string Describe(const Step& s) {
    const std::string unit = s.via == Via::Index  ? "device[index of " + UnitName(s.tc) + "]"
                             : s.via == Via::Held ? "held " + UnitName(s.tc)
                             : s.via == Via::Aux  ? UnitName(s.tc) + " (Aux)"
                                                  : UnitName(s.tc);
    char n[160];
    switch (s.op) {
    case Op::SetSettings: return "device.SetSettings(" + Quote(s.text) + ")";
    case Op::SetProperty: return std::string("device.SetProperty(") + PropertyName(s.a) + ", " + ValueText(s.value) + ")";
    case Op::SetOperationFlags: return "device.SetOperationFlags(" + ValueText(s.value) + ")";
    case Op::SetComponentFlags:
        return "device.SetComponentOperationFlags(" + std::to_string(s.tc) + ", " + ValueText(s.value) + ")";
    case Op::Start: return "device.Initialize(" + std::to_string(s.a) + ")";
    case Op::Stop: return std::string("device.Uninitialize(") + (s.b ? "VARIANT_TRUE" : "VARIANT_FALSE") + ", " +
                          std::to_string(s.a) + ")";
    case Op::Command: return "device.ExecuteCommand(" + std::to_string(s.a) + ")";
    case Op::ApplyConfiguration: return "device.ApplyConfiguration()";
    case Op::ReleaseDevice: return "host releases the device and makes a new one";
    case Op::Fault: return std::string("controller: ") + FaultText(s.a) + (s.b ? " on" : " off");
    case Op::HoldUnit: return "host keeps a reference to " + UnitName(s.tc);
    case Op::DropHeldUnits: return "host releases the units it kept";
    case Op::Reserve:
        return s.via == Via::Index ? "device.ReserveComponent(index of " + UnitName(s.tc) + ", " + std::to_string(s.a) + ")"
                                   : unit + ".Reserve(" + std::to_string(s.a) + ")";
    case Op::Unreserve:
        return s.via == Via::Index ? "device.UnreserveComponent(index of " + UnitName(s.tc) + ", " + std::to_string(s.a) + ")"
                                   : unit + ".Unreserve(" + std::to_string(s.a) + ")";
    case Op::InitializeUnit:
        return s.via == Via::Index ? "device.InitializeComponent(index of " + UnitName(s.tc) + ", " + std::to_string(s.a) + ")"
                                   : unit + ".Initialize(" + std::to_string(s.a) + ")";
    case Op::UninitializeUnit:
        return s.via == Via::Index ? "device.UninitializeComponent(index of " + UnitName(s.tc) + ", " +
                                         (s.b ? "VARIANT_TRUE" : "VARIANT_FALSE") + ", " + std::to_string(s.a) + ")"
                                   : unit + ".Uninitialize(" + (s.b ? "VARIANT_TRUE" : "VARIANT_FALSE") + ", " +
                                         std::to_string(s.a) + ")";
    case Op::MoveTo: return unit + ".MoveTo(" + std::to_string(s.a) + ", " + FlagsText(s.b) + ")";
    case Op::MoveRelative: return unit + ".MoveRelative(" + std::to_string(s.a) + ", " + FlagsText(s.b) + ")";
    case Op::ApplyDeferred: return unit + ".ApplyDeferred(" + FlagsText(s.b) + ")";
    case Op::PositionLabel: return unit + ".SetPositionLabel(" + std::to_string(s.a) + ", " + Quote(s.text) + ")";
    case Op::VisitStatus:
        return unit + ".SetPositionProperty(" + std::to_string(s.a) + ", " + PropertyName(s.b) + ", " + ValueText(s.value) + ")";
    case Op::WheelSpeed:
        return s.via == Via::Index ? "device.SetComponentProperty(index of " + UnitName(s.tc) + ", PropWheelSpeed, " +
                                         ValueText(s.value) + ")"
                                   : unit + ".SetProperty(PropWheelSpeed, " + ValueText(s.value) + ")";
    case Op::UnitSettings:
        return s.via == Via::Index ? "device.SetComponentSettings(index of " + UnitName(s.tc) + ", " + Quote(s.text) +
                                         ", " + (s.b ? "VARIANT_TRUE" : "VARIANT_FALSE") + ")"
                                   : unit + ".SetSettings(" + Quote(s.text) + ", " + (s.b ? "VARIANT_TRUE" : "VARIANT_FALSE") + ")";
    case Op::SetState: return unit + ".SetState(" + (s.a ? "VARIANT_TRUE" : "VARIANT_FALSE") + ", " + FlagsText(s.b) + ")";
    case Op::ToggleState: return unit + ".ToggleState(" + FlagsText(s.b) + ")";
    case Op::StateProperty:
        return s.via == Via::Index ? "device.SetComponentProperty(index of " + UnitName(s.tc) + ", PropCurrentState, " +
                                         ValueText(s.value) + ")"
                                   : unit + ".SetProperty(PropCurrentState, " + ValueText(s.value) + ")";
    case Op::StateLabel: return unit + ".SetStateLabel(" + (s.a ? "VARIANT_TRUE" : "VARIANT_FALSE") + ", " + Quote(s.text) + ")";
    case Op::ShutterDelay:
        return s.via == Via::Index ? "device.SetComponentProperty(index of " + UnitName(s.tc) + ", " + PropertyName(s.a) +
                                         ", " + ValueText(s.value) + ")"
                                   : unit + ".SetProperty(" + PropertyName(s.a) + ", " + ValueText(s.value) + ")";
    case Op::UnitCommand:
        return s.via == Via::Index ? "device.ExecuteComponentCommand(index of " + UnitName(s.tc) + ", " + std::to_string(s.a) + ")"
                                   : unit + ".ExecuteCommand(" + std::to_string(s.a) + ")";
    case Op::QGetSettings: return "query device.GetSettings()";
    case Op::QGetProperty: return std::string("query device.GetProperty(") + PropertyName(s.a) + ")";
    case Op::QComponentIdentity: return "query device.GetComponentIdentity(index of " + UnitName(s.tc) + ")";
    case Op::QStoreCommand: return "query device.ExecuteCommand(4)";
    case Op::QStoreSettings: return "query device.StoreSettings()";
    case Op::QGetOperationFlags: return "query device.GetOperationFlags()";
    case Op::QGetComponentFlags: return "query device.GetComponentOperationFlags(" + std::to_string(s.tc) + ")";
    case Op::QGetIdentity: return "query device.GetIdentity()";
    case Op::QUnitSettings:
        return s.via == Via::Index ? "query device.GetComponentSettings(index of " + UnitName(s.tc) + ")"
                                   : "query " + unit + ".GetSettings()";
    case Op::QUnitProperty:
        std::snprintf(n, sizeof n, "GetProperty(%s)", PropertyName(s.a));
        return s.via == Via::Index ? "query device.GetComponentProperty(index of " + UnitName(s.tc) + ", " +
                                         PropertyName(s.a) + ")"
                                   : "query " + unit + "." + n;
    case Op::QUnitStore: return "query " + unit + ".ExecuteCommand(2)";
    }
    return "?";
}

std::string ResultText(HRESULT hr) {
    if (hr == S_OK) return "S_OK";
    char buffer[64];
    const char* name = ResultCodeName(hr);
    std::snprintf(buffer, sizeof buffer, "0x%08lX%s%s", static_cast<unsigned long>(hr), name ? " " : "", name ? name : "");
    return buffer;
}

}  // namespace

namespace {

// ============================================================================
// Sequences
// ============================================================================

LONG Number(const std::wstring& text) { return std::wcstol(text.c_str(), nullptr, 10); }

// A value for a setting, and whether the setting takes it (then the value is what
// the setting holds afterwards, written as the driver writes it).
struct Choice {
    const wchar_t* text;
    bool taken;
};

struct DeviceKey {
    const wchar_t* key;
    int field;
    std::vector<Choice> values;
};

const std::vector<DeviceKey>& DeviceKeys() {
    static const std::vector<DeviceKey> keys = {
        {L"@@SER_BAUDRATE:", kBaud,
         {{L"9600", true}, {L"19200", true}, {L"115200", true}, {L"110", true}, {L"256000", true}, {L"57600", true},
          {L"9601", false}, {L"abc", false}, {L"&H3", false}, {L"1,200", false}, {L"0", false}}},
        {L"@@SER_PARITY:", kParity,
         {{L"N", true}, {L"O", true}, {L"E", true}, {L"M", true}, {L"S", true}, {L"n", false}, {L"X", false},
          {L"NO", false}}},
        {L"@@SER_DATABITS:", kDataBits,
         {{L"4", true}, {L"5", true}, {L"6", true}, {L"7", true}, {L"8", true}, {L"3", false}, {L"9", false},
          {L"x", false}}},
        {L"@@SER_STOPBITS:", kStopBits,
         {{L"1", true}, {L"1.5", true}, {L"2", true}, {L"3", false}, {L"0", false}, {L"one", false}}},
        {L"@@SER_RXBUFFERSIZE:", kRxBuffer,
         {{L"0", true}, {L"512", true}, {L"4096", true}, {L"-1", true}, {L"2147483647", true}, {L"abc", false},
          {L"0x10", false}, {L"12abc", false}}},
        {L"@@SER_TXBUFFERSIZE:", kTxBuffer,
         {{L"0", true}, {L"512", true}, {L"4096", true}, {L"-1", true}, {L"abc", false}, {L"0x10", false}}},
        {L"@@SER_TXMODE:", kTxMode, {{L"0", true}, {L"1", true}, {L"2", true}, {L"3", false}, {L"-1", false}}},
        {L"@@SER_TXCHARLIMITBEFOREDELAY:", kCharLimit,
         {{L"0", true}, {L"10", true}, {L"-3", true}, {L"100", true}, {L"x", false}, {L"5 ms", false}}},
        {L"@@SER_TXDELAYTIMEINMS:", kTxDelay,
         {{L"0", true}, {L"10", true}, {L"-3", true}, {L"100", true}, {L"x", false}, {L"5 ms", false}}},
        {L"@@CONNECTIONTYPE:", kConnection,
         {{L"1", true}, {L"2", true}, {L"3", true}, {L"1", true}, {L"3", true}, {L"9", true}, {L"10", true},
          {L"11", true}, {L"13", true}, {L"0", true}, {L"14", false}, {L"-1", false}, {L"COM1", false}}},
        {L"@@CONTROLLERTYPE:", kController,
         {{L"0", true}, {L"1", true}, {L"0", true}, {L"1", true}, {L"2", false}, {L"-1", false}, {L"x", false}}},
        {L"@@LAMBDA10DEV_OPERATION:", kDeviceFlags,
         {{L"0", true}, {L"2", true}, {L"0", true}, {L"2", true}, {L"1", true}, {L"4", true}, {L"8", true},
          {L"258", true}, {L"3", true}, {L"abc", false}}},
    };
    return keys;
}

struct PropertyChoice {
    LONG code;
    Value value;
    int field;
    const wchar_t* taken;  // what the setting holds afterwards; null: refused
};

const std::vector<PropertyChoice>& DeviceProperties() {
    static const std::vector<PropertyChoice> table = {
        {PropBaudRate, I4(19200), kBaud, L"19200"},
        {PropBaudRate, I4(9601), kBaud, nullptr},
        {PropBaudRate, Text(L"38400"), kBaud, L"38400"},
        {PropBaudRate, Text(L"&H3"), kBaud, nullptr},
        {PropBaudRate, R8(57600), kBaud, L"57600"},
        {PropDataBits, I4(7), kDataBits, L"7"},
        {PropDataBits, I4(9), kDataBits, nullptr},
        {PropDataBits, Text(L"5"), kDataBits, L"5"},
        {PropParity, Text(L"E"), kParity, L"E"},
        {PropParity, Text(L"O"), kParity, L"O"},
        {PropParity, Text(L"n"), kParity, nullptr},
        {PropStopBits, Text(L"2"), kStopBits, L"2"},
        {PropStopBits, Text(L"1.5"), kStopBits, L"1.5"},
        {PropStopBits, Text(L"3"), kStopBits, nullptr},
        {PropRxBufferSize, I4(2048), kRxBuffer, L"2048"},
        {PropRxBufferSize, Text(L"x"), kRxBuffer, nullptr},
        {PropTxBufferSize, I4(512), kTxBuffer, L"512"},
        {PropTxMode, I4(1), kTxMode, L"1"},
        {PropTxMode, I4(3), kTxMode, nullptr},
        {PropTxCharLimit, I4(5), kCharLimit, L"5"},
        {PropTxDelay, I4(7), kTxDelay, L"7"},
        {PropConnectionType, I4(1), kConnection, L"1"},
        {PropConnectionType, I4(2), kConnection, L"2"},
        {PropConnectionType, I4(3), kConnection, L"3"},
        {PropConnectionType, I4(10), kConnection, L"10"},
        {PropConnectionType, I4(12), kConnection, L"12"},
        {PropConnectionType, I4(0), kConnection, nullptr},
        {PropConnectionType, I4(13), kConnection, nullptr},
        {PropConnectionType, Text(L"2"), kConnection, L"2"},
        {PropConnectionType, R8(3), kConnection, L"3"},
        {PropControllerType, I4(0), kController, L"0"},
        {PropControllerType, I4(1), kController, L"1"},
        {PropControllerType, I4(0), kController, L"0"},
        {PropControllerType, I4(1), kController, L"1"},
        {PropControllerType, I4(2), kController, nullptr},
        {PropControllerType, Text(L"0"), kController, L"0"},
        {PropControllerType, R8(1), kController, L"1"},
        {PropControllerType, Text(L"x"), kController, nullptr},
        {PropDeviceEmulation, I2(-1), kEmulation, L"1"},
        {PropDeviceEmulation, I2(0), kEmulation, L"0"},
        {PropDeviceEmulation, I2(-1), kEmulation, L"1"},
        {PropDeviceEmulation, I2(0), kEmulation, L"0"},
        {PropDeviceEmulation, I4(3), kEmulation, L"1"},
        {PropDeviceEmulation, R8(1), kEmulation, L"1"},
        {PropDeviceEmulation, Text(L"abc"), kEmulation, nullptr},
        {PropCreateAllComponents, I2(-1), kCreateAll, L"1"},
        {PropCreateAllComponents, I2(0), kCreateAll, L"0"},
        {PropCreateAllComponents, I4(1), kCreateAll, L"1"},
        {PropCreateAllComponents, I2(0), kCreateAll, L"0"},
    };
    return table;
}

const Choice kLabelsInText[] = {{L"Cy5", true}, {L"DAPI", true}, {L"GFP 2", true}, {L"x", true},
                                {L"Filter 3", true}, {L"a@@b", false}};
const Choice kLabelsByCall[] = {{L"Cy5", true}, {L"DAPI", true}, {L"Filter 1", true}, {L"x y", true},
                                {L"", false},   {L"a@@b", false}, {L"x$", false},     {L"a$$b", false}};
const Choice kStatusesInText[] = {{L"1", true}, {L"2", true}, {L"3", true}, {L"3", true},
                                  {L"0", true}, {L"7", true}, {L"abc", false}, {L"3x", false}};
const wchar_t* const kSpeedsInText[] = {L"0", L"1", L"2", L"3", L"5", L"7", L"2.7", L"9", L"12", L"x"};
const Choice kShutterLabelsInText[] = {{L"Open", true}, {L"Shut", true}, {L"On air", true}, {L"x", true},
                                       {L"a@@b", false}};
const Choice kDelaysInText[] = {{L"0", true},    {L"5", true},     {L"20", true}, {L"100", true},
                                {L"10000", true}, {L"-5", true},   {L"10001", false}, {L"x", false},
                                {L"20000", false}};

// The entries of a settings text as the model reads it: a key ("@@", then capital
// letters, digits, "_" or "-", then ":") counts where an entry starts, its value runs
// to the next "$$", text between entries is passed over, a key without a terminator
// ends the text, and of two entries with the same key the first one decides.
std::vector<std::pair<std::wstring, std::wstring>> TextEntries(const std::wstring& text) {
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    std::set<std::wstring> seen;
    auto name = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'-'; };
    size_t at = 0;
    while ((at = text.find(L"@@", at)) != std::wstring::npos) {
        size_t end = at + 2;
        while (end < text.size() && name(text[end])) ++end;
        if (end == at + 2 || end >= text.size() || text[end] != L':') {
            ++at;
            continue;
        }
        const size_t stop = text.find(L"$$", end + 1);
        if (stop == std::wstring::npos) break;
        std::wstring key = text.substr(at, end + 1 - at);
        if (seen.insert(key).second) entries.push_back({std::move(key), text.substr(end + 1, stop - end - 1)});
        at = stop + 2;
    }
    return entries;
}

// What a value of a table means: taken (and then what it sets), or not.
template <size_t N>
const Choice* FindChoice(const Choice (&choices)[N], const std::wstring& value) {
    for (const Choice& c : choices)
        if (value == c.text) return &c;
    return nullptr;
}

// What a device text says, setting by setting, as the model reads it. A value not in
// the tables (one holding a planted key) is refused, an empty one says nothing. The
// component entries are read from number 00 up to the first one missing.
std::vector<Effect> ReadDeviceText(const std::wstring& text) {
    std::vector<Effect> effects;
    std::map<std::wstring, std::wstring> units;
    for (const auto& [key, value] : TextEntries(text)) {
        if (key.rfind(L"@@CMPINFO_", 0) == 0) {
            units[key] = value;
            continue;
        }
        for (const DeviceKey& k : DeviceKeys()) {
            if (key != k.key) continue;
            for (const Choice& c : k.values)
                if (value == c.text && c.taken) {
                    effects.push_back({k.field, value});
                    break;
                }
        }
    }
    for (int n = 0;; ++n) {
        auto it = units.find(L"@@CMPINFO_" + std::wstring(n < 10 ? L"0" : L"") + std::to_wstring(n) + L":");
        if (it == units.end() || it->second.empty()) break;
        const size_t bar = it->second.find(L'|');
        if (bar == std::wstring::npos) continue;
        effects.push_back({kEntry + Number(it->second.substr(0, bar)), it->second.substr(bar + 1)});
    }
    return effects;
}

// What a wheel's or a shutter's text says, as the model reads it (the speed is not
// part of the model).
std::vector<Effect> ReadUnitText(LONG tc, const std::wstring& text) {
    std::vector<Effect> effects;
    for (const auto& [key, value] : TextEntries(text)) {
        const Choice* c = nullptr;
        int field = -1;
        if (IsWheelType(tc)) {
            for (int p = 0; p < 10; ++p) {
                if (key == L"@@POSLABEL-" + std::to_wstring(p) + L":") {
                    c = FindChoice(kLabelsInText, value);
                    field = kLabel + p;
                } else if (key == L"@@POSVS-" + std::to_wstring(p) + L":") {
                    c = FindChoice(kStatusesInText, value);
                    field = kStatus + p;
                }
            }
        } else if (key == L"@@TRUESTATELABEL:" || key == L"@@FALSESTATELABEL:") {
            c = FindChoice(kShutterLabelsInText, value);
            field = key == L"@@TRUESTATELABEL:" ? kTrueLabel : kFalseLabel;
        } else if (key == L"@@OPENDELAY:" || key == L"@@CLOSEDELAY:") {
            c = FindChoice(kDelaysInText, value);
            field = key == L"@@OPENDELAY:" ? kOpenDelay : kCloseDelay;
        }
        if (c && c->taken) effects.push_back({field, value});
    }
    return effects;
}

class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    std::vector<Step> Sequence() {
        std::vector<Step> steps;
        running_ = false;
        up_.clear();
        if (Chance(0.8)) steps.push_back(DeviceText());
        if (Chance(0.85)) steps.push_back(Start());
        const int length = Pick(6, 36);
        for (int i = 0; i < length; ++i) {
            if (Chance(0.2)) steps.push_back(Query());
            for (Step& s : Next()) steps.push_back(std::move(s));
        }
        if (Chance(0.2)) steps.push_back(Query());
        return steps;
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    template <class T, size_t N>
    const T& Any(const T (&items)[N]) { return items[static_cast<size_t>(Pick(0, static_cast<int>(N) - 1))]; }
    template <class T>
    const T& Any(const std::vector<T>& items) { return items[static_cast<size_t>(Pick(0, static_cast<int>(items.size()) - 1))]; }

    LONG AnyUnit() {
        const int r = Pick(0, 99);
        return r < 35 ? WheelTypeA : r < 65 ? ShutterTypeA : r < 85 ? WheelTypeB : ShutterTypeB;
    }
    LONG AnyWheel() { return Chance(0.65) ? WheelTypeA : WheelTypeB; }
    LONG AnyShutter() { return Chance(0.65) ? ShutterTypeA : ShutterTypeB; }
    LONG AnyFlags() {
        const int r = Pick(0, 99);
        return r < 50 ? kExecute | kWait : r < 75 ? kExecute : r < 90 ? 0 : kWait;
    }

    // A device settings text: some keys with values the settings take or refuse, in
    // any order, now and then an empty value, a key planted inside another value, a
    // second entry for a key, text between entries, a key the device does not have or
    // a last entry without its terminator; always the four units' component entries.
    // (The model reads what it says with a reader of its own, ReadDeviceText.)
    Step DeviceText() {
        Step s{Op::SetSettings};
        std::vector<std::wstring> entries;
        std::vector<const DeviceKey*> keys;
        for (const DeviceKey& k : DeviceKeys()) {
            const double p = k.field == kConnection ? 0.7 : k.field == kController ? 0.6 : k.field == kDeviceFlags ? 0.35 : 0.3;
            if (Chance(p)) keys.push_back(&k);
        }
        std::shuffle(keys.begin(), keys.end(), random_);
        for (const DeviceKey* k : keys) {
            std::wstring entry = std::wstring(k->key) + Any(k->values).text;
            if (Chance(0.06)) {
                entry = std::wstring(k->key);  // an empty value
            } else if (Chance(0.06)) {
                const DeviceKey& planted = Any(DeviceKeys());
                entry += std::wstring(planted.key) + Any(planted.values).text;  // a key inside a value
            }
            entries.push_back(entry + L"$$");
            if (Chance(0.05)) entries.push_back(std::wstring(k->key) + Any(k->values).text + L"$$");  // the key again
        }
        if (Chance(0.08)) entries.push_back(L"@@FWA_OPERATION:0$$");
        std::wstring units;
        static const LONG kFlags[] = {0, 0, 0, 0, 0, 0, 1, 1, 2, 4, 5, 8, 256};
        for (int n = 0; n < 4; ++n) {
            const LONG tc = n + 1;  // type codes 1 to 4, in the order the device writes them
            units += L"@@CMPINFO_0" + std::to_wstring(n) + L":" + std::to_wstring(tc) + L"|" + std::to_wstring(Any(kFlags)) + L"$$";
        }
        entries.insert(entries.begin() + Pick(0, static_cast<int>(entries.size())), units);
        for (const std::wstring& entry : entries) {
            if (Chance(0.04)) s.text += L"xx ";  // text between entries
            s.text += entry;
        }
        if (Chance(0.06)) {
            const DeviceKey& k = Any(DeviceKeys());
            s.text += std::wstring(k.key) + Any(k.values).text;  // no terminator
        }
        return s;
    }

    Step DeviceProperty() {
        const PropertyChoice& c = Any(DeviceProperties());
        Step s{Op::SetProperty};
        s.a = c.code;
        s.value = c.value;
        if (c.taken) s.effects.push_back({c.field, c.taken});
        return s;
    }

    Step OperationFlags() {
        static const LONG kWords[] = {0, 2, 0, 2, 3, 1, 4, 8, 0x102};
        Step s{Op::SetOperationFlags};
        if (Chance(0.12)) {
            const bool number = Chance(0.5);
            s.value = Text(number ? L"2" : L"abc");
            if (number) s.effects.push_back({kDeviceFlags, L"2"});
        } else {
            const LONG word = Any(kWords);
            s.value = I4(word);
            s.effects.push_back({kDeviceFlags, std::to_wstring(word)});
        }
        return s;
    }

    Step ComponentFlags() {
        static const LONG kCodes[] = {WheelTypeA, WheelTypeB, ShutterTypeA, ShutterTypeB, 7};
        static const LONG kWords[] = {0, 0, 1, 1, 4, 5, 2};
        Step s{Op::SetComponentFlags};
        s.tc = Any(kCodes);
        const LONG word = Any(kWords);
        s.value = I4(word);
        s.effects.push_back({kEntry + s.tc, std::to_wstring(word)});  // taken only when the call succeeds
        return s;
    }

    Step Start() {
        Step s{Op::Start};
        s.a = Chance(0.92) ? kDeviceOwner : kDeviceOwner + 1;
        running_ = true;
        return s;
    }

    Step WheelText() {
        Step s{Op::UnitSettings};
        const int entries = Pick(1, 6);
        for (int i = 0; i < entries; ++i) {
            const int kind = Pick(0, 9);
            const std::wstring p = std::to_wstring(Pick(0, 9));
            if (kind < 4) s.text += L"@@POSLABEL-" + p + L":" + Any(kLabelsInText).text + L"$$";
            else if (kind < 9) s.text += L"@@POSVS-" + p + L":" + Any(kStatusesInText).text + L"$$";
            else s.text += std::wstring(L"@@CURRENTSPEED:") + Any(kSpeedsInText) + L"$$";
        }
        return s;
    }

    Step ShutterText() {
        static const wchar_t* const kKeys[] = {L"@@TRUESTATELABEL:", L"@@FALSESTATELABEL:", L"@@OPENDELAY:", L"@@CLOSEDELAY:"};
        Step s{Op::UnitSettings};
        const int entries = Pick(1, 4);
        for (int i = 0; i < entries; ++i) {
            const int k = Pick(0, 3);
            s.text += std::wstring(kKeys[k]) + (k < 2 ? Any(kShutterLabelsInText).text : Any(kDelaysInText).text) + L"$$";
        }
        return s;
    }

    Via AnyVia(bool index, bool aux) {
        const int r = Pick(0, 99);
        if (r < 5) return Via::Held;
        if (index && r < 22) return Via::Index;
        if (aux && r < 35) return Via::Aux;
        return Via::Lookup;
    }

    std::vector<Step> UnitStep() {
        const LONG tc = AnyUnit();
        const bool wheel = IsWheelType(tc);
        if (!up_.count(tc) && Chance(0.7)) {
            // Take the unit: reserve and initialize it for the host's owner.
            up_.insert(tc);
            Step r{Op::Reserve, tc, AnyVia(true, true)};
            r.a = Chance(0.95) ? kUnitOwner : kUnitOwner + 1;
            Step i{Op::InitializeUnit, tc, AnyVia(true, true)};
            i.a = Chance(0.95) ? kUnitOwner : kUnitOwner + 1;
            return {r, i};
        }
        Step s{Op::UnitCommand, tc};
        const int r = Pick(0, 99);
        if (r < 4) {
            s.op = Op::UninitializeUnit;
            s.via = AnyVia(true, true);
            s.a = kUnitOwner;
            s.b = Chance(0.5);
            up_.erase(tc);
        } else if (r < 6) {
            s.op = Op::Unreserve;
            s.via = AnyVia(true, true);
            s.a = kUnitOwner;
        } else if (r < 9) {
            s.op = Op::InitializeUnit;
            s.via = AnyVia(true, true);
            s.a = kUnitOwner;
        } else if (r < 16) {
            s = wheel ? WheelText() : ShutterText();
            s.tc = tc;
            s.via = AnyVia(true, false);
            s.b = Chance(0.5);
        } else if (r < 19) {
            s.op = Op::UnitCommand;
            s.via = AnyVia(true, false);
            s.a = Chance(0.7) ? 3 : 1;
        } else if (r < 23) {
            s.op = Op::ApplyDeferred;
            s.via = AnyVia(false, false);
            s.b = Chance(0.5) ? kWait : 0;
        } else if (wheel) {
            s = WheelStep(tc);
        } else {
            s = ShutterStep(tc);
        }
        return {s};
    }

    Step WheelStep(LONG tc) {
        Step s{Op::MoveTo, tc, AnyVia(false, true)};
        const int r = Pick(0, 99);
        if (r < 45) {
            s.a = Pick(0, 9);
            s.b = AnyFlags();
        } else if (r < 60) {
            s.op = Op::MoveRelative;
            s.a = Pick(-12, 12);
            s.b = AnyFlags();
        } else if (r < 82) {
            s.op = Op::VisitStatus;
            s.via = AnyVia(false, true);
            s.a = Pick(0, 9);
            s.b = PropPositionVisitStatus;
            const int k = Pick(0, 99);
            if (k < 45) s.value = I4(3);
            else if (k < 72) s.value = I4(1);
            else if (k < 84) s.value = I4(2);
            else if (k < 88) s.value = I4(0);
            else if (k < 94) s.value = Text(L"3");
            else s.value = Text(L"x");
            if (Chance(0.03)) s.b = PropPositionVisitStatus + 1;  // no such position property
            if (Chance(0.03)) s.a = 10;                           // no such position
            LONG status = 0;
            if (s.b == PropPositionVisitStatus && s.a <= 9 && (s.value.vt == VT_I4 || s.value.text == L"3")) {
                status = s.value.vt == VT_I4 ? s.value.n : 3;
                s.effects.push_back({kStatus + s.a, std::to_wstring(status)});
            }
        } else if (r < 92) {
            s.op = Op::PositionLabel;
            s.via = Via::Lookup;
            s.a = Pick(0, 9);
            const Choice& c = Any(kLabelsByCall);
            s.text = c.text;
            if (Chance(0.03)) s.a = -1;
            if (c.taken && s.a >= 0) s.effects.push_back({kLabel + s.a, c.text});
        } else {
            s.op = Op::WheelSpeed;
            s.via = AnyVia(true, false);
            static const double kSpeeds[] = {0, 1, 2, 3, 4, 5, 6, 7, 2.7, 9, 12};
            const int k = Pick(0, 9);
            s.value = k < 7 ? R8(Any(kSpeeds)) : k < 9 ? I4(Pick(0, 7)) : Text(L"5");
        }
        return s;
    }

    Step ShutterStep(LONG tc) {
        Step s{Op::SetState, tc, AnyVia(false, true)};
        const int r = Pick(0, 99);
        if (r < 45) {
            s.a = Chance(0.5);
            s.b = AnyFlags();
        } else if (r < 62) {
            s.op = Op::ToggleState;
            s.via = AnyVia(false, false);
            s.b = AnyFlags();
        } else if (r < 75) {
            s.op = Op::StateProperty;
            s.via = AnyVia(true, false);
            static const Value kStates[] = {I4(0), I4(1), I4(2), Text(L"1")};
            s.value = Any(kStates);
        } else if (r < 87) {
            s.op = Op::StateLabel;
            s.via = Via::Lookup;
            s.a = Chance(0.5);
            const Choice& c = Any(kLabelsByCall);
            s.text = c.text;
            if (c.taken) s.effects.push_back({s.a ? kTrueLabel : kFalseLabel, c.text});
        } else {
            s.op = Op::ShutterDelay;
            s.via = AnyVia(true, false);
            s.a = Chance(0.5) ? PropOpenDelay : PropCloseDelay;
            const int field = s.a == PropOpenDelay ? kOpenDelay : kCloseDelay;
            static const LONG kDelays[] = {0, 5, 20, 500, 10000, -5, 10001};
            const int k = Pick(0, 9);
            if (k < 8) {
                const LONG delay = Any(kDelays);
                s.value = I4(delay);
                if (delay <= 10000) s.effects.push_back({field, std::to_wstring(delay)});
            } else if (k == 8) {
                s.value = Text(L"50");
                s.effects.push_back({field, L"50"});
            } else {
                s.value = Text(L"x");
            }
        }
        return s;
    }

    std::vector<Step> DeviceStep() {
        Step s{Op::Start};
        const int r = Pick(0, 99);
        if (r < 22) return {DeviceText()};
        if (r < 44) return {DeviceProperty()};
        if (r < 51) return {OperationFlags()};
        if (r < 57) return {ComponentFlags()};
        if (r < 67) {
            Forget();
            return {Start()};
        }
        if (r < 75) {
            s.op = Op::Stop;
            s.a = Chance(0.9) ? kDeviceOwner : kDeviceOwner + 1;
            s.b = Chance(0.5);
            if (s.a == kDeviceOwner) {
                running_ = false;
                up_.clear();
            }
        } else if (r < 83) {
            s.op = Op::Command;
            s.a = Chance(0.75) ? 3 : 1;
            if (s.a == 3) Forget();
        } else if (r < 92) {
            s.op = Op::ApplyConfiguration;
            Forget();
        } else if (r < 95) {
            s.op = Op::ReleaseDevice;
            running_ = false;
            up_.clear();
        } else {
            s.op = Op::Fault;
            static const sim::Fault kFaults[] = {sim::Fault::PortMissing, sim::Fault::PortHeld, sim::Fault::WritesRefused};
            s.a = static_cast<LONG>(Any(kFaults));
            s.b = Chance(0.6);
            if (Chance(0.15)) s.a = 0;  // every fault off
        }
        return {s};
    }

    std::vector<Step> Next() {
        const int r = Pick(0, 99);
        if (!running_) {
            if (r < 35) return {Start()};
            if (r < 45) return UnitStep();
            return DeviceStep();
        }
        if (r < 63) return UnitStep();
        if (r < 94) return DeviceStep();
        if (r < 97) {
            Step s{Op::HoldUnit, AnyUnit()};
            return {s};
        }
        return {Step{Op::DropHeldUnits}};
    }

    // After a restart the sequence now and then takes its units again, whether or not
    // the restart kept them.
    void Forget() {
        if (Chance(0.5)) up_.clear();
    }

    Step Query() {
        static const LONG kDeviceCodes[] = {PropControllerType, PropConnectionType, PropDeviceEmulation, PropBaudRate,
                                            PropParity, PropCreateAllComponents};
        static const LONG kUnitCodes[] = {PropComponentEmulation, PropComponentOwner, PropWheelSpeed, PropCurrentState,
                                          PropOpenDelay, PropNextDelay, PropComponentFlags};
        Step s{Op::QGetSettings};
        const int r = Pick(0, 99);
        if (r < 22) s.op = Op::QGetSettings;
        else if (r < 40) { s.op = Op::QGetProperty; s.a = Any(kDeviceCodes); }
        else if (r < 52) { s.op = Op::QComponentIdentity; s.tc = AnyUnit(); }
        else if (r < 62) s.op = Op::QStoreCommand;
        else if (r < 70) s.op = Op::QStoreSettings;
        else if (r < 74) s.op = Op::QGetOperationFlags;
        else if (r < 78) { s.op = Op::QGetComponentFlags; s.tc = AnyUnit(); }
        else if (r < 81) s.op = Op::QGetIdentity;
        else if (r < 90) { s.op = Op::QUnitSettings; s.tc = AnyUnit(); s.via = AnyVia(true, false); }
        else if (r < 96) { s.op = Op::QUnitProperty; s.tc = AnyUnit(); s.a = Any(kUnitCodes); s.via = AnyVia(true, false); }
        else { s.op = Op::QUnitStore; s.tc = AnyUnit(); }
        return s;
    }

    std::mt19937 random_;
    bool running_ = false;
    std::set<LONG> up_;  // units the sequence has taken so far (roughly: a guide, not the model)
};

}  // namespace

namespace {

// ============================================================================
// The model and the checks
// ============================================================================

std::map<int, std::wstring> DefaultDeviceWord() {
    return {{kBaud, L"9600"},      {kParity, L"N"},     {kDataBits, L"8"},     {kStopBits, L"1"},
            {kRxBuffer, L"1024"},  {kTxBuffer, L"1024"}, {kTxMode, L"0"},      {kCharLimit, L"0"},
            {kTxDelay, L"0"},      {kConnection, L"1"}, {kController, L"1"},  {kDeviceFlags, L"0"},
            {kCreateAll, L"0"},    {kEntry + WheelTypeA, L"0"}, {kEntry + WheelTypeB, L"0"},
            {kEntry + ShutterTypeA, L"0"}, {kEntry + ShutterTypeB, L"0"}};
}

std::map<int, std::wstring> DefaultUnitWord(LONG tc) {
    std::map<int, std::wstring> word;
    if (IsWheelType(tc)) {
        for (int p = 0; p < 10; ++p) {
            word[kLabel + p] = L"Filter " + std::to_wstring(p);
            word[kStatus + p] = L"1";
        }
    } else {
        word[kTrueLabel] = L"Open";
        word[kFalseLabel] = L"Closed";
        word[kOpenDelay] = L"20";
        word[kCloseDelay] = L"5";
    }
    return word;
}

bool Emulates(const std::map<int, std::wstring>& word) { return (Number(word.at(kDeviceFlags)) & 2) != 0; }

// Whether a start makes the unit: every unit with create-all; otherwise a unit not
// marked absent that the controller has, or any such unit in emulation.
bool UnitWanted(const std::map<int, std::wstring>& word, LONG tc) {
    if (Number(word.at(kCreateAll)) != 0) return true;
    if (Number(word.at(kEntry + tc)) & 1) return false;
    return ModelHasUnit(Number(word.at(kController)), tc) || Emulates(word);
}

// A serial port that would not open makes the driver emulate the device from then on
// (it keeps the word, saved with its settings); a parallel one does not.
bool FallbackKeepsEmulation(LONG port) { return IsSerialPort(port); }

// The serial values the port is given, by the device's property codes, and the
// settings they come from.
const std::pair<LONG, int> kSerialValues[] = {
    {PropConnectionType, kConnection}, {PropBaudRate, kBaud},         {PropParity, kParity},
    {PropDataBits, kDataBits},         {PropStopBits, kStopBits},     {PropRxBufferSize, kRxBuffer},
    {PropTxBufferSize, kTxBuffer},     {PropTxMode, kTxMode},         {PropTxCharLimit, kCharLimit},
    {PropTxDelay, kTxDelay},
};

struct Violation {
    int invariant;  // 1 to 7
    std::string kind;  // what went wrong, in a few words: violations are grouped by it
    size_t step;       // the sequence's step after which it was seen
    std::string what;
};

struct Counters {
    std::array<unsigned long long, 8> checked{};
    std::array<unsigned long long, 8> violated{};
    // Move bytes that reached a wheel still turning from the byte before: what the
    // controller does with them is not documented (the model queues them).
    unsigned long long whileTurning = 0, moves = 0;
};

struct RunOutcome {
    std::vector<Violation> violations;
    std::vector<std::string> results;  // per step; empty for a query the run left out
    std::vector<std::string> line;     // every port event, for comparing the two runs
    std::string final;                 // the settings everything ends with
};

const char* EventName(host::PortEvent::Kind kind) {
    switch (kind) {
    case host::PortEvent::Opened: return "opened";
    case host::PortEvent::OpenFailed: return "open failed";
    case host::PortEvent::EmulationOn: return "emulation on";
    case host::PortEvent::EmulationRefused: return "emulation refused";
    case host::PortEvent::Written: return "written";
    case host::PortEvent::WriteFailed: return "write failed";
    case host::PortEvent::Emulated: return "emulated";
    case host::PortEvent::Received: return "received";
    }
    return "?";
}

std::string PortText(LONG port) {
    return IsSerialPort(port) ? "COM" + std::to_string(port)
           : IsParallelPort(port) ? "LPT" + std::to_string(port - kFirstParallelPort + 1)
                                  : "port " + std::to_string(port);
}

std::string ByteText(BYTE b) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", b);
    return buffer;
}

// The "not available" prompts the driver shows, answered at once with OK: a CBT hook on
// the thread that runs the sequences presses the button of every message box as it is
// activated, and keeps its text.
std::vector<std::wstring> g_prompts;
HHOOK g_promptHook = nullptr;

LRESULT CALLBACK AnswerPrompts(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        GetClassNameW(window, className, 16);
        if (std::wstring(className) == L"#32770") {
            wchar_t text[512] = {};
            GetDlgItemTextW(window, 0xFFFF, text, 512);
            g_prompts.push_back(text);
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    }
    return CallNextHookEx(g_promptHook, code, wParam, lParam);
}

VirtualClock g_clock;

// For the crash report: the sequence being run and how far it got.
const std::vector<Step>* g_running = nullptr;
size_t g_runningStep = 0;

// Simulators that objects left alive by a run may still point at.
std::vector<std::unique_ptr<sim::Lambda10Simulator>> g_keptSimulators;

// Registered as a sink with every device the host makes: the device holds it until it
// is destroyed (and never calls it), so it tells whether a device the host released
// is still alive, and only then may the harness reach that device again.
class AliveProbe final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }  // owned by the runner
    bool HeldByDevice() const { return refs_ > 0; }

private:
    LONG refs_ = 0;
};

class Runner {
public:
    Runner(const std::vector<Step>& steps, bool withQueries, Counters* counters)
        : steps_(steps), withQueries_(withQueries), counters_(counters) {}

    RunOutcome Run() {
        Setup();
        for (size_t i = 0; i < steps_.size(); ++i) {
            if (IsQuery(steps_[i].op) && !withQueries_) {
                out_.results.push_back("");
                continue;
            }
            RunStep(steps_[i], i);
        }
        // Every sequence ends with a start: what it does is what the host said last.
        Step last{Op::Start};
        last.a = kDeviceOwner;
        RunStep(last, steps_.size());
        Finish();
        return std::move(out_);
    }

private:
    // ---- set-up and the end ----

    void Setup() {
        g_clock.Set(100000);
        sim_ = std::make_unique<sim::Lambda10Simulator>(sim::ControllerType::Lambda10_2);
        for (LONG n = kFirstSerialPort; n <= kLastSerialPort; ++n) host::RouteSerialPortToSimulator(n, sim_.get());
        for (LONG n = kFirstParallelPort; n <= kLastParallelPort; ++n) host::RouteParallelPortToSimulator(n, sim_.get());
        host::TakePortEvents();
        g_prompts.clear();
        // Port stand-ins an earlier run left alive are not this run's.
        const std::vector<host::PortStandIn*> earlier = host::LivePorts();
        earlierPorts_ = std::set<host::PortStandIn*>(earlier.begin(), earlier.end());
        NewDevice();
        ForgetAll();
        real_ = {1, 1};  // a new wheel takes itself to stand at 1, and so it does
        turningUntil_ = {g_clock.Now(), g_clock.Now()};
        g_running = &steps_;
    }

    void NewDevice() {
        device_.Reset();
        CoCreateInstance(CLSID_Lambda10Dev, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDevice),
                         reinterpret_cast<void**>(device_.GetAddressOf()));
        probe_ = std::make_unique<AliveProbe>();
        LONG cookie = 0;
        if (device_) device_->RegisterSink(&cookie, 0, probe_.get());
    }

    // The host lets the device go; the harness keeps a way back to it for as long as
    // it lives on.
    void LetDeviceGo() {
        released_.push_back({device_.Get(), std::move(probe_), owner_});
        device_.Reset();
    }

    bool ReleasedAlive() const {
        for (const ReleasedDevice& r : released_)
            if (r.probe && r.probe->HeldByDevice()) return true;
        return false;
    }

    // Released devices that live on (reported already) are stopped and freed, so that
    // they neither hold the port for the rest of the run nor pile up over a long one.
    void FreeReleased() {
        for (ReleasedDevice& r : released_) {
            if (!r.probe->HeldByDevice()) continue;
            r.device->AddRef();
            for (LONG owner : {r.owner, kDeviceOwner, kDeviceOwner + 1, 0L, 99L})
                if (SUCCEEDED(r.device->Uninitialize(VARIANT_FALSE, owner))) break;
            r.device->Release();
            if (r.probe->HeldByDevice()) {
                (void)r.probe.release();  // the device still points at it
                leaked_ = true;
            }
        }
        released_.clear();
        host::TakePortEvents();
    }

    // What a new device object knows: nothing the host said to the one before.
    void ForgetAll() {
        word_ = DefaultDeviceWord();
        for (LONG tc : kUnitTypes) Forget(tc);
        model_ = -1;
        online_ = false;
        promptSinceConnect_ = false;
        expect238_.clear();
    }

    void Forget(LONG tc) {
        unitWord_[tc] = DefaultUnitWord(tc);
        lastMove_[tc] = -1;
        lastShutter_[tc] = -1;
    }

    void Finish() {
        // What everything ends with, for the comparison of the two runs (and the
        // fixed-point check of what the device and its units write).
        std::wstring final;
        Bstr text;
        if (device_ && SUCCEEDED(device_->GetSettings(text.Out()))) {
            final = text.Text();
            CheckDeviceFixedPoint(final, steps_.size());
        }
        for (LONG tc : kUnitTypes) {
            ComPtr<IComponent> unit = Current(tc);
            Bstr unitText;
            if (unit && SUCCEEDED(unit->GetSettings(unitText.Out()))) {
                final += L"\n" + Widen(UnitName(tc)) + L": " + unitText.Text();
                CheckUnitFixedPoint(unitText.Text(), tc, steps_.size());
            }
        }
        VARIANT_BOOL running = 0;
        if (device_) device_->IsInitialized(&running);
        out_.final = Narrow(final) + (running ? "\nrunning" : "\nstopped");

        // The host stops the device with the owner it started it for and lets everything
        // go: nothing of the driver or the stand-ins may stay. (A release of a running
        // device is a step of its own.)
        for (LONG owner : {owner_, kDeviceOwner, kDeviceOwner + 1, 0L, 99L})
            if (running && device_ && SUCCEEDED(device_->Uninitialize(VARIANT_FALSE, owner))) break;
        held_.clear();
        if (orphan_) DroppedUnits(steps_.size());
        LetDeviceGo();
        if (!leaked_) {
            Check(4, ModuleLock::Count() == 0, "leak", steps_.size(), [&] {
                return std::to_string(ModuleLock::Count()) + " object(s) still alive after the host released everything";
            });
        }
        if (!leaked_) {
            Check(4, !sim_->IsPortOpen(), "port held after release", steps_.size(),
                  [] { return std::string("the port is still open after the host released everything"); });
        }
        FreeReleased();
        host::TakePortEvents();
        g_prompts.clear();
        sim_->ClearFaults();
        if (ModuleLock::Count() != 0) {
            // Left alive: they may still point at this simulator. Count them once.
            while (ModuleLock::Count() > 0) ModuleLock::Unlock();
            g_keptSimulators.push_back(std::move(sim_));
        }
        sim_.reset();
        g_running = nullptr;
    }

    // ---- checks ----

    template <class Message>
    void Check(int invariant, bool holds, const char* kind, size_t step, Message message) {
        if (counters_) ++counters_->checked[invariant];
        if (holds) return;
        if (counters_) ++counters_->violated[invariant];
        out_.violations.push_back({invariant, kind, step, message()});
    }

    // A check of a state: a state that stays wrong from one call to the next is one
    // violation, not one per call.
    template <class Message>
    void CheckState(int invariant, bool holds, const char* kind, size_t step, Message message) {
        if (holds) {
            Check(invariant, true, kind, step, message);
            return;
        }
        std::string what = message();
        const std::string key = std::string(kind) + "|" + what;
        wrongNow_.insert(key);
        if (wrongBefore_.count(key)) {
            if (counters_) ++counters_->checked[invariant];
            return;
        }
        Check(invariant, false, kind, step, [&] { return what; });
    }

    ComPtr<IComponent> Current(LONG tc) {
        ComPtr<IComponent> unit;
        if (!device_ || FAILED(device_->GetComponentByTypeCode(tc, unit.GetAddressOf()))) unit.Reset();
        return unit;
    }

    static LONG Position(IComponent* unit) {
        ComPtr<IFilterWheel> wheel;
        LONG p = -1;
        if (unit && SUCCEEDED(unit->QueryInterface(__uuidof(IFilterWheel), reinterpret_cast<void**>(wheel.GetAddressOf()))))
            wheel->GetCurrentPosition(&p);
        return p;
    }

    static bool Flag(IComponent* unit, HRESULT (STDMETHODCALLTYPE IComponent::*query)(VARIANT_BOOL*)) {
        VARIANT_BOOL value = 0;
        return unit && SUCCEEDED((unit->*query)(&value)) && value != 0;
    }

    static bool SaysEmulated(IComponent* unit) {
        Variant value;
        SHORT on = 0;
        return unit && SUCCEEDED(unit->GetProperty(PropComponentEmulation, value.Out())) && ToInt16(value.Get(), &on) &&
               on != 0;
    }

    bool Running() {
        VARIANT_BOOL running = 0;
        return device_ && SUCCEEDED(device_->IsInitialized(&running)) && running;
    }

    void CheckDeviceFixedPoint(const std::wstring& text, size_t step) {
        ComPtr<IDevice> fresh;
        if (FAILED(CoCreateInstance(CLSID_Lambda10Dev, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDevice),
                                    reinterpret_cast<void**>(fresh.GetAddressOf()))))
            return;
        Bstr given(text), written;
        fresh->SetSettings(given.Get());
        fresh->GetSettings(written.Out());
        Check(5, written.Text() == text, "device text", step, [&] {
            return "the device wrote " + Quote(text) + "; a fresh device given it writes " + Quote(written.Text());
        });
    }

    void CheckUnitFixedPoint(const std::wstring& text, LONG tc, size_t step) {
        ComPtr<IComponent> fresh;
        const CLSID& clsid = IsWheelType(tc) ? CLSID_Lambda10CmpFilterWheel : CLSID_Lambda10CmpShutter;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IComponent),
                                    reinterpret_cast<void**>(fresh.GetAddressOf()))))
            return;
        Bstr given(text), written;
        fresh->SetSettings(given.Get(), VARIANT_FALSE);
        fresh->GetSettings(written.Out());
        Check(5, written.Text() == text, IsWheelType(tc) ? "wheel text" : "shutter text", step, [&] {
            return UnitName(tc) + " wrote " + Quote(text) + "; a fresh one given it writes " + Quote(written.Text());
        });
    }

    // Where the unit's labels, visiting rules or delays differ from the host's word.
    std::string UnitWordDifference(IComponent* unit, LONG tc) {
        const std::map<int, std::wstring>& word = unitWord_[tc];
        std::string differences;
        auto differ = [&](const std::string& what, const std::wstring& has, const std::wstring& said) {
            if (has != said) differences += (differences.empty() ? "" : ", ") + what + " " + Quote(has) + " (the host said " + Quote(said) + ")";
        };
        if (IsWheelType(tc)) {
            ComPtr<IFilterWheel> wheel;
            if (FAILED(unit->QueryInterface(__uuidof(IFilterWheel), reinterpret_cast<void**>(wheel.GetAddressOf())))) return "";
            for (LONG p = 0; p < 10; ++p) {
                Bstr label;
                wheel->GetPositionLabel(p, label.Out());
                differ("label " + std::to_string(p), label.Text(), word.at(kLabel + p));
                Variant status;
                LONG n = -999;
                if (SUCCEEDED(wheel->GetPositionProperty(p, PropPositionVisitStatus, status.Out()))) ToInt32(status.Get(), &n);
                differ("visiting rule " + std::to_string(p), std::to_wstring(n), std::to_wstring(Number(word.at(kStatus + p))));
            }
        } else {
            ComPtr<IShutter> shutter;
            if (FAILED(unit->QueryInterface(__uuidof(IShutter), reinterpret_cast<void**>(shutter.GetAddressOf())))) return "";
            Bstr open, closed;
            shutter->GetStateLabel(VARIANT_TRUE, open.Out());
            shutter->GetStateLabel(VARIANT_FALSE, closed.Out());
            differ("open label", open.Text(), word.at(kTrueLabel));
            differ("closed label", closed.Text(), word.at(kFalseLabel));
            for (auto [code, field] : {std::pair{PropOpenDelay, kOpenDelay}, std::pair{PropCloseDelay, kCloseDelay}}) {
                Variant delay;
                LONG n = -999;
                if (SUCCEEDED(unit->GetProperty(code, delay.Out()))) ToInt32(delay.Get(), &n);
                differ(code == PropOpenDelay ? "open delay" : "close delay", std::to_wstring(n), word.at(field));
            }
        }
        return differences;
    }

    // ---- the model's reading of a call ----

    void TakeWord(const Step& s, HRESULT hr, bool unitReached) {
        const std::vector<Effect> effects = s.op == Op::SetSettings    ? ReadDeviceText(s.text)
                                            : s.op == Op::UnitSettings ? ReadUnitText(s.tc, s.text)
                                                                       : s.effects;
        for (const Effect& e : effects) {
            if (e.field < kLabel) {
                if (IsUnitOp(s.op)) continue;
                if (s.op == Op::SetComponentFlags && FAILED(hr)) continue;  // the entry is the device's to have
                if (e.field == kEmulation) {
                    LONG flags = Number(word_[kDeviceFlags]);
                    flags = e.value == L"1" ? (flags | 2) : (flags & ~2);
                    word_[kDeviceFlags] = std::to_wstring(flags);
                } else {
                    word_[e.field] = e.value;
                }
            } else if (unitReached) {
                unitWord_[s.tc][e.field] = e.value;
            }
        }
    }

    // ---- one step ----

    struct Target {
        ComPtr<IComponent> unit;
        bool attached = false;  // the unit the device has for that type code
        LONG index = 99;        // for the device's forwarding (99: no such index)
        bool none = false;      // nothing to call
    };

    Target Resolve(const Step& s) {
        Target t;
        ComPtr<IComponent> current = Current(s.tc);
        if (s.via == Via::Held) {
            auto it = held_.find(s.tc);
            if (it == held_.end()) {
                t.none = true;
                return t;
            }
            t.unit = it->second;
            t.attached = current && current.Get() == t.unit.Get();
            return t;
        }
        t.unit = current;
        t.attached = static_cast<bool>(current);
        if (s.via == Via::Index) {
            LONG index = 0;
            if (device_ && SUCCEEDED(device_->GetComponentIndex(s.tc, &index))) t.index = index;
        } else if (!current) {
            t.none = true;
        }
        return t;
    }

    template <class Itf>
    static ComPtr<Itf> As(IComponent* unit) {
        ComPtr<Itf> itf;
        if (unit) unit->QueryInterface(__uuidof(Itf), reinterpret_cast<void**>(itf.GetAddressOf()));
        return itf;
    }

    HRESULT Execute(const Step& s, Target& t) {
        IDevice* d = device_.Get();
        if (!d) return E_POINTER;
        const bool index = s.via == Via::Index;
        const bool aux = s.via == Via::Aux;
        IComponent* u = t.unit.Get();
        switch (s.op) {
        case Op::SetSettings: {
            Bstr text(s.text);
            return d->SetSettings(text.Get());
        }
        case Op::SetProperty: return d->SetProperty(s.a, MakeVariant(s.value).Get());
        case Op::SetOperationFlags: return d->SetOperationFlags(MakeVariant(s.value).Get());
        case Op::SetComponentFlags: return d->SetComponentOperationFlags(s.tc, MakeVariant(s.value).Get());
        case Op::Start: return d->Initialize(s.a);
        case Op::Stop: return d->Uninitialize(s.b ? VARIANT_TRUE : VARIANT_FALSE, s.a);
        case Op::Command: return d->ExecuteCommand(s.a);
        case Op::ApplyConfiguration: return d->ApplyConfiguration();
        case Op::ReleaseDevice: return S_OK;  // done by the runner
        case Op::Fault:
            if (s.a == 0) sim_->ClearFaults();
            else sim_->SetFault(static_cast<sim::Fault>(s.a), s.b != 0);
            return S_OK;
        case Op::HoldUnit:
            if (ComPtr<IComponent> unit = Current(s.tc)) held_[s.tc] = unit;
            return S_OK;
        case Op::DropHeldUnits:
            held_.clear();
            if (orphan_) DroppedUnits(step_);
            return S_OK;
        case Op::QGetSettings: {
            Bstr text;
            const HRESULT hr = d->GetSettings(text.Out());
            if (SUCCEEDED(hr)) CheckDeviceFixedPoint(text.Text(), step_);
            return hr;
        }
        case Op::QGetProperty: {
            Variant v;
            return d->GetProperty(s.a, v.Out());
        }
        case Op::QComponentIdentity: {
            LONG i = 99;
            d->GetComponentIndex(s.tc, &i);
            Bstr name, description, settings;
            LONG typeCode = 0;
            const HRESULT hr = d->GetComponentIdentity(i, name.Out(), description.Out(), settings.Out(), &typeCode);
            if (SUCCEEDED(hr)) CheckUnitFixedPoint(settings.Text(), s.tc, step_);
            return hr;
        }
        case Op::QStoreCommand: return d->ExecuteCommand(4);
        case Op::QStoreSettings: return d->StoreSettings();
        case Op::QGetOperationFlags: {
            Variant v;
            return d->GetOperationFlags(v.Out());
        }
        case Op::QGetComponentFlags: {
            Variant v;
            return d->GetComponentOperationFlags(s.tc, v.Out());
        }
        case Op::QGetIdentity: {
            Bstr name, description, settings, comment;
            LONG count = 0;
            return d->GetIdentity(name.Out(), description.Out(), settings.Out(), comment.Out(), &count);
        }
        default: break;
        }
        // A unit's call.
        if (t.none) return S_FALSE;
        if (index) {
            switch (s.op) {
            case Op::Reserve: return d->ReserveComponent(t.index, s.a);
            case Op::Unreserve: return d->UnreserveComponent(t.index, s.a);
            case Op::InitializeUnit: return d->InitializeComponent(t.index, s.a);
            case Op::UninitializeUnit: return d->UninitializeComponent(t.index, s.b ? VARIANT_TRUE : VARIANT_FALSE, s.a);
            case Op::UnitSettings: {
                Bstr text(s.text);
                return d->SetComponentSettings(t.index, text.Get(), s.b ? VARIANT_TRUE : VARIANT_FALSE);
            }
            case Op::WheelSpeed: return d->SetComponentProperty(t.index, PropWheelSpeed, MakeVariant(s.value).Get());
            case Op::StateProperty: return d->SetComponentProperty(t.index, PropCurrentState, MakeVariant(s.value).Get());
            case Op::ShutterDelay: return d->SetComponentProperty(t.index, s.a, MakeVariant(s.value).Get());
            case Op::UnitCommand: return d->ExecuteComponentCommand(t.index, s.a);
            case Op::QUnitSettings: {
                Bstr text;
                const HRESULT hr = d->GetComponentSettings(t.index, text.Out());
                if (SUCCEEDED(hr)) CheckUnitFixedPoint(text.Text(), s.tc, step_);
                return hr;
            }
            case Op::QUnitProperty: {
                Variant v;
                return d->GetComponentProperty(t.index, s.a, v.Out());
            }
            default: break;
            }
        }
        if (!u) return S_FALSE;
        switch (s.op) {
        case Op::Reserve: return aux ? As<IComponentAux>(u)->Reserve(s.a) : u->Reserve(s.a);
        case Op::Unreserve: return aux ? As<IComponentAux>(u)->Unreserve(s.a) : u->Unreserve(s.a);
        case Op::InitializeUnit: return aux ? As<IComponentAux>(u)->Initialize(s.a) : u->Initialize(s.a);
        case Op::UninitializeUnit: {
            const VARIANT_BOOL save = s.b ? VARIANT_TRUE : VARIANT_FALSE;
            return aux ? As<IComponentAux>(u)->Uninitialize(save, s.a) : u->Uninitialize(save, s.a);
        }
        case Op::MoveTo:
            if (aux) return As<IFilterWheelAux>(u)->MoveTo(s.a, s.b);
            return As<IFilterWheel>(u)->MoveTo(s.a, s.b);
        case Op::MoveRelative:
            if (aux) return As<IFilterWheelAux>(u)->MoveRelative(s.a, s.b);
            return As<IFilterWheel>(u)->MoveRelative(s.a, s.b);
        case Op::ApplyDeferred: return aux ? As<IComponentAux>(u)->ApplyDeferred(s.b) : u->ApplyDeferred(s.b);
        case Op::PositionLabel: {
            Bstr label(s.text);
            return As<IFilterWheel>(u)->SetPositionLabel(s.a, label.Get());
        }
        case Op::VisitStatus:
            if (aux) return As<IFilterWheelAux>(u)->SetPositionProperty(s.a, s.b, MakeVariant(s.value).Get());
            return As<IFilterWheel>(u)->SetPositionProperty(s.a, s.b, MakeVariant(s.value).Get());
        case Op::WheelSpeed: return u->SetProperty(PropWheelSpeed, MakeVariant(s.value).Get());
        case Op::UnitSettings: {
            Bstr text(s.text);
            return u->SetSettings(text.Get(), s.b ? VARIANT_TRUE : VARIANT_FALSE);
        }
        case Op::SetState:
            if (aux) return As<IShutterAux>(u)->SetState(s.a ? VARIANT_TRUE : VARIANT_FALSE, s.b);
            return As<IShutter>(u)->SetState(s.a ? VARIANT_TRUE : VARIANT_FALSE, s.b);
        case Op::ToggleState: return As<IShutter>(u)->ToggleState(s.b);
        case Op::StateProperty: return u->SetProperty(PropCurrentState, MakeVariant(s.value).Get());
        case Op::StateLabel: {
            Bstr label(s.text);
            return As<IShutter>(u)->SetStateLabel(s.a ? VARIANT_TRUE : VARIANT_FALSE, label.Get());
        }
        case Op::ShutterDelay: return u->SetProperty(s.a, MakeVariant(s.value).Get());
        case Op::UnitCommand: return u->ExecuteCommand(s.a);
        case Op::QUnitSettings: {
            Bstr text;
            const HRESULT hr = u->GetSettings(text.Out());
            if (SUCCEEDED(hr)) CheckUnitFixedPoint(text.Text(), s.tc, step_);
            return hr;
        }
        case Op::QUnitProperty: {
            Variant v;
            return u->GetProperty(s.a, v.Out());
        }
        case Op::QUnitStore: return u->ExecuteCommand(2);
        default: return E_NOTIMPL;
        }
    }

    // What the checks read before a call. No reference is kept: the harness must not
    // hold the units the way a host would.
    struct Before {
        bool running = false;
        std::set<LONG> units;
        std::map<LONG, bool> reserved, initialized;
        std::map<LONG, LONG> position;
    };

    Before Look() {
        Before b;
        b.running = Running();
        for (LONG tc : kUnitTypes) {
            ComPtr<IComponent> unit = Current(tc);
            if (!unit) continue;
            b.reserved[tc] = Flag(unit.Get(), &IComponent::IsReserved);
            b.initialized[tc] = Flag(unit.Get(), &IComponent::IsInitialized);
            if (IsWheelType(tc)) b.position[tc] = Position(unit.Get());
            b.units.insert(tc);
        }
        return b;
    }

    void RunStep(const Step& s, size_t i) {
        step_ = i;
        g_runningStep = i;
        const Before before = Look();
        Target target;
        if (IsUnitOp(s.op)) target = Resolve(s);
        const bool heldAtRelease = !held_.empty();
        HRESULT hr = S_OK;
        if (s.op == Op::ReleaseDevice) {
            LetDeviceGo();
        } else {
            hr = Execute(s, target);
        }
        out_.results.push_back(target.none ? "(no such unit: nothing called)" : ResultText(hr));
        const bool unitReached = IsUnitOp(s.op) && !target.none && target.attached;
        TakeWord(s, hr, unitReached);

        std::vector<host::PortEvent> events = host::TakePortEvents();
        std::vector<std::wstring> prompts;
        prompts.swap(g_prompts);
        for (const host::PortEvent& e : events) {
            std::string entry = "step " + std::to_string(i + 1) + ": " + PortText(e.port) + " " + EventName(e.kind);
            if (e.kind == host::PortEvent::Written || e.kind == host::PortEvent::Emulated || e.kind == host::PortEvent::WriteFailed)
                entry += " " + ByteText(e.byte);
            out_.line.push_back(entry);
        }
        for (const std::wstring& p : prompts) out_.line.push_back("step " + std::to_string(i + 1) + ": prompt " + Narrow(p));

        if (s.op == Op::ReleaseDevice) {
            Released(before, heldAtRelease, i);
            return;
        }
        Bytes(s, i, target, before, events, prompts);
        if (connected_) ConnectedAs(i);
        After(s, i, hr, target, before);
    }

    // The host released the device (and makes a new one).
    void Released(const Before& before, bool holding, size_t i) {
        if (!holding) {
            Check(4, ModuleLock::Count() == 0, "leak", i, [&] {
                return std::to_string(ModuleLock::Count()) + " object(s) still alive after the host released the device";
            });
        }
        if (before.running) {
            Check(4, !sim_->IsPortOpen(), holding ? "released device kept alive holds the port" : "released device holds the port",
                  i, [&] {
                      return std::string("the host released the running device") +
                             (holding ? " (while it kept a unit)" : "") + ", and the port is still open";
                  });
        }
        // A device the host still reaches through a unit it kept lives on (and may hold
        // the port) until the host lets the unit go; any other is freed now.
        orphan_ = holding;
        if (!holding) FreeReleased();
        owner_ = 0;
        NewDevice();
        ForgetAll();
        real_ = {-1, -1};
    }

    // The host let go of the units it kept from a device it had released: nothing of
    // that device may stay.
    void DroppedUnits(size_t i) {
        Check(4, !ReleasedAlive(), "released device outlives the units the host kept", i, [] {
            return std::string("the host released the device and then the units it kept, and the device is still alive");
        });
        FreeReleased();
        orphan_ = false;
    }

    // The bytes and connects of one call, in the order the ports saw them.
    void Bytes(const Step& s, size_t i, const Target& target, const Before& before,
               const std::vector<host::PortEvent>& events, const std::vector<std::wstring>& prompts) {
        connected_ = false;
        bool firstMove = true;
        std::vector<host::PortEvent::Kind> connect;
        LONG connectPort = 0;
        for (const host::PortEvent& e : events) {
            switch (e.kind) {
            case host::PortEvent::Opened:
            case host::PortEvent::OpenFailed:
            case host::PortEvent::EmulationOn:
            case host::PortEvent::EmulationRefused:
                if (connect.empty() || connectPort != e.port) connect.clear();
                connectPort = e.port;
                connect.push_back(e.kind);
                if (e.kind == host::PortEvent::Opened || e.kind == host::PortEvent::EmulationOn) {
                    Connected(connectPort, connect, i);
                    connect.clear();
                }
                break;
            case host::PortEvent::Written:
            case host::PortEvent::Emulated:
            case host::PortEvent::WriteFailed:
                Byte(s, i, target, before, e, &firstMove);
                break;
            default: break;
            }
        }
        if (!connect.empty()) Connected(connectPort, connect, i);
        if (!prompts.empty()) promptSinceConnect_ = true;
    }

    // A port was opened (or emulated) for the device: what the host said last decides
    // which port, its serial values and whether it emulates.
    void Connected(LONG port, const std::vector<host::PortEvent::Kind>& kinds, size_t i) {
        connected_ = true;
        const LONG wanted = Number(word_[kConnection]);
        if (!IsSerialPort(wanted) && !IsParallelPort(wanted)) {
            Check(6, false, "start without a port", i, [&] {
                return "the host's settings name no port, but the device connected on " + PortText(port);
            });
        }
        model_ = Number(word_[kController]);
        online_ = false;
        promptSinceConnect_ = false;
        expect238_[port] = true;
        if (!IsSerialPort(wanted) && !IsParallelPort(wanted)) return;
        Check(6, port == wanted, "port number", i, [&] {
            return "the device connected on " + PortText(port) + "; the host's settings name " + PortText(wanted);
        });
        const bool emulate = Emulates(word_);
        const bool unavailable = sim_->HasFault(sim::Fault::PortMissing) || sim_->HasFault(sim::Fault::PortHeld);
        std::vector<host::PortEvent::Kind> expected;
        if (emulate) expected = {host::PortEvent::EmulationOn};
        else if (unavailable) expected = {host::PortEvent::OpenFailed, host::PortEvent::EmulationOn};
        else expected = {host::PortEvent::Opened};
        Check(6, kinds == expected, "emulation at the port", i, [&] {
            std::string seen, want;
            for (auto k : kinds) seen += std::string(seen.empty() ? "" : ", ") + EventName(k);
            for (auto k : expected) want += std::string(want.empty() ? "" : ", ") + EventName(k);
            return "the port saw \"" + seen + "\" where the host's emulation word (" + (emulate ? "on" : "off") +
                   ") and the port (" + (unavailable ? "not available" : "free") + ") make \"" + want + "\"";
        });
        if (IsSerialPort(port)) {
            std::map<LONG, std::wstring> given;
            for (const host::PropertyCall& call : host::LastPortLog().properties) given[call.code] = call.value;
            for (const auto& [code, field] : kSerialValues) {
                const std::wstring has = given.count(code) ? given[code] : L"(none)";
                Check(6, has == word_[field], "serial values", i, [&, code = code, field = field] {
                    return std::string("the port got ") + PropertyName(code) + " " + Quote(has) +
                           "; the host said " + Quote(word_[field]);
                });
            }
        }
        if (!emulate && unavailable && FallbackKeepsEmulation(port) && kinds == expected) {
            // The driver keeps the device in emulation from now on (and saves it).
            word_[kDeviceFlags] = std::to_wstring(Number(word_[kDeviceFlags]) | 2);
        }
    }

    // The controller the device connected to is the one it says it has right after the
    // connect; the bytes are judged by it from then on (6 judges it by the host's word).
    void ConnectedAs(size_t i) {
        Variant type;
        LONG model = -1;
        if (!device_ || FAILED(device_->GetProperty(PropControllerType, type.Out())) || !ToInt32(type.Get(), &model) ||
            !IsModel(model))
            return;
        const LONG wanted = Number(word_[kController]);
        Check(6, model == wanted, "controller type", i, [&] {
            return "the device connected to a " + Narrow(ModelName(model)) + "; the host's settings name a " +
                   Narrow(ModelName(wanted));
        });
        model_ = model;
    }

    static bool IsStatus(const std::map<int, std::wstring>& word, LONG p, LONG status) {
        return Number(word.at(kStatus + p)) == status;
    }

    void Byte(const Step& s, size_t i, const Target& target, const Before& before, const host::PortEvent& e,
              bool* firstMove) {
        const bool unitStep = IsUnitOp(s.op);
        const bool first = expect238_[e.port];
        expect238_[e.port] = false;
        const BYTE b = e.byte;
        // The unit the byte is for: the caller's, or (for the device's own calls) what
        // the byte says.
        LONG sender = unitStep ? s.tc : 0;
        if (e.kind == host::PortEvent::Written) {
            if (b == kGoOnlineByte) {
                // Right after a connect; or, when the connect's own 238 did not reach the
                // controller (the line refused it), before the next command.
                Check(1, first || !online_, "238 after no connect", i,
                      [&] { return "238 on " + PortText(e.port) + " with no connect right before it"; });
                online_ = true;
                return;
            }
            Check(1, !first, "connect without 238", i, [&] {
                return "the connect on " + PortText(e.port) + " began with " + ByteText(b) + ", not 238";
            });
            if (unitStep && !target.attached) {
                // A unit the device no longer has: nothing else about the byte is the
                // device's connection's.
                Check(1, false, "byte from a unit the device dropped", i, [&] {
                    return ByteText(b) + " came from a " + UnitName(sender) + " object the device no longer has";
                });
                if (DecodeByte(b, model_ >= 0 ? model_ : kLambda10_2).kind == ControllerCommand::Move)
                    Turn(s, i, DecodeByte(b, model_ >= 0 ? model_ : kLambda10_2), before, firstMove, e.tick);
                return;
            }
            Check(1, model_ >= 0, "byte without a connect", i,
                  [&] { return ByteText(b) + " on " + PortText(e.port) + " before the device connected to a controller"; });
            if (model_ < 0) return;
            Check(1, online_, "byte to a controller not on line", i, [&] {
                return ByteText(b) + " reached the controller on " + PortText(e.port) + ", which got no 238 since the connect";
            });
            const ControllerCommand c = DecodeByte(b, model_);
            const std::string model = Narrow(ModelName(model_));
            if (unitStep && !ModelHasUnit(model_, sender)) {
                Check(1, false, "unit the controller lacks sent a byte", i, [&] {
                    return UnitName(sender) + " sent " + ByteText(b) + " to a " + model + ", which has no " + UnitName(sender);
                });
            } else if (c.kind == ControllerCommand::Unknown || c.kind == ControllerCommand::GoOnline) {
                Check(1, false, "byte the controller does not take", i, [&] {
                    return ByteText(b) + (unitStep ? " from " + UnitName(sender) : std::string()) + " means nothing to a " + model;
                });
            } else if (unitStep) {
                Check(1, c.typeCode == sender, "byte for another unit", i, [&] {
                    return ByteText(b) + " (" + UnitName(c.typeCode) + " to a " + model + ") came from " + UnitName(sender);
                });
            } else {
                const bool attached = static_cast<bool>(Current(c.typeCode)) || before.units.count(c.typeCode);
                Check(1, attached, "byte for a unit the device has not", i, [&] {
                    return ByteText(b) + " (" + UnitName(c.typeCode) + ") during a device call, with no " +
                           UnitName(c.typeCode) + " attached";
                });
                sender = c.typeCode;
            }
            if (c.kind == ControllerCommand::Move) Turn(s, i, c, before, firstMove, e.tick);
        } else if (e.kind == host::PortEvent::Emulated) {
            if (b == kGoOnlineByte) return;
            if (!unitStep && model_ >= 0) {
                const ControllerCommand c = DecodeByte(b, model_);
                if (c.kind == ControllerCommand::Move || c.kind == ControllerCommand::Shutter) sender = c.typeCode;
            }
        } else {
            return;  // not taken: nothing was sent
        }
        // What was sent to the unit: the last of it is what the unit must report.
        if (sender == 0 || (unitStep && !target.attached)) return;
        if (IsWheelType(sender)) {
            lastMove_[sender] = b & 0x0F;
        } else if (IsShutterType(sender)) {
            BYTE opens = 0, closes = 0;
            ShutterByte(sender, true, &opens);
            ShutterByte(sender, false, &closes);
            if (b == opens) lastShutter_[sender] = 1;
            else if (b == closes) lastShutter_[sender] = 0;
        }
        if (unitStep) {
            if (e.kind == host::PortEvent::Written) reachedController_ = true;
            else swallowed_ = true;
        }
    }

    // A move byte reached the controller: follow the wheel the short way round.
    void Turn(const Step& s, size_t i, const ControllerCommand& c, const Before& before, bool* firstMove, DWORD tick) {
        const int wheel = c.typeCode == WheelTypeA ? 0 : 1;
        const int from = real_[wheel], to = c.position;
        const bool turning = static_cast<LONG>(tick - turningUntil_[wheel]) < 0;
        turningUntil_[wheel] = (turning ? turningUntil_[wheel] : tick) + CommandTimeMs(c);
        if (counters_) {
            ++counters_->moves;
            counters_->whileTurning += turning;
        }
        const bool first = *firstMove;
        *firstMove = false;
        real_[wheel] = to;
        if (from < 0 || from == to) return;  // not known yet / nothing moves
        const int forward = (to - from + kPositionCount) % kPositionCount;
        const bool ahead = forward <= kPositionCount / 2;
        const int count = ahead ? forward : kPositionCount - forward;
        const std::map<int, std::wstring>& word = unitWord_[c.typeCode];
        std::vector<int> blocked;
        for (int k = 1; k <= count; ++k) {
            const int p = ahead ? (from + k) % kPositionCount : (from - k + kPositionCount) % kPositionCount;
            if (IsStatus(word, p, 3)) blocked.push_back(p);
        }
        // Whether the driver took the wheel to stand elsewhere when it planned the move.
        LONG believed = -1;
        if (first && IsUnitOp(s.op) && s.tc == c.typeCode) {
            auto it = before.position.find(c.typeCode);
            if (it != before.position.end()) believed = it->second;
        }
        const bool stale = believed >= 0 && believed != from;
        Check(2, blocked.empty(), stale ? "wheel not where the driver took it" : "path through No Visit", i, [&] {
            std::string text = UnitName(c.typeCode) + " turned " + std::to_string(from) + " -> " + std::to_string(to) +
                               (ahead ? " forward" : " backward");
            for (int p : blocked) text += (p == to ? ", stopping on " : ", passing ") + std::to_string(p) + " (No Visit)";
            if (stale) text += "; the driver took it to stand at " + std::to_string(believed);
            return text;
        });
    }

    void After(const Step& s, size_t i, HRESULT hr, const Target& target, const Before& before) {
        wrongBefore_.swap(wrongNow_);
        wrongNow_.clear();
        const bool running = Running();
        if (running && !before.running) owner_ = s.op == Op::Start ? s.a : 0;
        std::map<LONG, ComPtr<IComponent>> units;
        for (LONG tc : kUnitTypes)
            if (ComPtr<IComponent> unit = Current(tc)) units[tc] = unit;

        // 3: what the units report is what was sent to them. An emulating unit reports
        // what it was told and says that it emulates (a unit the controller lacks has no
        // byte of its own to send); whether its bytes reach a controller is checked below.
        for (const auto& [tc, unit] : units) {
            if (SaysEmulated(unit.Get())) {
                // What it was told stands for it from now on: a unit that leaves emulation
                // carries it on, as the driver carries any unit's state.
                if (IsWheelType(tc)) {
                    lastMove_[tc] = Position(unit.Get());
                } else if (ComPtr<IShutter> shutter = As<IShutter>(unit.Get())) {
                    VARIANT_BOOL open = 0;
                    if (SUCCEEDED(shutter->GetState(&open))) lastShutter_[tc] = open ? 1 : 0;
                }
                continue;
            }
            if (IsWheelType(tc)) {
                if (lastMove_[tc] < 0) continue;
                const LONG p = Position(unit.Get());
                CheckState(3, p == lastMove_[tc], "wheel position", i, [&, tc = tc] {
                    return UnitName(tc) + " reports position " + std::to_string(p) + "; the last position sent to it was " +
                           std::to_string(lastMove_[tc]);
                });
            } else {
                ComPtr<IShutter> shutter = As<IShutter>(unit.Get());
                VARIANT_BOOL open = 0;
                if (!shutter || FAILED(shutter->GetState(&open))) continue;
                const int state = open ? 1 : 0;
                CheckState(3, lastShutter_[tc] == state, "shutter state", i, [&, tc = tc] {
                    return UnitName(tc) + " reports " + (state ? "open" : "closed") + "; " +
                           (lastShutter_[tc] < 0 ? std::string("no shutter byte was sent to it")
                                                 : std::string("the last byte sent to it ") +
                                                       (lastShutter_[tc] ? "opened" : "closed") + " it");
                });
            }
        }
        if (IsUnitOp(s.op) && target.attached && (reachedController_ || swallowed_)) {
            const bool says = SaysEmulated(target.unit.Get());
            if (reachedController_) {
                Check(3, !says, "emulating unit reached the controller", i, [&] {
                    return UnitName(s.tc) + " says it emulates, yet its bytes reached the controller";
                });
            }
            if (swallowed_) {
                Check(3, says || promptSinceConnect_, "emulated without saying so", i, [&] {
                    return UnitName(s.tc) + "'s bytes were taken by an emulating port, but neither the unit nor a prompt "
                                            "said the device is emulated";
                });
            }
        }
        reachedController_ = swallowed_ = false;

        // 4: a stopped device holds no port, a running one at most one.
        if (!orphan_) {
            int reserved = 0, initialized = 0;
            for (host::PortStandIn* port : host::LivePorts()) {
                if (earlierPorts_.count(port)) continue;
                reserved += port->Reserved();
                initialized += port->Initialized();
            }
            if (!running) {
                CheckState(4, !sim_->IsPortOpen() && reserved == 0 && initialized == 0, "stopped device holds a port", i, [&] {
                    return std::string("the device is stopped, but ") +
                           (sim_->IsPortOpen() ? "the controller's port is open" : "a port stand-in is still reserved or initialized");
                });
            } else {
                CheckState(4, initialized <= 1, "more than one port", i,
                      [&] { return std::to_string(initialized) + " ports are initialized for one running device"; });
            }
        }

        // 6: a start uses what the host said last.
        const LONG connection = Number(word_[kConnection]);
        const bool portNamed = IsSerialPort(connection) || IsParallelPort(connection);
        const bool start = s.op == Op::Start || (before.running && ((s.op == Op::Command && s.a == 3) || s.op == Op::ApplyConfiguration));
        if (start) {
            if (portNamed) {
                Check(6, running && connected_, "start did not connect", i, [&] {
                    return "the host's settings name " + PortText(connection) + ", but after the call the device " +
                           (running ? "had not connected again" : "is stopped") + " (" + ResultText(hr) + ")";
                });
            } else if (s.op == Op::Start) {
                // (A connect without a port is reported as it happens.)
                Check(6, !running, "start without a port", i,
                      [] { return std::string("the host's settings name no port, but the device is running"); });
            }
        }
        if (connected_ && running) {
            const bool all = Number(word_[kCreateAll]) != 0;
            const bool emulate = Emulates(word_);
            const LONG model = Number(word_[kController]);
            for (LONG tc : kUnitTypes) {
                const bool absent = (Number(word_[kEntry + tc]) & 1) != 0;
                const bool wanted = UnitWanted(word_, tc);
                const bool made = units.count(tc) != 0;
                Check(6, made == wanted, "units made", i, [&] {
                    return UnitName(tc) + (made ? " was made" : " was not made") + " for a " + Narrow(ModelName(model)) +
                           (emulate ? " in emulation" : "") + (absent ? " with the unit marked absent" : "") +
                           (all ? " with create-all" : "");
                });
            }
            if (before.running) {
                // A restart: the units the device makes again are the ones the host had.
                for (const auto& [tc, unit] : units) {
                    if (!before.units.count(tc)) continue;
                    const std::string difference = UnitWordDifference(unit.Get(), tc);
                    Check(6, difference.empty(), "unit's settings lost in a restart", i,
                          [&, tc = tc] { return UnitName(tc) + " after the restart: " + difference; });
                    const bool reserved = Flag(unit.Get(), &IComponent::IsReserved);
                    const bool initialized = Flag(unit.Get(), &IComponent::IsInitialized);
                    const bool wasReserved = before.reserved.at(tc), wasInitialized = before.initialized.at(tc);
                    Check(6, reserved == wasReserved && initialized == wasInitialized, "host's hold lost in a restart", i,
                          [&, tc = tc] {
                              auto state = [](bool r, bool n) {
                                  return std::string(r ? "reserved" : "not reserved") + (n ? " and initialized" : ", not initialized");
                              };
                              return UnitName(tc) + " was " + state(wasReserved, wasInitialized) + " before the restart, " +
                                     state(reserved, initialized) + " after it";
                          });
                }
            }
        }

    }

    const std::vector<Step>& steps_;
    const bool withQueries_;
    Counters* counters_;
    RunOutcome out_;
    size_t step_ = 0;

    std::unique_ptr<sim::Lambda10Simulator> sim_;
    ComPtr<IDevice> device_;
    std::map<LONG, ComPtr<IComponent>> held_;
    bool orphan_ = false;  // a released device lives on: the host kept one of its units
    bool leaked_ = false;  // a released device could not be freed (its objects stay for good)
    std::unique_ptr<AliveProbe> probe_;  // registered with device_
    struct ReleasedDevice {
        IDevice* device;  // not held: reached only while its probe says it lives
        std::unique_ptr<AliveProbe> probe;
        LONG owner;
    };
    std::vector<ReleasedDevice> released_;  // devices the host released that may live on
    LONG owner_ = 0;       // the owner the device was started for
    std::set<host::PortStandIn*> earlierPorts_;
    std::set<std::string> wrongBefore_, wrongNow_;  // states found wrong after the last call, and now

    // The host's word.
    std::map<int, std::wstring> word_;
    std::map<LONG, std::map<int, std::wstring>> unitWord_;
    // The line.
    LONG model_ = -1;  // the controller the device connected to
    bool online_ = false;
    bool promptSinceConnect_ = false;
    bool connected_ = false;
    std::map<LONG, bool> expect238_;
    std::array<int, 2> real_{1, 1};  // where wheels A and B really stand; -1: not known
    std::array<DWORD, 2> turningUntil_{0, 0};  // when they stop turning
    std::map<LONG, int> lastMove_;     // the position of the last move byte sent to a wheel
    std::map<LONG, int> lastShutter_;  // 1 open, 0 closed: the last shutter byte sent
    bool reachedController_ = false;   // this call's unit bytes reached the controller
    bool swallowed_ = false;           // ... or were taken by an emulating port
};

}  // namespace

namespace {

// ============================================================================
// The two runs compared, shrinking, the report
// ============================================================================

// 7: the run with the queries ends as the run without them.
std::vector<Violation> Compare(const std::vector<Step>& steps, const RunOutcome& without, const RunOutcome& with,
                               Counters* counters) {
    std::vector<Violation> found;
    auto check = [&](bool holds, const char* kind, size_t step, const std::string& what) {
        if (counters) ++counters->checked[7];
        if (holds) return;
        if (counters) ++counters->violated[7];
        found.push_back({7, kind, step, what});
    };
    size_t differing = steps.size() + 1;
    for (size_t i = 0; i <= steps.size() && i < without.results.size() && i < with.results.size(); ++i) {
        if (i < steps.size() && IsQuery(steps[i].op)) continue;
        if (without.results[i] != with.results[i]) {
            differing = i;
            break;
        }
    }
    check(differing > steps.size(), "result of a call", differing,
          differing > steps.size() ? std::string()
                                   : "step " + std::to_string(differing + 1) + " returned " + without.results[differing] +
                                         " without the queries, " + with.results[differing] + " with them");
    size_t n = 0;
    while (n < without.line.size() && n < with.line.size() && without.line[n] == with.line[n]) ++n;
    const bool sameLine = n == without.line.size() && n == with.line.size();
    check(sameLine, "bytes on the line", steps.size(),
          sameLine ? std::string()
                   : "the ports saw " + (n < without.line.size() ? "\"" + without.line[n] + "\"" : std::string("nothing more")) +
                         " without the queries, " + (n < with.line.size() ? "\"" + with.line[n] + "\"" : std::string("nothing more")) +
                         " with them");
    check(without.final == with.final, "final settings", steps.size(),
          "the settings at the end differ: without the queries " + Quote(Widen(without.final)) + ", with them " +
              Quote(Widen(with.final)));
    return found;
}

bool HasKind(const std::vector<Violation>& violations, int invariant, const std::string& kind, std::string* what) {
    for (const Violation& v : violations)
        if (v.invariant == invariant && v.kind == kind) {
            if (what) *what = v.what;
            return true;
        }
    return false;
}

bool Reproduces(const std::vector<Step>& steps, int invariant, const std::string& kind, std::string* what) {
    RunOutcome with = Runner(steps, true, nullptr).Run();
    if (invariant != 7 && HasKind(with.violations, invariant, kind, what)) return true;
    RunOutcome without = Runner(steps, false, nullptr).Run();
    if (invariant == 7) return HasKind(Compare(steps, without, with, nullptr), invariant, kind, what);
    return HasKind(without.violations, invariant, kind, what);
}

// Drops steps (halves, then quarters, ..., then one at a time) while the violation
// stays.
std::vector<Step> Shrink(std::vector<Step> steps, int invariant, const std::string& kind, int budget) {
    size_t parts = 2;
    while (steps.size() >= 2 && budget > 0) {
        const size_t chunk = (steps.size() + parts - 1) / parts;
        bool dropped = false;
        for (size_t start = 0; start < steps.size() && budget > 0; start += chunk) {
            std::vector<Step> candidate(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(start));
            candidate.insert(candidate.end(), steps.begin() + static_cast<std::ptrdiff_t>(std::min(steps.size(), start + chunk)),
                             steps.end());
            --budget;
            if (Reproduces(candidate, invariant, kind, nullptr)) {
                steps = std::move(candidate);
                parts = std::max<size_t>(parts - 1, 2);
                dropped = true;
                break;
            }
        }
        if (dropped) continue;
        if (chunk <= 1) break;
        parts = std::min(steps.size(), parts * 2);
    }
    return steps;
}

// The pieces of a settings text: each entry with whatever stands before it, and what
// follows the last one.
std::vector<std::wstring> TextPieces(const std::wstring& text) {
    std::vector<std::wstring> pieces;
    size_t at = 0;
    while (at < text.size()) {
        const size_t stop = text.find(L"$$", at);
        if (stop == std::wstring::npos) {
            pieces.push_back(text.substr(at));
            break;
        }
        pieces.push_back(text.substr(at, stop + 2 - at));
        at = stop + 2;
    }
    return pieces;
}

// Drops entries from the settings texts of a sequence while the violation stays. The
// units' component entries stay: every device text names all four.
std::vector<Step> ShrinkTexts(std::vector<Step> steps, int invariant, const std::string& kind, int budget) {
    for (size_t i = 0; i < steps.size() && budget > 0; ++i) {
        if (steps[i].op != Op::SetSettings && steps[i].op != Op::UnitSettings) continue;
        std::vector<std::wstring> pieces = TextPieces(steps[i].text);
        for (size_t k = 0; k < pieces.size() && budget > 0;) {
            if (pieces.size() == 1 || pieces[k].find(L"@@CMPINFO_") != std::wstring::npos) {
                ++k;
                continue;
            }
            std::vector<Step> candidate = steps;
            candidate[i].text.clear();
            for (size_t j = 0; j < pieces.size(); ++j)
                if (j != k) candidate[i].text += pieces[j];
            --budget;
            if (Reproduces(candidate, invariant, kind, nullptr)) {
                steps = std::move(candidate);
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
    }
    return steps;
}

struct Finding {
    int invariant = 0;
    std::string kind;
    std::vector<Step> steps;  // the shortest sequence found
    size_t sequences = 0;     // sequences that showed it
    size_t shrinks = 0;
    unsigned long sequence = 0;  // the number of the sequence it was first shrunk from
};

const char* const kInvariantNames[8] = {
    "",
    "bytes on the line are valid for the controller and its units",
    "no wheel stops on or passes a No Visit position",
    "units report what was sent to them; emulation says so",
    "a stopped device holds no port; nothing left alive",
    "what an object writes reads back the same into a fresh one",
    "a start uses what the host said last",
    "a query never changes an outcome",
};

void PrintFinding(const Finding& f) {
    // Run it once more to show what each call returned.
    RunOutcome with = Runner(f.steps, true, nullptr).Run();
    std::string what;
    if (f.invariant == 7) {
        RunOutcome without = Runner(f.steps, false, nullptr).Run();
        HasKind(Compare(f.steps, without, with, nullptr), 7, f.kind, &what);
    } else if (!HasKind(with.violations, f.invariant, f.kind, &what)) {
        RunOutcome without = Runner(f.steps, false, nullptr).Run();
        HasKind(without.violations, f.invariant, f.kind, &what);
    }
    std::printf("\n[%d] %s: %s  (%zu sequence%s; %zu step%s, shrunk from sequence %lu)\n", f.invariant,
                kInvariantNames[f.invariant], f.kind.c_str(), f.sequences, f.sequences == 1 ? "" : "s", f.steps.size(),
                f.steps.size() == 1 ? "" : "s", f.sequence);
    for (size_t i = 0; i < f.steps.size(); ++i)
        std::printf("  %2zu. %s -> %s\n", i + 1, Describe(f.steps[i]).c_str(),
                    i < with.results.size() && !with.results[i].empty() ? with.results[i].c_str() : "-");
    std::printf("  %2zu. device.Initialize(%ld) (every sequence ends with a start) -> %s\n", f.steps.size() + 1,
                static_cast<long>(kDeviceOwner), f.steps.size() < with.results.size() ? with.results[f.steps.size()].c_str() : "-");
    std::printf("  => %s\n", what.c_str());
    std::fflush(stdout);
}

// One sequence in full: every call with its result, what the ports saw after it and
// what the checks found, with the queries; then what differs without them.
void Trace(const std::vector<Step>& steps) {
    RunOutcome with = Runner(steps, true, nullptr).Run();
    RunOutcome without = Runner(steps, false, nullptr).Run();
    for (size_t i = 0; i <= steps.size(); ++i) {
        std::printf("  %2zu. %s -> %s\n", i + 1,
                    i < steps.size() ? Describe(steps[i]).c_str() : "device.Initialize(7) (every sequence ends with a start)",
                    i < with.results.size() ? with.results[i].c_str() : "-");
        const std::string tag = "step " + std::to_string(i + 1) + ": ";
        for (const std::string& line : with.line)
            if (line.compare(0, tag.size(), tag) == 0) std::printf("        %s\n", line.c_str() + tag.size());
        for (const Violation& v : with.violations)
            if (v.step == i) std::printf("        [%d] %s: %s\n", v.invariant, v.kind.c_str(), v.what.c_str());
    }
    for (const Violation& v : with.violations)
        if (v.step > steps.size()) std::printf("  at the end: [%d] %s: %s\n", v.invariant, v.kind.c_str(), v.what.c_str());
    std::printf("  end: %s\n", with.final.c_str());
    for (const Violation& v : without.violations)
        std::printf("  without the queries, after step %zu: [%d] %s: %s\n", v.step + 1, v.invariant, v.kind.c_str(), v.what.c_str());
    for (const Violation& v : Compare(steps, without, with, nullptr))
        std::printf("  [7] %s: %s\n", v.kind.c_str(), v.what.c_str());
}

LONG CALLBACK ReportCrash(EXCEPTION_POINTERS* e) {
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    if (code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_STACK_OVERFLOW && code != EXCEPTION_ILLEGAL_INSTRUCTION &&
        code != EXCEPTION_INT_DIVIDE_BY_ZERO)
        return EXCEPTION_CONTINUE_SEARCH;
    std::printf("\ncrash 0x%08lX at step %zu of this sequence:\n", code, g_runningStep + 1);
    if (g_running)
        for (size_t i = 0; i < g_running->size() && i <= g_runningStep; ++i)
            std::printf("  %2zu. %s\n", i + 1, Describe((*g_running)[i]).c_str());
    std::fflush(stdout);
    ExitProcess(3);
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned long total = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1500;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 20261216u;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    AddVectoredExceptionHandler(1, &ReportCrash);
    RegisterClassObjectsInProcess();
    host::RegisterPortClasses();
    host::RegisterPlaceholderClass();
    host::RecordPortEvents(true);
    ScopedClock virtualTime(g_clock);
    g_promptHook = SetWindowsHookExW(WH_CBT, &AnswerPrompts, nullptr, GetCurrentThreadId());

    if (argc > 3) {
        // Only sequence N of this seed, in full.
        const unsigned long n = std::strtoul(argv[3], nullptr, 10);
        std::printf("sequence %lu of seed %u:\n", n, seed);
        Trace(Generator(seed + static_cast<unsigned>(n) * 7919u).Sequence());
        UnhookWindowsHookEx(g_promptHook);
        host::RecordPortEvents(false);
        host::ClearPortRoutes();
        host::RevokePlaceholderClass();
        host::RevokePortClasses();
        RevokeClassObjectsInProcess();
        CoUninitialize();
        return 0;
    }
    std::printf("host sequence fuzz: %lu sequences, seed %u\n", total, seed);
    std::fflush(stdout);
    Counters counters;
    const size_t memoryAtStart = bench::CommittedPrivateBytes();
    std::map<std::pair<int, std::string>, Finding> findings;
    std::array<unsigned long, 8> sequencesViolating{};
    unsigned long long steps = 0, queries = 0;
    const double start = bench::NowMs();
    double shrinking = 0;
    for (unsigned long n = 0; n < total; ++n) {
        const std::vector<Step> sequence = Generator(seed + static_cast<unsigned>(n) * 7919u).Sequence();
        steps += sequence.size() + 1;
        for (const Step& s : sequence) queries += IsQuery(s.op);
        RunOutcome without = Runner(sequence, false, &counters).Run();
        RunOutcome with = Runner(sequence, true, &counters).Run();
        std::vector<Violation> all = without.violations;
        all.insert(all.end(), with.violations.begin(), with.violations.end());
        for (Violation& v : Compare(sequence, without, with, &counters)) all.push_back(std::move(v));
        std::set<std::pair<int, std::string>> kinds;
        std::set<int> invariants;
        for (const Violation& v : all) {
            kinds.insert({v.invariant, v.kind});
            invariants.insert(v.invariant);
        }
        for (int i : invariants) ++sequencesViolating[i];
        for (const auto& key : kinds) {
            Finding& f = findings[key];
            ++f.sequences;
            f.invariant = key.first;
            f.kind = key.second;
            // Shrink the first few showings, and any that starts out shorter than the best.
            const bool worth = f.steps.empty() || (f.shrinks < 3 && sequence.size() < 2 * f.steps.size()) ||
                               sequence.size() < f.steps.size();
            if (!worth || f.steps.size() == 1) continue;
            const double began = bench::NowMs();
            std::vector<Step> shrunk = Shrink(sequence, key.first, key.second, f.steps.empty() ? 300 : 120);
            const bool shorter = f.steps.empty() || shrunk.size() < f.steps.size();
            if (shorter) shrunk = ShrinkTexts(std::move(shrunk), key.first, key.second, 60);
            shrinking += bench::NowMs() - began;
            ++f.shrinks;
            if (shorter) {
                f.steps = std::move(shrunk);
                f.sequence = n;
            }
        }
        if ((n + 1) % 500 == 0) {
            std::printf("  %lu sequences, %.1f s\n", n + 1, (bench::NowMs() - start) / 1000.0);
            std::fflush(stdout);
        }
    }
    const double seconds = (bench::NowMs() - start) / 1000.0;

    std::printf("\n%-66s %12s %10s %10s\n", "invariant", "checked", "violated", "sequences");
    for (int i = 1; i <= 7; ++i)
        std::printf("%d %-64s %12llu %10llu %10lu\n", i, kInvariantNames[i], counters.checked[i], counters.violated[i],
                    sequencesViolating[i]);
    std::printf("\n%lu sequences (each run twice: without and with its queries), %llu steps of which %llu queries; seed %u\n",
                total, steps, queries, seed);
    std::printf("move bytes on the line %llu, of them %llu while the wheel still turned from the one before (the model\n"
                "queues such a byte; what the controller does with it is not documented)\n",
                counters.moves, counters.whileTurning);
    std::printf("time %.1f s (%.1f s of it shrinking), %.0f sequences/s\n", seconds, shrinking / 1000.0,
                static_cast<double>(total) / std::max(0.001, seconds - shrinking / 1000.0));
    std::printf("memory (committed private): %zu KiB at the start, %zu KiB at the end\n", memoryAtStart / 1024,
                bench::CommittedPrivateBytes() / 1024);
    if (!findings.empty()) {
        std::printf("\nviolations by kind (shortest reproducing sequence first found for each):\n");
        for (const auto& [key, f] : findings)
            std::printf("  [%d] %-50s in %zu sequence%s, shortest %zu step%s\n", key.first, key.second.c_str(), f.sequences,
                        f.sequences == 1 ? "" : "s", f.steps.size(), f.steps.size() == 1 ? "" : "s");
        for (const auto& [key, f] : findings) PrintFinding(f);
    }

    UnhookWindowsHookEx(g_promptHook);
    host::RecordPortEvents(false);
    host::ClearPortRoutes();
    host::RevokePlaceholderClass();
    host::RevokePortClasses();
    RevokeClassObjectsInProcess();
    CoUninitialize();
    return findings.empty() ? 0 : 1;
}
