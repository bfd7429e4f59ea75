// How late the controller's answers come back through the serial port stand-in, over
// and above the controller's own time: the echo of each byte, and the carriage return
// after a move, against the simulated controller's move time. This is the line's own
// delay, which the bench host's --margin must cover before it calls a move late.
// Run through the serial line harness:
//   tests/serial_line.sh build/win64 build/win64/bin/bench_answer_latency.exe
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "bench/Figures.h"
#include "contract/PortInterfaces.h"
#include "host/PortClasses.h"
#include "sim/LineController.h"
#include "support/ComSupport.h"
#include "support/Text.h"

using namespace lambda10;
using bench::Figures;
using bench::NowMs;

int main() {
    long local = 0, remote = 0;
    if (!bench::SerialLineFromHarness(&local, &remote)) return 0;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    host::RegisterPortClasses();
    {
        sim::LineController controller;
        if (FAILED(controller.Open(remote))) {
            std::printf("cannot open COM%ld\n", remote);
            return 1;
        }
        ComPtr<IComponent> component;
        CoCreateInstance(CLSID_SerialPortComponent, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IComponent),
                         reinterpret_cast<void**>(component.GetAddressOf()));
        Variant number = Variant::Int32(local);
        component->SetProperty(0x500003EC, number.Get());
        ComPtr<ISerialPort> port;
        if (FAILED(component->Initialize(99)) || FAILED(component.As(&port))) {
            std::printf("cannot open COM%ld\n", local);
            return 1;
        }
        host::RecordPortEvents(true);
        port->WriteByte(238);
        Sleep(100);
        host::TakePortEvents();
        const int kMoves = 40;
        const DWORD moveMs = sim::Lambda10Simulator::MoveTime(0);
        Figures echo, done;
        int missingAnswers = 0;
        for (int i = 0; i < kMoves; ++i) {
            port->WriteByte(static_cast<BYTE>(i % 10));  // wheel A, speed 0
            Sleep(moveMs + 60);
            DWORD sent = 0;
            bool haveEcho = false, haveDone = false;
            const std::vector<host::PortEvent> events = host::TakePortEvents();
            // The echo can be recorded before the write that caused it has returned.
            for (const host::PortEvent& e : events)
                if (e.kind == host::PortEvent::Written) sent = e.tick;
            for (const host::PortEvent& e : events) {
                if (e.kind != host::PortEvent::Received) continue;
                if (e.byte == sim::Lambda10Simulator::kCarriageReturn) {
                    done.Add(static_cast<double>(e.tick - sent) - moveMs);
                    haveDone = true;
                } else {
                    echo.Add(static_cast<double>(e.tick - sent));
                    haveEcho = true;
                }
            }
            missingAnswers += !haveEcho + !haveDone;
        }
        std::printf("answers of %d moves at speed 0 (%lu ms each), on the 1 ms clock the evidence uses:\n", kMoves,
                    static_cast<unsigned long>(moveMs));
        echo.Print("echo after the byte was written");
        done.Print("carriage return after the move's end");
        std::printf("answers missing: %d\n", missingAnswers);
        host::RecordPortEvents(false);
        component->Uninitialize(0, 99);
    }
    host::RevokePortClasses();
    CoUninitialize();
    return 0;
}
