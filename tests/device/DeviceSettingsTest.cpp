// Identity, defaults and the device's settings text.
#include <map>

#include "DeviceFixture.h"

namespace lambda10::testing {
namespace {

TEST_F(DeviceTest, NewDeviceReportsItsIdentityAndTheDefaultTextUnchanged) {
    BSTR name = nullptr, description = nullptr, settings = nullptr, comment = nullptr;
    LONG count = -1;
    ASSERT_HR(S_OK, device->GetIdentity(&name, &description, &settings, &comment, &count));
    EXPECT_EQ(L"Lambda 10/10-2", TakeBstr(name));
    EXPECT_EQ(L"Lambda 10/10-2 Description", TakeBstr(description));
    EXPECT_EQ(std::wstring(kLambda10DefaultSettings), TakeBstr(settings));
    EXPECT_EQ(L"", TakeBstr(comment));
    EXPECT_EQ(0, count);

    BSTR text = nullptr;
    ASSERT_HR(S_OK, device->GetClassIdText(&text));
    EXPECT_EQ(L"{08228558-6C0B-4234-82C6-7F3951E8FAD3}", TakeBstr(text));
    ASSERT_HR(S_OK, device->GetVendorName(&text));
    EXPECT_EQ(L"Sutter", TakeBstr(text));
    ASSERT_HR(S_OK, device->GetModelName(&text));
    EXPECT_EQ(L"Lambda 10", TakeBstr(text));
    ASSERT_HR(S_OK, device->GetInstanceId(&text));
    std::wstring id = TakeBstr(text);
    ASSERT_EQ(38u, id.size());
    EXPECT_EQ(L'{', id.front());
    EXPECT_EQ(L'}', id.back());
    EXPECT_EQ(id, [&] { std::wstring up = id; for (auto& c : up) c = towupper(c); return up; }());

    EXPECT_FALSE(Impl()->Log().IsOpen());
    EXPECT_EQ(0u, Impl()->Log().Outputs());

    EXPECT_EQ(9600, GetLong(PropBaudRate));
    EXPECT_EQ(L"N", GetText(PropParity));
    EXPECT_EQ(8, GetLong(PropDataBits));
    EXPECT_EQ(L"1", GetText(PropStopBits));
    EXPECT_EQ(1024, GetLong(PropRxBufferSize));
    EXPECT_EQ(1, GetLong(PropConnectionType));
    EXPECT_EQ(1, GetLong(PropControllerType));

    // Writing anew drops the keys only the default text has.
    EXPECT_EQ(kRebuiltDefaults, Settings());
    ASSERT_HR(S_OK, device->GetIdentity(&name, &description, &settings, &comment, &count));
    EXPECT_EQ(kRebuiltDefaults, TakeBstr(settings));
    SysFreeString(name);
    SysFreeString(description);
    SysFreeString(comment);
}

TEST_F(DeviceTest, IdentitySettersIgnoreEmptyAndNullTexts) {
    Bstr empty(L""), name(L"Scope 2"), settings(L"@@SER_BAUDRATE:300$$"), comment(L"c");
    EXPECT_HR(S_OK, device->SetName(nullptr));
    EXPECT_HR(S_OK, device->SetName(empty.Get()));
    EXPECT_HR(S_OK, device->SetDescription(nullptr));
    EXPECT_HR(S_OK, device->SetSettings(nullptr));
    EXPECT_HR(S_OK, device->SetInstanceId(empty.Get()));
    EXPECT_EQ(std::wstring(kLambda10DefaultSettings), StoredSettings());

    // Name and settings are taken, then the comment's setter reports it has no setter.
    EXPECT_HR(E_NOTIMPL, device->SetIdentity(name.Get(), nullptr, settings.Get(), comment.Get()));
    BSTR text = nullptr;
    ASSERT_HR(S_OK, device->GetName(&text));
    EXPECT_EQ(L"Scope 2", TakeBstr(text));
    ASSERT_HR(S_OK, device->GetDescription(&text));
    EXPECT_EQ(L"Lambda 10/10-2 Description", TakeBstr(text));
    // The text is kept as given and read at once: the fields are the host's word.
    EXPECT_EQ(L"@@SER_BAUDRATE:300$$", StoredSettings());
    EXPECT_EQ(300, GetLong(PropBaudRate));
    EXPECT_HR(S_OK, device->ExecuteCommand(1));
    EXPECT_EQ(300, GetLong(PropBaudRate));

    EXPECT_HR(S_OK, device->SetIdentity(nullptr, nullptr, nullptr, nullptr));
    BSTR a = nullptr, b = nullptr, c = nullptr;
    LONG count;
    EXPECT_HR(E_POINTER, device->GetIdentity(&a, &b, &c, nullptr, &count));
    EXPECT_HR(E_POINTER, device->GetIdentity(&a, &b, &c, &text, nullptr));
}

// Each case reads one settings text into a device at its defaults with command 1 and
// names the fields it must have afterwards; every other field keeps its default.
struct ReadCase {
    const char* what;
    std::wstring text;
    LONG baud = 9600;
    std::wstring parity = L"N";
    LONG txMode = 0;
    LONG connection = 1;
    LONG dataBits = 8;
    std::wstring stopBits = L"1";
};

class SettingsRead : public DeviceTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsRead, ReadsOnlyWhatTheTextHolds) {
    const ReadCase& c = GetParam();
    SetSettings(c.text);
    ASSERT_HR(S_OK, device->ExecuteCommand(1));
    EXPECT_EQ(c.baud, Impl()->BaudRate()) << c.what;
    EXPECT_EQ(c.parity, Impl()->Parity()) << c.what;
    EXPECT_EQ(c.txMode, Impl()->TxMode()) << c.what;
    EXPECT_EQ(c.connection, Impl()->ConnectionType()) << c.what;
    EXPECT_EQ(c.dataBits, Impl()->DataBits()) << c.what;
    EXPECT_EQ(c.stopBits, Impl()->StopBits()) << c.what;
    EXPECT_EQ(1024, Impl()->RxBufferSize()) << c.what;
}

std::wstring LongValue() { return std::wstring(100000, L'x'); }

INSTANTIATE_TEST_SUITE_P(
    Device, SettingsRead,
    ::testing::Values(ReadCase{"one entry", L"@@SER_BAUDRATE:19200$$", 19200},
                      ReadCase{"first occurrence wins", L"@@SER_PARITY:E$$@@SER_PARITY:O$$", 9600, L"E"},
                      ReadCase{"empty value keeps", L"@@SER_TXMODE:$$@@SER_DATABITS:7$$", 9600, L"N", 0, 1, 7},
                      ReadCase{"no terminator keeps", L"@@SER_DATABITS:5$$@@CONNECTIONTYPE:3", 9600, L"N", 0, 1, 5},
                      ReadCase{"not a number keeps", L"@@SER_BAUDRATE:fast$$@@SER_TXMODE:2$$", 9600, L"N", 2},
                      ReadCase{"beyond 32 bits keeps", L"@@SER_BAUDRATE:99999999999$$@@CONNECTIONTYPE:11$$", 9600,
                               L"N", 0, 11},
                      // A value holding a key is refused, and the key inside it is no entry:
                      // only the real entry that follows counts.
                      ReadCase{"a key inside a value is no entry", L"@@SER_PARITY:@@SER_BAUDRATE:300$$", 9600},
                      ReadCase{"a planted connection type", L"@@SER_PARITY:E@@CONNECTIONTYPE:5$$@@CONNECTIONTYPE:3$$",
                               9600, L"N", 0, 3},
                      ReadCase{"text between entries is passed over",
                               L"x@@Y@@SER_BAUDRATE:300$$junk@@lower:1$$@@SER_TXMODE:2$$", 300, L"N", 2},
                      ReadCase{"a planted key after one dollar",
                               L"@@SER_PARITY:E$@@SER_BAUDRATE:300$$@@SER_BAUDRATE:1200$$", 1200},
                      // Parity and stop bits are read as their properties take them.
                      ReadCase{"parity and stop bits the port has", L"@@SER_PARITY:O$$@@SER_STOPBITS:1.5$$", 9600,
                               L"O", 0, 1, 8, L"1.5"},
                      ReadCase{"parity and stop bits the port does not have", L"@@SER_PARITY:X$$@@SER_STOPBITS:3$$"},
                      ReadCase{"a parity ending in a dollar", L"@@SER_PARITY:E$$$@@SER_STOPBITS:2$$", 9600, L"E", 0,
                               1, 8, L"2"},
                      ReadCase{"a long parity is no parity", L"@@SER_PARITY:" + LongValue() + L"$$"},
                      ReadCase{"case matters in keys", L"@@ser_baudrate:300$$", 9600}));

TEST_F(DeviceTest, OperationWordAndComponentEntriesRoundTrip) {
    // Bit 3 of the device's own word is read but never written; in a component entry
    // it is kept. Entries after a gap are not read; a value without "|" has flags 0.
    SetSettings(L"@@LAMBDA10DEV_OPERATION:266$$@@CMPINFO_00:2|8$$@@CMPINFO_01:4$$@@CMPINFO_03:3|1$$");
    ASSERT_HR(S_OK, device->ExecuteCommand(1));
    EXPECT_TRUE(Impl()->DeviceFlags().emulate);
    EXPECT_TRUE(Impl()->DeviceFlags().reserved);
    EXPECT_EQ(1, Impl()->DeviceFlags().byte1);
    ASSERT_HR(S_OK, device->ExecuteCommand(4));
    std::wstring expected = kRebuiltDefaults;
    expected.replace(expected.find(L"OPERATION:0"), 11, L"OPERATION:258");
    expected += L"@@CMPINFO_00:2|8$$@@CMPINFO_01:4|0$$";
    EXPECT_EQ(expected, StoredSettings());

    Variant flags;
    ASSERT_HR(S_OK, device->GetOperationFlags(flags.Out()));
    EXPECT_EQ(VT_UI1, flags.Type());
    EXPECT_EQ(10, flags.Get().bVal);  // bits 0-3 only

    // Both numbers are read as every number of a text is; an entry that is not
    // "type|flags" is passed over and the numbering goes on.
    SetSettings(L"@@CMPINFO_00:x|y$$@@CMPINFO_01: 7abc|5z$$@@CMPINFO_02: 7 |+5$$");
    ASSERT_HR(S_OK, device->ExecuteCommand(1));
    ASSERT_EQ(1u, Impl()->ComponentEntries().size());
    EXPECT_EQ(5, Impl()->ComponentEntries().at(7).flags.Pack());
}

// How the component entries are found in a text, case by case: each numbered key is
// taken at its first occurrence anywhere in the text, its value runs to the next "$$",
// and reading stops at the first number with no value.
TEST_F(DeviceTest, ComponentEntriesAreFoundAsTheKeysFirstOccur) {
    struct Case {
        const char* what;
        const wchar_t* text;
        std::map<LONG, LONG> entries;  // type code -> packed flags
    };
    const Case cases[] = {
        {"in order", L"@@CMPINFO_00:2|1$$@@CMPINFO_01:3|4$$", {{2, 1}, {3, 4}}},
        {"in any order", L"@@CMPINFO_01:3|4$$@@CMPINFO_00:2|1$$", {{2, 1}, {3, 4}}},
        {"the first occurrence wins", L"@@CMPINFO_00:2|1$$@@CMPINFO_00:3|4$$", {{2, 1}}},
        {"a key inside another value", L"@@SER_PARITY:@@CMPINFO_00:4|2$$", {}},
        {"a key planted after a value", L"@@SER_PARITY:N@@CMPINFO_00:2|1$$", {}},
        {"a key inside an entry's value", L"@@CMPINFO_00:2|@@CMPINFO_01:3|1$$", {}},
        {"a gap ends the reading", L"@@CMPINFO_00:2|1$$@@CMPINFO_02:3|1$$", {{2, 1}}},
        {"an empty value ends it", L"@@CMPINFO_00:$$@@CMPINFO_01:3|1$$", {}},
        {"no terminator ends it", L"@@CMPINFO_00:2|1$$@@CMPINFO_01:3|1", {{2, 1}}},
        {"other digit counts are other keys", L"@@CMPINFO_000:2|1$$@@CMPINFO_0:3|1$$", {}},
        {"a marker after a stray @", L"@@@CMPINFO_00:2|1$$", {{2, 1}}},
        {"the value runs to the first $$", L"@@CMPINFO_00:2|1$x$$$@@CMPINFO_01:5|2$$", {{5, 2}}},
        {"numbers are read whole", L"@@CMPINFO_00:2|1x$$@@CMPINFO_01:&H3|0$$@@CMPINFO_02:3|1e-2147483648$$"
                                   L"@@CMPINFO_03:4|2$$", {{4, 2}}},
        {"two digits up to 99, then three",
         L"@@CMPINFO_00:0|0$$@@CMPINFO_01:1|0$$@@CMPINFO_02:2|0$$@@CMPINFO_03:3|0$$@@CMPINFO_04:4|0$$"
         L"@@CMPINFO_05:5|0$$@@CMPINFO_06:6|0$$@@CMPINFO_07:7|0$$@@CMPINFO_08:8|0$$@@CMPINFO_09:9|0$$"
         L"@@CMPINFO_10:10|1$$@@CMPINFO_11:11|1$$",
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 1}, {11, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IDevice> fresh;
        ASSERT_HR(S_OK, CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(fresh.GetAddressOf())));
        Bstr text(c.text);
        ASSERT_HR(S_OK, fresh->SetSettings(text.Get()));
        ASSERT_HR(S_OK, fresh->ExecuteCommand(1));
        std::map<LONG, LONG> read;
        for (const auto& [typeCode, entry] : static_cast<Lambda10Dev*>(static_cast<GenericDevice*>(fresh.Get()))
                                                 ->ComponentEntries())
            read[typeCode] = entry.flags.Pack();
        EXPECT_EQ(c.entries, read);
    }
}

TEST_F(DeviceTest, ComponentEntryKeysGrowToThreeDigits) {
    EXPECT_EQ(L"@@CMPINFO_00:", GenericDevice::ComponentEntryKey(0));
    EXPECT_EQ(L"@@CMPINFO_11:", GenericDevice::ComponentEntryKey(11));
    EXPECT_EQ(L"@@CMPINFO_100:", GenericDevice::ComponentEntryKey(100));
    std::wstring text;
    for (int n = 0; n <= 100; ++n)
        text += GenericDevice::ComponentEntryKey(n) + std::to_wstring(n + 10) + L"|0$$";
    SetSettings(text);
    ASSERT_HR(S_OK, device->ExecuteCommand(1));
    EXPECT_EQ(101u, Impl()->ComponentEntries().size());
    EXPECT_EQ(1u, Impl()->ComponentEntries().count(110));
}

// However a running device is started again, its component entries stay as they were.
TEST_F(DeviceTest, RestartsKeepTheComponentEntriesAsTheyAre) {
    SetSettings(kRebuiltDefaults + L"@@CMPINFO_00:0|0$$@@CMPINFO_01:1|0$$@@CMPINFO_02:2|1$$@@CMPINFO_03:3|0$$"
                                   L"@@CMPINFO_04:4|0$$@@CMPINFO_05:77|4$$");
    ASSERT_HR(S_OK, device->Initialize(2));
    const std::wstring first = Settings();
    const size_t entries = Impl()->ComponentEntries().size();
    OperationFlags on, off;
    on.emulate = true;
    for (int i = 0; i < 3; ++i) {
        EXPECT_HR(S_OK, device->Initialize(2));
        EXPECT_HR(S_OK, device->ApplyConfiguration());
        EXPECT_HR(S_OK, device->ExecuteCommand(3));
        EXPECT_HR(S_OK, device->SetOperationFlags(Variant::Int32(on.Pack()).Get()));
        EXPECT_HR(S_OK, device->SetOperationFlags(Variant::Int32(off.Pack()).Get()));
    }
    EXPECT_EQ(entries, Impl()->ComponentEntries().size());
    EXPECT_EQ(first, Settings());
}

}  // namespace
}  // namespace lambda10::testing
