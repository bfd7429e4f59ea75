// Recording stand-ins for the host's serial and parallel port components, registered
// in-process under their class ids. Like a host component, a port holds the device it
// is attached to; it records every byte with the number of controller components
// alive at that moment, and can play a port that someone else already holds. Like a
// real COM or LPT port, a port number is exclusive: while one port component has it
// open (initialized, not emulating), opening it through another one fails.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contract/PortInterfaces.h"
#include "support/ComSupport.h"

namespace lambda10::testing {

struct PortLog {
    static std::vector<std::pair<BYTE, size_t>> bytes;  // byte, live fake components then
    static bool held;           // Initialize fails unless the port emulates
    static bool refuseInitialize;  // Initialize fails, emulating or not
    static bool dropsDeviceWhenStopped;  // Uninitialize lets go of the attached device
    static bool emulated;       // the last port was switched into emulation
    static BYTE status;         // what a status read gives
    static bool statusFails;
    static int live;
    static std::set<LONG> open;  // port numbers held open now
    static int refusedOpens;     // openings refused because the number was held
    // What the last port attached was given, by property code ("19200", "E", "-1").
    static std::map<LONG, std::wstring> properties;
    static void Reset();
};

void RegisterFakePorts();
void RevokeFakePorts();

}  // namespace lambda10::testing
