// The bench around the driver: the host application's stand-ins (port components,
// placeholder component, settings editor, main window) registered in this process,
// and the simulated controller that the serial port feeds when no real port is used.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace lambda10::console {

struct BenchOptions {
    bool simulate = true;       // route the serial port to the simulated controller
    LONG port = 1;              // connection number the device is configured for
    bool lambda10 = false;      // simulate a Lambda 10 (wheel A, shutter A) instead of a 10-2
};

class Bench {
public:
    Bench() = default;
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    ~Bench();

    // Registers the stand-ins' class objects for this process and, when simulating,
    // connects the simulated controller to the port. Describes what it did in `log`.
    HRESULT Start(const BenchOptions& options, std::vector<std::string>& log);
    void Stop();

    // Controller transcript lines ("tick  byte  meaning") not yet taken.
    std::vector<std::string> TakeTranscript();
    // The whole transcript since the start.
    std::vector<std::string> Transcript() const;
    bool Simulating() const { return simulating_; }

    // Makes the simulated port refuse to open (as a port held by another program)
    // or open again; false when the bench cannot do it (a real port).
    bool SetPortUnavailable(bool unavailable);

private:
    bool started_ = false;
    bool simulating_ = false;
    size_t taken_ = 0;
    struct State;
    State* state_ = nullptr;
};

}  // namespace lambda10::console
