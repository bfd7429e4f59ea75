#include "Bench.h"

namespace lambda10::console {

struct Bench::State {};

HRESULT Bench::Start(const BenchOptions& options, std::vector<std::string>& log) {
    started_ = true;
    simulating_ = options.simulate;
    log.push_back("no host stand-ins are linked into this build");
    return S_OK;
}

void Bench::Stop() {
    delete state_;
    state_ = nullptr;
    started_ = false;
}

std::vector<std::string> Bench::TakeTranscript() { return {}; }
std::vector<std::string> Bench::Transcript() const { return {}; }
bool Bench::SetPortUnavailable(bool) { return false; }

}  // namespace lambda10::console
