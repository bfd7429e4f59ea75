// How a wheel or a shutter reaches the device that made it without keeping that device
// alive, and learns what the device is connected to. Internal to the driver: the host
// never asks for these interfaces (their ids are the driver's own), and a device that
// does not answer them (any other IDevice) is held and asked the way the host's
// framework does it.
//
// The device owns its units; a unit that held the device in return would keep both
// alive for ever once the host let go of them. So a unit keeps an anchor: a small
// object of its own that the device clears when it lets the unit go or goes itself,
// and through which the unit takes the device, counted, only for as long as a call
// needs it.
#pragma once

#include <windows.h>

#include "contract/Controller.h"
#include "contract/DeviceInterfaces.h"
#include "support/ComSupport.h"

namespace lambda10 {

struct IUnitAnchor;

// {A5AEE0B6-70B1-413C-8EA9-6E1E1ECD4B26}: the driver's own device, as its units see it.
// It is also where a unit learns when the controller is ready for its next byte.
struct IUnitHost : public IUnknown {
    // The model of the controller the device connected to, for as long as it runs on
    // that connection; kUnknownModel while it is not connected.
    virtual LONG STDMETHODCALLTYPE ConnectedModel() = 0;
    // A new anchor for a unit being attached to the device.
    virtual HRESULT STDMETHODCALLTYPE AnchorUnit(IUnitAnchor** anchor) = 0;

    // The controller runs one command at a time, whichever unit sent it, and what it
    // does with a byte that comes while it is busy is not known. So a unit asks here,
    // right before it writes, and returns when the controller of this connection is
    // ready: the last command sent to it done (by the time that command was given,
    // or over a parallel port by the busy line) and the pause between commands kept.
    // At once in emulation, and on a device that is not connected.
    virtual void STDMETHODCALLTYPE AwaitControllerReady() = 0;
    // A unit has written a byte at `sentAt` (microseconds on the clock) that keeps the
    // controller busy for `busyMs`: for a move, the very time the wheel waits for it.
    virtual void STDMETHODCALLTYPE CommandWritten(ULONGLONG sentAt, DWORD busyMs) = 0;
};

// {F99795A4-6D22-42F6-AA3A-ECAD3C5E126A}: a unit's hold on its device that does not
// keep the device alive.
struct IUnitAnchor : public IUnknown {
    // The device, counted for the caller, while it keeps the unit; ResultNotInitialized
    // and null once it let the unit go or is gone.
    virtual HRESULT STDMETHODCALLTYPE Lock(IUnitHost** host) = 0;
};

}  // namespace lambda10

__CRT_UUID_DECL(lambda10::IUnitHost, 0xA5AEE0B6, 0x70B1, 0x413C, 0x8E, 0xA9, 0x6E, 0x1E, 0x1E, 0xCD, 0x4B, 0x26)
__CRT_UUID_DECL(lambda10::IUnitAnchor, 0xF99795A4, 0x6D22, 0x42F6, 0xAA, 0x3A, 0xEC, 0xAD, 0x3C, 0x5E, 0x12, 0x6A)

namespace lambda10 {

// The anchor the device hands out. The device keeps one per unit and clears it; the
// unit holds it counted.
class UnitAnchor final : public IUnitAnchor {
public:
    explicit UnitAnchor(IUnitHost* host) noexcept : host_(host) { ModuleLock::Lock(); }
    UnitAnchor(const UnitAnchor&) = delete;
    UnitAnchor& operator=(const UnitAnchor&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Lock(IUnitHost** host) override;

    // The device lets the unit go (or goes): the unit can no longer reach it.
    void Clear() noexcept { host_ = nullptr; }

private:
    ~UnitAnchor() { ModuleLock::Unlock(); }

    LONG refs_ = 0;
    IUnitHost* host_;  // not counted
};

// What a unit keeps of the device it is attached to: an anchor on the driver's own
// device, a counted reference on any other.
class DeviceLink {
public:
    // Replaces whatever was kept. A device of the driver's own that cannot hand out an
    // anchor (out of memory) fails the attach rather than being held.
    HRESULT Attach(IDevice* device);
    void Reset() noexcept;

    // The device, counted for the caller, while the unit can reach it; null otherwise.
    ComPtr<IDevice> Device() const;
    // The driver's own device while it keeps the unit; null for any other device.
    ComPtr<IUnitHost> Host() const;
    // Attached to the driver's own device (whether or not it still keeps the unit).
    bool Anchored() const noexcept { return static_cast<bool>(anchor_); }

private:
    ComPtr<IDevice> held_;
    ComPtr<IUnitAnchor> anchor_;
};

}  // namespace lambda10
