// What a session prints: result codes with their names, the device's and units' state
// and settings, the port's transcript after each command, the driver's identity.
#include <cstdio>

#include "TextFile.h"
#include "DriverInfo.h"
#include "Session.h"
#include "contract/PropertyCodes.h"
#include "contract/ResultCodes.h"
#include "contract/FilterWheelInterfaces.h"
#include "contract/ShutterInterfaces.h"
#include "support/Text.h"

namespace lambda10::console {

std::string ResultText(HRESULT hr) {
    // The code is always printed as eight hex digits, followed by its name when one is known.
    // Example: S_OK gives "0x00000000 S_OK"; S_OK and S_FALSE are named here when ResultCodeName
    // has no name for them.
    char text[32];
    snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    const char* name = ResultCodeName(hr);
    if (!name && hr == S_OK) name = "S_OK";
    if (!name && hr == S_FALSE) name = "S_FALSE";
    return std::string(text) + (name ? std::string(" ") + name : std::string());
}

std::string UnitName(LONG typeCode) {
    switch (typeCode) {
    case WheelTypeA: return "wheel A";
    case WheelTypeB: return "wheel B";
    case ShutterTypeA: return "shutter A";
    case ShutterTypeB: return "shutter B";
    case kFallbackTypeCode: return "placeholder";
    }
    // Any other type code prints as "type" plus its number.
    return "type " + std::to_string(typeCode);
}

void Session::Result(const std::string& what, HRESULT hr) {
    // Every result is printed. Under expect, a result equal to the expected one, success or
    // failure, is marked seen and never counted; otherwise only failures count.
    print_("  " + what + " -> " + ResultText(hr));
    // Under `expect`, the result the command must end with is no failure: seeing it is
    // what was asked.
    if (expecting_ && hr == expected_) {
        expectedSeen_ = true;
        return;
    }
    if (FAILED(hr)) CountFailure(what + " -> " + ResultText(hr));
}

void Session::CountFailure(const std::string& why) {
    ++failures_;
    // Within one command, only the first reason is kept; Run clears failure_ before each command.
    if (failure_.empty()) failure_ = why;
}

void Session::Fail(const std::string& why) {
    print_("  " + why);
    CountFailure(why);
}

void Session::NoteFailure(int before, const std::string& what) {
    // One entry per failed command, however many failures it had, carrying the first reason.
    if (failures_ > before) failedCommands_.push_back(what + " - " + failure_);
}

void Session::FlushTranscript() {
    for (const std::string& line : bench_.TakeTranscript()) print_("  " + line);
}

void Session::ShowDriver(const std::wstring& file, const char* how) {
    // The version is looked up only when a file name is known; an empty result prints as unknown.
    const std::string version = file.empty() ? std::string() : FileVersion(file);
    driverText_ = "version " + (version.empty() ? std::string("unknown (no version resource)") : version) + ", " +
                  (std::string(how) == "linked into" ? "linked into " : "") +
                  (file.empty() ? std::string("(file not known)") : Utf8(file));
    print_("Driver: " + driverText_);
}

// A device that starts emulated reaches nothing; say so before anything is sent, and
// how to leave it, since the fallback after a port failure is saved with the settings.
void Session::TellAboutEmulation() {
    if (!EmulationOn()) return;
    char flags[16];
    // The operation word is printed in decimal, as the settings entry holds it.
    snprintf(flags, sizeof flags, "%ld", static_cast<long>(OperationWord()));
    print_("NOTE: the settings put the device in emulation (@@LAMBDA10DEV_OPERATION:" + std::string(flags) +
           "$$): nothing will reach the controller on " + PortName(ConnectionNumber()) + ".");
    print_("      The driver saves this after a run that could not open the port, so it sticks.");
    print_("      To leave it: --set LAMBDA10DEV_OPERATION=0 (or remove the entry from the stored settings), the");
    print_("      command 'emulation off', or untick 'Operate device in emulation mode' in the configuration dialog.");
}

std::string Session::ComponentLine(LONG index) {
    LONG typeCode = -1;
    device_->GetComponentTypeCode(index, &typeCode);
    Bstr name;
    device_->GetComponentName(index, name.Out());
    VARIANT_BOOL reserved = 0, initialized = 0;
    device_->IsComponentReserved(index, &reserved);
    device_->IsComponentInitialized(index, &initialized);
    std::string line = "  [" + std::to_string(index) + "] " + UnitName(typeCode);
    if (!name.Empty()) line += " \"" + Utf8(name.Text()) + "\"";
    // Placeholder units show only index, type and name, with no hold, start or live state.
    if (typeCode == kFallbackTypeCode) return line;
    Variant owner;
    LONG ownerValue = 0;
    // ownerValue stays 0 when the property cannot be read or converted.
    if (SUCCEEDED(device_->GetComponentProperty(index, PropComponentOwner, owner.Out()))) ToInt32(owner.Get(), &ownerValue);
    // In the words of the bench: held (reserved) for an owner, started (initialized);
    // the owner's number stays for a support engineer.
    line += !reserved                ? std::string(", not held")
            : ownerValue == owner_ ? ", held by this session [owner " + std::to_string(ownerValue) + "]"
                                     : ", held by another owner [owner " + std::to_string(ownerValue) + "]";
    line += initialized ? ", started" : ", not started";

    ComPtr<IComponent> component;
    // From here, the line gains the unit's live state, chosen by which interface the component
    // offers; a failed GetComponent ends the line after its hold and start state.
    if (FAILED(device_->GetComponent(index, component.GetAddressOf()))) return line;
    ComPtr<IFilterWheel> wheel;
    ComPtr<IShutter> shutter;
    if (SUCCEEDED(component.As(&wheel))) {
        LONG position = -1;
        wheel->GetCurrentPosition(&position);
        Bstr label;
        // The label belongs to the position just read, so -1 is asked for when that read left it
        // untouched.
        wheel->GetPositionLabel(position, label.Out());
        Variant speed;
        double speedValue = 0;
        if (SUCCEEDED(wheel->GetProperty(PropWheelSpeed, speed.Out()))) ToDouble(speed.Get(), &speedValue);
        char text[160];
        snprintf(text, sizeof text, "; position %ld \"%s\", speed %g", static_cast<long>(position),
                 Utf8(label.Text()).c_str(), speedValue);
        line += text;
    } else if (SUCCEEDED(component.As(&shutter))) {
        VARIANT_BOOL open = 0;
        HRESULT hr = shutter->GetState(&open);
        // A shutter whose state cannot be read yet shows that plainly instead of a label.
        if (FAILED(hr)) {
            line += "; state not known yet";
        } else {
            Bstr label;
            shutter->GetStateLabel(open, label.Out());
            line += "; " + Utf8(label.Text());
        }
    }
    return line;
}

void Session::ShowState() {
    VARIANT_BOOL initialized = 0;
    device_->IsInitialized(&initialized);
    const LONG port = ConnectionNumber();
    const bool lambda10 = IsLambda10();
    std::string line = std::string("  device: ") + (initialized ? "started" : "not started") + ", port " +
                       PortName(port) + ", " + (lambda10 ? "Lambda 10" : "Lambda 10-2") + ", emulation " +
                       (EmulationOn() ? "on" : "off");
    ComPtr<ILambda10Dev> busyQuery;
    // Busy or idle is added only when the device offers ILambda10Dev and the query succeeds.
    if (SUCCEEDED(device_.As(&busyQuery))) {
        BOOL busy = FALSE;
        if (SUCCEEDED(busyQuery->GetDeviceBusy(&busy))) line += busy ? ", busy" : ", idle";
    }
    print_(line);
    LONG count = 0;
    device_->GetComponentCount(&count);
    for (LONG i = 0; i < count; ++i) print_(ComponentLine(i));
}

void Session::ShowSettings() {
    Bstr text;
    HRESULT hr = device_->GetSettings(text.Out());
    if (FAILED(hr)) {
        Result("GetSettings", hr);
        return;
    }
    print_("  device:");
    for (const std::wstring& entry : SettingsEntries(text.Text())) print_("    " + Utf8(entry));
    LONG count = 0;
    device_->GetComponentCount(&count);
    for (LONG i = 0; i < count; ++i) {
        LONG typeCode = -1;
        device_->GetComponentTypeCode(i, &typeCode);
        // Placeholder units and units whose settings cannot be read are skipped.
        if (typeCode == kFallbackTypeCode) continue;
        Bstr settings;
        if (FAILED(device_->GetComponentSettings(i, settings.Out()))) continue;
        print_("  " + UnitName(typeCode) + ":");
        std::string line = "   ";
        for (const std::wstring& entry : SettingsEntries(settings.Text())) {
            // Ten labels and ten visiting rules read better packed a few to a line.
            if (line.size() + entry.size() > 100) {
                print_(line);
                line = "   ";
            }
            line += " " + Utf8(entry);
        }
        // A size of 3 is just the indent, with nothing to print.
        if (line.size() > 3) print_(line);
    }
}

void Session::ShowDialog(const std::string& what, std::function<HRESULT()> open, int closeButton) {
    // The watcher gets its plan before open() and has it cancelled after, so it acts only on this
    // dialog. screenshotFile_ is cleared once handed over, so a screenshot is taken for one dialog
    // only.
    DialogPlan plan;
    plan.pressButton = closeButton;
    plan.closeAfterMs = screenshotAfterMs_;
    plan.screenshotFile = screenshotFile_;
    screenshotFile_.clear();
    watcher_.ExpectDialog(plan);
    HRESULT hr = open();
    watcher_.CancelPlan();
    Result(what, hr);
    FlushTranscript();
}

}  // namespace lambda10::console
