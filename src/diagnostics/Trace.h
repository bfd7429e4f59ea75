// An opt-in trace of what the driver does, for a lab to send to support when a wheel
// or a shutter does not do what their imaging program asked. Off unless the
// LAMBDA10_TRACE variable names a file (or is "debug": the debugger output) when the
// driver is loaded, or a program starts it (StartFile, StartDebugger).
//
// Off, a trace call costs one load of a cached flag and a branch: nothing is
// formatted, no clock is read, nothing is allocated. The arguments are still
// evaluated, so pass plain values; anything that costs to compute belongs behind
// `if (trace::On())`.
//
// One line per event:
//   2026-05-04 14:03:07.123 +    1234.567 T4242 wheel A#2 call MoveTo(position=3, flags=0x3)
//   <local date and time>   <ms since the trace began> <thread id> <object>#<instance> <kind> <text>
// Kinds: call (a method and its arguments), byte (a byte written and its meaning),
// wait (asked and measured), refuse (what was refused and the rule that refused it),
// fail (a failing result where it failed: code, name, cause), note (anything else).
//
// The file is appended to and shared for reading while it grows; past its size limit
// (4 MB) it is renamed to <name>.1 (the one before to <name>.2) and begun again, each
// file starting with a header line: driver version, process, system, bitness. A file
// that cannot be written stops the trace, once, with a line saying why in the
// debugger output; the driver carries on as if it had never been on.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>

namespace lambda10::trace {

namespace detail {
extern std::atomic<bool> g_on;
}  // namespace detail

// Whether lines are written now.
inline bool On() noexcept { return detail::g_on.load(std::memory_order_relaxed); }

// The name an object shows in its lines: a short tag ("device", "wheel A",
// "shutter B"; up to 15 characters) and an instance number given in the order objects
// were made, so that two devices in one process stay apart. Each traced object holds
// one; its tag may change when the object learns what it is.
class Subject {
public:
    explicit Subject(const char* tag) noexcept;
    void SetTag(const char* tag) noexcept;
    const char* Tag() const noexcept { return tag_; }
    unsigned Instance() const noexcept { return instance_; }

private:
    char tag_[16] = {};
    unsigned instance_;
};

namespace detail {
void WriteCall(const Subject& who, const char* call, const char* format, ...) __attribute__((format(printf, 3, 4)));
void WriteByte(const Subject& who, unsigned value, const char* format, ...) __attribute__((format(printf, 3, 4)));
void WriteWait(const Subject& who, const char* what, double askedMs, double measuredMs);
void WriteRefusal(const Subject& who, const char* call, const char* rule);
void WriteFailure(const Subject& who, const char* call, HRESULT result, const char* cause);
void WriteNote(const Subject& who, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteResult(const Subject& who, const char* call, HRESULT result, const char* cause);
void WriteCommandByte(const Subject& who, unsigned value, long model, const char* how);
}  // namespace detail

// Every form is inlined at the call site, so that the call costs the flag's branch; the
// printf-style ones hand their arguments on with __builtin_va_arg_pack (GCC), which
// keeps the format checked where the call is written.
#define LAMBDA10_TRACE_INLINE __attribute__((always_inline)) inline

// A call and its arguments: Call(subject_, "MoveTo", "position=%ld, flags=0x%lX", p, f)
// writes "call MoveTo(position=3, flags=0x3)". A null or empty format: "call MoveTo()".
LAMBDA10_TRACE_INLINE __attribute__((format(printf, 3, 4))) void Call(const Subject& who, const char* call,
                                                                       const char* format, ...) {
    if (On()) [[unlikely]]
        detail::WriteCall(who, call, format, __builtin_va_arg_pack());
}

// A byte written to the controller and what it means to it:
// Byte(subject_, 0x43, "move to %d at speed %d", 3, 4) writes "byte 0x43 move to 3 at speed 4".
LAMBDA10_TRACE_INLINE __attribute__((format(printf, 3, 4))) void Byte(const Subject& who, unsigned value,
                                                                       const char* format, ...) {
    if (On()) [[unlikely]]
        detail::WriteByte(who, value, format, __builtin_va_arg_pack());
}

// A wait: what for, how long it was asked to be and how long it took, in ms:
// "wait settling: asked 275.000 ms, took 275.412 ms (+0.412)".
LAMBDA10_TRACE_INLINE void Wait(const Subject& who, const char* what, double askedMs, double measuredMs) {
    if (On()) [[unlikely]]
        detail::WriteWait(who, what, askedMs, measuredMs);
}

// A request refused and the rule that refused it:
// "refuse SetProperty(speed=19): a Lambda 10 has speeds 0 to 15".
LAMBDA10_TRACE_INLINE void Refuse(const Subject& who, const char* call, const char* rule) {
    if (On()) [[unlikely]]
        detail::WriteRefusal(who, call, rule);
}

// A failing result where it failed, with its cause:
// "fail MoveTo: 0x83E803F3 ResultWheelTimeout: the busy line did not fall in 10 s".
LAMBDA10_TRACE_INLINE void Fail(const Subject& who, const char* call, HRESULT result, const char* cause) {
    if (On()) [[unlikely]]
        detail::WriteFailure(who, call, result, cause);
}

// Anything else: Note(subject_, "port COM%ld opened", n).
LAMBDA10_TRACE_INLINE __attribute__((format(printf, 2, 3))) void Note(const Subject& who, const char* format, ...) {
    if (On()) [[unlikely]]
        detail::WriteNote(who, format, __builtin_va_arg_pack());
}

// The result a call is about to return, handed back unchanged. Nothing for a success.
// A code the driver gives for a request it turns down (a position out of range, a No
// Visit target, a value its setting's rule refuses, a unit not started, ...) makes a
// "refuse" line with the rule the code stands for (`cause`, when given, names it more
// closely); any other failure a "fail" line with its code and `cause` (what failed
// where it failed; a site that knows nothing more passes null).
LAMBDA10_TRACE_INLINE HRESULT Result(const Subject& who, const char* call, HRESULT result, const char* cause = nullptr) {
    if (FAILED(result) && On()) [[unlikely]]
        detail::WriteResult(who, call, result, cause);
    return result;
}

// A command byte written to a controller of `model`, with what it asks of it:
// "byte 0x43 wheel A to 3 at speed 4 (serial)". `how` says which way it went.
LAMBDA10_TRACE_INLINE void CommandByte(const Subject& who, unsigned value, long model, const char* how) {
    if (On()) [[unlikely]]
        detail::WriteCommandByte(who, value, model, how);
}

#undef LAMBDA10_TRACE_INLINE

// Starts (or moves) the trace to a file: appended to, created if missing. False, and
// the trace off, when the file cannot be opened for writing.
bool StartFile(const wchar_t* path) noexcept;
// Starts (or moves) the trace to the debugger output (OutputDebugString).
void StartDebugger() noexcept;
// Reads LAMBDA10_TRACE as it is now: a path starts a file (opened at the first line),
// "debug" the debugger output, nothing leaves the trace as it is. The driver reads it
// once, when it is loaded.
void StartFromEnvironment() noexcept;
// Stops the trace and closes its file.
void Stop() noexcept;

// The size at which the file is begun again and how many earlier files are kept
// (<name>.1 the latest); by default 4 MB and 2.
void SetRollover(unsigned long long maxBytes, int keep) noexcept;

// Lines formatted since the program started, on or off (tests: off formats none).
unsigned long long LinesFormatted() noexcept;

}  // namespace lambda10::trace
