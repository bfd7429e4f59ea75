// The device's connect and disconnect over the host's port components.
#include <atomic>

#include "DeviceFixture.h"
#include "host/UiAutomation.h"

namespace lambda10::testing {
namespace {

TEST_F(DeviceTest, ConnectSendsTheGoOnlineByteBeforeAnyComponentExists) {
    SetSettings(L"@@CONNECTIONTYPE:2$$");
    ASSERT_HR(S_OK, device->Initialize(1));
    ASSERT_EQ(1u, PortLog::bytes.size());
    EXPECT_EQ(238, PortLog::bytes[0].first);
    EXPECT_EQ(0u, PortLog::bytes[0].second);
    EXPECT_EQ(1, PortLog::live);
    LONG number = 0;
    ComPtr<IUnknown> port;
    ASSERT_HR(S_OK, device->GetConnection(&number, port.GetAddressOf()));
    EXPECT_EQ(2, number);
    ComPtr<ISerialPort> serial;
    EXPECT_HR(S_OK, port.As(&serial));
    port.Reset();
    serial.Reset();

    // A second start lets go of the first port before it makes the next.
    ASSERT_HR(S_OK, device->ApplyConfiguration());
    EXPECT_EQ(2u, PortLog::bytes.size());
    EXPECT_EQ(238, PortLog::bytes[1].first);
    EXPECT_EQ(1, PortLog::live);

    // A stopped device holds no port at all, not even through its own link.
    ASSERT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, 1));
    EXPECT_EQ(0, PortLog::live);
}

TEST_F(DeviceTest, AParallelDeviceFollowsTheBusyLine) {
    SetSettings(L"@@CONNECTIONTYPE:13$$");
    ASSERT_HR(S_OK, device->Initialize(1));
    ASSERT_EQ(1u, PortLog::bytes.size());
    EXPECT_EQ(238, PortLog::bytes[0].first);
    ComPtr<ILambda10Dev> lambda;
    ASSERT_HR(S_OK, device.As(&lambda));
    struct Case {
        BYTE status;
        bool fails;
        BOOL busy;
    } cases[] = {{0x80, false, -1}, {0x7F, false, 0}, {0xFF, true, 0}};
    for (const Case& c : cases) {
        PortLog::status = c.status;
        PortLog::statusFails = c.fails;
        BOOL busy = 5;
        EXPECT_HR(S_OK, lambda->GetDeviceBusy(&busy));
        EXPECT_EQ(c.busy, busy) << int(c.status);
    }
    ASSERT_HR(S_OK, device->Uninitialize(VARIANT_FALSE, 1));
    EXPECT_EQ(0, PortLog::live);
}

TEST_F(DeviceTest, ASerialDeviceIsNeverBusy) {
    ASSERT_HR(S_OK, device->Initialize(1));
    PortLog::status = 0xFF;
    ComPtr<ILambda10Dev> lambda;
    ASSERT_HR(S_OK, device.As(&lambda));
    BOOL busy = 5;
    EXPECT_HR(S_OK, lambda->GetDeviceBusy(&busy));
    EXPECT_EQ(FALSE, busy);
}

TEST_F(DeviceTest, AHeldSerialPortPromptsOnceAndTheEmulationIsKept) {
    PortLog::held = true;
    std::wstring caption, text;
    host::UserThread user([&] {
        if (HWND box = host::WaitForDialog(0, L"Connection Not Available", 5000)) {
            caption = host::WindowText(box);
            text = host::MessageBoxText(box);
            host::PressMessageBoxButton(box);
        }
    });
    HRESULT hr = device->Initialize(1);
    user.Join();
    ASSERT_HR(S_OK, hr);
    EXPECT_EQ(L"Connection Not Available", caption);
    EXPECT_EQ(L"The connection for Lambda 10/10-2 on COM1 is not available. Lambda 10/10-2 will be emulated.", text);
    EXPECT_TRUE(PortLog::emulated);
    EXPECT_TRUE(Impl()->DeviceFlags().emulate);
    EXPECT_NE(std::wstring::npos, StoredSettings().find(L"@@LAMBDA10DEV_OPERATION:2$$"));
    for (LONG i = 0; i < 4; ++i) EXPECT_EQ(-1, Fake(i)->emulation);
    EXPECT_EQ(238, PortLog::bytes.at(0).first);

    // The next start asks for emulation itself: no prompt.
    PortLog::emulated = false;
    ASSERT_HR(S_OK, device->ApplyConfiguration());
    EXPECT_TRUE(PortLog::emulated);
}

// A port number opens once at a time, as a real port does: every way of starting again
// must let go of the running port before it opens the next, or the device would find
// its own port taken and fall back to emulation behind a prompt.
TEST_F(DeviceTest, EveryRestartLetsGoOfThePortBeforeOpeningItAgain) {
    SetSettings(L"@@CONNECTIONTYPE:2$$");
    std::atomic<bool> done{false};
    std::atomic<int> prompts{0};
    host::UserThread user([&] {
        while (!done) {
            if (HWND box = host::WaitForDialog(0, nullptr, 50)) {
                ++prompts;
                host::PressMessageBoxButton(box);
            }
        }
    });
    ASSERT_HR(S_OK, device->Initialize(1));
    EXPECT_HR(S_OK, device->ApplyConfiguration());
    EXPECT_HR(S_OK, device->Initialize(1));  // a running device restarts
    EXPECT_HR(S_OK, device->ExecuteCommand(3));
    EXPECT_HR(S_OK, device->Uninitialize(VARIANT_FALSE, 1));
    EXPECT_HR(S_OK, device->Initialize(1));
    // As the configuration dialog moves a device: set, rebuild the text, apply.
    for (LONG number : {11, 2}) {
        EXPECT_HR(S_OK, Set(PropConnectionType, Variant::Int32(number)));
        EXPECT_HR(S_OK, device->ExecuteCommand(4));
        EXPECT_HR(S_OK, device->ApplyConfiguration());
        EXPECT_EQ(std::set<LONG>{number}, PortLog::open);
    }
    done = true;
    user.Join();
    EXPECT_EQ(0, PortLog::refusedOpens);
    EXPECT_EQ(0, prompts.load());
    EXPECT_FALSE(PortLog::emulated);
    EXPECT_EQ(std::set<LONG>{2}, PortLog::open);
    ASSERT_HR(S_OK, device->Uninitialize(VARIANT_FALSE, 1));
    EXPECT_TRUE(PortLog::open.empty());
}

// The "not available" prompt runs a message loop: a host that stops the device from
// inside it finds it stopped when the prompt ends, with nothing made and nothing held.
TEST_F(DeviceTest, AStopDuringThePortPromptEndsTheConnect) {
    SetSettings(L"@@CONNECTIONTYPE:2$$");
    ASSERT_HR(S_OK, device->Initialize(1));
    PortLog::held = true;
    host::ThreadCall hostWindow;
    HRESULT stop = E_UNEXPECTED;
    bool prompted = false;
    host::UserThread user([&] {
        HWND box = host::WaitForDialog(0, L"Connection Not Available", 5000);
        if (!box) return;
        prompted = true;
        hostWindow.Run([&] { stop = device->Uninitialize(VARIANT_FALSE, 1); });
        host::PressMessageBoxButton(box);
    });
    const HRESULT hr = device->ApplyConfiguration();
    user.Join();
    ASSERT_TRUE(prompted);
    EXPECT_HR(S_OK, stop);
    EXPECT_TRUE(FAILED(hr)) << Hex(hr);
    EXPECT_FALSE(Impl()->Initialized());
    EXPECT_TRUE(FakeComponent::live.empty()) << "units made for a stopped device";
    EXPECT_EQ(0, PortLog::live) << "a port kept by a stopped device";
}

// A new connect closes the device's own links first, as a stop does: a link that then
// fails to open, or a change from serial to parallel, leaves no old port behind.
TEST_F(DeviceTest, AReconnectKeepsNoOldPort) {
    SetSettings(L"@@CONNECTIONTYPE:2$$");
    ASSERT_HR(S_OK, device->Initialize(1));
    EXPECT_HR(S_OK, Set(PropConnectionType, Variant::Int32(11)));
    EXPECT_HR(S_OK, device->ExecuteCommand(4));
    EXPECT_HR(S_OK, device->ApplyConfiguration());
    EXPECT_EQ(1, PortLog::live) << "serial to parallel";
    RevokeFakePorts();
    EXPECT_HR(S_OK, device->ApplyConfiguration());
    EXPECT_EQ(0, PortLog::live) << "no port to open";
}

// What the device's text says goes through its fields, by each field's rule, and the
// port is set up from those fields: whatever the device reports is what the port got.
// A value a property would refuse is not read (the field keeps its value).
TEST_F(DeviceTest, ThePortGetsExactlyWhatTheFieldsSay) {
    struct Case {
        const wchar_t* text;
        LONG connection;  // what the device then reports
        LONG controller;
        const wchar_t* parity;
        LONG baud;
    };
    const Case cases[] = {
        {L"@@CONNECTIONTYPE:2$$@@SER_PARITY:E$$@@SER_BAUDRATE:19200$$", 2, 1, L"E", 19200},
        {L"@@CONNECTIONTYPE:2x$$", 1, 1, L"N", 9600},
        {L"@@CONNECTIONTYPE:99$$", 1, 1, L"N", 9600},
        {L"@@CONNECTIONTYPE:-1$$", 1, 1, L"N", 9600},
        {L"@@CONNECTIONTYPE:&H3$$", 1, 1, L"N", 9600},
        {L"@@CONNECTIONTYPE:1,0$$", 1, 1, L"N", 9600},
        {L"@@CONNECTIONTYPE:1e-2147483648$$", 1, 1, L"N", 9600},
        {L"@@CONNECTIONTYPE:3.5$$", 4, 1, L"N", 9600},  // a number rounds, as the property's conversion does
        {L"@@CONNECTIONTYPE: 3 $$", 3, 1, L"N", 9600},
        {L"@@CONNECTIONTYPE:13$$", 13, 1, L"N", 9600},  // LPT4 only through the text
        {L"@@CONTROLLERTYPE:2$$", 1, 1, L"N", 9600},
        {L"@@CONTROLLERTYPE:0$$", 1, 0, L"N", 9600},
        {L"@@SER_PARITY:e$$", 1, 1, L"N", 9600},
        {L"@@SER_BAUDRATE:1,200$$", 1, 1, L"N", 9600},
        {L"@@SER_BAUDRATE:12345$$", 1, 1, L"N", 9600},
        {L"@@SER_BAUDRATE:1e-2147483648$$", 1, 1, L"N", 9600},
        {L"@@SER_BAUDRATE: 1200$$@@SER_DATABITS:9$$@@SER_TXMODE:3$$@@SER_STOPBITS:3$$", 1, 1, L"N", 1200},
        {L"@@SER_DATABITS:4$$@@SER_TXMODE:2$$@@SER_STOPBITS:1.5$$@@SER_TXDELAYTIMEINMS:-5$$"
         L"@@SER_RXBUFFERSIZE:+2048$$@@SER_TXCHARLIMITBEFOREDELAY:1e3$$", 1, 1, L"N", 9600},
    };
    const LONG serialCodes[] = {PropConnectionType, PropBaudRate, PropParity, PropDataBits, PropStopBits,
                                PropRxBufferSize, PropTxBufferSize, PropTxMode, PropTxCharLimit, PropTxDelay};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        ComPtr<IDevice> fresh;
        ASSERT_HR(S_OK, CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(fresh.GetAddressOf())));
        device.Swap(fresh);
        SetSettings(c.text);
        ASSERT_HR(S_OK, device->Initialize(1));
        EXPECT_EQ(c.connection, GetLong(PropConnectionType));
        EXPECT_EQ(c.controller, GetLong(PropControllerType));
        EXPECT_EQ(c.parity, GetText(PropParity));
        EXPECT_EQ(c.baud, GetLong(PropBaudRate));
        EXPECT_EQ(c.controller == 1 ? 4 : 2, Count());
        // Every value the port was given is the device's own.
        const bool serial = c.connection <= 9;
        EXPECT_EQ(serial ? 14u : 1u, PortLog::properties.size());
        for (LONG code : serialCodes) {
            if (!serial && code != PropConnectionType) continue;
            Variant v;
            ASSERT_HR(S_OK, device->GetProperty(code, v.Out()));
            const std::wstring field = v.Type() == VT_BSTR ? FromBstr(v.Get().bstrVal) : std::to_wstring(v.Get().lVal);
            EXPECT_EQ(field, PortLog::properties[code]) << std::hex << code;
        }
        // What the device saves reads back the same at the next start.
        const std::wstring saved = Settings();
        ASSERT_HR(S_OK, device->Uninitialize(VARIANT_TRUE, 1));
        SetSettings(saved);
        ASSERT_HR(S_OK, device->Initialize(1));
        EXPECT_EQ(c.connection, GetLong(PropConnectionType));
        EXPECT_EQ(saved, Settings());
        ASSERT_HR(S_OK, device->Uninitialize(VARIANT_FALSE, 1));
        device.Swap(fresh);
        fresh.Reset();
    }
}

}  // namespace
}  // namespace lambda10::testing
