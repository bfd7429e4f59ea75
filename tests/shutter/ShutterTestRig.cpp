/*
 * Builds the shutter each test stands on. An optional host window comes first, then a fake device,
 * then the shutter, created through the module's creator and attached to the device with the given
 * type code. Start reserves then initializes it. Settings and Property read back through the
 * shutter's own interface and expect success.
 */
#include "ShutterTestRig.h"

#include "module/ObjectMap.h"

namespace lambda10::testing {

ShutterRig::ShutterRig(LONG typeCode, bool withHostWindow) {
    if (withHostWindow) host = std::make_unique<host::HostWindow>();
    device = FakeDevice::Create();
    // If creation fails, the shutter stays null and Attach is skipped.
    EXPECT_HR(S_OK, CreateLambda10CmpShutter(__uuidof(IShutter), reinterpret_cast<void**>(shutter.GetAddressOf())));
    if (shutter) {
        EXPECT_HR(S_OK, shutter->Attach(device.Get(), 7, typeCode));
    }
}

ShutterRig::~ShutterRig() {
    // The shutter is released while the device it is attached to is still held.
    shutter.Reset();
    device.Reset();
}

HRESULT ShutterRig::Start() {
    HRESULT hr = shutter->Reserve(5);
    // Initialize runs only if Reserve succeeded. Otherwise Reserve's failure is returned.
    return FAILED(hr) ? hr : shutter->Initialize(5);
}

std::wstring ShutterRig::Settings() {
    BSTR text = nullptr;
    EXPECT_HR(S_OK, shutter->GetSettings(&text));
    return TakeBstr(text);
}

LONG ShutterRig::Property(LONG code) {
    Variant value;
    EXPECT_HR(S_OK, shutter->GetProperty(code, value.Out()));
    // Every property read must come back as a 32-bit integer.
    EXPECT_EQ(VT_I4, value.Type());
    return value.Get().lVal;
}

}  // namespace lambda10::testing
