#include "app/headless.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "app/session.h"
#include "app/traffic_feed.h"
#include "app/version_info.h"
#include "comm/connection.h"
#include "comm/fault_injection.h"
#include "comm/frame.h"

namespace qvs {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Log lines come from the main thread, trace lines from the communication thread: each line is
// written whole.
std::mutex stdoutMutex;

void PrintLine(const std::string& line) {
    std::lock_guard lock(stdoutMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void PrintError(const std::string& message) {
    std::fprintf(stderr, "qvs-sim: %s\n", message.c_str());
    std::fflush(stderr);
}

class THeadlessView : public TSessionView {
public:
    void LogLineAdded(const std::string& line) override { PrintLine(line); }
};

// The signal handler only writes the signal's number into this pipe; the event loop reads it.
int signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int sig) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(sig);
    [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

bool InstallSignalHandlers() {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) return false;
    // A closed standard output (a pipe to a pager that quit) must not kill the simulator.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

// "--fault RULE", "--fault=RULE", "--fault-seed N", "--fault-seed=N"; i moves past a separate value.
void ParseFaultOption(const std::vector<std::string>& args, std::size_t& i, TCommandLine& out) {
    const std::string& option = args[i];
    const std::size_t equals = option.find('=');
    const std::string name = option.substr(0, equals);
    std::string value;
    if (equals != std::string::npos) {
        value = option.substr(equals + 1);
    } else if (i + 1 < args.size()) {
        value = args[++i];
    } else {
        if (out.Error.empty()) out.Error = "option '" + name + "' needs a value";
        return;
    }
    if (name == "--fault") {
        const std::string error = FirstFaultRuleError({value});
        if (!error.empty() && out.Error.empty()) out.Error = error;
        out.Faults.Rules.push_back(value);
    } else {
        out.Faults.Seed = ParseFaultSeed(value);
        if (!out.Faults.Seed && out.Error.empty()) {
            out.Error =
                "--fault-seed needs a whole number from 0 to 18446744073709551615, not '" + value + "'";
        }
    }
}

}  // namespace

std::vector<std::string> ArgumentList(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return args;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& p = args[i];
        if (p == "-c" && i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
            // A separate path belongs to "-c", even when it looks like something else.
            out.StartArgs.push_back(p);
            out.StartArgs.push_back(args[++i]);
        } else if (p == "--") {
            // The usual end of options: the rest is for the start-up as it stands.
            out.StartArgs.insert(out.StartArgs.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                 args.end());
            break;
        } else if (p == "--virtual-port" || StartsWith(p, "--virtual-port=")) {
            if (p.size() > 15) {
                out.VirtualPort = p.substr(15);
            } else if (i + 1 < args.size()) {
                out.VirtualPort = args[++i];
            }
            if (out.VirtualPort.empty() && out.Error.empty()) out.Error = "--virtual-port needs a path";
        } else if (p == "--headless") {
            out.Headless = true;
        } else if (p == "--module" || StartsWith(p, "--module=")) {
            std::string text;
            if (p == "--module") {
                if (i + 1 < args.size()) text = args[++i];
            } else {
                text = p.substr(std::string_view("--module=").size());
            }
            std::string reason;
            if (const auto spec = ParseModuleSpec(text, reason)) {
                out.Modules.push_back(*spec);
            } else if (out.Error.empty()) {
                out.Error = "--module: " + reason;
            }
        } else if (p == "--trace") {
            out.Trace = true;
        } else if (p == "--trace-file" || StartsWith(p, "--trace-file=")) {
            std::string path;
            if (p == "--trace-file") {
                if (i + 1 < args.size()) path = args[++i];
            } else {
                path = p.substr(std::string("--trace-file=").size());
            }
            if (path.empty() && out.Error.empty()) out.Error = "--trace-file needs a file path";
            out.TraceFile = path;
        } else if (p == "--fault" || p == "--fault-seed" || StartsWith(p, "--fault=") ||
                   StartsWith(p, "--fault-seed=")) {
            ParseFaultOption(args, i, out);
        } else if (p == "--help" || p == "-h") {
            out.Help = true;
        } else if (p == "--version") {
            out.Version = true;
        } else if (StartsWith(p, "--")) {
            if (out.Error.empty()) out.Error = "unknown option '" + p + "'";
        } else {
            out.StartArgs.push_back(p);
        }
    }
    return out;
}

std::string UsageText(const std::string& program) {
    return "Usage: " + program +
           " [--headless] [--trace] [--trace-file <path>] [--virtual-port PATH] [--fault RULE]... "
           "[--fault-seed N]"
           " [--module ADDR:TYPE[:ADDON]]... [-r|-R] [-c<path>|-c <path>]\n"
           "\n"
           "Simulates the measuring and communication module of a wood-drying kiln on a serial line.\n"
           "\n"
           "  --headless    run without a window; log lines also go to standard output;\n"
           "                connects at once; SIGINT or SIGTERM saves the settings and ends\n"
           "  --trace       one decoded line per exchange on standard output\n"
           "                (time, module, command, result, answer, turnaround ms)\n"
           "  --trace-file <path>, --trace-file=<path>\n"
           "                append one JSON object per exchange to the file\n"
           "  --virtual-port PATH\n"
           "                serve a virtual serial port for this run (not saved): a master\n"
           "                opens PATH, a link the simulator makes and removes at exit\n"
           "  --fault RULE  make chosen answers go wrong on the wire, for this run only\n"
           "                (repeatable; KIND[:key=value,...], see the README)\n"
           "  --fault-seed N\n"
           "                seed of the fault rules' random choices\n"
           "  --module ADDR:TYPE[:ADDON]\n"
           "                one more module on the line for this run (not saved),\n"
           "                e.g. 2:6; address 1..255, type 1..6, add-on 0..2 for type 5\n"
           "  -r, -R        keep the settings and the log in the program's own folder\n"
           "  -c<path>, -c <path>\n"
           "                settings file to use (its folder becomes the working folder)\n"
           "  -h, --help    show this text and exit\n"
           "  --version     show the version and exit\n";
}

std::string VersionText() {
    return GetVersionValue("FileDescription") + " (qvs-sim) " + GetVersionValue("FileVersion") + "\n";
}

std::string HexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

int RunHeadless(int argc, char** argv, const TCommandLine& commandLine) {
    QCoreApplication app(argc, argv);
    if (!InstallSignalHandlers()) {
        PrintError("cannot install the signal handlers");
        return ExitFailure;
    }

    TTrafficFeed traffic;
    if (!commandLine.TraceFile.empty()) {
        try {
            traffic.OpenTraceFile(commandLine.TraceFile);
        } catch (const std::exception& e) {
            PrintError(e.what());
            return ExitUsage;
        }
    }
    if (commandLine.Trace) traffic.SetConsole(PrintLine);
    if (commandLine.Trace || !commandLine.TraceFile.empty()) traffic.Start();

    int exitCode = ExitOk;
    bool threadEnded = true;
    {
        THeadlessView view;
        TSession session(view);
        bool stopping = false;
        QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
            char sink[16];
            while (read(signalPipe[0], sink, sizeof sink) > 0) {
            }
            if (stopping) return;
            stopping = true;
            try {
                session.Shutdown();
            } catch (const std::exception& e) {
                PrintError(e.what());
                exitCode = ExitFailure;
            }
            app.quit();
        });

        try {
            TSessionOptions options;
            options.ConnectAlways = true;
            options.ActivityShown = false;
            session.SetCycleTimeShown(false);  // nothing shows it here: a silent line costs nothing
            options.Faults = commandLine.Faults;
            options.ExtraModules = commandLine.Modules;
            session.Start(commandLine.StartArgs, options);
            app.exec();
        } catch (const std::exception& e) {
            PrintError(e.what());
            exitCode = ExitFailure;
        }
        threadEnded = session.StopThread();
        if (threadEnded) traffic.Drain();
    }

    if (!threadEnded) {
        // The thread is stuck in a system call: leave without running the destructors that
        // would wait for it.
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(exitCode);
    }
    return exitCode;
}

}  // namespace qvs
