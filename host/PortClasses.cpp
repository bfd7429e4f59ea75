#include "host/PortClasses.h"


#include <algorithm>
#include <cstdio>
#include <map>

#include "host/ParallelPortComponent.h"
#include "host/SerialPortComponent.h"
#include "support/ClassFactory.h"

namespace lambda10::host {

namespace {

using SharedLog = std::shared_ptr<std::pair<std::mutex, PortLog>>;

struct Registry {
    std::mutex mutex;
    std::vector<PortStandIn*> live;
    SharedLog lastLog;
    std::map<LONG, sim::Lambda10Simulator*> serialRoutes, parallelRoutes;
    bool recordEvents = false;
    bool refuseEmulation = false;
    std::vector<PortEvent> events;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // never destroyed: objects may outlive statics
    return *registry;
}


StaticClassFactory g_serialFactory(&lambda10::CreateInstance<SerialPortComponent>);
StaticClassFactory g_parallelFactory(&lambda10::CreateInstance<ParallelPortComponent>);
DWORD g_serialCookie = 0;
DWORD g_parallelCookie = 0;

}  // namespace

std::wstring PortLog::Joined() const {
    std::wstring all;
    // Every call, the last included, ends with a newline; an empty log yields an empty string.
    for (const auto& call : calls) all += call + L"\n";
    return all;
}

namespace detail {

void AddLive(PortStandIn* port, SharedLog log) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.push_back(port);
    r.lastLog = std::move(log);
}

void RemoveLive(PortStandIn* port) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Erase-remove drops every entry equal to port; a pointer not in the list leaves it unchanged.
    r.live.erase(std::remove(r.live.begin(), r.live.end(), port), r.live.end());
}

// Formats a value as a type tag, a colon and text, and reports the VARTYPE through type. A VT_I4
// of 9600 gives I4:9600. Other types use ToText behind a VTn: prefix, with ? when the conversion
// fails.
std::wstring DescribeValue(const VARIANT& value, VARTYPE* type) {
    *type = value.vt;
    wchar_t buffer[64];
    switch (value.vt) {
    case VT_I4: std::swprintf(buffer, 64, L"I4:%ld", static_cast<long>(value.lVal)); return buffer;
    case VT_I2: std::swprintf(buffer, 64, L"I2:%d", value.iVal); return buffer;
    case VT_BOOL: std::swprintf(buffer, 64, L"BOOL:%d", value.boolVal); return buffer;
    case VT_BSTR: return L"BSTR:" + FromBstr(value.bstrVal);
    default: {
        std::wstring text;
        if (!ToText(value, &text)) text = L"?";
        std::swprintf(buffer, 64, L"VT%u:", value.vt);
        return buffer + text;
    }
    }
}

void RecordPortEvent(const PortEvent& event) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Events arriving while recording is off are dropped.
    if (r.recordEvents) r.events.push_back(event);
}

std::wstring HexCode(LONG code) {
    wchar_t buffer[16];
    // Prints eight uppercase hex digits of the code read as unsigned. For example, 0x20002712
    // prints as 0x20002712 and -1 prints as 0xFFFFFFFF.
    std::swprintf(buffer, 16, L"0x%08lX", static_cast<unsigned long>(code));
    return buffer;
}

}  // namespace detail

HRESULT RegisterPortClasses() {
    // Either cookie being set means registration is in place, so the call returns S_FALSE without
    // registering twice.
    if (g_serialCookie || g_parallelCookie) return S_FALSE;
    HRESULT hr = CoRegisterClassObject(CLSID_SerialPortComponent, &g_serialFactory, CLSCTX_INPROC_SERVER,
                                       REGCLS_MULTIPLEUSE, &g_serialCookie);
    if (FAILED(hr)) {
        g_serialCookie = 0;
        return hr;
    }
    hr = CoRegisterClassObject(CLSID_ParallelPortComponent, &g_parallelFactory, CLSCTX_INPROC_SERVER,
                               REGCLS_MULTIPLEUSE, &g_parallelCookie);
    // If the parallel class fails, the serial one is revoked too, so registration is all or
    // nothing.
    if (FAILED(hr)) {
        g_parallelCookie = 0;
        CoRevokeClassObject(g_serialCookie);
        g_serialCookie = 0;
    }
    return hr;
}

void RevokePortClasses() {
    if (g_serialCookie) CoRevokeClassObject(g_serialCookie);
    if (g_parallelCookie) CoRevokeClassObject(g_parallelCookie);
    g_serialCookie = g_parallelCookie = 0;
}

void RouteSerialPortToSimulator(LONG number, sim::Lambda10Simulator* simulator) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A null simulator erases the route, after which SerialRoute returns null for that number.
    if (simulator)
        r.serialRoutes[number] = simulator;
    else
        r.serialRoutes.erase(number);
}

void RouteParallelPortToSimulator(LONG number, sim::Lambda10Simulator* simulator) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (simulator)
        r.parallelRoutes[number] = simulator;
    else
        r.parallelRoutes.erase(number);
}

void ClearPortRoutes() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.serialRoutes.clear();
    r.parallelRoutes.clear();
}

sim::Lambda10Simulator* SerialRoute(LONG number) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.serialRoutes.find(number);
    return it == r.serialRoutes.end() ? nullptr : it->second;
}

sim::Lambda10Simulator* ParallelRoute(LONG number) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.parallelRoutes.find(number);
    return it == r.parallelRoutes.end() ? nullptr : it->second;
}

std::vector<PortStandIn*> LivePorts() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Returns a copy of the pointer list taken under the lock.
    return r.live;
}

PortStandIn* LastCreatedPort() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.live.empty() ? nullptr : r.live.back();
}

LONG LivePortCount() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<LONG>(r.live.size());
}

PortLog LastPortLog() {
    SharedLog log;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // The shared pointer is copied under the registry lock, and the log is then copied under
        // its own lock. The two mutexes are never held at once.
        log = r.lastLog;
    }
    if (!log) return {};
    std::lock_guard<std::mutex> lock(log->first);
    return log->second;
}

void RecordPortEvents(bool on) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.recordEvents = on;
    // Turning recording off also discards events not yet taken.
    if (!on) r.events.clear();
}

std::vector<PortEvent> TakePortEvents() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<PortEvent> events;
    // Swapping hands over the events and empties the registry's list in one step under the lock.
    events.swap(r.events);
    return events;
}

void RefuseEmulation(bool refuse) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.refuseEmulation = refuse;
}

bool EmulationRefused() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.refuseEmulation;
}

}  // namespace lambda10::host
