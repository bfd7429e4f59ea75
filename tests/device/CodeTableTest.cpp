// The numbers the host sees, written out as the host's side knows them. Every other
// test uses the code's own constants, so a wrong constant would pass them all.
#include <algorithm>
#include <iterator>

#include "DeviceFixture.h"

namespace lambda10::testing {
namespace {

// Pairs a result code, written out as a number, with the name that ResultCodeName should give back
// for it.
struct Code {
    HRESULT value;
    const char* name;
};

// Rows must stay in the same order as the constants array in the test below, because the two are
// compared index by index; the numbers also run in ascending order.
const Code kOwnCodes[] = {
    {HRESULT(0x83E803EC), "ResultInitializeFailed"},  {HRESULT(0x83E803EE), "ResultNotInitialized"},
    {HRESULT(0x83E803EF), "ResultComponentNotInitialized"}, {HRESULT(0x83E803F3), "ResultWheelTimeout"},
    {HRESULT(0x83E803FB), "ResultBadComponentIndex"}, {HRESULT(0x83E80407), "ResultPositionOutOfRange"},
    {HRESULT(0x83E8040B), "ResultReservedByOther"},   {HRESULT(0x83E8040C), "ResultNotReserved"},
    {HRESULT(0x83E8040D), "ResultSinkNotFound"},      {HRESULT(0x83E8040E), "ResultUnknownCode"},
    {HRESULT(0x83E8040F), "ResultWrongOwner"},        {HRESULT(0x83E80412), "ResultReadOnlyProperty"},
    {HRESULT(0x83E80413), "ResultNoPath"},            {HRESULT(0x83E80414), "ResultInvalidValue"},
    {HRESULT(0x83E80415), "ResultNothingDeferred"},   {HRESULT(0x83E80416), "ResultNoConnection"},
    {HRESULT(0x83E80419), "ResultTargetNoStop"},      {HRESULT(0x83E8041A), "ResultTargetNoVisit"},
    {HRESULT(0x83E8041C), "ResultUnknownTypeCode"},   {HRESULT(0x83E8041E), "ResultValueRefused"},
    {HRESULT(0x83E80424), "ResultListIndexOutOfRange"}, {HRESULT(0x83E80426), "ResultCommandFailed"},
    {HRESULT(0x83E8042C), "ResultStateUnknown"},      {HRESULT(0x83E8042D), "ResultLinkOpenFailed"},
    {HRESULT(0x83E80430), "ResultAlreadyRunning"},    {HRESULT(0x83E80433), "ResultNotAvailable"},
    {HRESULT(0x83E80435), "ResultOpenLinkFailed"},    {HRESULT(0x83E80436), "ResultCloseLinkFailed"},
    {HRESULT(0x83E8043F), "ResultNoPortType"},
};

// The test checks three things: each named constant equals its written-out number, the name lookup
// agrees with the table, and no other number in the table's range has a name.
TEST(CodeTable, TheOwnResultCodesAreExactlyTheseNumbers) {
    const HRESULT constants[] = {
        ResultInitializeFailed, ResultNotInitialized, ResultComponentNotInitialized, ResultWheelTimeout,
        ResultBadComponentIndex, ResultPositionOutOfRange, ResultReservedByOther, ResultNotReserved,
        ResultSinkNotFound, ResultUnknownCode, ResultWrongOwner, ResultReadOnlyProperty, ResultNoPath,
        ResultInvalidValue, ResultNothingDeferred, ResultNoConnection, ResultTargetNoStop, ResultTargetNoVisit,
        ResultUnknownTypeCode, ResultValueRefused, ResultListIndexOutOfRange, ResultCommandFailed,
        ResultStateUnknown, ResultLinkOpenFailed, ResultAlreadyRunning, ResultNotAvailable, ResultOpenLinkFailed,
        ResultCloseLinkFailed, ResultNoPortType,
    };
    // The size check comes first so the index loop cannot read past the shorter array; a new code
    // has to be added to both lists.
    ASSERT_EQ(std::size(kOwnCodes), std::size(constants));
    for (size_t i = 0; i < std::size(kOwnCodes); ++i) {
        const Code& c = kOwnCodes[i];
        EXPECT_HR(c.value, constants[i]) << c.name;
        const char* name = ResultCodeName(c.value);
        EXPECT_STREQ(c.name, name ? name : "<none>");
    }
    // Every own number between the first and the last that is not in the table is
    // not a code of the driver.
    for (unsigned n = 0x3EC; n <= 0x43F; ++n) {
        // Each candidate gets the same high part as the table's codes. From the first entry to the
        // last that is 84 numbers; 29 are listed, so the remaining 55 must have no name.
        const HRESULT value = HRESULT(0x83E80000u | n);
        const bool listed = std::any_of(std::begin(kOwnCodes), std::end(kOwnCodes),
                                        [&](const Code& c) { return c.value == value; });
        if (!listed) {
            EXPECT_EQ(nullptr, ResultCodeName(value)) << Hex(value);
        }
    }
    // This value sits outside the family above, so it is checked by itself as a plain number.
    EXPECT_EQ(HRESULT(1007), ShowPanelNotInitialized);
}

// Pairs a property code with the variant type that the device's GetProperty should return for it.
struct Property {
    LONG code;
    VARTYPE type;  // what a read gives
};

// The device's properties: the top four bits of a code give its type.
const Property kDeviceProperties[] = {
    {0x10000001, VT_I2}, {0x10000005, VT_I2}, {0x100003EE, VT_I2}, {0x20002712, VT_I4}, {0x20002714, VT_I4},
    {0x20002716, VT_I4}, {0x20002717, VT_I4}, {0x20002719, VT_I4}, {0x2000271A, VT_I4}, {0x40002713, VT_BSTR},
    {0x40002715, VT_BSTR}, {0x50002718, VT_I4}, {0x500003EC, VT_I4}, {0x5000283D, VT_I4},
};

TEST_F(DeviceTest, AnswersItsPropertiesByTheirNumbers) {
    const LONG constants[] = {PropDeviceEmulation, PropCreateAllComponents, PropFixedTrue, PropBaudRate,
                              PropDataBits, PropRxBufferSize, PropTxBufferSize, PropTxCharLimit, PropTxDelay,
                              PropParity, PropStopBits, PropTxMode, PropConnectionType, PropControllerType};
    // This is paired index by index like the result codes, so the two arrays must match in length
    // and order.
    ASSERT_EQ(std::size(kDeviceProperties), std::size(constants));
    for (size_t i = 0; i < std::size(kDeviceProperties); ++i) {
        const Property& p = kDeviceProperties[i];
        // Tags each failure below with the code in hex, because the loop body runs once for every
        // property.
        SCOPED_TRACE(Hex(p.code));
        EXPECT_EQ(p.code, constants[i]);
        // Starting from 0 means a call that leaves the output untouched still fails the
        // VARIANT_TRUE check.
        VARIANT_BOOL supported = 0;
        EXPECT_HR(S_OK, device->SupportsProperty(p.code, &supported));
        EXPECT_EQ(VARIANT_TRUE, supported);
        Variant value;
        // Only the type of the answer is checked, not its value, so any setting the device holds
        // passes as long as it comes back with the listed type.
        EXPECT_HR(S_OK, device->GetProperty(p.code, value.Out()));
        EXPECT_EQ(p.type, value.Type());
    }
    // The ones the device sets on its components.
    EXPECT_EQ(0x20000007, PropComponentOwner);
    // These two codes are only compared as numbers here; the device is not asked about them.
    EXPECT_EQ(0x10000004, PropComponentEmulation);
}

}  // namespace
}  // namespace lambda10::testing
