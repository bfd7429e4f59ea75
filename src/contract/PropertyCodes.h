// The numeric property codes the host, the device, its components and the host's port
// components exchange. A code's top four bits give its value's type: 1 a 16-bit
// boolean, 2 a 32-bit integer, 4 a text, 5 a 32-bit enumeration, 6 a double. The
// device sets some of its components' codes and hands its serial codes to the port
// component, so each code is declared here once for every side.
#pragma once

#include <windows.h>

namespace lambda10 {

// ---- the device ----
constexpr LONG PropDeviceEmulation = 0x10000001;
constexpr LONG PropCreateAllComponents = 0x10000005;
constexpr LONG PropFixedTrue = 0x100003EE;
constexpr LONG PropBaudRate = 0x20002712;
constexpr LONG PropDataBits = 0x20002714;
constexpr LONG PropRxBufferSize = 0x20002716;
constexpr LONG PropTxBufferSize = 0x20002717;
constexpr LONG PropTxCharLimit = 0x20002719;
constexpr LONG PropTxDelay = 0x2000271A;
constexpr LONG PropParity = 0x40002713;
constexpr LONG PropStopBits = 0x40002715;
constexpr LONG PropTxMode = 0x50002718;
constexpr LONG PropConnectionType = 0x500003EC;
constexpr LONG PropControllerType = 0x5000283D;

// ---- every component (and the host's port components) ----
constexpr LONG PropComponentTypeCode = 0x20000001;
constexpr LONG PropComponentIdentifier = 0x20000002;
constexpr LONG PropComponentFlags = 0x20000006;
constexpr LONG PropComponentOwner = 0x20000007;
constexpr LONG PropComponentEnabled = 0x10000003;
constexpr LONG PropComponentEmulation = 0x10000004;
constexpr LONG PropComponentAbsent = 0x10000005;

// ---- a filter wheel ----
constexpr LONG PropWheelSpeed = 0x60000BC3;
constexpr LONG PropPositionVisitStatus = 0x50000BB9;  // per position
// The driver's own: milliseconds added to every settling wait of the wheel. The last
// code of the wheel's range, as far as can be from the host's own wheel codes, which
// count up from the range's start.
constexpr LONG PropWheelExtraSettling = 0x20000F9F;

// ---- a shutter ----
constexpr LONG PropCurrentState = 0x100007D1;
constexpr LONG PropOpenDelay = 0x200007D5;
constexpr LONG PropCloseDelay = 0x200007D6;
constexpr LONG PropNextDelay = 0x200003EE;  // read-only

// ---- the host's serial port component: four values no setting changes ----
constexpr LONG PropPortFixed271C = 0x1000271C;  // always false
constexpr LONG PropPortFixed271B = 0x1000271B;  // always true
constexpr LONG PropPortFixed271D = 0x2000271D;  // always 1
constexpr LONG PropPortFixed271E = 0x2000271E;  // always 0

}  // namespace lambda10
