#include "host/SerialPortComponent.h"

#include <mutex>
#include <set>

#include "sim/Lambda10Simulator.h"

namespace lambda10::host {

namespace {
constexpr LONG kPropBaudRate = 0x20002712;
constexpr LONG kPropParity = 0x40002713;
constexpr LONG kPropDataBits = 0x20002714;
constexpr LONG kPropStopBits = 0x40002715;
constexpr LONG kPropRxBufferSize = 0x20002716;
constexpr LONG kPropTxBufferSize = 0x20002717;
// A write that cannot finish within this time has failed (a port without flow).
constexpr DWORD kWriteTimeoutMs = 2000;

// COM numbers a stand-in of this process has open. Windows refuses a second open of
// a serial port by itself; Wine does not, so the stand-ins keep the rule among
// themselves (two devices of one host on the same port must not share it).
std::mutex g_heldMutex;
std::set<LONG> g_held;

bool TakePort(LONG number) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    return g_held.insert(number).second;
}

void GivePortBack(LONG number) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    g_held.erase(number);
}
}  // namespace

// The errors Windows gives for the same situations on a real port, so a host can tell
// the user which one it is.
HRESULT SimulatedOpenFailure(const sim::Lambda10Simulator& simulator) {
    if (simulator.HasFault(sim::Fault::PortMissing)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (simulator.HasFault(sim::Fault::PortHeld)) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    return kPortBusy;
}

const InterfaceEntry* SerialPortComponent::InterfaceTable() {
    static const InterfaceEntry table[] = {
        LAMBDA10_INTERFACE(SerialPortComponent, ISerialPort),
        LAMBDA10_INTERFACE_AS(SerialPortComponent, IComponent, ISerialPort),
        LAMBDA10_INTERFACE_END,
    };
    return table;
}

SerialPortComponent::SerialPortComponent() { Register(); }

SerialPortComponent::~SerialPortComponent() {
    ClosePort();
    Unregister();
}

HRESULT SerialPortComponent::OpenPort() {
    LONG number = Number();
    if (number < 1 || number > 9) return E_INVALIDARG;
    if (sim::Lambda10Simulator* sim = SerialRoute(number)) {
        if (!sim->OpenPort()) return SimulatedOpenFailure(*sim);
        simulator_ = sim;
        return S_OK;
    }
    return OpenRealPort(number);
}

HRESULT SerialPortComponent::OpenRealPort(LONG number) {
    if (!TakePort(number)) return kPortBusy;
    HRESULT hr = OpenRealPortTaken(number);
    if (FAILED(hr))
        GivePortBack(number);
    else
        heldNumber_ = number;
    return hr;
}

HRESULT SerialPortComponent::OpenRealPortTaken(LONG number) {
    sim::LineSettings line;
    const LONG baud = IntProperty(kPropBaudRate), dataBits = IntProperty(kPropDataBits);
    const LONG rx = IntProperty(kPropRxBufferSize), tx = IntProperty(kPropTxBufferSize);
    line.baudRate = static_cast<DWORD>(baud > 0 ? baud : 9600);
    line.dataBits = static_cast<BYTE>(dataBits >= 4 && dataBits <= 8 ? dataBits : 8);
    line.parity = TextProperty(kPropParity, L"N");
    line.stopBits = TextProperty(kPropStopBits, L"1");
    line.rxBuffer = rx > 0 && tx > 0 ? static_cast<DWORD>(rx) : 0;
    line.txBuffer = rx > 0 && tx > 0 ? static_cast<DWORD>(tx) : 0;
    const HRESULT hr = port_.Open(number, line);
    if (FAILED(hr)) return hr;
    // The listening thread must not touch the properties: it gets what it needs now.
    auto log = log_;
    port_.Listen([log, number](BYTE byte, DWORD tick) {
        {
            std::lock_guard<std::mutex> lock(log->first);
            log->second.received.push_back(byte);
        }
        Event(PortEvent::Received, byte, S_OK, tick, number, false);
    });
    return S_OK;
}

void SerialPortComponent::ClosePort() {
    port_.Close();
    if (heldNumber_) {
        GivePortBack(heldNumber_);
        heldNumber_ = 0;
    }
    if (simulator_) {
        simulator_->ClosePort();
        simulator_ = nullptr;
    }
}

HRESULT SerialPortComponent::Claim() {
    if (simulator_ && !simulator_->Claim()) return kPortBusy;
    ++claims_;
    return S_OK;
}

HRESULT SerialPortComponent::ReleaseClaim() {
    if (claims_ <= 0) return E_FAIL;
    if (simulator_) simulator_->ReleaseClaim();
    --claims_;
    return S_OK;
}

HRESULT SerialPortComponent::IsClaimed(VARIANT_BOOL* claimed) {
    if (!claimed) return E_POINTER;
    *claimed = claims_ > 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT SerialPortComponent::WriteByte(BYTE value) {
    return Guard([&]() -> HRESULT {
        // Stamped before it goes: an answer to it can come back before the write returns.
        const DWORD sentAt = CurrentClock().Now();
        HRESULT hr = S_OK;
        if (!initialized_) {
            hr = E_FAIL;
        } else if (Emulating()) {
            hr = S_OK;
        } else if (simulator_) {
            hr = simulator_->Write(value, sentAt) ? S_OK : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        } else {
            hr = port_.Write(value, kWriteTimeoutMs);
        }
        RecordByte(L"WriteByte", value, hr, sentAt);
        return hr;
    });
}

}  // namespace lambda10::host
