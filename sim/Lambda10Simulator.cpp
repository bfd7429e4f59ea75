#include "sim/Lambda10Simulator.h"

#include <cctype>
#include <cstdio>
#include <iterator>

#include "support/Clock.h"

namespace lambda10::sim {

namespace {

constexpr BYTE kOnline = 0xEE;
constexpr BYTE kOpenA = 0xAA, kCloseA = 0xAC, kOpenB = 0xBA, kCloseB = 0xBC;

struct Move {
    bool valid;
    int wheel;
    int speed;
    int position;
};

Move DecodeMove(BYTE byte, ControllerType type) {
    int position = byte & 0x0F;
    if (position > 9) return {false, 0, 0, 0};
    int speed = (byte >> 4) & 0x07;
    int wheel = 0;
    if (type == ControllerType::Lambda10_2)
        wheel = byte >> 7;
    else
        speed |= (byte >> 7) << 3;
    return {true, wheel, speed, position};
}

}  // namespace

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
    std::string lower;
    for (char c : name) lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const FaultName& f : kFaultNames)
        if (lower == f.name) {
            *fault = f.fault;
            return true;
        }
    return false;
}

std::string FaultNameList(const char* lastJoin) {
    std::string list;
    const size_t n = std::size(kFaultNames);
    for (size_t i = 0; i < n; ++i)
        list += (i == 0 ? "" : i + 1 == n ? std::string(" ") + lastJoin + " " : std::string(", ")) + kFaultNames[i].name;
    return list;
}

Lambda10Simulator::Lambda10Simulator(ControllerType type) : type_(type) {}

DWORD Lambda10Simulator::MoveTime(int speed) noexcept {
    // Speeds 0-9 as the controller documents them; 10-15 continue the slow end.
    static const DWORD times[16] = {275,  300,  350,  400,  475,   625,   850,   1350,
                                    2400, 4750, 6000, 7500, 9000, 11000, 13000, 15000};
    return speed >= 0 && speed < 16 ? times[speed] : 0;
}

std::string Lambda10Simulator::Decode(BYTE byte, ControllerType type) {
    switch (byte) {
    case kOnline: return "go on line";
    case kOpenA: return "shutter A open";
    case kCloseA: return "shutter A close";
    case kOpenB: return type == ControllerType::Lambda10_2 ? "shutter B open" : "unknown command";
    case kCloseB: return type == ControllerType::Lambda10_2 ? "shutter B close" : "unknown command";
    default: break;
    }
    Move move = DecodeMove(byte, type);
    if (!move.valid) return "unknown command";
    char text[64];
    std::snprintf(text, sizeof text, "wheel %c -> %d at speed %d", move.wheel ? 'B' : 'A', move.position, move.speed);
    return text;
}

bool Lambda10Simulator::OpenPort() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (faults_ & (unsigned(Fault::PortMissing) | unsigned(Fault::PortHeld))) return false;
    portOpen_ = true;
    return true;
}

void Lambda10Simulator::ClosePort() {
    std::lock_guard<std::mutex> lock(mutex_);
    portOpen_ = false;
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
    std::string meaning;
    Apply(byte, now, meaning);
    transcript_.push_back({now, byte, std::move(meaning)});
    return true;
}

void Lambda10Simulator::Apply(BYTE byte, DWORD now, std::string& meaning) {
    meaning = Decode(byte, type_);
    if (byte == kOnline) {
        online_ = true;
        QueueAnswer(byte, now, &now);
        return;
    }
    if (!online_) {
        meaning = "ignored off line: " + meaning;
        return;
    }
    switch (byte) {
    case kOpenA: shutters_[0] = true; QueueAnswer(byte, now, &now); return;
    case kCloseA: shutters_[0] = false; QueueAnswer(byte, now, &now); return;
    case kOpenB:
    case kCloseB:
        if (type_ == ControllerType::Lambda10_2) {
            shutters_[1] = byte == kOpenB;
            QueueAnswer(byte, now, &now);
        } else {
            QueueAnswer(byte, now, nullptr);
        }
        return;
    default: break;
    }
    Move move = DecodeMove(byte, type_);
    if (!move.valid) {
        QueueAnswer(byte, now, nullptr);  // taken in, never done
        return;
    }
    Wheel& wheel = wheels_[move.wheel];
    Settle(wheel, now);
    DWORD time = MoveTime(move.speed) * ((faults_ & unsigned(Fault::SlowMoves)) ? kSlowFactor : 1);
    if (Moving(wheel, now)) {
        // The controller finishes the running move first, then starts this one.
        wheel.length += time;
    } else {
        wheel.origin = now;
        wheel.length = time;
        wheel.stops.clear();
    }
    wheel.stops.emplace_back(wheel.length, move.position);
    wheel.speed = move.speed;
    const DWORD doneAt = wheel.origin + wheel.length;
    QueueAnswer(byte, now, &doneAt);
}

void Lambda10Simulator::QueueAnswer(BYTE byte, DWORD now, const DWORD* doneAt) {
    if (!answering_ || (faults_ & unsigned(Fault::Silent))) return;
    // Nobody may be taking them: keep the newest, a controller's output buffer is finite too.
    constexpr size_t kMostWaiting = 4096;
    if (answers_.size() >= kMostWaiting) answers_.erase(answers_.begin(), answers_.begin() + kMostWaiting / 2);
    auto insert = [&](DWORD tick, BYTE value) {
        auto at = answers_.end();
        while (at != answers_.begin() && LONG((at - 1)->tick - tick) > 0) --at;
        answers_.insert(at, {tick, value});
    };
    insert(now, byte);
    if (doneAt && !(faults_ & unsigned(Fault::NoCompletion))) insert(*doneAt, kCarriageReturn);
}

void Lambda10Simulator::AnswerOnSerialLine(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    answering_ = on;
    if (!on) answers_.clear();
}

std::vector<Answer> Lambda10Simulator::TakeAnswers(DWORD now) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Answer> due;
    size_t n = 0;
    while (n < answers_.size() && LONG(now - answers_[n].tick) >= 0) ++n;
    due.assign(answers_.begin(), answers_.begin() + n);
    answers_.erase(answers_.begin(), answers_.begin() + n);
    return due;
}

bool Lambda10Simulator::NextAnswer(DWORD* tick) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (answers_.empty()) return false;
    *tick = answers_.front().tick;
    return true;
}

void Lambda10Simulator::Settle(Wheel& wheel, DWORD now) const {
    DWORD passed = now - wheel.origin;
    while (!wheel.stops.empty() && wheel.stops.front().first <= passed) {
        wheel.position = wheel.stops.front().second;
        wheel.stops.erase(wheel.stops.begin());
    }
}

bool Lambda10Simulator::Moving(const Wheel& wheel, DWORD now) const {
    return wheel.length != 0 && DWORD(now - wheel.origin) < wheel.length;
}

bool Lambda10Simulator::Online() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return online_;
}

bool Lambda10Simulator::Busy() const {
    DWORD now = CurrentClock().Now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (faults_ & unsigned(Fault::BusyStuck)) return true;
    if (faults_ & unsigned(Fault::BusyNeverRises)) return false;
    for (const Wheel& wheel : wheels_)
        if (Moving(wheel, now) && DWORD(now - wheel.origin) >= kBusyDelay) return true;
    return false;
}

bool Lambda10Simulator::ReadStatus(BYTE* status) {
    if (!status) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (faults_ & unsigned(Fault::StatusReadFails)) return false;
    }
    *status = kIdleStatus | (Busy() ? kBusyBit : 0);
    return true;
}

int Lambda10Simulator::WheelPosition(int wheel) const {
    if (wheel < 0 || wheel > 1) return -1;
    DWORD now = CurrentClock().Now();
    std::lock_guard<std::mutex> lock(mutex_);
    Settle(wheels_[wheel], now);
    return wheels_[wheel].position;
}

int Lambda10Simulator::WheelSpeed(int wheel) const {
    if (wheel < 0 || wheel > 1) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    return wheels_[wheel].speed;
}

bool Lambda10Simulator::WheelMoving(int wheel) const {
    if (wheel < 0 || wheel > 1) return false;
    DWORD now = CurrentClock().Now();
    std::lock_guard<std::mutex> lock(mutex_);
    return Moving(wheels_[wheel], now);
}

bool Lambda10Simulator::ShutterOpen(int shutter) const {
    if (shutter < 0 || shutter > 1) return false;
    std::lock_guard<std::mutex> lock(mutex_);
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
    char line[128];
    for (const Record& r : transcript_) {
        std::snprintf(line, sizeof line, "%10lu  0x%02X  %s\n", static_cast<unsigned long>(r.tick), r.byte,
                      r.meaning.c_str());
        text += line;
    }
    return text;
}

}  // namespace lambda10::sim
