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
    std::wstring path = L"\\\\.\\COM" + std::to_wstring(number);
    // Share mode 0: the port is ours alone, and a port someone else holds fails here.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return HRESULT_FROM_WIN32(error ? error : ERROR_FILE_NOT_FOUND);
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool ok = GetCommState(h, &dcb) != FALSE;
    if (ok) {
        dcb.BaudRate = static_cast<DWORD>(IntProperty(kPropBaudRate) > 0 ? IntProperty(kPropBaudRate) : 9600);
        LONG dataBits = IntProperty(kPropDataBits);
        dcb.ByteSize = static_cast<BYTE>(dataBits >= 4 && dataBits <= 8 ? dataBits : 8);
        std::wstring parity = TextProperty(kPropParity, L"N");
        dcb.Parity = parity == L"O" ? ODDPARITY : parity == L"E" ? EVENPARITY : parity == L"M" ? MARKPARITY
                   : parity == L"S" ? SPACEPARITY : NOPARITY;
        dcb.fParity = dcb.Parity != NOPARITY;
        std::wstring stop = TextProperty(kPropStopBits, L"1");
        dcb.StopBits = stop == L"1.5" ? ONE5STOPBITS : stop == L"2" ? TWOSTOPBITS : ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        ok = SetCommState(h, &dcb) != FALSE;
    }
    if (ok) {
        LONG rx = IntProperty(kPropRxBufferSize), tx = IntProperty(kPropTxBufferSize);
        if (rx > 0 && tx > 0) SetupComm(h, static_cast<DWORD>(rx), static_cast<DWORD>(tx));
        COMMTIMEOUTS timeouts{};
        timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
        SetCommTimeouts(h, &timeouts);
    }
    if (!ok) {
        DWORD error = GetLastError();
        CloseHandle(h);
        return HRESULT_FROM_WIN32(error ? error : ERROR_INVALID_PARAMETER);
    }
    handle_ = h;
    return S_OK;
}

void SerialPortComponent::ClosePort() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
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
        HRESULT hr = S_OK;
        if (!initialized_) {
            hr = E_FAIL;
        } else if (Emulating()) {
            hr = S_OK;
        } else if (simulator_) {
            hr = simulator_->Write(value) ? S_OK : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        } else {
            DWORD written = 0;
            if (!WriteFile(handle_, &value, 1, &written, nullptr))
                hr = HRESULT_FROM_WIN32(GetLastError());
            else if (written != 1)
                hr = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        }
        RecordByte(L"WriteByte", value, hr);
        return hr;
    });
}

}  // namespace lambda10::host
