// What the driver adds to one controller command on a real serial line: the time from
// a shutter's SetState call until its byte is read at the far end of the line, against
// the time from a bare WriteFile of one byte on the same port until it is read there.
// Both are measured in one run, in turns (bare, driver, bare again, five times), and
// given as a ratio of the medians; the port stand-in's own write is measured too, so
// that the driver's own share stands apart from the host's port. Run through the serial line harness:
//   tests/serial_line.sh build/win64 build/win64/bin/bench_command_latency.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/Figures.h"
#include "contract/DeviceInterfaces.h"
#include "host/HostSettings.h"
#include "host/HostWindow.h"
#include "host/PortClasses.h"
#include "link/SerialConnection.h"
#include "module/ObjectMap.h"
#include "contract/PortInterfaces.h"
#include "contract/ShutterInterfaces.h"
#include "support/ComSupport.h"
#include "support/Text.h"

using namespace lambda10;
using bench::Figures;
using bench::NowMs;

namespace {

constexpr int kSamples = 300;
constexpr int kRounds = 5;
constexpr DWORD kPauseMs = 60;  // longer than the shutter's settling delay: no call waits for it
constexpr LONG kShutterA = 2;
constexpr LONG kActionExecute = 1;

HANDLE OpenPort(long number) {
    const std::wstring path = L"\\\\.\\COM" + std::to_wstring(number);
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The far end reads one byte: true when it came within the timeout.
bool ReadOne(HANDLE farEnd) {
    BYTE got = 0;
    DWORD read = 0;
    return ReadFile(farEnd, &got, 1, &read, nullptr) && read == 1;
}

void Quiet(HANDLE farEnd) {
    Sleep(kPauseMs);
    PurgeComm(farEnd, PURGE_RXCLEAR);
}

// One byte written by hand on the local end, as the port stand-in sets the line up.
void MeasureBare(long local, HANDLE farEnd, int samples, Figures* ms, int* lost) {
    HANDLE port = OpenPort(local);
    if (port == INVALID_HANDLE_VALUE) {
        std::printf("cannot open COM%ld\n", local);
        return;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port, &dcb);
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(port, &dcb);
    for (int i = 0; i < samples; ++i) {
        Quiet(farEnd);
        const BYTE value = 0xAA;
        DWORD written = 0;
        const double start = NowMs();
        const bool ok = WriteFile(port, &value, 1, &written, nullptr) && written == 1 && ReadOne(farEnd);
        const double end = NowMs();
        if (ok) ms->Add(end - start);
        else ++*lost;
    }
    CloseHandle(port);
}

// The same byte count through the driver: a running device on the local end, its
// shutter A opened and closed by turns.
// The port component alone: the byte written straight to the device's port (the host's
// stand-in, as the driver writes it), claimed and released around it as the driver does.
// What the driver's figure has above this one is the driver's own share.
void MeasurePort(IDevice* device, HANDLE farEnd, int samples, Figures* ms, int* lost) {
    LONG number = 0;
    ComPtr<IUnknown> component;
    ComPtr<ISerialPort> port;
    if (FAILED(device->GetConnection(&number, component.GetAddressOf())) || !component ||
        FAILED(component.As(&port))) {
        std::printf("the device has no serial port to write to\n");
        return;
    }
    for (int i = 0; i < samples; ++i) {
        Quiet(farEnd);
        const double start = NowMs();
        port->ExecuteCommand(kClaimPortCommand);
        const bool written = SUCCEEDED(port->WriteByte(i % 2 ? 0xAC : 0xAA));
        port->ExecuteCommand(kReleasePortCommand);
        const bool ok = written && ReadOne(farEnd);
        const double end = NowMs();
        if (ok) ms->Add(end - start);
        else ++*lost;
    }
}

void MeasureDriver(long local, HANDLE farEnd, int samples, Figures* ms, Figures* calls, Figures* portOnly,
                   int* lost) {
    ComPtr<IDevice> device;
    if (FAILED(CoCreateInstance(CLSID_Lambda10Dev, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDevice),
                                reinterpret_cast<void**>(device.GetAddressOf())))) {
        std::printf("cannot create the device\n");
        return;
    }
    Bstr settings(L"@@CONNECTIONTYPE:" + std::to_wstring(local) + L"$$@@CONTROLLERTYPE:1$$");
    device->SetSettings(settings.Get());
    if (FAILED(device->Initialize(1))) {
        std::printf("the device did not start on COM%ld\n", local);
        return;
    }
    ComPtr<IShutter> shutter;
    LONG count = 0;
    device->GetComponentCount(&count);
    for (LONG i = 0; i < count && !shutter; ++i) {
        LONG typeCode = -1;
        ComPtr<IComponent> component;
        if (SUCCEEDED(device->GetComponentTypeCode(i, &typeCode)) && typeCode == kShutterA &&
            SUCCEEDED(device->GetComponent(i, component.GetAddressOf())))
            component.As(&shutter);
    }
    // The host reserves and starts a unit before it drives it.
    VARIANT_BOOL started = VARIANT_FALSE;
    if (shutter && SUCCEEDED(shutter->IsInitialized(&started)) && !started &&
        (FAILED(shutter->Reserve(1)) || FAILED(shutter->Initialize(1))))
        shutter.Reset();
    if (shutter) {
        for (int i = 0; i < samples; ++i) {
            Quiet(farEnd);
            const double start = NowMs();
            const bool sent = SUCCEEDED(shutter->SetState(i % 2 ? VARIANT_FALSE : VARIANT_TRUE, kActionExecute));
            const double returned = NowMs();
            const bool ok = sent && ReadOne(farEnd);
            const double end = NowMs();
            if (ok) {
                ms->Add(end - start);
                calls->Add(returned - start);
            } else {
                ++*lost;
            }
        }
        int portLost = 0;
        MeasurePort(device.Get(), farEnd, samples / 2, portOnly, &portLost);
        *lost += portLost;
        if (!started) {
            shutter->Uninitialize(VARIANT_FALSE, 1);
            shutter->Unreserve(1);
        }
    } else {
        std::printf("no shutter A to drive\n");
    }
    shutter.Reset();
    device->Uninitialize(VARIANT_FALSE, 1);
}

}  // namespace

int main() {
    long local = 0, remote = 0;
    if (!bench::SerialLineFromHarness(&local, &remote)) return 0;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        auto window = std::make_unique<host::HostWindow>();
        host::RegisterHostSettingsClass();
        host::RegisterPortClasses();
        RegisterClassObjectsInProcess();

        HANDLE farEnd = OpenPort(remote);
        if (farEnd == INVALID_HANDLE_VALUE) {
            std::printf("cannot open COM%ld\n", remote);
        } else {
            COMMTIMEOUTS timeouts{};
            timeouts.ReadTotalTimeoutConstant = 1000;
            SetCommTimeouts(farEnd, &timeouts);
            Figures bare, driver, calls, portOnly;
            int bareLost = 0, driverLost = 0;
            // In turns, so that a machine that grows busier or quieter during the run
            // weighs on both alike.
            for (int round = 0; round < kRounds; ++round) {
                MeasureBare(local, farEnd, kSamples / kRounds / 2, &bare, &bareLost);
                MeasureDriver(local, farEnd, kSamples / kRounds, &driver, &calls, &portOnly, &driverLost);
                MeasureBare(local, farEnd, kSamples / kRounds / 2, &bare, &bareLost);
            }
            bare.Print("bare WriteFile until read at the far end");
            driver.Print("shutter SetState until read at the far end");
            calls.Print("shutter SetState call itself");
            portOnly.Print("the port stand-in's WriteByte until read");
            std::printf("lost: %d bare, %d through the driver\n", bareLost, driverLost);
            if (!bare.Empty() && !driver.Empty())
                std::printf("ratio driver/bare (medians): %.2f\n", driver.Median() / bare.Median());
            if (!portOnly.Empty() && !driver.Empty())
                std::printf("ratio driver/port stand-in (medians): %.2f (the driver's own share: %.3f ms)\n",
                            driver.Median() / portOnly.Median(), driver.Median() - portOnly.Median());
            CloseHandle(farEnd);
        }

        RevokeClassObjectsInProcess();
        host::RevokePortClasses();
        host::RevokeHostSettingsClass();
    }
    CoUninitialize();
    return 0;
}
