#include "diagnostics/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "contract/Controller.h"
#include "contract/ResultCodes.h"
#include "support/ModuleInstance.h"

namespace lambda10::trace {

namespace detail {
std::atomic<bool> g_on{false};
}  // namespace detail

namespace {

using detail::g_on;

constexpr unsigned long long kDefaultMaxBytes = 4ull << 20;
constexpr int kDefaultKeep = 2;
// A line longer than this is cut, and says so.
constexpr size_t kLineMax = 2048;

std::atomic<unsigned> g_instances{0};
std::atomic<unsigned long long> g_formatted{0};
// The performance counter when the trace began; lines count their milliseconds from it.
std::atomic<LONGLONG> g_startCounter{0};

enum class Sink { None, File, Debugger };

// The sink and its file; g_lock guards them, and only them: it is held for the write
// (and the open or rollover it may need), never across a call out of the trace.
SRWLOCK g_lock = SRWLOCK_INIT;
Sink g_sink = Sink::None;
std::wstring g_path;
HANDLE g_file = INVALID_HANDLE_VALUE;
unsigned long long g_size = 0;
unsigned long long g_maxBytes = kDefaultMaxBytes;
int g_keep = kDefaultKeep;
bool g_debuggerHeaderDue = false;

class Locked {
public:
    Locked() { AcquireSRWLockExclusive(&g_lock); }
    ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

std::string Utf8(const wchar_t* text) {
    std::string out;
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return out;
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

double MillisecondsSinceStart() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - g_startCounter.load()) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void MarkStart() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    g_startCounter.store(now.QuadPart);
}

// One line, built on the stack: no allocation on the way to the file.
class Line {
public:
    Line() {
        g_formatted.fetch_add(1, std::memory_order_relaxed);
        SYSTEMTIME t;
        GetLocalTime(&t);
        Append("%04u-%02u-%02u %02u:%02u:%02u.%03u +%12.3f T%lu ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
               t.wSecond, t.wMilliseconds, MillisecondsSinceStart(), static_cast<unsigned long>(GetCurrentThreadId()));
    }
    explicit Line(const Subject& who) : Line() { Append("%s#%u ", who.Tag(), who.Instance()); }

    void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        AppendV(format, args);
        va_end(args);
    }
    void AppendV(const char* format, va_list args) {
        if (!format || length_ >= kRoom) return;
        const int n = std::vsnprintf(text_ + length_, kRoom - length_, format, args);
        if (n < 0) return;
        if (static_cast<size_t>(n) >= kRoom - length_) {
            length_ = kRoom - 1;
            cut_ = true;
        } else {
            length_ += static_cast<size_t>(n);
        }
    }
    // The text with its line end; a line that was cut ends in " [cut]". Control
    // characters (a meaning text with a line break) become spaces: one event, one line.
    const char* Finish(size_t* length) {
        for (size_t i = 0; i < length_; ++i)
            if (static_cast<unsigned char>(text_[i]) < 0x20) text_[i] = ' ';
        const char* end = cut_ ? " [cut]\r\n" : "\r\n";
        std::memcpy(text_ + length_, end, std::strlen(end) + 1);
        *length = length_ + std::strlen(end);
        return text_;
    }

private:
    static constexpr size_t kRoom = kLineMax - 8;  // the rest holds the end
    char text_[kLineMax];
    size_t length_ = 0;
    bool cut_ = false;
};

// The module's file version from its version resource: read straight from the
// resource, so the trace needs neither the build's generated header nor version.dll.
std::string ModuleVersion(HMODULE module) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // VS_VERSION_INFO, RT_VERSION
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    const DWORD size = found ? SizeofResource(module, found) : 0;
    for (DWORD at = 0; data && at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
        VS_FIXEDFILEINFO info;
        std::memcpy(&info, data + at, sizeof info);
        if (info.dwSignature != 0xFEEF04BD) continue;
        char text[48];
        std::snprintf(text, sizeof text, "%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(info.dwFileVersionMS)),
                      static_cast<unsigned long>(LOWORD(info.dwFileVersionMS)),
                      static_cast<unsigned long>(HIWORD(info.dwFileVersionLS)));
        return text;
    }
    return "unknown";
}

std::string ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH * 2] = {};
    GetModuleFileNameW(module, path, MAX_PATH * 2 - 1);
    return Utf8(path);
}

// The system's own version (GetVersionEx answers what the program's manifest allows).
std::string SystemVersion() {
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get = ntdll ? reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                           : nullptr;
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    char text[64] = "unknown";
    if (get && get(&info) >= 0)
        std::snprintf(text, sizeof text, "%lu.%lu.%lu", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    return text;
}

bool SystemIs64Bit() {
    if (sizeof(void*) == 8) return true;
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// What support needs to know first: which driver, in which program, on which system.
// Made once, before the first line; the same for every file.
const std::string& HeaderText() {
    static const std::string text = [] {
        const HMODULE module = ModuleHandle();
        std::string t = "trace began: lambda10 driver " + ModuleVersion(module) + " (" + ModulePath(module) + ", " +
                        std::to_string(sizeof(void*) * 8) + "-bit) in " + ModulePath(nullptr) + " (process " +
                        std::to_string(GetCurrentProcessId()) + "), Windows " + SystemVersion() + " " +
                        (SystemIs64Bit() ? "64-bit" : "32-bit");
        return t;
    }();
    return text;
}

HANDLE OpenForAppending(const std::wstring& path) {
    // Appends land at the end whoever else has the file open; a support engineer's
    // viewer may read it, and even rename it, while it grows.
    return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Under g_lock. The header line, at the start of every file.
bool WriteRaw(const char* text, size_t length);
bool WriteHeader() {
    Line line;
    line.Append("%s", HeaderText().c_str());
    size_t length = 0;
    const char* text = line.Finish(&length);
    return WriteRaw(text, length);
}

bool WriteRaw(const char* text, size_t length) {
    DWORD written = 0;
    if (!WriteFile(g_file, text, static_cast<DWORD>(length), &written, nullptr) || written != length) return false;
    g_size += written;
    return true;
}

// Under g_lock. Opens the file if it is not open yet; a new (empty) file gets the header.
bool EnsureOpen() {
    if (g_file != INVALID_HANDLE_VALUE) return true;
    g_file = OpenForAppending(g_path);
    if (g_file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size = {};
    GetFileSizeEx(g_file, &size);
    g_size = static_cast<unsigned long long>(size.QuadPart);
    return WriteHeader();
}

std::wstring Numbered(int n) { return n == 0 ? g_path : g_path + L"." + std::to_wstring(n); }

// Under g_lock. <name>.1 becomes <name>.2 and so on, the oldest kept is dropped, the
// file becomes <name>.1 and a new one begins. A file a reader holds without sharing
// its deletion cannot be renamed: it is emptied instead, so the trace stays bounded.
bool RollOver() {
    CloseHandle(g_file);
    g_file = INVALID_HANDLE_VALUE;
    if (g_keep > 0) {
        DeleteFileW(Numbered(g_keep).c_str());
        for (int n = g_keep - 1; n >= 0; --n) MoveFileExW(Numbered(n).c_str(), Numbered(n + 1).c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    if (GetFileAttributesW(g_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        HANDLE emptied = CreateFileW(g_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (emptied != INVALID_HANDLE_VALUE) CloseHandle(emptied);
    }
    return EnsureOpen();
}

// Under g_lock. Ends the trace; the caller tells the debugger output why, after the lock.
void StopLocked() {
    g_on.store(false);
    g_sink = Sink::None;
    if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
    g_file = INVALID_HANDLE_VALUE;
}

void TellDebugger(const char* text) {
    wchar_t wide[kLineMax];
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, static_cast<int>(kLineMax)) == 0) return;
    OutputDebugStringW(wide);
}

void Emit(Line& line) {
    HeaderText();  // made outside the lock: it asks the system about the module and process
    size_t length = 0;
    const char* text = line.Finish(&length);
    Sink sink;
    bool headerDue = false;
    DWORD error = 0;
    {
        Locked lock;
        sink = g_sink;
        if (sink == Sink::File) {
            const bool full = g_size > 0 && g_size + length > g_maxBytes;
            const bool ok = EnsureOpen() && (!full || RollOver()) && WriteRaw(text, length);
            if (!ok) {
                error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
                StopLocked();
            }
        } else if (sink == Sink::Debugger) {
            headerDue = g_debuggerHeaderDue;
            g_debuggerHeaderDue = false;
        }
    }
    if (headerDue) {
        Line header;
        header.Append("%s", HeaderText().c_str());
        size_t n = 0;
        TellDebugger(header.Finish(&n));
    }
    if (sink == Sink::Debugger) TellDebugger(text);
    if (error) {
        char why[96];
        std::snprintf(why, sizeof why, "lambda10 trace stopped: the file cannot be written (error %lu)\r\n",
                      static_cast<unsigned long>(error));
        TellDebugger(why);
    }
}

}  // namespace

Subject::Subject(const char* tag) noexcept : instance_(g_instances.fetch_add(1, std::memory_order_relaxed) + 1) {
    SetTag(tag);
}

void Subject::SetTag(const char* tag) noexcept {
    std::snprintf(tag_, sizeof tag_, "%s", tag ? tag : "");
}

namespace detail {

void WriteCall(const Subject& who, const char* call, const char* format, ...) {
    Line line(who);
    line.Append("call %s(", call ? call : "");
    va_list args;
    va_start(args, format);
    line.AppendV(format, args);
    va_end(args);
    line.Append(")");
    Emit(line);
}

void WriteByte(const Subject& who, unsigned value, const char* format, ...) {
    Line line(who);
    line.Append("byte 0x%02X ", value & 0xFFu);
    va_list args;
    va_start(args, format);
    line.AppendV(format, args);
    va_end(args);
    Emit(line);
}

void WriteWait(const Subject& who, const char* what, double askedMs, double measuredMs) {
    Line line(who);
    line.Append("wait %s: asked %.3f ms, took %.3f ms (%+.3f)", what ? what : "", askedMs, measuredMs,
                measuredMs - askedMs);
    Emit(line);
}

void WriteRefusal(const Subject& who, const char* call, const char* rule) {
    Line line(who);
    line.Append("refuse %s: %s", call ? call : "", rule ? rule : "");
    Emit(line);
}

void WriteFailure(const Subject& who, const char* call, HRESULT result, const char* cause) {
    Line line(who);
    const char* name = ResultCodeName(result);
    line.Append("fail %s: 0x%08lX%s%s: %s", call ? call : "", static_cast<unsigned long>(result), name ? " " : "",
                name ? name : "", cause ? cause : "");
    Emit(line);
}

void WriteNote(const Subject& who, const char* format, ...) {
    Line line(who);
    line.Append("note ");
    va_list args;
    va_start(args, format);
    line.AppendV(format, args);
    va_end(args);
    Emit(line);
}

// The codes the driver gives for a request it turns down, and the rule each stands for.
struct RefusalRule {
    HRESULT code;
    const char* rule;
};
constexpr RefusalRule kRefusals[] = {
    {E_POINTER, "a pointer the call writes to is null"},
    {ResultNotInitialized, "the device is not started"},
    {ResultComponentNotInitialized, "the unit is not started"},
    {ResultBadComponentIndex, "the device has no unit of that index"},
    {ResultPositionOutOfRange, "the wheel's positions are 0 to 9"},
    {ResultReservedByOther, "another holder has reserved the unit"},
    {ResultNotReserved, "the unit is not reserved, or by another holder"},
    {ResultUnknownCode, "no property or command of that code here"},
    {ResultWrongOwner, "another holder started it"},
    {ResultReadOnlyProperty, "the value can only be read"},
    {ResultNoPath, "every way to the target crosses a No Visit position"},
    {ResultInvalidValue, "the value breaks its setting's rule"},
    {ResultNothingDeferred, "nothing is waiting to be applied"},
    {ResultTargetNoStop, "the target position is marked No Stop"},
    {ResultTargetNoVisit, "the target position is marked No Visit"},
    {ResultUnknownTypeCode, "no unit of that type code"},
    {ResultValueRefused, "the value is refused"},
    {ResultListIndexOutOfRange, "the list has no item of that index"},
    {ResultAlreadyRunning, "it is already running"},
};

void WriteResult(const Subject& who, const char* call, HRESULT result, const char* cause) {
    for (const RefusalRule& r : kRefusals) {
        if (r.code != result) continue;
        Line line(who);
        const char* name = ResultCodeName(result);
        line.Append("refuse %s: %s%s%s (0x%08lX %s)", call ? call : "", r.rule, cause ? ": " : "", cause ? cause : "",
                    static_cast<unsigned long>(result), name ? name : "");
        Emit(line);
        return;
    }
    WriteFailure(who, call, result, cause ? cause : "no more is known where it failed");
}

void WriteCommandByte(const Subject& who, unsigned value, long model, const char* how) {
    const ControllerCommand c = DecodeByte(static_cast<BYTE>(value), model);
    const char* unit = c.typeCode == WheelTypeB || c.typeCode == ShutterTypeB ? "B" : "A";
    const char* on = how ? how : "";
    switch (c.kind) {
    case ControllerCommand::GoOnline: WriteByte(who, value, "go on line (%s)", on); break;
    case ControllerCommand::Move:
        WriteByte(who, value, "wheel %s to %ld at speed %ld (%s)", unit, static_cast<long>(c.position),
                  static_cast<long>(c.speed), on);
        break;
    case ControllerCommand::Shutter: WriteByte(who, value, "%s shutter %s (%s)", c.open ? "open" : "close", unit, on); break;
    default: WriteByte(who, value, "not a command of this controller (%s)", on); break;
    }
}

}  // namespace detail

bool StartFile(const wchar_t* path) noexcept {
    if (!path || !*path) return false;
    HeaderText();
    bool ok;
    {
        Locked lock;
        StopLocked();
        MarkStart();
        g_path = path;
        g_sink = Sink::File;
        ok = EnsureOpen();
        if (ok)
            g_on.store(true);
        else
            StopLocked();
    }
    return ok;
}

void StartDebugger() noexcept {
    Locked lock;
    StopLocked();
    MarkStart();
    g_sink = Sink::Debugger;
    g_debuggerHeaderDue = true;
    g_on.store(true);
}

void StartFromEnvironment() noexcept {
    wchar_t value[MAX_PATH * 2] = {};
    const DWORD n = GetEnvironmentVariableW(L"LAMBDA10_TRACE", value, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return;
    if (lstrcmpiW(value, L"debug") == 0) {
        StartDebugger();
        return;
    }
    // At load time (inside the loader's lock) nothing is opened and no header made:
    // both wait for the first line.
    Locked lock;
    StopLocked();
    MarkStart();
    g_path = value;
    g_sink = Sink::File;
    g_on.store(true);
}

void Stop() noexcept {
    Locked lock;
    StopLocked();
}

void SetRollover(unsigned long long maxBytes, int keep) noexcept {
    Locked lock;
    g_maxBytes = maxBytes ? maxBytes : kDefaultMaxBytes;
    g_keep = keep < 0 ? 0 : keep > 9 ? 9 : keep;
}

unsigned long long LinesFormatted() noexcept { return g_formatted.load(); }

namespace {
// The driver reads the variable once, when it is loaded, and closes the file when it
// is unloaded (a host may unload and load it again while it runs).
const bool g_readEnvironment = (StartFromEnvironment(), true);
struct CloseAtUnload {
    ~CloseAtUnload() { Stop(); }
} g_closeAtUnload;
}  // namespace

}  // namespace lambda10::trace
