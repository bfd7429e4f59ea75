// The commissioning self-test: drives every unit of a freshly wired controller through
// its whole range and says, step by step, whether it did what it was told and whether
// the bytes reached the port. Safe by default: the controller's default speed (3), a
// few shutter cycles, each wheel back where it stood and every shutter closed at the end.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Bench.h"
#include "contract/DeviceInterfaces.h"

namespace lambda10::console {

constexpr LONG kMostCycles = 100;

struct SelfTestPlan {
    std::vector<LONG> speeds{3};  // each wheel visits every position at each of these
    LONG cycles = 3;              // open/close cycles of each shutter
    bool wheels = true;
    bool shutters = true;
};

class SelfTest {
public:
    using Print = std::function<void(const std::string&)>;
    SelfTest(IDevice* device, Bench& bench, Print print, std::function<void()> flush)
        : device_(device), bench_(bench), print_(std::move(print)), flush_(std::move(flush)) {}

    // Runs the plan and prints the table; true when every step passed. `emulated`: the
    // device is in emulation, so nothing can reach the controller.
    bool Run(const SelfTestPlan& plan, bool emulated);

private:
    struct Step {
        std::string what;
        bool pass;
        DWORD ms;
        size_t bytes;
        std::string note;
    };
    void TestWheel(LONG typeCode, const SelfTestPlan& plan);
    void TestShutter(LONG typeCode, const SelfTestPlan& plan);
    void Add(Step step);
    size_t Delivered();

    IDevice* device_;
    Bench& bench_;
    Print print_;
    std::function<void()> flush_;
    bool emulated_ = false;
    std::vector<Step> steps_;
};

}  // namespace lambda10::console
