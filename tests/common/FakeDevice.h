// A stand-in for the device that components are attached to, for component tests:
// it hands out one fake host port component (serial and parallel at once) through
// GetConnection, reports the controller type, and plays the controller's busy line
// over virtual time for GetDeviceBusy. Every byte, claim and release is recorded
// with the tick at which it happened. Anything else answers E_NOTIMPL.
#pragma once

#include <windows.h>

#include <vector>

#include "contract/DeviceInterfaces.h"
#include "host/InterfaceStubs.h"
#include "contract/PortInterfaces.h"
#include "support/ComSupport.h"

namespace lambda10::testing {

struct PortEvent {
    enum Kind { SerialByte, ParallelByte, Claim, Release };
    Kind kind;
    BYTE value;
    DWORD tick;
};

// The host port component: ISerialPort and IParallelPort on one object. Which of the
// two a link uses is decided by the connection number the device reports.
class FakePort final : public host::SerialPortStub, public host::ParallelPortStub, public RefCounted {
public:
    LAMBDA10_IUNKNOWN
    static const InterfaceEntry* InterfaceTable();

    // Knobs.
    bool refuseWrites = false;   // WriteByte / WriteData fail
    int writesBeforeRefusal = -1;  // >= 0: that many more writes succeed, later ones fail
    bool refuseClaim = false;    // ExecuteCommand(10001) fails
    bool refuseRelease = false;  // ExecuteCommand(10002) fails

    // What happened, in order.
    std::vector<PortEvent> events;
    // The command bytes written (serial or parallel), in order.
    std::vector<BYTE> Bytes() const;
    // Tick of the last byte written, or 0 when none.
    DWORD LastWriteTick() const { return lastWrite_; }
    bool AnyWrite() const { return anyWrite_; }
    size_t WriteCount() const { return writes_; }
    // Forgets the record, and the writes the busy line counts from.
    void ClearEvents() {
        events.clear();
        writes_ = 0;
        anyWrite_ = false;
    }

    // Busy line as the device reports it (set by FakeDevice before each status read).
    bool busyLine = false;

    // ---- ISerialPort / IParallelPort ----
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) override;
    HRESULT STDMETHODCALLTYPE GetPortNumber(LONG* number) override;
    HRESULT STDMETHODCALLTYPE IsClaimed(VARIANT_BOOL* claimed) override;
    HRESULT STDMETHODCALLTYPE GetBytesWritten(LONG* count) override;
    HRESULT STDMETHODCALLTYPE WriteByte(BYTE value) override;
    HRESULT STDMETHODCALLTYPE WriteData(BYTE value) override;
    HRESULT STDMETHODCALLTYPE ReadStatus(BYTE* status) override;


    LONG portNumber = 1;

private:
    HRESULT Write(PortEvent::Kind kind, BYTE value);
    bool claimed_ = false;
    DWORD lastWrite_ = 0;
    bool anyWrite_ = false;
    size_t writes_ = 0;
};

class FakeDevice final : public host::DeviceStub, public ILambda10Dev, public RefCounted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
    static const InterfaceEntry* InterfaceTable();

    // A new device holding one reference for the caller.
    static ComPtr<FakeDevice> Create();

    // Knobs.
    LONG connectionNumber = 1;        // 1..9 serial, 10..13 parallel (the link decides)
    HRESULT connectionResult = S_OK;  // GetConnection's result
    bool offerPort = true;            // GetConnection hands out the port component
    LONG controllerType = 1;          // 0 Lambda 10, 1 Lambda 10-2, other: unknown
    bool offerBusyInterface = true;   // QueryInterface answers ILambda10Dev

    // The busy line: after every byte written, it rises riseMs later and falls holdMs
    // after that (holdMs = kForever: stuck). riseMs = kForever: it never rises.
    static constexpr DWORD kForever = 0xFFFFFFFF;
    void BusyAfterEachWrite(DWORD riseMs, DWORD holdMs) {
        busyRise_ = riseMs;
        busyHold_ = holdMs;
    }
    // As above with rise 0, but the nth byte written holds the line holds[n] ms (the
    // last entry for every later byte).
    void BusyHolds(std::vector<DWORD> holds) {
        busyRise_ = 0;
        busyHolds_ = std::move(holds);
    }
    bool BusyNow();
    // Ticks at which GetDeviceBusy was asked.
    std::vector<DWORD> busyQueries;

    FakePort& Port() { return *port_.Get(); }

    // ---- IDevice: what a component uses ----
    HRESULT STDMETHODCALLTYPE GetConnection(LONG* number, IUnknown** port) override;
    HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* value) override;
    // ---- ILambda10Dev ----
    HRESULT STDMETHODCALLTYPE GetDeviceBusy(BOOL* busy) override;


private:
    FakeDevice();
    ComPtr<FakePort> port_;
    DWORD busyRise_ = kForever;
    DWORD busyHold_ = 0;
    std::vector<DWORD> busyHolds_;
};

}  // namespace lambda10::testing
