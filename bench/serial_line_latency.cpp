// How long one controller byte takes through the serial port stand-in: the claim,
// write and release calls, and the time until the byte arrives at the farEnd end of the
// line. Run through the serial line harness:
//   tests/serial_line.sh build/win64 build/win64/bin/bench_serial_line_latency.exe
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/Figures.h"
#include "host/PortClasses.h"
#include "contract/PortInterfaces.h"
#include "sim/Lambda10Simulator.h"
#include "support/ComSupport.h"
#include "support/Text.h"

using namespace lambda10;
using bench::Figures;
using bench::NowMs;

namespace {

// One byte: claim, write, release, as a link does it.
bool SendByte(ISerialPort* port, BYTE value) {
    // The && chain stops at the first failure, so a failed claim sends no byte and no release, and
    // a failed write sends no release.
    return SUCCEEDED(port->ExecuteCommand(10001)) && SUCCEEDED(port->WriteByte(value)) &&
           SUCCEEDED(port->ExecuteCommand(10002));
}

// Returns null if creation, Reserve or Initialize fails, or if the component has no ISerialPort;
// owner 99 here must match the one Close passes to Uninitialize.
ComPtr<ISerialPort> MakePort(LONG number) {
    ComPtr<IComponent> component;
    if (FAILED(CoCreateInstance(CLSID_SerialPortComponent, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IComponent),
                                reinterpret_cast<void**>(component.GetAddressOf()))))
        return nullptr;
    Variant n = Variant::Int32(number);
    component->SetProperty(0x500003EC, n.Get());
    // The number is set before Reserve and Initialize.
    if (FAILED(component->Reserve(99)) || FAILED(component->Initialize(99))) return nullptr;
    ComPtr<ISerialPort> port;
    component.As(&port);
    return port;
}

void Close(ComPtr<ISerialPort>& port) {
    // Reset runs even when port is null, so port is always empty afterwards.
    if (port) port->Uninitialize(0, 99);
    port.Reset();
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    host::RegisterPortClasses();
    const int kBytes = 500;

    // In-process: the stand-in routed to the simulator.
    {
        sim::Lambda10Simulator controller;
        host::RouteSerialPortToSimulator(9, &controller);
        ComPtr<ISerialPort> port = MakePort(9);
        Figures calls;
        // A null port ends the loop at once, leaving calls empty.
        for (int i = 0; port && i < kBytes; ++i) {
            const double a = NowMs();
            // Values cycle 0 to 9: i = 23 sends 3.
            SendByte(port.Get(), BYTE(i % 10));
            calls.Add(NowMs() - a);
        }
        calls.Print("simulator: claim+write+release");
        Close(port);
        // The routes are cleared while controller still exists.
        host::ClearPortRoutes();
    }

    // A real line: COM5 -> COM6.
    long local = 0, remote = 0;
    // Without a line pair from the harness, this part is skipped.
    if (bench::SerialLineFromHarness(&local, &remote)) {
        // For remote 6 the path is \\.\COM6.
        std::wstring path = L"\\\\.\\COM" + std::to_wstring(remote);
        HANDLE farEnd = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ComPtr<ISerialPort> port = MakePort(local);
        if (farEnd == INVALID_HANDLE_VALUE || !port) {
            std::printf("serial line: cannot open COM%ld/COM%ld\n", local, remote);
        } else {
            // With the interval and multiplier at zero, ReadFile gives up after about 1000 ms if
            // no byte comes.
            COMMTIMEOUTS timeouts{};
            timeouts.ReadTotalTimeoutConstant = 1000;
            SetCommTimeouts(farEnd, &timeouts);
            // Drops bytes already waiting, so each read sees the byte just sent.
            PurgeComm(farEnd, PURGE_RXCLEAR);
            Figures calls, arrivals;
            int lost = 0;
            for (int i = 0; i < kBytes; ++i) {
                // i & 0xFF wraps: i = 300 sends 44.
                BYTE value = BYTE(i & 0xFF), got = 0;
                DWORD read = 0;
                const double a = NowMs();
                bool sent = SendByte(port.Get(), value);
                const double b = NowMs();
                bool arrived = ReadFile(farEnd, &got, 1, &read, nullptr) && read == 1 && got == value;
                const double c = NowMs();
                // A lost or wrong byte adds to neither figure, so both may count fewer than
                // kBytes.
                if (!sent || !arrived) {
                    ++lost;
                    continue;
                }
                calls.Add(b - a);
                // Measured from before the claim, so it includes the three calls.
                arrivals.Add(c - a);
            }
            calls.Print("serial line: claim+write+release");
            arrivals.Print("serial line: write until read at far end");
            std::printf("serial line: %d of %d bytes lost or wrong\n", lost, kBytes);
        }
        // The handle and port are closed separately, since either may have failed alone.
        if (farEnd != INVALID_HANDLE_VALUE) CloseHandle(farEnd);
        Close(port);
    }

    host::RevokePortClasses();
    CoUninitialize();
    return 0;
}
