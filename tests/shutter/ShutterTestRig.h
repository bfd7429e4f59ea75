// What every shutter test stands on: a virtual clock, a fake device with its
// recording port, a shutter attached to it, and the host's main window (made
// first: the shutter looks it up once, when it is made).
#pragma once

#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

#include "common/FakeDevice.h"
#include "common/TestSupport.h"
#include "component/GenericComponent.h"
#include "contract/ResultCodes.h"
#include "host/HostWindow.h"
#include "shutter/Lambda10CmpShutter.h"
#include "support/Clock.h"

namespace lambda10::testing {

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
    std::unique_ptr<host::HostWindow> host;
    ComPtr<FakeDevice> device;
    ComPtr<IShutter> shutter;

    Lambda10CmpShutter& Object() { return *static_cast<Lambda10CmpShutter*>(shutter.Get()); }
    FakePort& Port() { return device->Port(); }
    std::vector<BYTE> Bytes() { return device->Port().Bytes(); }
    size_t Notifications() const { return host ? host->Count() : 0; }
    std::wstring Settings();
    LONG Property(LONG code);
};

}  // namespace lambda10::testing
