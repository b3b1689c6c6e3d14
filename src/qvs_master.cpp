// qvs-master: the master's side of the line, for probing real modules, listening to a bus and
// replaying a recorded session against a module or the simulator.

#include <csignal>
#include <iostream>

#include "common/output_file.h"
#include "master/master_line.h"
#include "master/master_options.h"
#include "master/master_run.h"

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void OnStopSignal(int) { stopRequested.store(true); }

}  // namespace

int main(int argc, char** argv) {
    using namespace qvs;
    std::vector<std::string> args(argv + 1, argv + argc);
    const TMasterOptions options = ParseMasterOptions(args);
    if (options.Help) {
        std::cout << MasterUsageText();
        return MasterExitOk;
    }
    if (options.Version) {
        std::cout << "qvs-master " << QVS_VERSION << "\n";
        return MasterExitOk;
    }
    if (!options.Error.empty()) {
        std::cerr << "qvs-master: " << options.Error << "\n" << MasterUsageText();
        return MasterExitUsage;
    }
    // Before the port: a FIFO as an output file would hold the open until a reader came.
    for (const std::string* path : {&options.TraceFile, &options.PcapFile}) {
        if (const std::string refusal = path->empty() ? "" : OutputFileRefusal(*path); !refusal.empty()) {
            std::cerr << "qvs-master: cannot write " << *path << ": " << refusal << "\n";
            return MasterExitUsage;
        }
    }
#ifdef _WIN32
    // The C runtime turns Ctrl-C and Ctrl-Break in the console into these two.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGBREAK, OnStopSignal);
#else
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
#endif

    TMasterLine line;
    if (!line.Open(options.Port, options.Params)) {
        std::cerr << "qvs-master: " << line.Error() << "\n";
        return MasterExitLine;
    }
    const int code = RunMasterCommand(options, line, std::cout, std::cerr, stopRequested);
    std::cout.flush();
    return code;
}
