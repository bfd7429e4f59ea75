#include "ShutterTestRig.h"

#include "module/ObjectMap.h"

namespace lambda10::testing {

HostWindow::HostWindow() {
    static const ATOM registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &HostWindow::Proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kHostWindowClass;
        return RegisterClassW(&windowClass);
    }();
    EXPECT_NE(0, registered);
    window_ = CreateWindowExW(0, kHostWindowClass, L"Host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(nullptr, window_);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

HostWindow::~HostWindow() {
    if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK HostWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == HostNotifyMessage) {
        if (auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            self->notifications.emplace_back(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

ShutterRig::ShutterRig(LONG typeCode, bool withHostWindow) {
    if (withHostWindow) host = std::make_unique<HostWindow>();
    device = FakeDevice::Create();
    EXPECT_HR(S_OK, CreateLambda10CmpShutter(__uuidof(IShutter), reinterpret_cast<void**>(shutter.GetAddressOf())));
    if (shutter) {
        EXPECT_HR(S_OK, shutter->Attach(device.Get(), 7, typeCode));
    }
}

ShutterRig::~ShutterRig() {
    shutter.Reset();
    device.Reset();
}

HRESULT ShutterRig::Start() {
    HRESULT hr = shutter->Reserve(5);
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
    EXPECT_EQ(VT_I4, value.Type());
    return value.Get().lVal;
}

}  // namespace lambda10::testing
