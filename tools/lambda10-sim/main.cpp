// lambda10-sim: a simulated Lambda 10 / Lambda 10-2 on a serial port, answering as a
// controller does on a real line: each command byte echoed at once, a carriage return
// when the command is done. Put it on the far end of a cable (or of a pseudo-terminal
// pair under Wine) to try a host, or the bench host's self-test, without hardware.
//
//   lambda10-sim --port COM6 [--lambda10] [--model queue|parallel|drop-busy|drop-busy-no-echo]
//                [--fault silent|no-completion|slow ...] [--quiet-after N] [--drop-done N]
//                [--baud N] [--for SECONDS] [--quiet]
// --model: what the controller does with a byte that comes while it is busy (kept and
// run next by default); --quiet-after N: nothing goes back once N bytes were taken (a
// cable pulled partway); --drop-done N: the Nth carriage return never goes back.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "sim/LineController.h"
#include "support/Clock.h"

namespace {

using namespace lambda10;

HANDLE g_stop = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD) {
    SetEvent(g_stop);
    return TRUE;
}

int Usage(const std::string& error) {
    std::fprintf(stderr,
                 "lambda10-sim: %s\n"
                 "usage: lambda10-sim --port COMn [--lambda10] [--model NAME] [--fault NAME ...] [--quiet-after N]\n"
                 "                    [--drop-done N] [--baud N] [--for SECONDS] [--quiet]\n"
                 "  models (a byte that comes while the controller is busy): %s (default queue)\n"
                 "  faults that change the answers: silent, no-completion, slow (the others: %s)\n",
                 error.c_str(), sim::ModelNameList().c_str(), sim::FaultNameList().c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    LONG port = 0;
    DWORD baud = 9600, seconds = 0;
    size_t quietAfter = 0, dropDone = 0;
    unsigned faults = 0;
    sim::Model model = sim::Model::Queue;
    bool lambda10 = false, quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue) {
            const std::string v = argv[++i];
            if (v.size() != 4 || (v.compare(0, 3, "COM") != 0 && v.compare(0, 3, "com") != 0) || v[3] < '1' || v[3] > '9')
                return Usage("--port takes COM1 to COM9");
            port = v[3] - '0';
        } else if (arg == "--fault" && hasValue) {
            sim::Fault fault;
            if (!sim::FindFault(argv[++i], &fault)) return Usage(std::string("no fault \"") + argv[i] + "\"");
            faults |= static_cast<unsigned>(fault);
        } else if (arg == "--model" && hasValue) {
            if (!sim::FindModel(argv[++i], &model)) return Usage(std::string("no model \"") + argv[i] + "\"");
        } else if (arg == "--baud" && hasValue) {
            baud = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
            if (!baud) return Usage("--baud takes a speed in bit/s");
        } else if ((arg == "--quiet-after" || arg == "--drop-done") && hasValue) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(argv[++i], &end, 10);
            if (!n || *end) return Usage(arg + " takes a count from 1");
            (arg == "--quiet-after" ? quietAfter : dropDone) = n;
        } else if (arg == "--for" && hasValue) {
            seconds = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--lambda10") {
            lambda10 = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            return Usage("unknown or incomplete option " + arg);
        }
    }
    if (!port) return Usage("--port is needed");

    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
    sim::LineController controller(lambda10 ? sim::ControllerType::Lambda10 : sim::ControllerType::Lambda10_2, faults,
                                   model);
    controller.LoseAnswers(quietAfter, dropDone);
    std::mutex printLock;
    const DWORD start = CurrentClock().Now();
    if (!quiet)
        controller.SetObserver([&](const std::string& line) {
            std::lock_guard<std::mutex> lock(printLock);
            std::printf("%8lu ms  %s\n", static_cast<unsigned long>(CurrentClock().Now() - start), line.c_str());
            std::fflush(stdout);
        });
    sim::LineSettings settings;
    settings.baudRate = baud;
    const HRESULT hr = controller.Open(port, settings);
    if (FAILED(hr)) {
        std::fprintf(stderr, "lambda10-sim: COM%ld cannot be opened (0x%08lX)\n", static_cast<long>(port),
                     static_cast<unsigned long>(hr));
        return 3;
    }
    std::string modes;
    for (const sim::ModelName& m : sim::kModelNames)
        if (m.model == model) modes += std::string(" (") + m.meaning + ")";
    for (const sim::FaultName& f : sim::kFaultNames)
        if (faults & static_cast<unsigned>(f.fault)) modes += std::string("; ") + f.meaning;
    if (quietAfter) modes += "; it answers nothing more after " + std::to_string(quietAfter) + " byte(s)";
    if (dropDone) modes += "; its carriage return number " + std::to_string(dropDone) + " is lost";
    std::printf("lambda10-sim: a simulated %s answers on COM%ld at %lu bit/s%s\n", lambda10 ? "Lambda 10" : "Lambda 10-2",
                static_cast<long>(port), static_cast<unsigned long>(baud), modes.c_str());
    std::fflush(stdout);
    WaitForSingleObject(g_stop, seconds ? seconds * 1000 : INFINITE);
    controller.Close();
    std::printf("lambda10-sim: %zu byte(s) taken\n", controller.Simulator().Transcript().size());
    return 0;
}
