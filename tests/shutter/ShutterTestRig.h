// What every shutter test stands on: a virtual clock, a fake device with its
// recording port, a shutter attached to it, and the host's main window.
#pragma once

#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

#include "common/FakeDevice.h"
#include "common/TestSupport.h"
#include "component/GenericComponent.h"
#include "device/ResultCodes.h"
#include "shutter/Lambda10CmpShutter.h"
#include "support/Clock.h"

namespace lambda10::testing {

// A top-level window of the host's main window class that records the settle
// notifications it receives. It must exist before the shutter is made: the
// shutter looks the window up once, at construction.
class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Handle() const { return window_; }
    std::vector<std::pair<WPARAM, LPARAM>> notifications;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
};

// A shutter of the given type code on a fake device's port (COM1 unless the
// device is told otherwise before Start).
class ShutterRig {
public:
    explicit ShutterRig(LONG typeCode = 2, bool withHostWindow = true);
    ~ShutterRig();

    // Reserve(5) and Initialize(5); the result of Initialize.
    HRESULT Start();

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    std::unique_ptr<HostWindow> host;
    ComPtr<FakeDevice> device;
    ComPtr<IShutter> shutter;

    Lambda10CmpShutter& Object() { return *static_cast<Lambda10CmpShutter*>(shutter.Get()); }
    FakePort& Port() { return device->Port(); }
    std::vector<BYTE> Bytes() { return device->Port().Bytes(); }
    size_t Notifications() const { return host ? host->notifications.size() : 0; }
    std::wstring Settings();
    LONG Property(LONG code);
};

}  // namespace lambda10::testing
