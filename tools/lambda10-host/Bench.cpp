#include "Bench.h"

#include <cstdio>
#include <memory>

#include "host/HostSettings.h"
#include "host/HostWindow.h"
#include "host/PlaceholderComponent.h"
#include "host/PortClasses.h"
#include "sim/Lambda10Simulator.h"
#include "support/Clock.h"

namespace lambda10::console {

struct Bench::State {
    std::unique_ptr<host::HostWindow> window;
    std::unique_ptr<sim::Lambda10Simulator> simulator;
    bool settingsClass = false;
    bool placeholderClass = false;
    bool portClasses = false;
    DWORD startTick = 0;
    size_t notificationsTaken = 0;
};

namespace {

std::string PortName(LONG number) {
    if (number >= 1 && number <= 9) return "COM" + std::to_string(number);
    if (number >= 10 && number <= 13) return "LPT" + std::to_string(number - 9);
    return "port " + std::to_string(number);
}

}  // namespace

HRESULT Bench::Start(const BenchOptions& options, std::vector<std::string>& log) {
    if (started_) return S_OK;
    state_ = new State;
    started_ = true;
    state_->startTick = CurrentClock().Now();

    // The components find the host's main window when they are made, so it comes first.
    state_->window = std::make_unique<host::HostWindow>();
    log.push_back("host main window (class WinShellClass) created for the settle notifications");

    HRESULT hr = host::RegisterHostSettingsClass();
    if (FAILED(hr)) return hr;
    state_->settingsClass = true;
    hr = host::RegisterPlaceholderClass();
    if (FAILED(hr)) return hr;
    state_->placeholderClass = true;
    hr = host::RegisterPortClasses();
    if (FAILED(hr)) return hr;
    state_->portClasses = true;
    log.push_back("host stand-ins registered in this program: serial and parallel port components, "
                  "placeholder component, settings editor");

    simulating_ = options.simulate;
    if (options.simulate) {
        state_->simulator = std::make_unique<sim::Lambda10Simulator>(
            options.lambda10 ? sim::ControllerType::Lambda10 : sim::ControllerType::Lambda10_2);
        if (options.port >= 10)
            host::RouteParallelPortToSimulator(options.port, state_->simulator.get());
        else
            host::RouteSerialPortToSimulator(options.port, state_->simulator.get());
        log.push_back(std::string("simulated ") + (options.lambda10 ? "Lambda 10" : "Lambda 10-2") + " on " +
                      PortName(options.port) + " (nothing leaves this computer)");
    } else {
        log.push_back("real controller: " + PortName(options.port) + " is opened through the serial port component");
    }
    return S_OK;
}

void Bench::Stop() {
    if (!started_) return;
    host::ClearPortRoutes();
    if (state_->portClasses) host::RevokePortClasses();
    if (state_->placeholderClass) host::RevokePlaceholderClass();
    if (state_->settingsClass) host::RevokeHostSettingsClass();
    state_->window.reset();
    // The simulator stays until the bench goes: the transcript is printed last.
    started_ = false;
}

Bench::~Bench() {
    Stop();
    delete state_;
}

std::vector<std::string> Bench::TakeTranscript() {
    std::vector<std::string> lines = Transcript();
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(std::min(taken_, lines.size())), lines.end());
    taken_ = lines.size();
    if (state_ && state_->window) {
        const size_t count = state_->window->Count();
        if (count > state_->notificationsTaken) {
            fresh.push_back("(host window: " + std::to_string(count - state_->notificationsTaken) +
                            " settle notification(s) 0x5FE)");
            state_->notificationsTaken = count;
        }
    }
    return fresh;
}

std::vector<std::string> Bench::Transcript() const {
    std::vector<std::string> lines;
    if (!state_ || !state_->simulator) return lines;
    for (const sim::Record& record : state_->simulator->Transcript()) {
        char text[64];
        snprintf(text, sizeof text, "t=%6lu ms  byte %3u (0x%02X)  ",
                 static_cast<unsigned long>(record.tick - state_->startTick), record.byte, record.byte);
        lines.push_back(text + record.meaning);
    }
    return lines;
}

bool Bench::SetPortUnavailable(bool unavailable) {
    if (!state_ || !state_->simulator) return false;
    state_->simulator->SetFault(sim::Fault::PortHeld, unavailable);
    return true;
}

}  // namespace lambda10::console
