// One console session with the driver: the device created through COM, its settings,
// its start for an owner, the commands a lab user types, and the clean stop with a
// reference audit.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Bench.h"
#include "UiWatcher.h"
#include "contract/ComponentInterfaces.h"
#include "contract/DeviceInterfaces.h"
#include "support/ComSupport.h"

struct IFilterWheel;
struct IShutter;

namespace lambda10::console {

struct SessionOptions {
    LONG owner = 1;
    bool inProcessOnly = false;  // never use the registered DLL
    std::wstring settingsFile;
    std::vector<std::pair<std::wstring, std::wstring>> settings;  // KEY, VALUE
    DWORD screenshotAfterMs = 0;
    std::wstring screenshotFile;  // for the next dialog or panel a command opens
};

class Session {
public:
    using Print = std::function<void(const std::string&)>;
    Session(Bench& bench, UiWatcher& watcher, Print print) : bench_(bench), watcher_(watcher), print_(std::move(print)) {}
    ~Session();

    // Creates the device; says whether the registered DLL or the linked code made it.
    HRESULT CreateDevice(bool inProcessOnly);
    // Applies the settings file and the KEY=VALUE pairs to the device's settings text.
    bool ApplySettings(const SessionOptions& options);
    // Shows identity and the settings the device starts from.
    void ShowIdentity();
    // Initializes the device for `owner` and reserves and initializes its components.
    HRESULT Start(LONG owner);
    // Runs one command line; false when the session should end.
    bool Run(const std::string& line);
    // Uninitializes (saving), prints the final settings, releases everything and
    // reports the objects still alive. Returns true when nothing was left alive.
    bool Finish();

    void SetScreenshot(DWORD afterMs, const std::wstring& file) {
        screenshotAfterMs_ = afterMs;
        screenshotFile_ = file;
    }
    bool Failed() const { return failures_ != 0; }
    bool FromRegisteredDll() const { return fromRegisteredDll_; }

private:
    bool Dispatch(const std::vector<std::string>& words);
    void Result(const std::string& what, HRESULT hr);
    void FlushTranscript();
    LONG IndexOf(LONG typeCode);
    ComPtr<IFilterWheel> Wheel(const std::string& unit, LONG* typeCode = nullptr);
    ComPtr<IShutter> Shutter(const std::string& unit);
    HRESULT HoldComponents();
    void ShowState();
    void ShowSettings();
    void ShowDialog(const std::string& what, std::function<HRESULT()> open, int closeButton);
    std::string ComponentLine(LONG index);
    struct HeldUnit {
        LONG typeCode;
        std::wstring settings;
    };
    std::vector<HeldUnit> SnapshotUnits();
    void KeepHold(const std::vector<HeldUnit>& units);

    Bench& bench_;
    UiWatcher& watcher_;
    Print print_;
    ComPtr<IDevice> device_;
    bool fromRegisteredDll_ = false;
    HMODULE driverModule_ = nullptr;
    LONG owner_ = 1;
    int failures_ = 0;
    DWORD screenshotAfterMs_ = 0;
    std::wstring screenshotFile_;
};

// "0x83E803EE ResultNotInitialized" / "0 S_OK".
std::string ResultText(HRESULT hr);
// Entries of a settings text, one "@@KEY:value$$" each.
std::vector<std::wstring> SettingsEntries(const std::wstring& text);
// The text with KEY's entry replaced (or appended when missing).
std::wstring WithSetting(const std::wstring& text, const std::wstring& key, const std::wstring& value);

}  // namespace lambda10::console
