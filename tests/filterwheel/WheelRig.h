// What the wheel tests stand on: a virtual clock, the host's main window, a fake
// device with its recording port, and a wheel attached to it.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "common/FakeDevice.h"
#include "common/TestSupport.h"
#include "contract/ResultCodes.h"
#include "filterwheel/Lambda10CmpFilterWheel.h"
#include "host/HostWindow.h"
#include "module/ObjectMap.h"
#include "support/Clock.h"

namespace lambda10::testing {

constexpr LONG kWheelA = 4;
constexpr LONG kWheelB = 1;
constexpr LONG kOwner = 5;

struct WheelOptions {
    LONG controllerType = 1;  // Lambda 10-2
    LONG typeCode = kWheelA;
    LONG connection = 1;      // COM1; 10 = LPT1
    bool hostWindow = true;
};

class WheelRig {
public:
    explicit WheelRig(WheelOptions options = {}) {
        if (options.hostWindow) window = std::make_unique<host::HostWindow>();
        device = FakeDevice::Create();
        device->controllerType = options.controllerType;
        device->connectionNumber = options.connection;
        EXPECT_HR(S_OK, CreateLambda10CmpFilterWheel(__uuidof(IFilterWheel), reinterpret_cast<void**>(wheel.GetAddressOf())));
        EXPECT_HR(S_OK, wheel->Attach(device.Get(), 0, options.typeCode));
    }

    // Reserve and initialize for kOwner; the bytes of the start are forgotten.
    HRESULT Start() {
        HRESULT hr = wheel->Reserve(kOwner);
        if (SUCCEEDED(hr)) hr = wheel->Initialize(kOwner);
        Port().ClearEvents();
        return hr;
    }

    // As Start, with the wheel standing at `position` (the stored position a start
    // takes: a running wheel's position is not a setting a text can change).
    HRESULT StartAt(LONG position) {
        SetSettings((L"@@CURRENTPOSITION:" + std::to_wstring(position) + L"$$").c_str());
        return Start();
    }

    Lambda10CmpFilterWheel& Object() { return *static_cast<Lambda10CmpFilterWheel*>(wheel.Get()); }
    FakePort& Port() { return device->Port(); }
    std::vector<BYTE> Bytes() { return Port().Bytes(); }
    size_t Notifications() const { return window ? window->Count() : 0; }
    LONG Position() {
        LONG p = -1;
        wheel->GetCurrentPosition(&p);
        return p;
    }
    void SetSettings(const wchar_t* text) {
        Bstr settings(text);
        EXPECT_HR(S_OK, wheel->SetSettings(settings.Get(), VARIANT_FALSE));
    }
    double Speed() {
        Variant v;
        wheel->GetProperty(PropWheelSpeed, v.Out());
        return v.Type() == VT_R8 ? v.Get().dblVal : -1;
    }

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    std::unique_ptr<host::HostWindow> window;
    ComPtr<FakeDevice> device;
    ComPtr<IFilterWheel> wheel;
};

}  // namespace lambda10::testing
