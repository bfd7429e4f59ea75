/*
 * A unit reaches its device through UnitAnchor or DeviceLink. UnitAnchor counts its own references
 * and deletes itself at zero. Its Lock hands back the uncounted host with a fresh reference.
 * DeviceLink takes an anchor from a device that answers IUnitHost and otherwise holds the device
 * counted. Device() prefers that held device.
 */
#include "component/UnitHost.h"

#include "contract/ResultCodes.h"

namespace lambda10 {

HRESULT UnitAnchor::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, __uuidof(IUnitAnchor))) return E_NOINTERFACE;
    *out = static_cast<IUnitAnchor*>(this);
    AddRef();
    return S_OK;
}

ULONG UnitAnchor::Release() {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT UnitAnchor::Lock(IUnitHost** host) {
    if (!host) return E_POINTER;
    *host = host_;
    if (!host_) return ResultNotInitialized;
    host_->AddRef();
    return S_OK;
}

HRESULT DeviceLink::Attach(IDevice* device) {
    Reset();
    if (!device) return S_OK;
    ComPtr<IUnitHost> host;
    if (SUCCEEDED(device->QueryInterface(__uuidof(IUnitHost), reinterpret_cast<void**>(host.GetAddressOf()))) &&
        host) {
        // A failed AnchorUnit fails the attach with nothing kept, because Reset has already
        // cleared both pointers.
        return host->AnchorUnit(anchor_.GetAddressOf());
    }
    held_ = device;
    return S_OK;
}

void DeviceLink::Reset() noexcept {
    held_.Reset();
    anchor_.Reset();
}

ComPtr<IUnitHost> DeviceLink::Host() const {
    ComPtr<IUnitHost> host;
    if (anchor_) anchor_->Lock(host.GetAddressOf());
    return host;
}

ComPtr<IDevice> DeviceLink::Device() const {
    if (held_) return held_;
    ComPtr<IDevice> device;
    if (ComPtr<IUnitHost> host = Host())
        host->QueryInterface(__uuidof(IDevice), reinterpret_cast<void**>(device.GetAddressOf()));
    return device;
}

}  // namespace lambda10
