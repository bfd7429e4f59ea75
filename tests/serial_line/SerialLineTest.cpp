// The serial port stand-in on a real serial line: COM5 and COM6 are the two ends of a
// pseudo-terminal pair (tests/serial_line.sh sets them up). What the driver writes on
// COM5 is read back on COM6 and handed to the controller simulator.
#include <cstdlib>

#include "common/TestSupport.h"
#include "host/PortClasses.h"
#include "link/ConnectionManager.h"
#include "host/InterfaceStubs.h"
#include "link/SerialConnection.h"
#include "sim/Lambda10Simulator.h"

namespace lambda10 {
namespace {

// Just enough of a device for the connection manager and the links.
class LineDevice final : public host::DeviceStub, public RefCounted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != __uuidof(IDevice)) return E_NOINTERFACE;
        *out = static_cast<IDevice*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
    HRESULT STDMETHODCALLTYPE GetConnection(LONG* number, IUnknown** port) override {
        if (!number || !port) return E_POINTER;
        *number = connectionNumber;
        *port = nullptr;
        if (this->port) this->port.CopyTo(port);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* value) override {
        *value = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override { return CopyToOut(L"Bench controller", name); }
    HRESULT STDMETHODCALLTYPE GetProperty(LONG, VARIANT* value) override {
        VariantInit(value);
        value->vt = VT_I2;
        value->iVal = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProperty(LONG, VARIANT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE StoreSettings() override { return S_OK; }

    LONG connectionNumber = 0;
    ComPtr<IComponent> port;
};

struct Line {
    LONG local = 0;   // the end the stand-in opens
    LONG remote = 0;  // the end the test reads
    LONG missing = 0; // a COM number mapped to nothing
};

// "5:6:7" from the harness: local end, remote end, a missing port.
bool ReadLine(Line* line) {
    const char* text = std::getenv("LAMBDA10_SERIAL_LINE");
    if (!text) return false;
    long a = 0, b = 0, c = 0;
    if (std::sscanf(text, "%ld:%ld:%ld", &a, &b, &c) != 3) return false;
    *line = {a, b, c};
    return true;
}

// A runner that cannot offer a line (the emulated i386 machine has none) says why.
std::string NoLineReason(const char* otherwise) {
    const char* why = std::getenv("LAMBDA10_NO_SERIAL_LINE");
    return why ? why : otherwise;
}

HANDLE OpenCom(LONG number) {
    std::wstring path = L"\\\\.\\COM" + std::to_wstring(number);
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

class SerialLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ReadLine(&line)) GTEST_SKIP() << NoLineReason("needs a serial line pair: run through tests/serial_line.sh");
        ASSERT_HR(S_OK, host::RegisterPortClasses());
    }
    void TearDown() override {
        host::RevokePortClasses();
        EXPECT_EQ(0, host::LivePortCount());
    }
    // The controller's end, read with short timeouts, emptied of anything older.
    HANDLE OpenRemote() {
        HANDLE remote = OpenCom(line.remote);
        if (remote == INVALID_HANDLE_VALUE) return remote;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = 50;
        timeouts.ReadTotalTimeoutConstant = 100;
        SetCommTimeouts(remote, &timeouts);
        PurgeComm(remote, PURGE_RXCLEAR);
        return remote;
    }
    // Reads up to `count` bytes from the remote end within ten seconds (a busy machine).
    std::vector<BYTE> ReadRemote(HANDLE remote, size_t count) {
        std::vector<BYTE> bytes;
        for (int round = 0; round < 100 && bytes.size() < count; ++round) {
            BYTE buffer[64];
            DWORD got = 0;
            if (!ReadFile(remote, buffer, static_cast<DWORD>(std::min<size_t>(count - bytes.size(), sizeof buffer)), &got,
                          nullptr))
                break;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }
    Line line;
};

TEST_F(SerialLine, DriverBytesCrossTheLineToTheController) {
    HANDLE remote = OpenRemote();
    ASSERT_NE(INVALID_HANDLE_VALUE, remote) << "COM" << line.remote << " error " << GetLastError();

    ComPtr<LineDevice> device{new LineDevice};
    ConnectionManager manager;
    ComPtr<IComponent> port;
    const SerialPortSettings settings{.connectionNumber = static_cast<LONG>(line.local), .baudRate = 19200,
                                      .parity = L"E", .dataBits = 7, .stopBits = L"2"};
    ASSERT_EQ(PortOutcome::PortConnected, manager.CreateSerialPort(device.Get(), &port, settings));
    host::PortStandIn* standIn = host::LastCreatedPort();
    ASSERT_TRUE(standIn);
    EXPECT_TRUE(standIn->HoldsRealPort());

    // The line settings reached the port (readable only where the platform lets a
    // second handle open it, as Wine does). A pseudo terminal keeps the speed and the
    // stop bits but always reports 8 data bits without parity, so those two are not
    // compared here.
    HANDLE peek = OpenCom(line.local);
    if (peek != INVALID_HANDLE_VALUE) {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ASSERT_TRUE(GetCommState(peek, &dcb));
        EXPECT_EQ(19200u, dcb.BaudRate);
        EXPECT_EQ(TWOSTOPBITS, dcb.StopBits);
        CloseHandle(peek);
    }

    device->connectionNumber = line.local;
    device->port = port;
    SerialConnection link;
    ASSERT_TRUE(link.Open(device.Get()));
    const BYTE sent[] = {238, 0x35, 0xAA, 0xB2, 0xBC};
    for (BYTE b : sent) ASSERT_TRUE(link.WriteByte(b)) << int(b);

    std::vector<BYTE> received = ReadRemote(remote, std::size(sent));
    CloseHandle(remote);
    ASSERT_EQ(std::vector<BYTE>(std::begin(sent), std::end(sent)), received);
    // The bytes arrive back to back: a controller running its units at once has opened
    // shutter A while wheel A still turns.
    sim::Lambda10Simulator controller(sim::ControllerType::Lambda10_2, sim::Model::Parallel);
    for (BYTE b : received) controller.Write(b);
    EXPECT_EQ((std::vector<std::string>{"go on line", "wheel A -> 5 at speed 3", "shutter A open",
                                        "wheel B -> 2 at speed 3", "shutter B close"}),
              controller.Meanings())
        << controller.Dump();
    EXPECT_TRUE(controller.Online());
    EXPECT_TRUE(controller.ShutterOpen(0));

    link.Close();
    EXPECT_TRUE(manager.ReleaseSerialPort());
    device->port.Reset();
    port.Reset();
}

// The stand-in listens on a real port: what the controller sends back (its echo, its
// carriage return) is logged and recorded as a port event, with the time it came and
// never before the byte it answers. The driver itself never reads.
TEST_F(SerialLine, TheStandInHearsWhatComesBack) {
    HANDLE remote = OpenRemote();
    ASSERT_NE(INVALID_HANDLE_VALUE, remote) << "COM" << line.remote << " error " << GetLastError();

    ComPtr<IComponent> port;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_SerialPortComponent, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IComponent),
                                     reinterpret_cast<void**>(port.GetAddressOf())));
    Variant number = Variant::Int32(line.local);
    ASSERT_HR(S_OK, port->SetProperty(0x500003EC, number.Get()));
    ASSERT_HR(S_OK, port->Initialize(99));
    ComPtr<ISerialPort> serial;
    ASSERT_HR(S_OK, port.As(&serial));
    host::RecordPortEvents(true);
    ASSERT_HR(S_OK, serial->WriteByte(0x35));
    ASSERT_EQ(std::vector<BYTE>{0x35}, ReadRemote(remote, 1));
    const BYTE answers[] = {0x35, 13};
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(remote, answers, 2, &written, nullptr) && written == 2);
    std::vector<BYTE> heard;
    for (int i = 0; i < 1000 && heard.size() < 2; ++i) {  // up to 10 s on a busy machine
        Sleep(10);
        heard = host::LastPortLog().received;
    }
    EXPECT_EQ((std::vector<BYTE>{0x35, 13}), heard);
    std::vector<host::PortEvent> events = host::TakePortEvents();
    host::RecordPortEvents(false);
    std::vector<std::pair<host::PortEvent::Kind, BYTE>> kinds;
    DWORD sentAt = 0;
    for (const host::PortEvent& e : events) {
        if (e.kind == host::PortEvent::Written) sentAt = e.tick;
        if (e.kind == host::PortEvent::Received) {
            EXPECT_GE(static_cast<LONG>(e.tick - sentAt), 0) << "an answer before its byte";
        }
        if (e.kind == host::PortEvent::Written || e.kind == host::PortEvent::Received) kinds.emplace_back(e.kind, e.byte);
        EXPECT_EQ(line.local, e.port);
        EXPECT_FALSE(e.simulated);
    }
    EXPECT_EQ((std::vector<std::pair<host::PortEvent::Kind, BYTE>>{
                  {host::PortEvent::Written, 0x35}, {host::PortEvent::Received, 0x35}, {host::PortEvent::Received, 13}}),
              kinds);
    // Closing stops the listening; the port opens again at once.
    ASSERT_HR(S_OK, port->Uninitialize(0, 99));
    EXPECT_HR(S_OK, port->Initialize(99));
    EXPECT_HR(S_OK, port->Uninitialize(0, 99));
    CloseHandle(remote);
    serial.Reset();
    port.Reset();
}

TEST_F(SerialLine, APortHeldByAnotherStandInCannotBeInitialized) {
    auto make = [&](ComPtr<IComponent>* port) {
        ASSERT_HR(S_OK, CoCreateInstance(CLSID_SerialPortComponent, nullptr, CLSCTX_INPROC_SERVER,
                                         __uuidof(IComponent), reinterpret_cast<void**>(port->GetAddressOf())));
        Variant number = Variant::Int32(line.local);
        ASSERT_HR(S_OK, (*port)->SetProperty(0x500003EC, number.Get()));
    };
    ComPtr<IComponent> first, second;
    make(&first);
    make(&second);
    ASSERT_HR(S_OK, first->Reserve(1));
    ASSERT_HR(S_OK, first->Initialize(1));
    ASSERT_HR(S_OK, second->Reserve(99));
    EXPECT_TRUE(FAILED(second->Initialize(99)));
    // Once the first holder lets go, the port is free again.
    ASSERT_HR(S_OK, first->Uninitialize(0, 1));
    EXPECT_HR(S_OK, second->Initialize(99));
    EXPECT_HR(S_OK, second->Uninitialize(0, 99));
    first.Reset();
    second.Reset();
}

TEST_F(SerialLine, APortHeldByAnotherProgramCannotBeInitialized) {
    HANDLE holder = OpenCom(line.local);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    HANDLE probe = OpenCom(line.local);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        CloseHandle(holder);
        GTEST_SKIP() << "this platform lets a serial port open twice (Wine does), so an exclusive holder "
                        "outside the stand-ins cannot be shown here";
    }
    ComPtr<IComponent> port;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_SerialPortComponent, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IComponent),
                                     reinterpret_cast<void**>(port.GetAddressOf())));
    Variant number = Variant::Int32(line.local);
    ASSERT_HR(S_OK, port->SetProperty(0x500003EC, number.Get()));
    EXPECT_TRUE(FAILED(port->Initialize(99)));
    CloseHandle(holder);
    EXPECT_HR(S_OK, port->Initialize(99));
    EXPECT_HR(S_OK, port->Uninitialize(0, 99));
    port.Reset();
}

TEST_F(SerialLine, AMissingPortCannotBeInitializedButEmulates) {
    ComPtr<IComponent> port;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_SerialPortComponent, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IComponent),
                                     reinterpret_cast<void**>(port.GetAddressOf())));
    Variant number = Variant::Int32(line.missing);
    ASSERT_HR(S_OK, port->SetProperty(0x500003EC, number.Get()));
    EXPECT_TRUE(FAILED(port->Initialize(99)));
    Variant on = Variant::Bool(true);
    ASSERT_HR(S_OK, port->SetProperty(0x10000004, on.Get()));
    ASSERT_HR(S_OK, port->Initialize(99));
    ComPtr<ISerialPort> serial;
    ASSERT_HR(S_OK, port.As(&serial));
    EXPECT_HR(S_OK, serial->WriteByte(238));
    serial.Reset();
    EXPECT_HR(S_OK, port->Uninitialize(0, 99));
    port.Reset();
}

}  // namespace
}  // namespace lambda10
