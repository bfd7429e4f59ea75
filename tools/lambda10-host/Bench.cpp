#include "Bench.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "host/HostSettings.h"
#include "host/HostWindow.h"
#include "host/PlaceholderComponent.h"
#include "contract/PortInterfaces.h"
#include "host/PortClasses.h"
#include "sim/Lambda10Simulator.h"
#include "support/Clock.h"
#include "support/ComSupport.h"
#include "support/Text.h"
#include "TextFile.h"
#include "contract/Controller.h"

namespace lambda10::console {

// Everything the bench holds between Start and destruction; Start creates it and only the
// destructor deletes it, so accessors that check state_ still work after Stop.
struct Bench::State {
    BenchOptions options;
    std::unique_ptr<host::HostWindow> window;
    std::unique_ptr<sim::Lambda10Simulator> simulator;
    // Which class registrations succeeded, so Stop revokes only those; Start returns at the first
    // failed registration, leaving the later flags false.
    bool settingsClass = false;
    bool placeholderClass = false;
    bool portClasses = false;
    // Clock value at Start; every tick shown in a printed line is relative to it.
    DWORD startTick = 0;
    // Settle notifications already reported by TakeTranscript, compared against the window's
    // running count.
    size_t notificationsTaken = 0;
    std::vector<std::string> wire;     // every port line so far
    // Index into wire of the first line TakeTranscript has not yet handed out.
    size_t wireTaken = 0;
    size_t emulatedUntold = 0;         // emulated bytes not yet summed up in a line
    Traffic traffic;
    std::unique_ptr<LineEvidence> evidence;  // on a serial line: what the controller answered
};

namespace {

// How long an echo may take to come back: it is sent as the byte arrives, so this is
// the line's own delay (an adapter's latency timer, a loaded computer) with room to spare.
constexpr DWORD kEchoWaitMs = 300;
// Beyond twice what a command should take, how long the bench listens for it to be
// reported done (it still counts, for its own command, if it comes later).
constexpr DWORD kDoneSlackMs = 1000;
// During a stop after an interruption, answers are awaited this long at most.
constexpr DWORD kInterruptedWaitMs = 500;


// Formats one transcript line as the tick padded to six digits, the byte in decimal and hex, then
// its meaning; e.g. tick 42 and byte 13 give "t=    42 ms  byte  13 (0x0D)  " followed by the
// meaning.
std::string ByteLine(DWORD tick, BYTE byte, const std::string& meaning) {
    char text[64];
    snprintf(text, sizeof text, "t=%6lu ms  byte %3u (0x%02X)  ", static_cast<unsigned long>(tick), byte, byte);
    return text + meaning;
}

}  // namespace

// Numbers count from the first serial or parallel connection number, so the first serial number
// gives COM1 and the next gives COM2; a number outside both ranges is shown raw as "none (n)".
std::string PortName(LONG number) {
    if (IsSerialPort(number)) return "COM" + std::to_string(number - kFirstSerialPort + 1);
    if (IsParallelPort(number)) return "LPT" + std::to_string(number - kFirstParallelPort + 1);
    return "none (" + std::to_string(number) + ")";
}

// Gives a short reason for the common Win32 open failures and otherwise falls back to the system's
// message text; the HRESULT in hex is appended either way.
std::string OpenErrorText(HRESULT hr) {
    char code[16];
    snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) {
        switch (HRESULT_CODE(hr)) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return std::string("no such port (") + code + ")";
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return std::string("held by another program (") + code + ")";
        case ERROR_BUSY:
            return std::string("held by another device of this program (") + code + ")";
        case ERROR_NOT_SUPPORTED:
            return std::string("this host cannot drive a real parallel port (") + code + ")";
        }
    }
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, FormatMessageW stores the address of the buffer it
    // allocates in message, hence the cast of &message; when no text exists, message stays null
    // and the result is just "error".
    wchar_t* message = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = message ? Utf8(message) : std::string("error");
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text + " (" + code + ")";
}

// A second Start while already running does nothing and ignores the new options. Because started_
// is set before the registrations, a failed registration still leaves Stop and the destructor to
// revoke whatever was registered.
HRESULT Bench::Start(const BenchOptions& options, std::vector<std::string>& log) {
    if (started_) return S_OK;
    state_ = new State;
    state_->options = options;
    started_ = true;
    state_->startTick = CurrentClock().Now();

    // The components find the host's main window when they are made, so it comes first.
    state_->window = std::make_unique<host::HostWindow>();
    log.push_back("host main window (class WinShellClass) created for the settle notifications");

    HRESULT hr = host::RegisterHostSettingsClass();
    if (FAILED(hr)) return hr;
    state_->settingsClass = true;
    hr = host::RegisterPlaceholderClass();
    if (FAILED(hr)) return hr;
    state_->placeholderClass = true;
    hr = host::RegisterPortClasses();
    if (FAILED(hr)) return hr;
    state_->portClasses = true;
    // Port events are recorded from here on so that Collect can turn them into lines; Stop turns
    // recording off again.
    host::RecordPortEvents(true);
    host::RefuseEmulation(options.refuseEmulation);
    log.push_back("host stand-ins registered in this program: serial and parallel port components, "
                  "placeholder component, settings editor");

    simulating_ = options.simulate;
    // Only a serial port gets a LineEvidence, and that is what makes Listening true; a parallel
    // port leaves it false.
    if (IsSerialPort(options.port))
        state_->evidence = std::make_unique<LineEvidence>(options.lambda10 ? kLambda10 : kLambda10_2, options.marginMs);
    if (options.simulate) {
        const auto model = static_cast<sim::Model>(options.model);
        state_->simulator = std::make_unique<sim::Lambda10Simulator>(
            options.lambda10 ? sim::ControllerType::Lambda10 : sim::ControllerType::Lambda10_2, model);
        // Walks every bit of the unsigned mask from the lowest; the loop ends when the shift
        // pushes the bit out and it becomes zero. Each set bit is set as one simulator fault.
        for (unsigned bit = 1; bit; bit <<= 1)
            if (options.faults & bit) state_->simulator->SetFault(static_cast<sim::Fault>(bit));
        if (IsParallelPort(options.port)) {
            host::RouteParallelPortToSimulator(options.port, state_->simulator.get());
        } else {
            host::RouteSerialPortToSimulator(options.port, state_->simulator.get());
            // On a serial route the simulator is told to answer, and Collect pulls those answers
            // in as received bytes.
            state_->simulator->AnswerOnSerialLine(true);
        }
        std::string meaning;
        // Looks up the model's name and meaning for the log line; a model missing from the table
        // simply leaves them out.
        for (const sim::ModelName& m : sim::kModelNames)
            if (m.model == model) meaning = std::string(", model ") + m.name + ": " + m.meaning;
        log.push_back(std::string("simulated ") + (options.lambda10 ? "Lambda 10" : "Lambda 10-2") + " on " +
                      PortName() + " (nothing leaves this computer" + meaning + ")");
    } else {
        log.push_back("real controller on " + PortName() +
                      ": the device opens it through the serial port component when it starts; every byte written "
                      "to it is shown, and what the controller answers is read back");
    }
    if (options.refuseEmulation)
        log.push_back("emulation refused: when " + PortName() + " cannot be used, the device fails instead");
    return S_OK;
}

// Collects the last recorded events before recording is turned off, so nothing already recorded is
// lost. It then undoes Start's global settings and revokes only the classes whose flags are set.
void Bench::Stop() {
    if (!started_) return;
    Collect();
    host::RecordPortEvents(false);
    host::RefuseEmulation(false);
    host::ClearPortRoutes();
    if (state_->portClasses) host::RevokePortClasses();
    if (state_->placeholderClass) host::RevokePlaceholderClass();
    if (state_->settingsClass) host::RevokeHostSettingsClass();
    state_->window.reset();
    // The simulator stays until the bench goes: the transcript is printed last.
    started_ = false;
}

// Stop does nothing if the bench is already stopped; deleting the state also frees the simulator
// and the evidence.
Bench::~Bench() {
    Stop();
    delete state_;
}

// Gives "?" before Start, since there are no options yet.
std::string Bench::PortName() const { return state_ ? console::PortName(state_->options.port) : std::string("?"); }

// Turns the stand-ins' port events into lines and totals.
void Bench::Collect() {
    if (!state_) return;
    State& s = *state_;
    // Emulated bytes are counted silently and summed into one line; that line is flushed before an
    // open, a failed open, emulation-on, a write or a failed write, and at the end of the batch.
    // E.g. three emulated writes followed by an open give one "3 byte(s) taken in emulation" line
    // before the open line.
    auto flushEmulated = [&] {
        if (!s.emulatedUntold) return;
        s.wire.push_back(PortName() + (s.simulator ? " (simulated)" : "") + ": " + std::to_string(s.emulatedUntold) +
                         " byte(s) taken in emulation: nothing was sent");
        s.emulatedUntold = 0;
    };
    const sim::ControllerType type = s.options.lambda10 ? sim::ControllerType::Lambda10 : sim::ControllerType::Lambda10_2;
    std::vector<host::PortEvent> events = host::TakePortEvents();
    // Simulated answers are pulled in only when there is both a simulator and a serial line; each
    // one becomes a Received event on the configured port, stamped with the simulator's own tick.
    if (s.simulator && s.evidence)
        for (const sim::Answer& a : s.simulator->TakeAnswers(CurrentClock().Now())) {
            host::PortEvent answer{host::PortEvent::Received, a.tick, s.options.port, true};
            answer.byte = a.byte;
            events.push_back(answer);
        }
    // In time order; an answer can be recorded before the write it answers returned.
    std::stable_sort(events.begin(), events.end(), [](const host::PortEvent& a, const host::PortEvent& b) {
        // Ticks are compared through a signed difference, so the order holds across a wrap of the
        // 32-bit counter; e.g. 0xFFFFFFF0 minus 0x10 is -32 as a LONG, so the earlier tick sorts
        // first. At equal ticks a write sorts before a received byte, and stable_sort keeps every
        // other tie in arrival order.
        const LONG d = static_cast<LONG>(a.tick - b.tick);
        if (d != 0) return d < 0;
        return a.kind != host::PortEvent::Received && b.kind == host::PortEvent::Received;
    });
    for (const host::PortEvent& e : events) {
        const std::string port = console::PortName(e.port) + (e.simulated ? " (simulated)" : "");
        // Made relative to Start with unsigned subtraction, which stays right across a counter
        // wrap.
        const DWORD tick = e.tick - s.startTick;
        switch (e.kind) {
        case host::PortEvent::Opened:
            flushEmulated();
            // A simulated open gets no line, while failures and emulation are reported for both
            // real and simulated ports.
            if (!e.simulated) s.wire.push_back(port + ": opened");
            break;
        case host::PortEvent::OpenFailed:
            flushEmulated();
            ++s.traffic.openFailures;
            s.traffic.lastOpenError = OpenErrorText(e.result);
            s.wire.push_back(port + ": NOT OPENED: " + s.traffic.lastOpenError);
            break;
        case host::PortEvent::EmulationOn:
            flushEmulated();
            s.wire.push_back(port + ": in emulation: the port is not opened, nothing will reach the controller");
            break;
        case host::PortEvent::EmulationRefused:
            s.traffic.emulationRefused = true;
            s.wire.push_back(port + ": emulation refused (--no-emulation): the device cannot use the port");
            break;
        case host::PortEvent::Written:
            flushEmulated();
            ++s.traffic.delivered;
            // The evidence gets the raw tick, on the same clock the call brackets use, not the
            // tick relative to Start.
            if (s.evidence) s.evidence->Sent(e.tick, e.byte);
            // The simulator's own transcript shows these bytes.
            if (!e.simulated) s.wire.push_back(port + ": " + ByteLine(tick, e.byte, sim::Lambda10Simulator::Decode(e.byte, type)));
            break;
        case host::PortEvent::WriteFailed:
            flushEmulated();
            ++s.traffic.failed;
            s.wire.push_back(port + ": " + ByteLine(tick, e.byte, "NOT WRITTEN: " + OpenErrorText(e.result)));
            break;
        case host::PortEvent::Emulated:
            // Counted in the totals at once; the line waits for flushEmulated.
            ++s.traffic.emulated;
            ++s.emulatedUntold;
            break;
        case host::PortEvent::Received:
            // Only answers on a real line get a wire line; simulated answers feed the evidence
            // only.
            if (s.evidence) s.evidence->Received(e.tick, e.byte);
            if (!e.simulated)
                s.wire.push_back(port + ": " + ByteLine(tick, e.byte, e.byte == kDoneByte
                                                                          ? "came back: carriage return (done)"
                                                                          : "came back"));
            break;
        }
    }
    // Emulated bytes at the end of this batch are reported now rather than waiting for a later
    // event.
    flushEmulated();
}

// Hands out only what is new since the last take: wire lines from wireTaken on, simulator lines
// from taken_ on, and one summary of any new settle notifications.
std::vector<std::string> Bench::TakeTranscript() {
    std::vector<std::string> fresh;
    if (!state_) return fresh;
    Collect();
    State& s = *state_;
    // Port lines first: an open attempt comes before the bytes it allowed.
    for (; s.wireTaken < s.wire.size(); ++s.wireTaken) fresh.push_back(s.wire[s.wireTaken]);
    // Without a simulator this is the wire itself, already handed out above, which is why its
    // lines are added below only when simulating.
    std::vector<std::string> lines = Transcript();
    if (s.simulator) {
        // taken_ is clamped in case the transcript is now shorter, and is then set to the
        // transcript's length.
        for (size_t i = std::min(taken_, lines.size()); i < lines.size(); ++i) fresh.push_back("controller: " + lines[i]);
        taken_ = lines.size();
    }
    if (s.window) {
        // Only the number of notifications since the last take is reported, not each one.
        const size_t count = s.window->Count();
        if (count > s.notificationsTaken) {
            fresh.push_back("(host window: " + std::to_string(count - s.notificationsTaken) +
                            " settle notification(s) 0x5FE)");
            s.notificationsTaken = count;
        }
    }
    return fresh;
}

// With a simulator, the whole simulator transcript with ticks relative to Start; without one, the
// wire lines, which also include opens and failures.
std::vector<std::string> Bench::Transcript() const {
    std::vector<std::string> lines;
    if (!state_) return lines;
    if (!state_->simulator) return state_->wire;
    for (const sim::Record& record : state_->simulator->Transcript())
        lines.push_back(ByteLine(record.tick - state_->startTick, record.byte, record.meaning));
    return lines;
}

// Before Start this gives zeroed totals.
Traffic Bench::Totals() {
    Collect();
    return state_ ? state_->traffic : Traffic{};
}

bool Bench::Listening() const { return state_ && state_->evidence; }

// Gives call 0 when not listening, and EndCall ignores call 0.
size_t Bench::BeginCall(bool own) {
    if (!Listening()) return 0;
    const DWORD tick = CurrentClock().Now();
    Collect();  // what came before belongs to no call
    return state_->evidence->BeginCall(tick, own);
}

void Bench::EndCall(size_t call, bool waited) {
    if (!Listening() || call == 0) return;
    // The driver's wait ends where its call returns: stamped before anything else.
    const DWORD tick = CurrentClock().Now();
    Collect();
    state_->evidence->EndCall(call, waited, tick);
}

// Polls every 5 ms, collecting each time, until no echo or done answer is still owed and worth
// waiting for. Echoes get kEchoWaitMs after the last byte sent. Done answers get twice the longer
// of the call's time and the owed command time, plus kDoneSlackMs, counted from the first byte
// sent (for call 0, from the last). E.g. a 200 ms call owing 400 ms of commands waits at most
// 2*400+1000 = 1800 ms. Gives 0 at once when the evidence has no first or last byte sent for the
// call.
DWORD Bench::AwaitAnswers(size_t call) {
    if (!Listening()) return 0;
    Clock& clock = CurrentClock();
    LineEvidence& evidence = *state_->evidence;
    const DWORD began = clock.Now();
    Collect();
    DWORD first = 0, last = 0;
    if (!evidence.FirstSent(call, &first) || !evidence.LastSent(call, &last)) return 0;
    // A listening bound only, never a measure: what the driver waited is the call's own time.
    const DWORD patience = 2 * std::max(evidence.CallMs(call), evidence.OwedCommandMs(call)) + kDoneSlackMs;
    const DWORD from = call ? first : last;
    const HANDLE interrupt = state_->options.interrupt;
    for (;;) {
        // An interruption alone does not end the wait; it caps it at kInterruptedWaitMs from when
        // listening began.
        const bool interrupted = interrupt && WaitForSingleObject(interrupt, 0) == WAIT_OBJECT_0;
        const DWORD now = clock.Now();
        // Once a wait runs out on a line that has never echoed, echoes are no longer awaited in
        // later calls, while a line that has echoed is always waited for. Done answers are handled
        // the same way.
        bool echo = evidence.Owed(call, true, false) && (evidence.EverEchoed() || !echoGivenUp_);
        bool done = evidence.Owed(call, false, true) && (evidence.EverDone() || !doneGivenUp_);
        if (echo && now - last >= kEchoWaitMs) {
            echo = false;
            echoGivenUp_ = echoGivenUp_ || !evidence.EverEchoed();
        }
        if (done && now - from >= patience) {
            done = false;
            doneGivenUp_ = doneGivenUp_ || !evidence.EverDone();
        }
        // Cut short by an interruption, the answers may still come and stay owed.
        if ((interrupted && now - began >= kInterruptedWaitMs) || (!echo && !done)) return now - began;
        clock.Sleep(5);
        Collect();
    }
}

LineEvidence::CallReport Bench::Report(size_t call) {
    if (!Listening()) return {};
    Collect();
    return state_->evidence->Report(call);
}

LineEvidence::Counts Bench::CountsFrom(size_t firstCall) {
    if (!Listening()) return {};
    Collect();
    return state_->evidence->CountFrom(firstCall);
}

// Requires Listening() to be true, because the evidence is dereferenced without a check.
const LineEvidence& Bench::Evidence() {
    Collect();
    return *state_->evidence;
}

HRESULT Bench::WriteDirect(BYTE byte) {
    if (!Listening()) return E_FAIL;
    for (host::PortStandIn* port : host::LivePorts()) {
        if (!port->IsSerial() || port->Number() != state_->options.port || !port->Initialized() || port->Emulating())
            continue;
        ComPtr<ISerialPort> serial;
        if (FAILED(port->Component()->QueryInterface(__uuidof(ISerialPort), reinterpret_cast<void**>(serial.GetAddressOf()))))
            continue;
        return serial->WriteByte(byte);
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_READY);
}

void Bench::Dropped(size_t call) {
    if (!Listening()) return;
    Collect();
    state_->evidence->Dropped(call);
}

LineEvidence::BusyByte Bench::SecondByte(size_t call) {
    if (!Listening()) return {};
    Collect();
    return state_->evidence->SecondByte(call);
}

// Works after Stop too, since the simulator lives until the bench is destroyed.
bool Bench::SetFault(unsigned fault, bool on) {
    if (!state_ || !state_->simulator) return false;
    state_->simulator->SetFault(static_cast<sim::Fault>(fault), on);
    return true;
}

}  // namespace lambda10::console
