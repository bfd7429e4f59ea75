// A serial port as the bench uses one: opened exclusively for overlapped I/O, so one
// thread can listen to what comes back while another writes. Each byte that arrives is
// handed over with the time it was read; a write that cannot finish within its bound
// has failed (a port without flow). Both ends of a bench line use it: the host's port
// stand-in, which listens for the controller's answers, and the simulated controller
// on the far end, which answers.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace lambda10::sim {

// The line settings of a port, as the host's serial properties give them.
struct LineSettings {
    DWORD baudRate = 9600;
    BYTE dataBits = 8;
    std::wstring parity = L"N";    // N, O, E, M, S
    std::wstring stopBits = L"1";  // 1, 1.5, 2
    DWORD rxBuffer = 0;            // 0: the system's default
    DWORD txBuffer = 0;
};

class ComPort {
public:
    // Called on the listening thread for every byte read, with CurrentClock().Now().
    using OnByte = std::function<void(BYTE byte, DWORD tick)>;

    ComPort() = default;
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;
    ~ComPort() { Close(); }

    // Opens \\.\COMn with `settings`; the Win32 error as an HRESULT when it cannot.
    HRESULT Open(LONG number, const LineSettings& settings);
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Writes one byte; fails when the port refuses it or it is not gone within `timeoutMs`.
    HRESULT Write(BYTE byte, DWORD timeoutMs);
    // Starts listening: `onByte` gets every byte that arrives until Close.
    void Listen(OnByte onByte);
    void Close();

private:
    void ListenLoop();

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE stop_ = nullptr;         // set by Close: the listening thread ends
    HANDLE writeDone_ = nullptr;    // the overlapped write's event
    std::mutex writeLock_;          // one write at a time
    OnByte onByte_;
    std::thread listener_;
};

// Settings for \\.\COMn's DCB from the host's texts (parity letter, stop-bit text);
// unknown texts give no parity and one stop bit.
void ApplyLineSettings(const LineSettings& settings, DCB* dcb);

}  // namespace lambda10::sim
