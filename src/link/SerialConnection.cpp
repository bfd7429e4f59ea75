#include "link/SerialConnection.h"

#include <utility>

namespace lambda10 {

bool SerialConnection::Open(IDevice* device) {
    if (!device) return false;
    LONG number = 0;
    ComPtr<IUnknown> component;
    HRESULT hr = device->GetConnection(&number, component.ReleaseAndGetAddressOf());
    if (FAILED(hr) || !component) return false;
    if (!IsSerialPort(number)) return false;
    ComPtr<ISerialPort> port;
    if (FAILED(component.As(&port)) || !port) return false;
    port_ = std::move(port);
    number_ = number;
    open_ = true;
    return true;
}

bool SerialConnection::Close() {
    if (!IsSerialPort(number_)) return false;
    port_.Reset();
    open_ = false;
    return true;
}

bool SerialConnection::BeginAccess() {
    if (!port_) return false;
    if (depth_ == 0) {
        if (FAILED(port_->ExecuteCommand(kClaimPortCommand))) return false;
        claimed_ = true;
    }
    ++depth_;
    return true;
}

bool SerialConnection::EndAccess() {
    if (!port_) return false;
    // Without a matching BeginAccess there is nothing to release; refusing keeps the
    // depth from going negative, after which no bracket would ever claim again.
    if (depth_ <= 0) return false;
    if (depth_ == 1) {
        // A refused release keeps the claim: the next bracket then neither claims nor
        // releases, rather than releasing a port it may not hold.
        if (FAILED(port_->ExecuteCommand(kReleasePortCommand))) return false;
        claimed_ = false;
    }
    --depth_;
    return true;
}

bool SerialConnection::WriteByte(BYTE value) {
    if (!port_) return false;
    if (!BeginAccess()) return false;
    // Hold our own reference for the write: the port must outlive the bracket even if
    // a host callback reconnects the device in between.
    ComPtr<ISerialPort> port = port_;
    bool written = SUCCEEDED(port->WriteByte(value));
    EndAccess();
    return written;
}

}  // namespace lambda10
