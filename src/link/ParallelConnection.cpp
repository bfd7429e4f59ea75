/*
 * Attaches to a device's host port component and keeps it only when the connection number passes
 * IsParallelPort and the component answers IParallelPort. Through it, the class writes data bytes
 * and reads single status pins. WriteByte and GetPinState both refuse until Open has stored a
 * port, and Close drops the reference again.
 */
#include "link/ParallelConnection.h"

#include <utility>

namespace lambda10 {

namespace {

// Pin -> bit of the standard PC parallel port status register. Pin 14 is a control
// line, not a status line, so it has no row.
BYTE PinMask(LONG pin) noexcept {
    switch (pin) {
    case 10: return 0x40;
    case 11: return 0x80;
    case 12: return 0x20;
    case 13: return 0x10;
    case 15: return 0x08;
    // Zero means no status bit, and GetPinState checks for it before it looks at the port, so an
    // unknown pin fails even on a connection that was never opened.
    default: return 0;
    }
}

}  // namespace

bool ParallelConnection::Open(IDevice* device) {
    if (!device) return false;
    LONG number = 0;
    ComPtr<IUnknown> component;
    HRESULT hr = device->GetConnection(&number, component.ReleaseAndGetAddressOf());
    if (FAILED(hr) || !component) return false;
    if (!IsParallelPort(number)) return false;
    ComPtr<IParallelPort> port;
    if (FAILED(component.As(&port)) || !port) return false;
    // Nothing is stored until every check has passed, so a failed Open leaves the earlier port and
    // number in place.
    port_ = std::move(port);
    number_ = number;
    open_ = true;
    return true;
}

bool ParallelConnection::Close() {
    if (!IsParallelPort(number_)) return false;
    port_.Reset();
    open_ = false;
    return true;
}

bool ParallelConnection::WriteByte(BYTE value) {
    if (!port_) return false;
    return SUCCEEDED(port_->WriteData(value));
}

bool ParallelConnection::GetPinState(LONG pin, bool* state) {
    BYTE mask = PinMask(pin);
    if (!mask) return false;
    if (!port_ || !state) return false;
    BYTE status = 0;
    if (FAILED(port_->ReadStatus(&status))) return false;
    *state = (status & mask) != 0;
    return true;
}

}  // namespace lambda10
