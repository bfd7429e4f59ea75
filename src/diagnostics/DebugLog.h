// A small diagnostic trace owned by the device: value lines and timing records, each
// passed through a level filter and sent to a file, a message box, or both. Created
// closed with every output off, so it costs nothing unless a diagnostic build opens it.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <set>
#include <string>

namespace lambda10 {

class DebugLog {
public:
    static constexpr DWORD OutputFile = 1;
    static constexpr DWORD OutputReserved = 2;
    static constexpr DWORD OutputMessageBox = 4;
    static constexpr size_t kShortLine = 255;   // number, hex, timing lines and the timestamp
    static constexpr size_t kLongLine = 999;    // string and character lines

    DebugLog() = default;
    ~DebugLog() { CloseLog(); }
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    void OpenLog(const char* fileName, const char* logName);
    void CloseLog();
    void SetFileOutput(bool on) { SetBit(OutputFile, on); }
    void SetReservedOutput(bool on) { SetBit(OutputReserved, on); }
    void SetMessageBoxOutput(bool on) { SetBit(OutputMessageBox, on); }
    void SetFilterMode(DWORD mode);
    void AddLevel(DWORD level);
    void RemoveLevel(DWORD level);
    void SetLevelRange(DWORD low, DWORD high);

    void LogDouble(const char* name, double value, DWORD level);
    void LogInt(const char* name, int value, DWORD level);
    void LogHex(const char* name, unsigned value, DWORD level);
    void LogBstr(const char* name, BSTR value, DWORD level);
    void LogString(const char* name, const char* text, DWORD level);
    void LogChar(const char* name, char ch, DWORD level);
    void TimeStamp(DWORD level, const char* label);
    void TimerClear(DWORD level, const char* label);
    void TimerElapsed(DWORD level, const char* label);

    // For tests and diagnostics.
    DWORD Outputs() const noexcept { return outputs_; }
    DWORD FilterMode() const noexcept { return mode_; }
    DWORD RangeLow() const noexcept { return low_; }
    DWORD RangeHigh() const noexcept { return high_; }
    const std::set<DWORD>& Levels() const noexcept { return levels_; }
    DWORD TimerStart() const noexcept { return timerStart_; }
    bool IsOpen() const noexcept { return file_ != nullptr; }
    static std::string Timestamp();  // "hh:mm.ss on m/d/yyyy", local time

private:
    void SetBit(DWORD bit, bool on) { outputs_ = on ? (outputs_ | bit) : (outputs_ & ~bit); }
    bool Passes(DWORD level) const;
    void Emit(DWORD level, const std::string& line);

    DWORD outputs_ = 0;
    std::string fileName_;
    std::string logName_;
    DWORD mode_ = 0;
    DWORD low_ = 1;
    DWORD high_ = 0xFFFFFFFFu;
    std::set<DWORD> levels_;
    FILE* file_ = nullptr;
    DWORD timerStart_ = 0;
};

}  // namespace lambda10
