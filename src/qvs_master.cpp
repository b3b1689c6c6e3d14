// qvs-master: the master's side of the line, for probing real modules, listening to a bus and
// replaying a recorded session against a module or the simulator.

#include <csignal>
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif
#include <iostream>

#include "common/output_file.h"
#include "master/master_line.h"
#include "master/master_options.h"
#include "master/master_run.h"
#include "master/master_network_port.h"

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void OnStopSignal(int) { stopRequested.store(true); }

}  // namespace

int main(int argc, char** argv) {
    using namespace qvs;
    std::vector<std::string> args(argv + 1, argv + argc);
    TMasterOptions options = ParseMasterOptions(args);
    if (options.Help) {
        std::cout << MasterUsageText();
        return MasterExitOk;
    }
    if (options.Version) {
        std::cout << "qvs-master " << QVS_VERSION << "\n";
        return MasterExitOk;
    }
    if (!options.Error.empty()) {
        std::cerr << "qvs-master: " << options.Error << "\nTry 'qvs-master --help' for more information.\n";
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

    options.Progress = ::isatty(STDERR_FILENO) != 0;
    // Listening needs the line itself; a network connection only carries what is sent to this end.
    if (options.Command == TMasterCommand::Monitor && IsMasterNetworkPortName(options.Port)) {
        std::cerr << "qvs-master: monitor needs a real or virtual serial port to listen on; " << options.Port
                  << " is a network connection\n";
        return MasterExitUsage;
    }
    TMasterLine line;
    line.SetEcho(options.Echo);
    if (!line.Open(options.Port, options.Params)) {
        std::cerr << "qvs-master: " << line.Error() << "\n";
        return MasterExitLine;
    }
    const int code = RunMasterCommand(options, line, std::cout, std::cerr, stopRequested);
    std::cout.flush();
    return code;
}
