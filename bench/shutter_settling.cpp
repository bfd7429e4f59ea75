// How closely a shutter's settling wait matches its open and close delays on the
// real clock: for each delay, open and close the shutter with "drive and wait"
// and time the call from the moment its byte reached the port to the moment it
// returned; then the same for a wait asked half a delay late. Prints the figures.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/Figures.h"
#include "bench/WaitPaths.h"
#include "contract/ResultCodes.h"
#include "module/ObjectMap.h"
#include "shutter/Lambda10CmpShutter.h"
#include "support/Clock.h"
#include "support/ComSupport.h"
#include "support/Text.h"
#include "host/InterfaceStubs.h"

using namespace lambda10;
using bench::Figures;
using bench::MeasuringClock;
using bench::NowMs;
using bench::WaitSummary;

namespace {

// A serial port that takes every byte at once and notes when it came.
class BenchPort final : public host::SerialPortStub, public RefCounted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != __uuidof(IComponent) && iid != __uuidof(ISerialPort)) return E_NOINTERFACE;
        *out = static_cast<ISerialPort*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG) override { return S_OK; }  // claim and release
    HRESULT STDMETHODCALLTYPE WriteByte(BYTE) override {
        lastWrite = NowMs();
        return S_OK;
    }
    double lastWrite = 0;
};

class BenchDevice final : public host::DeviceStub, public RefCounted {
public:
    BenchDevice() { port.Attach(new BenchPort()); port->AddRef(); port->Release(); }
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
    HRESULT STDMETHODCALLTYPE GetConnection(LONG* number, IUnknown** out) override {
        if (!number || !out) return E_POINTER;
        *number = 1;  // COM1
        *out = static_cast<ISerialPort*>(port.Get());
        (*out)->AddRef();
        return S_OK;
    }
    ComPtr<BenchPort> port{new BenchPort()};  // ComPtr from a new object holds its one reference
};

// One kind of wait at one delay: when it settled, how long after its deadline (the
// shutter's own record of the byte plus the delay; negative: early; at most
// max(1 ms, 0.1 %) late), and the processor time each wait used.
struct Kind {
    Figures settled, after, cpu;
    void Print(const char* what, LONG delay) const {
        const double allowed = std::max(1.0, delay / 1000.0);
        std::printf("  %-30s delay %4ld ms: settled after min %7.2f  mean %7.2f  max %7.2f ms  (mean error %+6.2f ms, n=%d)\n"
                    "  %-30s             after the deadline min %+7.3f  median %+7.3f  max %+7.3f ms  (allowed 0 to %.2f)%s\n"
                    "  %-30s             processor time per wait median %.3f  p95 %.3f ms; rule held %zu/%zu\n",
                    what, static_cast<long>(delay), settled.Min(), settled.Mean(), settled.Max(), settled.Mean() - delay,
                    static_cast<int>(settled.Count()), "", after.Min(), after.Median(), after.Max(), allowed,
                    after.Min() < 0 ? "  EARLY" : after.Max() > allowed ? "  LATE" : "", "", cpu.Median(), cpu.At(0.95),
                    after.CountWithin(0, allowed), after.Count());
    }
};

// Milliseconds from the shutter's deadline (its record of the drive plus the delay)
// to now.
double AfterDeadlineMs(IShutter* shutter, LONG delay) {
    const ULONGLONG end = CurrentClock().NowMicroseconds();
    const ULONGLONG deadline = static_cast<Lambda10CmpShutter*>(shutter)->LastChangeMicroseconds() + delay * 1000ULL;
    return (static_cast<double>(end) - static_cast<double>(deadline)) / 1000.0;
}

// Every delay, every kind of wait, on the clock installed now.
void Run(IShutter* shutter, BenchDevice* device, MeasuringClock& clock, int rounds) {
    for (LONG delay : {5L, 20L, 100L}) {
        Variant value = Variant::Int32(delay);
        shutter->SetProperty(PropOpenDelay, value.Get());
        shutter->SetProperty(PropCloseDelay, value.Get());
        Kind open, close, late;
        auto note = [&](Kind& kind) {
            kind.after.Add(AfterDeadlineMs(shutter, delay));
            kind.settled.Add(NowMs() - device->port->lastWrite);
            kind.cpu.Add(clock.TakeCpuMs());
        };
        for (int i = 0; i < rounds; ++i) {
            shutter->SetState(VARIANT_TRUE, ActionExecute | ActionWait);
            note(open);
            shutter->SetState(VARIANT_FALSE, ActionExecute | ActionWait);
            note(close);
            // Drive now, wait later: only what is left of the delay is slept. The
            // wait is asked partway through a millisecond (delay/2 + 0.1 + i/20 ms).
            shutter->SetState(VARIANT_TRUE, ActionExecute);
            const double asked = device->port->lastWrite + delay / 2.0 + 0.1 + i / 20.0;
            while (NowMs() < asked) Sleep(0);
            shutter->ExecuteCommand(3);
            note(late);
        }
        open.Print("open (drive and wait)", delay);
        close.Print("close (drive and wait)", delay);
        late.Print("open, wait asked delay/2 late", delay);
    }
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        ComPtr<BenchDevice> device(new BenchDevice());
        ComPtr<IShutter> shutter;
        if (FAILED(CreateLambda10CmpShutter(__uuidof(IShutter), reinterpret_cast<void**>(shutter.GetAddressOf()))) ||
            FAILED(shutter->Attach(device.Get(), 1, 2)) || FAILED(shutter->Reserve(1)) ||
            FAILED(shutter->Initialize(1))) {
            std::printf("shutter could not be started\n");
            return 1;
        }
        const int rounds = 20;
        std::printf("Shutter settling on the real clock (%d rounds per figure)\n", rounds);
        bench::ThreadCpuTime cpu;
        std::printf("processor time: %s; its own cost per measurement %.3f ms (subtracted)\n", cpu.Describe(),
                    cpu.Floor() / 1000.0);
        for (const bench::WaitPath& path : bench::WaitPaths()) {
            RealClock real(path.options);
            MeasuringClock clock(real);
            std::printf("\n%s%s\n", path.what, bench::WaiterNote(real, path).c_str());
            {
                ScopedClock installed(clock);
                Run(shutter.Get(), device.Get(), clock, rounds);
            }
            std::printf("  all waits: %s\n  %s\n", WaitSummary(clock).c_str(), bench::LearnedSummary(real).c_str());
        }
        shutter->Uninitialize(VARIANT_FALSE, 1);
        shutter->Unreserve(1);
    }
    CoUninitialize();
    return 0;
}
