// What the controller is, in one place: its two models and the units each drives, the
// bytes it takes and what each byte means, how long each command keeps it busy, the
// ports it can sit on and the serial line it expects. The driver builds its bytes and
// times its waits from these, the simulator decodes and times the same bytes by them,
// and the console host judges the controller's answers against them: none of the three
// keeps a copy of its own that could drift from the others.
//
// The controller's makers describe the serial conversation so: every byte is echoed at
// once ("received and will be acted upon shortly"); when the controller has completed
// the command it sends a carriage return, which says it is ready for the next one; a
// short pause (about 2 ms) is recommended between commands. What it does with a byte
// that arrives while it is still busy is not documented, so the driver never sends one.
#pragma once

#include <windows.h>

namespace lambda10 {

// ---- models ("@@CONTROLLERTYPE:") ----
constexpr LONG kLambda10 = 0;    // filter wheel A and shutter A
constexpr LONG kLambda10_2 = 1;  // filter wheels A and B, shutters A and B
constexpr LONG kUnknownModel = -1;
constexpr bool IsModel(LONG model) noexcept { return model == kLambda10 || model == kLambda10_2; }
constexpr const wchar_t* ModelName(LONG model) noexcept {
    return model == kLambda10 ? L"Lambda 10" : model == kLambda10_2 ? L"Lambda 10-2" : L"unknown controller";
}

// ---- units: the component type codes the device gives its wheels and shutters ----
constexpr LONG kFallbackTypeCode = 0;  // the placeholder the device adds when it has no unit
constexpr LONG WheelTypeB = 1;
constexpr LONG ShutterTypeA = 2;
constexpr LONG ShutterTypeB = 3;
constexpr LONG WheelTypeA = 4;
constexpr bool IsWheelType(LONG typeCode) noexcept { return typeCode == WheelTypeA || typeCode == WheelTypeB; }
constexpr bool IsShutterType(LONG typeCode) noexcept { return typeCode == ShutterTypeA || typeCode == ShutterTypeB; }
constexpr bool IsUnitType(LONG typeCode) noexcept { return IsWheelType(typeCode) || IsShutterType(typeCode); }
// Whether a controller of this model drives the unit: a Lambda 10 has only the A units.
constexpr bool ModelHasUnit(LONG model, LONG typeCode) noexcept {
    if (model == kLambda10) return typeCode == WheelTypeA || typeCode == ShutterTypeA;
    if (model == kLambda10_2) return IsUnitType(typeCode);
    return false;
}
// 'A' or 'B' for a unit's type code, '?' for anything else.
constexpr wchar_t UnitLetter(LONG typeCode) noexcept {
    return typeCode == WheelTypeA || typeCode == ShutterTypeA ? L'A'
           : typeCode == WheelTypeB || typeCode == ShutterTypeB ? L'B'
                                                                : L'?';
}

// ---- wheel positions and speeds ----
constexpr LONG kFirstPosition = 0;
constexpr LONG kLastPosition = 9;
constexpr LONG kPositionCount = kLastPosition - kFirstPosition + 1;
// The fastest speed is 0. A move byte carries the speed in bits 6-4, and on a Lambda 10
// its fourth bit in bit 7, which selects the wheel on a Lambda 10-2.
constexpr LONG kFastestSpeed = 0;
constexpr LONG SlowestSpeed(LONG model) noexcept { return model == kLambda10_2 ? 7 : 15; }
constexpr LONG kSpeedsOfAnyModel = 16;  // no controller has a speed outside 0 to 15

// Milliseconds a move takes at each speed, as the makers give them for one filter step;
// the driver gives every move this long over a serial line, and the simulator takes
// this long. Speeds 10 to 15 (Lambda 10 only) have no figure; they are given the
// slowest one listed, never less.
inline constexpr DWORD kMoveTimeMs[] = {275, 300, 350, 400, 475, 625, 850, 1350, 2400, 4750};
constexpr LONG kMoveTimeSpeeds = static_cast<LONG>(sizeof kMoveTimeMs / sizeof kMoveTimeMs[0]);
constexpr DWORD kMoveTimeBeyondTableMs = kMoveTimeMs[kMoveTimeSpeeds - 1];
constexpr DWORD MoveTimeMs(LONG speed) noexcept {
    return speed >= 0 && speed < kMoveTimeSpeeds ? kMoveTimeMs[speed] : kMoveTimeBeyondTableMs;
}

// ---- the bytes ----
constexpr BYTE kGoOnlineByte = 238;  // 0xEE, the first byte after every connect
constexpr BYTE kShutterAOpenByte = 0xAA;
constexpr BYTE kShutterACloseByte = 0xAC;
constexpr BYTE kShutterBOpenByte = 0xBA;
constexpr BYTE kShutterBCloseByte = 0xBC;
constexpr BYTE kWheelBSelectBit = 0x80;  // Lambda 10-2 only
// What the controller sends back on a serial line: the byte itself (the echo), then
// this when the command is done and it is ready for the next.
constexpr BYTE kDoneByte = 13;

// The byte that opens or closes a shutter; false for a unit that is no shutter.
constexpr bool ShutterByte(LONG typeCode, bool open, BYTE* byte) noexcept {
    if (typeCode == ShutterTypeA) *byte = open ? kShutterAOpenByte : kShutterACloseByte;
    else if (typeCode == ShutterTypeB) *byte = open ? kShutterBOpenByte : kShutterBCloseByte;
    else return false;
    return true;
}

// The byte that moves a wheel: speed x 16 + position, wheel B with bit 7 set on a
// Lambda 10-2. False (no byte) for a unit or speed the model does not have, or a
// position that is no position: such a byte would move something else.
constexpr bool MoveByte(LONG model, LONG typeCode, LONG speed, LONG position, BYTE* byte) noexcept {
    if (!ModelHasUnit(model, typeCode) || !IsWheelType(typeCode)) return false;
    if (speed < kFastestSpeed || speed > SlowestSpeed(model)) return false;
    if (position < kFirstPosition || position > kLastPosition) return false;
    BYTE value = static_cast<BYTE>(speed * 16 + position);
    if (model == kLambda10_2 && typeCode == WheelTypeB) value = static_cast<BYTE>(value | kWheelBSelectBit);
    *byte = value;
    return true;
}

// What one byte asks of a controller of a given model.
struct ControllerCommand {
    enum Kind { Unknown, GoOnline, Move, Shutter } kind = Unknown;
    LONG typeCode = -1;  // the unit it drives (Move, Shutter)
    LONG speed = 0;      // Move
    LONG position = 0;   // Move
    bool open = false;   // Shutter
};
constexpr ControllerCommand DecodeByte(BYTE byte, LONG model) noexcept {
    ControllerCommand c;
    if (!IsModel(model)) return c;
    if (byte == kGoOnlineByte) {
        c.kind = ControllerCommand::GoOnline;
        return c;
    }
    constexpr LONG kShutters[] = {ShutterTypeA, ShutterTypeB};
    for (LONG unit : kShutters) {
        BYTE opens = 0, closes = 0;
        ShutterByte(unit, true, &opens);
        ShutterByte(unit, false, &closes);
        if (byte != opens && byte != closes) continue;
        if (!ModelHasUnit(model, unit)) return c;  // a shutter this controller lacks
        c.kind = ControllerCommand::Shutter;
        c.typeCode = unit;
        c.open = byte == opens;
        return c;
    }
    const LONG position = byte & 0x0F;
    if (position > kLastPosition) return c;
    LONG speed = (byte >> 4) & 0x07;
    LONG unit = WheelTypeA;
    if (model == kLambda10_2) {
        if (byte & kWheelBSelectBit) unit = WheelTypeB;
    } else if (byte & kWheelBSelectBit) {
        speed |= 8;
    }
    c.kind = ControllerCommand::Move;
    c.typeCode = unit;
    c.speed = speed;
    c.position = position;
    return c;
}

// ---- timing ----
// The pause the makers recommend between one command's completion and the next byte.
constexpr DWORD kCommandGapMs = 2;
// How long a command keeps the controller busy, from its byte to its carriage return,
// as far as the makers say: a move its speed's time; a shutter, or going on line, is
// done at once (the shutter's own opening time is the shutter's settling delay, not the
// controller's).
constexpr DWORD CommandTimeMs(const ControllerCommand& c) noexcept {
    return c.kind == ControllerCommand::Move ? MoveTimeMs(c.speed) : 0;
}
// Over a parallel port the controller shows a move on its busy line (status pin 11).
constexpr DWORD kBusyTimeoutMs = 3000;
constexpr DWORD kBusyStartPollMs = 5;
constexpr DWORD kBusyEndPollMs = 10;
constexpr int kBusyPin = 11;

// ---- ports ("@@CONNECTIONTYPE:") ----
constexpr LONG kNoPort = 0;
constexpr LONG kFirstSerialPort = 1;     // COM1
constexpr LONG kLastSerialPort = 9;      // COM9
constexpr LONG kFirstParallelPort = 10;  // LPT1
constexpr LONG kLastParallelPort = 13;   // LPT4
constexpr LONG kLastPortByProperty = 12;  // the property stops at LPT3; LPT4 only by text
constexpr bool IsSerialPort(LONG number) noexcept { return number >= kFirstSerialPort && number <= kLastSerialPort; }
constexpr bool IsParallelPort(LONG number) noexcept {
    return number >= kFirstParallelPort && number <= kLastParallelPort;
}
// COM1..COM9 is 1..9, LPT1..LPT4 is 10..13; 0 for anything else.
constexpr LONG SerialPortNumber(LONG com) noexcept { return com >= 1 && com <= kLastSerialPort ? com : kNoPort; }
constexpr LONG ParallelPortNumber(LONG lpt) noexcept {
    return lpt >= 1 && lpt <= kLastParallelPort - kFirstParallelPort + 1 ? kFirstParallelPort + lpt - 1 : kNoPort;
}

// ---- the serial line the controller expects, and what the port takes ----
constexpr LONG kDefaultBaudRate = 9600;
constexpr LONG kDefaultDataBits = 8;
inline constexpr wchar_t kDefaultParity[] = L"N";
inline constexpr wchar_t kDefaultStopBits[] = L"1";
constexpr LONG kDefaultBufferSize = 1024;
inline constexpr LONG kBaudRates[] = {110,   300,   1200,  2400,  4800,   9600,   14400, 19200,
                                      28800, 38400, 56000, 57600, 115200, 128000, 256000};
inline constexpr const wchar_t* kParities[] = {L"N", L"O", L"E", L"M", L"S"};
inline constexpr const wchar_t* kStopBits[] = {L"1", L"1.5", L"2"};
constexpr LONG kFewestDataBits = 4;
constexpr LONG kMostDataBits = 8;
constexpr LONG kLastTxMode = 2;

}  // namespace lambda10
