/*
 * Pairs each result code the driver can return with its spelled name, and looks a name up by code
 * for printing. Standard codes are spelled out by hand; the driver's own go through ROW.
 */
#include "contract/ResultCodes.h"

#include <iterator>

namespace lambda10 {

// ROW turns its argument into a string, so a row's name is the constant's own spelling; it is
// undefined right after the table.
#define ROW(name) {name, #name}
const ResultName kResultNames[] = {
    {S_OK, "S_OK"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_POINTER, "E_POINTER"},
    {E_FAIL, "E_FAIL"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    ROW(ResultInitializeFailed),
    ROW(ResultNotInitialized),
    ROW(ResultComponentNotInitialized),
    ROW(ResultWheelTimeout),
    ROW(ResultBadComponentIndex),
    ROW(ResultPositionOutOfRange),
    ROW(ResultReservedByOther),
    ROW(ResultNotReserved),
    ROW(ResultSinkNotFound),
    ROW(ResultUnknownCode),
    ROW(ResultWrongOwner),
    ROW(ResultReadOnlyProperty),
    ROW(ResultNoPath),
    ROW(ResultInvalidValue),
    ROW(ResultNothingDeferred),
    ROW(ResultNoConnection),
    ROW(ResultTargetNoStop),
    ROW(ResultTargetNoVisit),
    ROW(ResultUnknownTypeCode),
    ROW(ResultValueRefused),
    ROW(ResultListIndexOutOfRange),
    ROW(ResultCommandFailed),
    ROW(ResultStateUnknown),
    ROW(ResultLinkOpenFailed),
    ROW(ResultAlreadyRunning),
    ROW(ResultNotAvailable),
    ROW(ResultOpenLinkFailed),
    ROW(ResultCloseLinkFailed),
    ROW(ResultNoPortType),
};
#undef ROW
// Taken from the array itself, so the count follows any row added or removed.
const size_t kResultNameCount = std::size(kResultNames);

// Linear scan over the table; the first matching row wins, so a code listed twice would always
// give the earlier name.
const char* ResultCodeName(HRESULT code) {
    for (const ResultName& r : kResultNames)
        if (r.code == code) return r.name;
    // Any code not in the table, such as a success code other than S_OK, gets nullptr.
    return nullptr;
}

}  // namespace lambda10
