/*
 * Runs one serial port over a single overlapped handle. Open builds the device path, applies the
 * DCB and timeouts, and creates the stop and write events. Write sends a byte under writeLock_ and
 * waits on its own event for at most the bound. Listen starts a thread that reads one byte at a
 * time and hands each to onByte_ with the clock's time until stop_ is set. Close stops and joins
 * that thread before it closes the handle and the events, and Open calls Close first, so reopening
 * is allowed.
 */
#include "sim/ComPort.h"

#include "support/Clock.h"

namespace lambda10::sim {

// A baud rate of 0 gives 9600, and data bits outside 4..8 give 8. Texts compare exactly, so parity
// "E" with stop bits "1.5" gives EVENPARITY and ONE5STOPBITS, while "e" or "x" gives NOPARITY.
void ApplyLineSettings(const LineSettings& s, DCB* dcb) {
    dcb->BaudRate = s.baudRate ? s.baudRate : 9600;
    dcb->ByteSize = s.dataBits >= 4 && s.dataBits <= 8 ? s.dataBits : 8;
    dcb->Parity = s.parity == L"O" ? ODDPARITY : s.parity == L"E" ? EVENPARITY : s.parity == L"M" ? MARKPARITY
                : s.parity == L"S" ? SPACEPARITY : NOPARITY;
    dcb->fParity = dcb->Parity != NOPARITY;
    dcb->StopBits = s.stopBits == L"1.5" ? ONE5STOPBITS : s.stopBits == L"2" ? TWOSTOPBITS : ONESTOPBIT;
    dcb->fBinary = TRUE;
    // No hardware or software flow control: nothing holds a write back on CTS, DSR or XON, and DTR
    // and RTS stay raised.
    dcb->fOutxCtsFlow = FALSE;
    dcb->fOutxDsrFlow = FALSE;
    dcb->fOutX = FALSE;
    dcb->fInX = FALSE;
    dcb->fDtrControl = DTR_CONTROL_ENABLE;
    dcb->fRtsControl = RTS_CONTROL_ENABLE;
}

HRESULT ComPort::Open(LONG number, const LineSettings& settings) {
    Close();
    const std::wstring path = L"\\\\.\\COM" + std::to_wstring(number);
    // Share mode 0: the port is ours alone, and a port someone else holds fails here.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A last error of 0 would give HRESULT_FROM_WIN32(0), which is S_OK, so a failed open is
        // forced to report a real error.
        return HRESULT_FROM_WIN32(error ? error : ERROR_FILE_NOT_FOUND);
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool ok = GetCommState(h, &dcb) != FALSE;
    if (ok) {
        ApplyLineSettings(settings, &dcb);
        ok = SetCommState(h, &dcb) != FALSE;
    }
    if (ok) {
        // Buffer sizes are only set when both are given; a failing SetupComm is ignored.
        if (settings.rxBuffer && settings.txBuffer) SetupComm(h, settings.rxBuffer, settings.txBuffer);
        // No read timeouts: a read waits until its byte comes (or is cancelled).
        COMMTIMEOUTS timeouts{};
        // All-zero timeouts also give writes no total bound, so Write's limit comes only from its
        // own wait.
        SetCommTimeouts(h, &timeouts);
    }
    if (!ok) {
        const DWORD error = GetLastError();
        CloseHandle(h);
        return HRESULT_FROM_WIN32(error ? error : ERROR_INVALID_PARAMETER);
    }
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeDone_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The handle is closed by hand because handle_ is not set yet; Close then frees whichever
    // event was created.
    if (!stop_ || !writeDone_) {
        CloseHandle(h);
        Close();
        return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
    }
    // Set last, so IsOpen is true only after every step above has succeeded.
    handle_ = h;
    return S_OK;
}

HRESULT ComPort::Write(BYTE byte, DWORD timeoutMs) {
    // Serialises writes on the shared writeDone_ event, and Close takes the same lock, so the
    // handle is never closed under a write.
    std::lock_guard<std::mutex> lock(writeLock_);
    if (!IsOpen()) return E_HANDLE;
    OVERLAPPED ov{};
    ov.hEvent = writeDone_;
    // WriteFile itself sets the event to nonsignaled as the write begins: no call of
    // our own for it on the way to the byte.
    DWORD written = 0;
    if (!WriteFile(handle_, &byte, 1, &written, &ov)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) return HRESULT_FROM_WIN32(error);
        if (WaitForSingleObject(writeDone_, timeoutMs) != WAIT_OBJECT_0) {
            CancelIo(handle_);
            // CancelIo cancels I/O this thread started on the handle; the waiting
            // GetOverlappedResult makes sure the driver is done with the stack-held byte and
            // OVERLAPPED before returning.
            GetOverlappedResult(handle_, &ov, &written, TRUE);
            return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        }
        if (!GetOverlappedResult(handle_, &ov, &written, FALSE)) return HRESULT_FROM_WIN32(GetLastError());
    }
    // A write that completes without moving its one byte counts as a timeout.
    return written == 1 ? S_OK : HRESULT_FROM_WIN32(ERROR_TIMEOUT);
}

void ComPort::Listen(OnByte onByte) {
    // Ignored when the port is closed or a listener already runs; onByte_ is set before the thread
    // can read it.
    if (!IsOpen() || listener_.joinable()) return;
    onByte_ = std::move(onByte);
    listener_ = std::thread([this] { ListenLoop(); });
}

void ComPort::ListenLoop() {
    // Its own event, so a read completion never signals writeDone_ and the other way round.
    HANDLE arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!arrived) return;
    for (;;) {
        OVERLAPPED ov{};
        ov.hEvent = arrived;
        ResetEvent(arrived);
        BYTE byte = 0;
        DWORD got = 0;
        bool done = ReadFile(handle_, &byte, 1, &got, &ov) != FALSE;
        if (!done) {
            if (GetLastError() != ERROR_IO_PENDING) {
                // A port that cannot be read (a broken line): try again shortly, unless stopped.
                if (WaitForSingleObject(stop_, 20) == WAIT_OBJECT_0) break;
                continue;
            }
            HANDLE both[] = {arrived, stop_};
            // Any result other than the read's event (stop, or a failed wait) cancels the read and
            // waits for it to end before the loop leaves.
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIo(handle_);
                GetOverlappedResult(handle_, &ov, &got, TRUE);
                break;
            }
            done = GetOverlappedResult(handle_, &ov, &got, FALSE) != FALSE;
        }
        // The time is taken as soon as the byte is in hand: it is the evidence.
        const DWORD tick = CurrentClock().Now();
        if (done && got == 1) onByte_(byte, tick);
        // Checked after every byte as well, so Close ends the loop even while bytes keep arriving.
        if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) break;
    }
    CloseHandle(arrived);
}

void ComPort::Close() {
    // Stop and join first: the listening thread reads handle_, stop_ and onByte_, so none of them
    // may be closed or cleared while it runs.
    if (stop_) SetEvent(stop_);
    if (listener_.joinable()) listener_.join();
    std::lock_guard<std::mutex> lock(writeLock_);
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (stop_) CloseHandle(stop_);
    if (writeDone_) CloseHandle(writeDone_);
    stop_ = writeDone_ = nullptr;
    // Cleared only after the join, so no callback can run once Close returns.
    onByte_ = nullptr;
}

}  // namespace lambda10::sim
