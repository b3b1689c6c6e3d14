#include "app/headless.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTime>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "app/session.h"
#include "app/version_info.h"
#include "comm/connection.h"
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

// Pairs each received request with the answer sent for it, on the communication thread.
class TExchangeTracer {
public:
    void OnEvent(TTraceEvent event, const std::string& bytes, int result) {
        if (event == TTraceEvent::Received) {
            FlushPending();
            if (bytes.empty()) return;  // an empty read is silence, not an exchange
            const std::string time = QTime::currentTime().toString("HH:mm:ss.zzz").toStdString();
            if (result == ceOK) {
                pending_ = true;
                time_ = time;
                request_ = bytes;
            } else {
                PrintLine(TraceLine(time, bytes, result, {}));
            }
        } else if (pending_) {
            pending_ = false;
            PrintLine(TraceLine(time_, request_, result, bytes));
        }
    }

private:
    // A request that got no answer.
    void FlushPending() {
        if (!pending_) return;
        pending_ = false;
        PrintLine(TraceLine(time_, request_, ceOK, {}));
    }

    bool pending_ = false;
    std::string time_;
    std::string request_;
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
           " [--headless] [--trace] [--module ADDR:TYPE[:ADDON]]... [-r|-R] [-c<path>|-c <path>]\n"
           "\n"
           "Simulates the measuring and communication module of a wood-drying kiln on a serial line.\n"
           "\n"
           "  --headless    run without a window; log lines also go to standard output;\n"
           "                connects at once; SIGINT or SIGTERM saves the settings and ends\n"
           "  --trace       with --headless: one line per exchange on standard output\n"
           "                (time, request bytes, result code, answer bytes)\n"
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

std::string TraceLine(const std::string& time, const std::string& request, int result,
                      const std::string& answer) {
    return time + "  " + HexBytes(request) + "  " + std::to_string(result) + "  " +
           (answer.empty() ? std::string("-") : HexBytes(answer));
}

int RunHeadless(int argc, char** argv, const TCommandLine& commandLine) {
    QCoreApplication app(argc, argv);
    if (!InstallSignalHandlers()) {
        PrintError("cannot install the signal handlers");
        return ExitFailure;
    }

    TExchangeTracer tracer;
    if (commandLine.Trace) {
        SetTraceHook([&tracer](TTraceEvent event, const std::string& bytes, int result) {
            tracer.OnEvent(event, bytes, result);
        });
    }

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
            options.ExtraModules = commandLine.Modules;
            session.Start(commandLine.StartArgs, options);
            app.exec();
        } catch (const std::exception& e) {
            PrintError(e.what());
            exitCode = ExitFailure;
        }
        threadEnded = session.StopThread();
    }

    if (!threadEnded) {
        // The thread is stuck in a system call: leave without running the destructors that
        // would wait for it.
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(exitCode);
    }
    SetTraceHook(nullptr);
    return exitCode;
}

}  // namespace qvs
