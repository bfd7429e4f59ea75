// The driver's own result codes: failure bit, facility 0x3E8, a number from 1004 to 1087.
#pragma once

#include <windows.h>

namespace lambda10 {

constexpr HRESULT MakeResult(unsigned n) { return static_cast<HRESULT>(0x80000000u | (0x3E8u << 16) | n); }

constexpr HRESULT ResultInitializeFailed = MakeResult(0x03EC);
constexpr HRESULT ResultNotInitialized = MakeResult(0x03EE);
constexpr HRESULT ResultComponentNotInitialized = MakeResult(0x03EF);
constexpr HRESULT ResultWheelTimeout = MakeResult(0x03F3);
constexpr HRESULT ResultBadComponentIndex = MakeResult(0x03FB);
constexpr HRESULT ResultPositionOutOfRange = MakeResult(0x0407);
constexpr HRESULT ResultReservedByOther = MakeResult(0x040B);
constexpr HRESULT ResultNotReserved = MakeResult(0x040C);
constexpr HRESULT ResultSinkNotFound = MakeResult(0x040D);
constexpr HRESULT ResultUnknownCode = MakeResult(0x040E);
constexpr HRESULT ResultWrongOwner = MakeResult(0x040F);
constexpr HRESULT ResultReadOnlyProperty = MakeResult(0x0412);
constexpr HRESULT ResultNoPath = MakeResult(0x0413);
constexpr HRESULT ResultInvalidValue = MakeResult(0x0414);
constexpr HRESULT ResultNothingDeferred = MakeResult(0x0415);
constexpr HRESULT ResultNoConnection = MakeResult(0x0416);
constexpr HRESULT ResultTargetNoStop = MakeResult(0x0419);
constexpr HRESULT ResultTargetNoVisit = MakeResult(0x041A);
constexpr HRESULT ResultUnknownTypeCode = MakeResult(0x041C);
constexpr HRESULT ResultValueRefused = MakeResult(0x041E);
constexpr HRESULT ResultListIndexOutOfRange = MakeResult(0x0424);
constexpr HRESULT ResultCommandFailed = MakeResult(0x0426);
constexpr HRESULT ResultStateUnknown = MakeResult(0x042C);
constexpr HRESULT ResultLinkOpenFailed = MakeResult(0x042D);
constexpr HRESULT ResultAlreadyRunning = MakeResult(0x0430);
constexpr HRESULT ResultNotAvailable = MakeResult(0x0433);
constexpr HRESULT ResultOpenLinkFailed = MakeResult(0x0435);
constexpr HRESULT ResultCloseLinkFailed = MakeResult(0x0436);
constexpr HRESULT ResultNoPortType = MakeResult(0x043F);

// The plain positive number ShowControlPanel returns for a component that is not initialized.
constexpr HRESULT ShowPanelNotInitialized = 1007;

struct ResultName {
    HRESULT code;
    const char* name;
};
// Every code the driver produces itself (own and standard), with its name; used by
// the console host and the tests to print results.
extern const ResultName kResultNames[];
extern const size_t kResultNameCount;
const char* ResultCodeName(HRESULT code);  // nullptr for a code not in the table

}  // namespace lambda10
