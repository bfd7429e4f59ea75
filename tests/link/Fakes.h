// Recording test doubles: a device that answers GetConnection and the few questions
// the connection manager asks, and a port component that logs every call and can be
// told to refuse any of them.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "host/InterfaceStubs.h"
#include "support/ComSupport.h"
#include "host/UiAutomation.h"
#include "link/ConnectionManager.h"
#include "support/Text.h"

namespace lambda10::linktest {

// The link tests' own fakes, apart from the shared ones in tests/common.
using namespace ::lambda10::testing;
using namespace ::lambda10::host;

// "I4:3", "I2:-1", "BSTR:N".
std::wstring DescribeVariant(const VARIANT& v);

// What the fake port components record and refuse; shared by all the fakes a test creates.
struct PortScript {
    std::vector<std::wstring> log;           // "Attach(-1,-1)", "SetProperty(0x20002712,I4:9600)", ...
    std::map<std::wstring, int> refuse;      // call name, or whole call text, -> how many of
                                             // its next calls fail (-1: all)
    std::vector<std::wstring> refusedIids;   // "ISerialPort" / "IParallelPort"
    BYTE status = 0;                         // what ReadStatus answers
    bool initialized = false;
    bool reserved = false;
    LONG live = 0;                           // fake port objects alive

    bool Refuses(const std::wstring& call);
    std::wstring Joined() const;             // the log, one call per line
};

class FakePort final : public SerialPortStub, public ParallelPortStub, public RefCounted {
public:
    explicit FakePort(PortScript* script) : script_(script) { ++script_->live; }
    ~FakePort() override { --script_->live; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    HRESULT STDMETHODCALLTYPE Attach(IDevice* parent, LONG identifier, LONG typeCode) override;
    HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) override;
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) override;
    HRESULT STDMETHODCALLTYPE Reserve(LONG owner) override;
    HRESULT STDMETHODCALLTYPE Unreserve(LONG owner) override;
    HRESULT STDMETHODCALLTYPE IsReserved(VARIANT_BOOL* reserved) override;
    HRESULT STDMETHODCALLTYPE Initialize(LONG owner) override;
    HRESULT STDMETHODCALLTYPE Uninitialize(VARIANT_BOOL save, LONG owner) override;
    HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* initialized) override;
    HRESULT STDMETHODCALLTYPE WriteByte(BYTE value) override;
    HRESULT STDMETHODCALLTYPE WriteData(BYTE value) override;
    HRESULT STDMETHODCALLTYPE ReadStatus(BYTE* status) override;

private:
    HRESULT Record(const std::wstring& name, const std::wstring& args = L"");
    PortScript* script_;
};

// Registers class objects for both port classes that make FakePorts on `script`,
// for the life of the scope.
class ScopedFakePortClasses {
public:
    explicit ScopedFakePortClasses(PortScript* script);
    ~ScopedFakePortClasses();
    ScopedFakePortClasses(const ScopedFakePortClasses&) = delete;
    ScopedFakePortClasses& operator=(const ScopedFakePortClasses&) = delete;

private:
    DWORD serialCookie_ = 0;
    DWORD parallelCookie_ = 0;
};

class FakeDevice final : public DeviceStub, public RefCounted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    HRESULT STDMETHODCALLTYPE GetConnection(LONG* number, IUnknown** port) override;
    HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* initialized) override;
    HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override;
    HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) override;
    HRESULT STDMETHODCALLTYPE StoreSettings() override;

    // GetConnection's answer.
    HRESULT connectionResult = S_OK;
    LONG connectionNumber = 1;
    ComPtr<IUnknown> connectionPort;
    // The connection manager's questions.
    HRESULT initializedResult = S_OK;
    bool initialized = true;
    HRESULT nameResult = S_OK;
    std::wstring name = L"Lambda 10-2";
    HRESULT emulationReadResult = S_OK;
    SHORT emulation = 0;  // PropDeviceEmulation, VT_I2
    std::vector<std::wstring> log;  // SetProperty / StoreSettings calls
};

// Plays the user for the "Connection Not Available" prompt: presses OK on every one
// that appears and records what it showed.
class PromptWatcher {
public:
    // duringPrompt runs on the watcher's thread while the prompt is up, before it is
    // answered (what a user's other windows might do then).
    explicit PromptWatcher(std::function<void()> duringPrompt = {})
        : thread_(GetCurrentThreadId()), duringPrompt_(std::move(duringPrompt)), worker_([this] { Run(); }) {}
    ~PromptWatcher() { Stop(); }
    void Stop() {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
    }
    struct Prompt {
        std::wstring caption, text;
        HWND owner;
        bool iconShown;
        std::vector<int> buttons;  // ids of the visible buttons
    };
    std::vector<Prompt> prompts;

private:
    void Run() {
        while (!stop_) {
            HWND box = host::WaitForDialog(thread_, kConnectionNotAvailableCaption, 50);
            if (!box) continue;
            Prompt prompt{host::WindowText(box), host::MessageBoxText(box), GetWindow(box, GW_OWNER), false, {}};
            for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                if (!IsWindowVisible(child)) continue;
                wchar_t cls[32] = {};
                GetClassNameW(child, cls, 32);
                LONG style = GetWindowLongW(child, GWL_STYLE);
                // An icon box shows a static control holding an icon.
                if ((style & SS_TYPEMASK) == SS_ICON && SendMessageW(child, STM_GETICON, 0, 0)) prompt.iconShown = true;
                if (lstrcmpiW(cls, L"Button") == 0) prompt.buttons.push_back(GetDlgCtrlID(child));
            }
            prompts.push_back(prompt);
            if (duringPrompt_) duringPrompt_();
            host::PressMessageBoxButton(box, IDOK);
            Sleep(50);
        }
    }
    DWORD thread_;
    std::function<void()> duringPrompt_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace lambda10::linktest
