/*
 * Formats name and value lines, timestamps and timer readings and sends them to a log file, a
 * message box or both, as `outputs_` says. Every line passes through `Emit`, which first applies
 * the level filter: mode 0 passes a closed range `low_` to `high_`, mode 1 passes only levels
 * added to a set, and any other mode passes nothing. File output needs `OpenLog` first. The timer
 * methods share `timerStart_`.
 */
#include "diagnostics/DebugLog.h"

#include <cstdarg>

#include "support/Clock.h"
#include "support/Text.h"

namespace lambda10 {

namespace {

// Bounded formatting: a line longer than `limit` characters is cut to `limit`. A cut
// line keeps its line break, so the next line does not run into it in the file.
std::string Format(size_t limit, const char* format, ...) {
    char buffer[1000];
    // Caps the write at `limit` characters plus the terminator, and at the buffer's 1000 bytes.
    // With limit 5 and "abcdefgh\n", the buffer holds "abcde".
    const size_t size = limit + 1 <= sizeof buffer ? limit + 1 : sizeof buffer;
    va_list args;
    va_start(args, format);
    int wanted = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    std::string line = buffer;
    const size_t formatLength = std::char_traits<char>::length(format);
    // `wanted` at or above `size` means the output was cut. The last kept character becomes the
    // break, so "abcde" turns into "abcd\n".
    if (wanted >= 0 && static_cast<size_t>(wanted) >= size && formatLength && format[formatLength - 1] == '\n' &&
        !line.empty())
        line.back() = '\n';
    return line;
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

std::string DebugLog::Timestamp() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    // `%.2li` pads to two digits, so 9 minutes prints as "09". The date follows as month/day/year,
    // unpadded.
    return Format(kShortLine, "%.2li:%.2li.%.2li on %li/%li/%li", long(t.wHour), long(t.wMinute), long(t.wSecond),
                  long(t.wMonth), long(t.wDay), long(t.wYear));
}

void DebugLog::OpenLog(const char* fileName, const char* logName) {
    // Reopening closes the previous file first, which writes its closing line there.
    if (!fileName_.empty()) CloseLog();
    fileName_ = OrEmpty(fileName);
    logName_ = OrEmpty(logName);
    // A text file: each line ends in CR LF, as the editors people read logs with expect.
    file_ = fileName_.empty() ? nullptr : std::fopen(fileName_.c_str(), "w");
    if (file_) {
        std::string line = "Opening log file for " + logName_ + " at " + Timestamp() + ".\n";
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    }
}

void DebugLog::CloseLog() {
    if (!file_) return;
    std::string line = "Closing log file for " + logName_ + " at " + Timestamp() + ".\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fclose(file_);
    file_ = nullptr;
}

void DebugLog::SetFilterMode(DWORD mode) {
    // Setting the same mode again keeps the current set and range.
    if (mode == mode_) return;
    // Leaving mode 1 for 0 keeps the range it set (1 to the maximum), so level 0 stays filtered
    // until `SetLevelRange`.
    if (mode == 0) levels_.clear();
    if (mode == 1) {
        low_ = 1;
        high_ = 0xFFFFFFFFu;
    }
    mode_ = mode;
}

void DebugLog::AddLevel(DWORD level) {
    if (mode_ == 1) levels_.insert(level);
}

void DebugLog::RemoveLevel(DWORD level) {
    if (mode_ == 1) levels_.erase(level);
}

void DebugLog::SetLevelRange(DWORD low, DWORD high) {
    // The range changes only in mode 0, and a range with low above high is ignored.
    if (mode_ != 0 || low > high) return;
    low_ = low;
    high_ = high;
}

bool DebugLog::Passes(DWORD level) const {
    if (mode_ == 0) return low_ <= level && level <= high_;
    if (mode_ == 1) return levels_.count(level) != 0;
    return false;
}

void DebugLog::Emit(DWORD level, const std::string& line) {
    if (!Passes(level)) return;
    if ((outputs_ & OutputFile) && file_) {
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    }
    if (outputs_ & OutputMessageBox) {
        std::string caption = "Debug-" + logName_;
        MessageBoxA(GetActiveWindow(), line.c_str(), caption.c_str(), MB_OK);
    }
}

void DebugLog::LogDouble(const char* name, double value, DWORD level) {
    // With no outputs set, nothing is even formatted.
    if (!outputs_) return;
    Emit(level, Format(kShortLine, "%s = %.3f\n", OrEmpty(name), value));
}

void DebugLog::LogInt(const char* name, int value, DWORD level) {
    if (!outputs_) return;
    Emit(level, Format(kShortLine, "%s = %d\n", OrEmpty(name), value));
}

void DebugLog::LogHex(const char* name, unsigned value, DWORD level) {
    if (!outputs_) return;
    Emit(level, Format(kShortLine, "%s = %X\n", OrEmpty(name), value));
}

void DebugLog::LogBstr(const char* name, BSTR value, DWORD level) {
    if (!outputs_) return;
    // This line is not bounded by `Format`, so a long text is written whole.
    Emit(level, std::string(OrEmpty(name)) + " = " + Narrow(FromBstr(value)) + "\n");
}

void DebugLog::LogString(const char* name, const char* text, DWORD level) {
    if (!outputs_) return;
    Emit(level, Format(kLongLine, "%s = '%s'\n", OrEmpty(name), OrEmpty(text)));
}

void DebugLog::LogChar(const char* name, char ch, DWORD level) {
    if (!outputs_) return;
    Emit(level, Format(kLongLine, "%s = '%c'\n", OrEmpty(name), ch));
}

void DebugLog::TimeStamp(DWORD level, const char* label) {
    if (!outputs_) return;
    Emit(level, Format(kShortLine, "TS : %s - %s\n", OrEmpty(label), Timestamp().c_str()));
}

void DebugLog::TimerClear(DWORD level, const char* label) {
    if (!outputs_) return;
    timerStart_ = CurrentClock().Now();
    Emit(level, Format(kShortLine, "TC : %s - %u\n", OrEmpty(label), unsigned(timerStart_)));
}

void DebugLog::TimerElapsed(DWORD level, const char* label) {
    if (!outputs_) return;
    DWORD now = CurrentClock().Now();
    // The DWORD subtraction wraps, so the difference stays right even if the clock rolls over
    // between readings.
    Emit(level, Format(kShortLine, "TE : %s - %u\n", OrEmpty(label), unsigned(now - timerStart_)));
    // Each reading restarts the timer, so successive lines give the time since the previous one.
    timerStart_ = now;
}

}  // namespace lambda10
