// The host's serial and parallel port components, stood in for by this program: class
// registration, routing a port to the in-process controller simulator, and the call
// logs and live-object registry that tests read.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contract/PortInterfaces.h"

namespace lambda10::sim {
class Lambda10Simulator;
}

namespace lambda10::host {

// One SetProperty call as the stand-in received it.
struct PropertyCall {
    LONG code;
    VARTYPE type;
    std::wstring value;  // the value as text ("9600", "N", "-1")
};

// Everything a stand-in was asked to do, in order.
struct PortLog {
    std::vector<std::wstring> calls;        // "Attach(-1,-1)", "SetProperty(0x20002712,I4:9600)",
                                            // "ExecuteCommand(2)", "Reserve(99)", "WriteByte(238)" ...
    std::vector<PropertyCall> properties;   // the SetProperty calls
    std::vector<LONG> commands;             // the ExecuteCommand codes
    std::vector<BYTE> written;              // bytes accepted by WriteByte / WriteData
    std::vector<BYTE> received;             // bytes that came back on a real serial line
    LONG attachIdentifier = 0;
    LONG attachTypeCode = 0;
    bool attached = false;

    std::wstring Joined() const;  // calls, one per line
};

// The C++ side of a live stand-in, for tests and the console host.
class PortStandIn {
public:
    virtual bool IsSerial() const = 0;
    virtual LONG Number() const = 0;            // the connection number property
    virtual bool Emulating() const = 0;         // property 0x10000004 set
    virtual bool Reserved() const = 0;
    virtual bool Initialized() const = 0;
    virtual bool HoldsRealPort() const = 0;     // a COM port handle is open
    virtual LONG Claims() const = 0;            // claim depth (10001 minus 10002)
    virtual PortLog Log() const = 0;            // a copy
    virtual IComponent* Component() = 0;        // not add-ref'd

protected:
    ~PortStandIn() = default;
};

// Registers both class objects in this process (CLSCTX_INPROC_SERVER,
// REGCLS_MULTIPLEUSE), so CoCreateInstance of the host's port classes finds them.
HRESULT RegisterPortClasses();
void RevokePortClasses();

// Routes a port number to a simulator: the stand-in for that number then opens,
// claims, writes and reads status through it (its faults decide the results) instead
// of a real port. nullptr removes the route. The simulator is not owned.
void RouteSerialPortToSimulator(LONG number, sim::Lambda10Simulator* simulator);
void RouteParallelPortToSimulator(LONG number, sim::Lambda10Simulator* simulator);
void ClearPortRoutes();
sim::Lambda10Simulator* SerialRoute(LONG number);
sim::Lambda10Simulator* ParallelRoute(LONG number);

// The stand-ins alive now, oldest first; the newest; how many.
std::vector<PortStandIn*> LivePorts();
PortStandIn* LastCreatedPort();  // the newest one still alive; nullptr when none is
LONG LivePortCount();
// The log of the stand-in created last, kept after it is gone.
PortLog LastPortLog();

// What the stand-ins did on the line, in time order, for a host that shows it as it
// happens (the console host prints it after each command): each attempt to open a
// port with its result, and each byte with its time and where it went.
struct PortEvent {
    enum Kind {
        Opened,          // the port (or the simulator behind it) opened
        OpenFailed,      // it did not: `result` says why
        EmulationOn,     // initialized in emulation: no port is opened
        EmulationRefused,  // emulation was asked for while RefuseEmulation is on
        Written,         // `byte` went out
        WriteFailed,     // `byte` did not go out: `result` says why
        Emulated,        // `byte` was taken in emulation; nothing left this computer
        Received,        // `byte` came back on the line (a real serial port listens)
    };
    Kind kind;
    DWORD tick;          // CurrentClock() when it happened
    LONG port;           // the connection number (1-9 COM, 10-13 LPT)
    bool simulated;      // the port is routed to a simulator (its transcript has the bytes)
    BYTE byte = 0;
    HRESULT result = S_OK;
};
// Recording is off until a host asks for it, so long test runs do not pile events up.
void RecordPortEvents(bool on);
// The events since the last take.
std::vector<PortEvent> TakePortEvents();

// When on, a stand-in asked to initialize in emulation refuses (a host that must
// reach the controller or fail, never pretend).
void RefuseEmulation(bool refuse);
bool EmulationRefused();

}  // namespace lambda10::host
