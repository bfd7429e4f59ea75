#include "FakeDevice.h"

#include <algorithm>

#include "support/Clock.h"

namespace lambda10::testing {

namespace {
constexpr LONG kControllerTypeProperty = 0x5000283D;
constexpr LONG kClaim = 10001;
constexpr LONG kRelease = 10002;
}  // namespace

// ---- FakePort ----

const InterfaceEntry* FakePort::InterfaceTable() {
    static const InterfaceEntry table[] = {
        LAMBDA10_INTERFACE(FakePort, ISerialPort),
        LAMBDA10_INTERFACE_AS(FakePort, IComponent, ISerialPort),
        LAMBDA10_INTERFACE(FakePort, IParallelPort),
        LAMBDA10_INTERFACE_END,
    };
    return table;
}

std::vector<BYTE> FakePort::Bytes() const {
    std::vector<BYTE> bytes;
    for (const PortEvent& e : events)
        if (e.kind == PortEvent::SerialByte || e.kind == PortEvent::ParallelByte) bytes.push_back(e.value);
    return bytes;
}

HRESULT FakePort::ExecuteCommand(LONG code) {
    if (code == kClaim) {
        if (refuseClaim) return E_FAIL;
        claimed_ = true;
        events.push_back({PortEvent::Claim, 0, CurrentClock().Now()});
        return S_OK;
    }
    if (code == kRelease) {
        if (refuseRelease) return E_FAIL;
        claimed_ = false;
        events.push_back({PortEvent::Release, 0, CurrentClock().Now()});
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT FakePort::GetPortNumber(LONG* number) {
    if (!number) return E_POINTER;
    *number = portNumber;
    return S_OK;
}

HRESULT FakePort::IsClaimed(VARIANT_BOOL* claimed) {
    if (!claimed) return E_POINTER;
    *claimed = claimed_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT FakePort::GetBytesWritten(LONG* count) {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(Bytes().size());
    return S_OK;
}

HRESULT FakePort::Write(PortEvent::Kind kind, BYTE value) {
    if (refuseWrites || writesBeforeRefusal == 0) return E_FAIL;
    if (writesBeforeRefusal > 0) --writesBeforeRefusal;
    const DWORD now = CurrentClock().Now();
    events.push_back({kind, value, now});
    lastWrite_ = now;
    anyWrite_ = true;
    ++writes_;
    return S_OK;
}

HRESULT FakePort::WriteByte(BYTE value) { return Write(PortEvent::SerialByte, value); }
HRESULT FakePort::WriteData(BYTE value) { return Write(PortEvent::ParallelByte, value); }

HRESULT FakePort::ReadStatus(BYTE* status) {
    if (!status) return E_POINTER;
    *status = busyLine ? 0x80 : 0x00;  // pin 11
    return S_OK;
}

// ---- FakeDevice ----

FakeDevice::FakeDevice() : port_(new FakePort) {}

ComPtr<FakeDevice> FakeDevice::Create() { return ComPtr<FakeDevice>(new FakeDevice); }

const InterfaceEntry* FakeDevice::InterfaceTable() {
    static const InterfaceEntry table[] = {
        LAMBDA10_INTERFACE(FakeDevice, IDevice),
        LAMBDA10_INTERFACE(FakeDevice, ILambda10Dev),
        LAMBDA10_INTERFACE_END,
    };
    return table;
}

HRESULT FakeDevice::QueryInterface(REFIID iid, void** out) {
    if (out && iid == __uuidof(ILambda10Dev) && !offerBusyInterface) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return TableQueryInterface(this, InterfaceTable(), iid, out);
}

HRESULT FakeDevice::GetConnection(LONG* number, IUnknown** port) {
    if (!number || !port) return E_POINTER;
    *port = nullptr;
    *number = connectionNumber;
    if (FAILED(connectionResult)) return connectionResult;
    if (offerPort) {
        port_->portNumber = connectionNumber;
        *port = static_cast<ISerialPort*>(port_.Get());
        (*port)->AddRef();
    }
    return S_OK;
}

HRESULT FakeDevice::GetProperty(LONG code, VARIANT* value) {
    if (!value) return E_POINTER;
    if (code != kControllerTypeProperty) return E_NOTIMPL;
    VariantInit(value);
    value->vt = VT_I4;
    value->lVal = controllerType;
    return S_OK;
}

bool FakeDevice::BusyNow() {
    if (busyRise_ == kForever || !port_->AnyWrite()) return false;
    const DWORD since = CurrentClock().Now() - port_->LastWriteTick();
    if (since < busyRise_) return false;
    DWORD hold = busyHold_;
    if (!busyHolds_.empty()) hold = busyHolds_[std::min(port_->WriteCount(), busyHolds_.size()) - 1];
    return hold == kForever || since - busyRise_ < hold;
}

HRESULT FakeDevice::GetDeviceBusy(BOOL* busy) {
    if (!busy) return E_POINTER;
    busyQueries.push_back(CurrentClock().Now());
    *busy = BusyNow() ? -1 : 0;
    port_->busyLine = *busy != 0;
    return S_OK;
}

}  // namespace lambda10::testing
