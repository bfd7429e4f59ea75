// A device made the way its class object makes it, with the recording fakes
// registered for its components. Every test leaves the device uninitialized before
// releasing it: the device and its components hold each other until then.
#pragma once

#include <atomic>
#include <string>

#include "FakeComponent.h"
#include "FakePort.h"
#include "common/TestSupport.h"
#include "device/Lambda10Dev.h"
#include "contract/ResultCodes.h"
#include "host/UiAutomation.h"
#include "module/ObjectMap.h"

namespace lambda10::testing {

inline const std::wstring kRebuiltDefaults =
    L"@@SER_BAUDRATE:9600$$@@SER_PARITY:N$$@@SER_DATABITS:8$$@@SER_STOPBITS:1$$@@SER_RXBUFFERSIZE:1024$$"
    L"@@SER_TXBUFFERSIZE:1024$$@@SER_TXMODE:0$$@@SER_TXCHARLIMITBEFOREDELAY:0$$@@SER_TXDELAYTIMEINMS:0$$"
    L"@@CONNECTIONTYPE:1$$@@CONTROLLERTYPE:1$$@@LAMBDA10DEV_OPERATION:0$$";

// Plays the user for whatever modal window the device puts up (the configuration
// dialog: closed, which cancels it) until `done`.
inline void CloseDialogsUntil(const std::atomic<bool>& done) {
    while (!done) {
        if (HWND window = host::WaitForDialog(0, nullptr, 50)) host::CloseWindow(window);
    }
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterFakeComponents();
        RegisterFakePorts();
        ASSERT_HR(S_OK, CreateLambda10Dev(__uuidof(IDevice), reinterpret_cast<void**>(device.GetAddressOf())));
    }
    void TearDown() override {
        FakeComponent::forced = S_OK;
        if (device && Impl()->Initialized()) device->Uninitialize(VARIANT_FALSE, Impl()->Owner());
        device.Reset();
        RevokeFakeComponents();
        RevokeFakePorts();
    }

    Lambda10Dev* Impl() { return static_cast<Lambda10Dev*>(static_cast<GenericDevice*>(device.Get())); }

    void SetSettings(std::wstring_view text) {
        Bstr b(text);
        ASSERT_HR(S_OK, device->SetSettings(b.Get()));
    }
    std::wstring Settings() {
        BSTR text = nullptr;
        EXPECT_HR(S_OK, device->GetSettings(&text));
        return TakeBstr(text);
    }
    // The stored text, not rebuilt.
    std::wstring StoredSettings() { return Impl()->SettingsText(); }

    LONG GetLong(LONG code) {
        Variant v;
        EXPECT_HR(S_OK, device->GetProperty(code, v.Out()));
        EXPECT_EQ(VT_I4, v.Type());
        return v.Get().lVal;
    }
    std::wstring GetText(LONG code) {
        Variant v;
        EXPECT_HR(S_OK, device->GetProperty(code, v.Out()));
        EXPECT_EQ(VT_BSTR, v.Type());
        return FromBstr(v.Get().bstrVal);
    }
    HRESULT Set(LONG code, const Variant& value) { return device->SetProperty(code, value.Get()); }

    // The fake at a list position (the device keeps it alive).
    FakeComponent* Fake(LONG index) {
        ComPtr<IComponent> component;
        if (FAILED(device->GetComponent(index, component.GetAddressOf()))) return nullptr;
        return AsFake(component.Get());
    }
    LONG Count() {
        LONG count = -1;
        device->GetComponentCount(&count);
        return count;
    }
    LONG TypeCodeAt(LONG index) {
        LONG code = -99;
        device->GetComponentTypeCode(index, &code);
        return code;
    }

    ComPtr<IDevice> device;
};

}  // namespace lambda10::testing
