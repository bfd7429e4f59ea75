// How long one controller byte takes through the serial port stand-in: the claim,
// write and release calls, and the time until the byte arrives at the farEnd end of the
// line. Run through the serial line harness:
//   tests/serial_line.sh build/win64 build/win64/bin/bench_serial_line_latency.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/PortClasses.h"
#include "contract/PortInterfaces.h"
#include "sim/Lambda10Simulator.h"
#include "support/ComSupport.h"
#include "support/Text.h"

using namespace lambda10;

namespace {

double Ms(LARGE_INTEGER from, LARGE_INTEGER to) {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    return double(to.QuadPart - from.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

void Report(const char* what, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) sum += m;
    std::printf("%-40s n=%zu mean=%.3f ms median=%.3f ms p99=%.3f ms max=%.3f ms\n", what, ms.size(), sum / ms.size(),
                ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
}

// One byte: claim, write, release, as a link does it.
bool SendByte(ISerialPort* port, BYTE value) {
    return SUCCEEDED(port->ExecuteCommand(10001)) && SUCCEEDED(port->WriteByte(value)) &&
           SUCCEEDED(port->ExecuteCommand(10002));
}

ComPtr<ISerialPort> MakePort(LONG number) {
    ComPtr<IComponent> component;
    if (FAILED(CoCreateInstance(CLSID_SerialPortComponent, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IComponent),
                                reinterpret_cast<void**>(component.GetAddressOf()))))
        return nullptr;
    Variant n = Variant::Int32(number);
    component->SetProperty(0x500003EC, n.Get());
    if (FAILED(component->Reserve(99)) || FAILED(component->Initialize(99))) return nullptr;
    ComPtr<ISerialPort> port;
    component.As(&port);
    return port;
}

void Close(ComPtr<ISerialPort>& port) {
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
        std::vector<double> calls;
        for (int i = 0; port && i < kBytes; ++i) {
            LARGE_INTEGER a, b;
            QueryPerformanceCounter(&a);
            SendByte(port.Get(), BYTE(i % 10));
            QueryPerformanceCounter(&b);
            calls.push_back(Ms(a, b));
        }
        Report("simulator: claim+write+release", calls);
        Close(port);
        host::ClearPortRoutes();
    }

    // A real line: COM5 -> COM6.
    long local = 0, remote = 0, missing = 0;
    const char* line = std::getenv("LAMBDA10_SERIAL_LINE");
    if (!line || std::sscanf(line, "%ld:%ld:%ld", &local, &remote, &missing) != 3) {
        std::printf("serial line: not measured (run through tests/serial_line.sh)\n");
    } else {
        std::wstring path = L"\\\\.\\COM" + std::to_wstring(remote);
        HANDLE farEnd = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ComPtr<ISerialPort> port = MakePort(local);
        if (farEnd == INVALID_HANDLE_VALUE || !port) {
            std::printf("serial line: cannot open COM%ld/COM%ld\n", local, remote);
        } else {
            COMMTIMEOUTS timeouts{};
            timeouts.ReadTotalTimeoutConstant = 1000;
            SetCommTimeouts(farEnd, &timeouts);
            PurgeComm(farEnd, PURGE_RXCLEAR);
            std::vector<double> calls, arrivals;
            int lost = 0;
            for (int i = 0; i < kBytes; ++i) {
                BYTE value = BYTE(i & 0xFF), got = 0;
                DWORD read = 0;
                LARGE_INTEGER a, b, c;
                QueryPerformanceCounter(&a);
                bool sent = SendByte(port.Get(), value);
                QueryPerformanceCounter(&b);
                bool arrived = ReadFile(farEnd, &got, 1, &read, nullptr) && read == 1 && got == value;
                QueryPerformanceCounter(&c);
                if (!sent || !arrived) {
                    ++lost;
                    continue;
                }
                calls.push_back(Ms(a, b));
                arrivals.push_back(Ms(a, c));
            }
            Report("serial line: claim+write+release", calls);
            Report("serial line: write until read at far end", arrivals);
            std::printf("serial line: %d of %d bytes lost or wrong\n", lost, kBytes);
        }
        if (farEnd != INVALID_HANDLE_VALUE) CloseHandle(farEnd);
        Close(port);
    }

    host::RevokePortClasses();
    CoUninitialize();
    return 0;
}
