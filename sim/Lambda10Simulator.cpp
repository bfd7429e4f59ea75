/*
 * Simulates the controller at the far end of a port. Each Write decodes the byte under mutex_,
 * stores a Record in the transcript, and (through Take) decides by model and faults whether the
 * byte is ignored, dropped, or scheduled as a Running entry with start and done ticks. Echoes and
 * carriage returns go into answers_, kept sorted by tick, and TakeAnswers hands out the ones that
 * are due. No timer moves the state forward: every reader first calls Fold with the current time.
 * That call applies shutter, speed and position changes and removes finished commands. The faults_
 * bitmask and the LoseAnswers counters bend all of this.
 */
#include "sim/Lambda10Simulator.h"

#include <cctype>
#include <cstdio>
#include <iterator>

#include "support/Clock.h"

namespace lambda10::sim {

namespace {

// tolower is given an unsigned char value, so bytes above 127 never reach it as negative numbers.
std::string Lower(const std::string& text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Joins names with ", " and puts lastJoin before the last one: names a, b, c with "or" give "a, b
// or c", and one entry gives just its name.
template <class Entry, size_t N>
std::string NameList(const Entry (&entries)[N], const char* lastJoin) {
    std::string list;
    for (size_t i = 0; i < N; ++i)
        list += (i == 0 ? "" : i + 1 == N ? std::string(" ") + lastJoin + " " : std::string(", ")) + entries[i].name;
    return list;
}

// Whether tick `a` comes after tick `b`, across the 32-bit wrap.
bool After(DWORD a, DWORD b) { return static_cast<LONG>(a - b) > 0; }

// 0 for unit A, 1 for unit B.
int UnitIndex(LONG typeCode) { return UnitLetter(typeCode) == L'B' ? 1 : 0; }

}  // namespace

const ModelName kModelNames[4] = {
    {"queue", Model::Queue,
     "one command at a time; a byte that comes while it is busy is kept and run after the running command"},
    {"parallel", Model::Parallel,
     "the units run at once; a wheel's moves run one after another, shutters at once"},
    {"drop-busy", Model::DropBusy,
     "one command at a time; a byte that comes while it is busy is echoed and dropped"},
    {"drop-busy-no-echo", Model::DropBusyNoEcho,
     "one command at a time; a byte that comes while it is busy is dropped without an echo"},
};

// Compares the lowered name with the table's lowercase names; *model is left untouched when
// nothing matches.
bool FindModel(const std::string& name, Model* model) {
    const std::string lower = Lower(name);
    for (const ModelName& m : kModelNames)
        if (lower == m.name) {
            *model = m.model;
            return true;
        }
    return false;
}

const char* NameOf(Model model) {
    for (const ModelName& m : kModelNames)
        if (m.model == model) return m.name;
    // A value missing from the table gives "?".
    return "?";
}

std::string ModelNameList(const char* lastJoin) { return NameList(kModelNames, lastJoin); }

const FaultName kFaultNames[10] = {
    {"missing", Fault::PortMissing, "the port does not exist (it will not open)"},
    {"held", Fault::PortHeld, "another program holds the port (it will not open)"},
    {"writes", Fault::WritesRefused, "every byte written to the port fails"},
    {"claim", Fault::ClaimRefused, "the shared-port claim is refused"},
    {"status", Fault::StatusReadFails, "reading the parallel status register fails"},
    {"busy-never", Fault::BusyNeverRises, "the busy line never rises"},
    {"busy-stuck", Fault::BusyStuck, "the busy line stays high"},
    {"silent", Fault::Silent, "on a serial line the controller answers nothing"},
    {"no-completion", Fault::NoCompletion, "on a serial line the controller echoes but never says a command is done"},
    {"slow", Fault::SlowMoves, "the wheels take twice their documented time"},
};

bool FindFault(const std::string& name, Fault* fault) {
    const std::string lower = Lower(name);
    for (const FaultName& f : kFaultNames)
        if (lower == f.name) {
            *fault = f.fault;
            return true;
        }
    return false;
}

std::string FaultNameList(const char* lastJoin) { return NameList(kFaultNames, lastJoin); }

// Ignored records give an empty fate, so Describe shows the meaning alone. For a command that ran,
// times are relative to arrival in unsigned arithmetic: tick 1000, start 1100, done 1180 gives
// "kept while busy: started +100 ms, done +180 ms".
std::string FateText(const Record& r) {
    char text[96];
    switch (r.fate) {
    case Record::Ignored: return std::string();
    case Record::NoCommand: return "echoed, never done";
    case Record::Dropped:
        return r.echoed ? "DROPPED: came while busy (echoed, no carriage return)"
                        : "DROPPED: came while busy (not echoed, no carriage return)";
    case Record::Ran: break;
    }
    const unsigned long startAfter = r.start - r.tick, doneAfter = r.done - r.tick;
    const char* kept = startAfter ? "kept while busy: " : "";
    // With start equal to arrival and a nonzero duration, the text reads "started +0 ms, done +N
    // ms" without the kept prefix.
    if (r.done != r.start)
        std::snprintf(text, sizeof text, "%sstarted +%lu ms, done +%lu ms", kept, startAfter, doneAfter);
    else if (startAfter)
        std::snprintf(text, sizeof text, "%sdone +%lu ms", kept, doneAfter);
    else
        std::snprintf(text, sizeof text, "done at once");
    return text;
}

std::string Describe(const Record& record) {
    const std::string fate = FateText(record);
    return fate.empty() ? record.meaning : record.meaning + "; " + fate;
}

Lambda10Simulator::Lambda10Simulator(ControllerType type, Model model) : type_(type), model_(model) {}

void Lambda10Simulator::SetModel(Model model) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_ = model;
}

Model Lambda10Simulator::GetModel() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_;
}

std::string Lambda10Simulator::Decode(BYTE byte, ControllerType type) {
    const ControllerCommand c = DecodeByte(byte, static_cast<LONG>(type));
    const char unit = static_cast<char>(UnitLetter(c.typeCode));
    char text[64];
    switch (c.kind) {
    case ControllerCommand::GoOnline: return "go on line";
    case ControllerCommand::Shutter:
        std::snprintf(text, sizeof text, "shutter %c %s", unit, c.open ? "open" : "close");
        return text;
    case ControllerCommand::Move:
        std::snprintf(text, sizeof text, "wheel %c -> %ld at speed %ld", unit, static_cast<long>(c.position),
                      static_cast<long>(c.speed));
        return text;
    case ControllerCommand::Unknown: break;
    }
    return "unknown command";
}

bool Lambda10Simulator::OpenPort() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Either open fault refuses the open, and portOpen_ stays as it was.
    if (faults_ & (unsigned(Fault::PortMissing) | unsigned(Fault::PortHeld))) return false;
    portOpen_ = true;
    return true;
}

void Lambda10Simulator::ClosePort() {
    std::lock_guard<std::mutex> lock(mutex_);
    portOpen_ = false;
    // Closing drops every claim at once.
    claims_ = 0;
}

bool Lambda10Simulator::IsPortOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return portOpen_;
}

bool Lambda10Simulator::Claim() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (faults_ & unsigned(Fault::ClaimRefused)) return false;
    ++claims_;
    return true;
}

bool Lambda10Simulator::ReleaseClaim() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without a claim it fails, so the depth never goes below zero.
    if (claims_ == 0) return false;
    --claims_;
    return true;
}

unsigned Lambda10Simulator::ClaimDepth() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return claims_;
}

bool Lambda10Simulator::Write(BYTE byte) { return Write(byte, CurrentClock().Now()); }

bool Lambda10Simulator::Write(BYTE byte, DWORD now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (faults_ & unsigned(Fault::WritesRefused)) return false;
    // Counting only runs while quietAfter_ is nonzero. With quietAfter_ 3, the fourth byte turns
    // the line quiet and marks as lost every queued answer due at or after now. Answers already
    // due stay deliverable, and later answers are queued lost because they copy quiet_.
    if (quietAfter_ && ++taken_ > quietAfter_ && !quiet_) {
        // The line goes dead now: what was still due comes back no more.
        quiet_ = true;
        for (Answer& a : answers_)
            if (!After(now, a.tick)) a.lost = true;
    }
    // A refused write returns before this point, so it leaves no transcript entry.
    Record record{now, byte};
    Take(byte, now, record);
    transcript_.push_back(std::move(record));
    return true;
}

void Lambda10Simulator::Take(BYTE byte, DWORD now, Record& record) {
    record.meaning = Decode(byte, type_);
    const ControllerCommand command = DecodeByte(byte, static_cast<LONG>(type_));
    // Off line, every byte except go-on-line is ignored: no echo, no schedule, no state change.
    if (!online_ && command.kind != ControllerCommand::GoOnline) {
        record.meaning = "ignored off line: " + record.meaning;
        record.fate = Record::Ignored;
        return;
    }
    // Folding first means commands finished by now no longer count as busy.
    Fold(now);
    // One command at a time: what has not ended yet (running or kept) makes it busy.
    const bool busy = model_ != Model::Parallel && !running_.empty();
    if (busy && (model_ == Model::DropBusy || model_ == Model::DropBusyNoEcho)) {
        record.fate = Record::Dropped;
        record.echoed = model_ == Model::DropBusy;
        if (record.echoed) QueueAnswer(now, byte);
        return;
    }
    // Unknown bytes are echoed too, but they never get a carriage return.
    QueueAnswer(now, byte);
    if (command.kind == ControllerCommand::Unknown) {
        record.fate = Record::NoCommand;
        return;
    }
    DWORD time = CommandTimeMs(command);
    if (command.kind == ControllerCommand::Move && (faults_ & unsigned(Fault::SlowMoves))) time *= kSlowFactor;
    // In the one-at-a-time models a byte arriving while busy starts when the last running command
    // ends; this is the kept byte.
    const DWORD start = FreeAt(command, now);
    running_.push_back({command, now, start, start + time});
    record.fate = Record::Ran;
    record.start = start;
    record.done = start + time;
    // On line from the moment go-on-line is scheduled, even though its carriage return comes
    // later.
    if (command.kind == ControllerCommand::GoOnline) online_ = true;
    QueueAnswer(record.done, kCarriageReturn);
    Fold(now);  // a command that starts at once takes effect at once
}

// Outside Parallel, every running command holds the start back; in Parallel only a running move of
// the same wheel does. Queue model, arrival 1000, running commands done at 1200 and 1350: the
// start is 1350. In Parallel a shutter arriving then starts at 1000.
DWORD Lambda10Simulator::FreeAt(const ControllerCommand& command, DWORD arrival) const {
    DWORD free = arrival;
    for (const Running& r : running_) {
        const bool waits = model_ != Model::Parallel ||
                           (command.kind == ControllerCommand::Move && r.command.kind == ControllerCommand::Move &&
                            r.command.typeCode == command.typeCode);
        if (waits && After(r.done, free)) free = r.done;
    }
    return free;
}

// Shutter state and speed change when a command starts, and position when it is done. One pass can
// start and finish the same entry, and erase keeps the remaining entries in order.
void Lambda10Simulator::Fold(DWORD now) const {
    for (auto it = running_.begin(); it != running_.end();) {
        const ControllerCommand& c = it->command;
        if (!it->started && !After(it->start, now)) {
            it->started = true;
            if (c.kind == ControllerCommand::Shutter) shutters_[UnitIndex(c.typeCode)] = c.open;
            if (c.kind == ControllerCommand::Move) speeds_[UnitIndex(c.typeCode)] = c.speed;
        }
        if (it->started && !After(it->done, now)) {
            if (c.kind == ControllerCommand::Move) positions_[UnitIndex(c.typeCode)] = c.position;
            it = running_.erase(it);
        } else {
            ++it;
        }
    }
}

void Lambda10Simulator::QueueAnswer(DWORD tick, BYTE byte) {
    // Silent or not answering queues nothing, not even echoes; NoCompletion still lets echoes
    // through.
    if (!answering_ || (faults_ & unsigned(Fault::Silent))) return;
    if (byte == kCarriageReturn && (faults_ & unsigned(Fault::NoCompletion))) return;
    // Nobody may be taking them: keep the newest, a controller's output buffer is finite too.
    constexpr size_t kMostWaiting = 4096;
    // At 4096 waiting answers, the oldest 2048 are dropped to make room.
    if (answers_.size() >= kMostWaiting) answers_.erase(answers_.begin(), answers_.begin() + kMostWaiting / 2);
    auto at = answers_.end();
    while (at != answers_.begin() && After((at - 1)->tick, tick)) --at;
    answers_.insert(at, {tick, byte, quiet_});
}

void Lambda10Simulator::AnswerOnSerialLine(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    answering_ = on;
    // Turning answering off also throws away whatever was waiting.
    if (!on) answers_.clear();
}

// A zero in either count disables that kind of loss; the counters and lost marks start over.
void Lambda10Simulator::LoseAnswers(size_t quietAfter, size_t dropDone) {
    std::lock_guard<std::mutex> lock(mutex_);
    quietAfter_ = quietAfter;
    dropDone_ = dropDone;
    taken_ = doneCounted_ = 0;
    quiet_ = false;
    for (Answer& a : answers_) a.lost = false;
}

std::vector<Answer> Lambda10Simulator::TakeAnswers(DWORD now, bool withLost) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Answer> due;
    size_t n = 0;
    // Because answers_ is sorted, the due answers are a prefix and can be erased in one step.
    for (; n < answers_.size() && !After(answers_[n].tick, now); ++n) {
        Answer a = answers_[n];
        // Carriage returns are counted as they go back, in time order.
        if (!a.lost && a.byte == kCarriageReturn && dropDone_ && ++doneCounted_ == dropDone_) a.lost = true;
        // Lost answers are removed either way; withLost only decides whether the caller sees them.
        if (!a.lost || withLost) due.push_back(a);
    }
    answers_.erase(answers_.begin(), answers_.begin() + n);
    return due;
}

// The earliest waiting tick, lost answers included.
bool Lambda10Simulator::NextAnswer(DWORD* tick) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (answers_.empty()) return false;
    *tick = answers_.front().tick;
    return true;
}

bool Lambda10Simulator::Online() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return online_;
}

bool Lambda10Simulator::Busy() const {
    // The time is read before the lock is taken, as in the other readers.
    const DWORD now = CurrentClock().Now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (faults_ & unsigned(Fault::BusyStuck)) return true;
    if (faults_ & unsigned(Fault::BusyNeverRises)) return false;
    Fold(now);
    for (const Running& r : running_) {
        if (r.command.kind != ControllerCommand::Move || !r.started) continue;
        // A move run from a kept byte follows a running command: the line is high already.
        if (r.start != r.arrival || DWORD(now - r.start) >= kBusyDelay) return true;
    }
    return false;
}

bool Lambda10Simulator::ReadStatus(BYTE* status) {
    if (!status) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock is released before Busy runs, because Busy takes mutex_ itself.
        if (faults_ & unsigned(Fault::StatusReadFails)) return false;
    }
    *status = kIdleStatus | (Busy() ? kBusyBit : 0);
    return true;
}

int Lambda10Simulator::WheelPosition(int wheel) const {
    // Only wheels 0 and 1 exist; any other index gives -1.
    if (wheel < 0 || wheel > 1) return -1;
    const DWORD now = CurrentClock().Now();
    std::lock_guard<std::mutex> lock(mutex_);
    Fold(now);
    return positions_[wheel];
}

int Lambda10Simulator::WheelSpeed(int wheel) const {
    if (wheel < 0 || wheel > 1) return -1;
    const DWORD now = CurrentClock().Now();
    std::lock_guard<std::mutex> lock(mutex_);
    Fold(now);
    return speeds_[wheel];
}

bool Lambda10Simulator::WheelMoving(int wheel) const {
    if (wheel < 0 || wheel > 1) return false;
    const DWORD now = CurrentClock().Now();
    std::lock_guard<std::mutex> lock(mutex_);
    Fold(now);
    for (const Running& r : running_)
        if (r.started && r.command.kind == ControllerCommand::Move && UnitIndex(r.command.typeCode) == wheel) return true;
    return false;
}

bool Lambda10Simulator::ShutterOpen(int shutter) const {
    if (shutter < 0 || shutter > 1) return false;
    const DWORD now = CurrentClock().Now();
    std::lock_guard<std::mutex> lock(mutex_);
    Fold(now);
    return shutters_[shutter];
}

void Lambda10Simulator::SetFault(Fault fault, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (on)
        faults_ |= unsigned(fault);
    else
        faults_ &= ~unsigned(fault);
}

bool Lambda10Simulator::HasFault(Fault fault) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return (faults_ & unsigned(fault)) != 0;
}

void Lambda10Simulator::ClearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = 0;
}

std::vector<Record> Lambda10Simulator::Transcript() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so callers can read it while writes go on.
    return transcript_;
}

std::vector<std::string> Lambda10Simulator::Meanings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> meanings;
    for (const Record& r : transcript_) meanings.push_back(r.meaning);
    return meanings;
}

void Lambda10Simulator::ClearTranscript() {
    std::lock_guard<std::mutex> lock(mutex_);
    transcript_.clear();
}

std::string Lambda10Simulator::Dump() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    char line[64];
    for (const Record& r : transcript_) {
        // Each line holds the tick right-aligned in 10 columns and the byte as two hex digits,
        // followed by Describe's text.
        std::snprintf(line, sizeof line, "%10lu  0x%02X  ", static_cast<unsigned long>(r.tick), r.byte);
        text += line + Describe(r) + "\n";
    }
    return text;
}

}  // namespace lambda10::sim
