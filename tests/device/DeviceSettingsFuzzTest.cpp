// Fuzzed settings texts into the device: whatever a text holds, the device writes a
// text of well-formed entries that reads back to itself, and its serial parity and
// stop bits are always ones the port has.
#include "DeviceFixture.h"
#include "common/SettingsFuzz.h"

namespace lambda10::testing {
namespace {

TEST_F(DeviceTest, FuzzedSettingsReadBackToAFixedPoint) {
    const std::vector<std::wstring> keys = {
        L"@@SER_BAUDRATE:", L"@@SER_PARITY:", L"@@SER_DATABITS:", L"@@SER_STOPBITS:", L"@@SER_RXBUFFERSIZE:",
        L"@@SER_TXBUFFERSIZE:", L"@@SER_TXMODE:", L"@@SER_TXCHARLIMITBEFOREDELAY:", L"@@SER_TXDELAYTIMEINMS:",
        L"@@CONNECTIONTYPE:", L"@@CONTROLLERTYPE:", L"@@LAMBDA10DEV_OPERATION:", L"@@CMPINFO_00:", L"@@CMPINFO_01:",
        L"@@CMPINFO_02:", L"@@FWA_OPERATION:"};
    const std::wstring parities[] = {L"N", L"O", L"E", L"M", L"S"};
    const std::wstring stopBits[] = {L"1", L"1.5", L"2"};
    SettingsFuzzer fuzz(1234567, keys);
    for (int round = 0; round < 3000; ++round) {
        const std::wstring text = fuzz.Next();
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << Narrow(text));
        SetSettings(text);
        ASSERT_HR(S_OK, device->ExecuteCommand(1));
        const std::wstring first = Settings();
        ASSERT_LE(12u, WellFormedEntries(first).size()) << Narrow(first);
        ASSERT_NE(std::end(parities), std::find(std::begin(parities), std::end(parities), Impl()->Parity()));
        ASSERT_NE(std::end(stopBits), std::find(std::begin(stopBits), std::end(stopBits), Impl()->StopBits()));

        SetSettings(first);
        ASSERT_HR(S_OK, device->ExecuteCommand(1));
        ASSERT_EQ(first, Settings());
    }
}

}  // namespace
}  // namespace lambda10::testing
