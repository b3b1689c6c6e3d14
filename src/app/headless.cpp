#include "app/headless.h"
#include "app/pcap_capture.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "app/english_text.h"
#include "app/ready_notice.h"
#include "app/run_log.h"
#include "app/session.h"
#include "app/start_plan.h"
#include "app/stop_request.h"
#include "app/trace_writer.h"
#include "app/traffic_feed.h"
#include "app/version_info.h"
#include "app/window_language.h"
#include "comm/connection.h"
#include "comm/fault_injection.h"
#include "comm/frame.h"
#include "comm/virtual_port.h"
#include "device/module_profile.h"
#include "kiln/run_file.h"

namespace qvs {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A whole text in the C locale's number syntax, 1 to 3600.
std::optional<double> ParseSpeed(const std::string& text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= 1 && value <= 3600)) {
        return std::nullopt;
    }
    return value;
}

void PrintError(const std::string& message) {
    std::fprintf(stderr, "qvs-sim: %s\n", EnglishText(message).c_str());
    std::fflush(stderr);
}

// Log lines reach standard output through the same writer as the trace, in order with it: a reader
// that does not read stops neither.
class THeadlessView : public TSessionView {
public:
    explicit THeadlessView(TTraceWriter& out) : out_(out) {}
    void LogLineAdded(const std::string& line) override { out_.PutText(line); }
    // The line's first open: where it listens, for the reader and for a script or service manager
    // waiting for the run to be ready (the API, if any, listens already).
    void ThreadStateReported(const TComReport& report) override {
        if (!report.PortOpened || announced_ || Session == nullptr) return;
        announced_ = true;
        const std::string port = Session->Thread().Line().PortNameInUse();
        const std::string ready = ReadyLine(port, CommSetup.LineSettings(), Session->ModuleList());
        out_.PutText(ready);
        if (const std::string hint = DefaultPortHint(port); !hint.empty()) out_.PutText(hint);
        NotifyServiceManagerReady(ready);
    }

    TSession* Session = nullptr;

private:
    TTraceWriter& out_;
    bool announced_ = false;
};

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
        if (!error.empty() && out.Error.empty()) out.Error = EnglishText(error);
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

namespace {

// "--name VALUE" or "--name=VALUE" at args[i]: true when it is that option, which then takes its value
// (and i moves past it); a missing or empty value is an error naming what it needs.
bool TakeOptionValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                     const char* what, std::string& value, std::string& error) {
    const std::string& p = args[i];
    if (p == name) {
        value = i + 1 < args.size() ? args[++i] : std::string();
    } else if (StartsWith(p, (name + "=").c_str())) {
        value = p.substr(name.size() + 1);
    } else {
        return false;
    }
    if (value.empty() && error.empty()) error = name + " needs " + what;
    return true;
}

}  // namespace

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
        } else if (TakeOptionValue(args, i, "--virtual-port", "a path", out.VirtualPort, out.Error)) {
            if (!VirtualPortSupported && out.Error.empty()) {
                out.Error = "--virtual-port: this system has no pseudo-terminals, so no built-in virtual port; "
                            "connect the master through a virtual null-modem pair of COM ports";
            }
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
        } else if (TakeOptionValue(args, i, "--trace-file", "a file path", out.TraceFile, out.Error) ||
                   TakeOptionValue(args, i, "--pcap-file", "a file path", out.PcapFile, out.Error) ||
                   TakeOptionValue(args, i, "--api", "[HOST:]PORT", out.ApiListen, out.Error) ||
                   TakeOptionValue(args, i, "--api-token", "a token", out.ApiToken, out.Error)) {
        } else if (TakeOptionValue(args, i, "--lang", "a language (en or sr)", out.Language, out.Error)) {
            if (!out.Language.empty() && !IsWindowLanguage(out.Language) && out.Error.empty()) {
                out.Error = "--lang '" + out.Language + "' is not a language of the window: use en or sr";
            }
        } else if (p == "--fault" || p == "--fault-seed" || StartsWith(p, "--fault=") ||
                   StartsWith(p, "--fault-seed=")) {
            ParseFaultOption(args, i, out);
        } else if (p == "--help" || p == "-h") {
            out.Help = true;
        } else if (p == "--version") {
            out.Version = true;
        } else if (p == "--run" || p == "--speed" || StartsWith(p, "--run=") || StartsWith(p, "--speed=")) {
            const std::size_t equals = p.find('=');
            const std::string name = p.substr(0, equals);
            std::string value;
            if (equals != std::string::npos) {
                value = p.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            }
            if (value.empty()) {
                if (out.Error.empty()) out.Error = "option '" + name + "' needs a value";
            } else if (name == "--run") {
                out.RunFile = value;
            } else if (const std::optional<double> speed = ParseSpeed(value)) {
                out.Speed = speed;
            } else if (out.Error.empty()) {
                out.Error = "--speed '" + value + "' is not a number from 1 to 3600";
            }
        } else if (StartsWith(p, "--")) {
            if (out.Error.empty()) out.Error = "unknown option '" + p + "'";
        } else {
            out.StartArgs.push_back(p);
        }
    }
    if (out.Speed && out.RunFile.empty() && out.Error.empty()) out.Error = "--speed needs --run";
    return out;
}

std::string UsageText(const std::string& program) {
    return "Usage: " + program +
           " [--headless] [--trace] [--trace-file <path>] [--pcap-file <path>] [--virtual-port PATH]"
           " [--fault RULE]... "
           "[--fault-seed N]"
           " [--api [HOST:]PORT] [--api-token TOKEN] [--run FILE [--speed X]] [--module ADDR:TYPE[:ADDON]]..."
           " [--lang en|sr] [-r|-R] [-c<path>|-c <path>]\n"
           "\n"
           "Simulates the measuring and communication module of a wood-drying kiln on a serial line.\n"
           "\n"
           "  --headless    run without a window; log lines also go to standard output;\n"
           "                connects at once; SIGINT, SIGTERM or SIGHUP saves the\n"
           "                settings and ends\n"
           "  --trace       one decoded line per exchange on standard output\n"
           "                (time, module, command, result, answer, turnaround ms)\n"
           "  --trace-file <path>, --trace-file=<path>\n"
           "                append one JSON object per exchange to the file\n"
           "  --pcap-file <path>, --pcap-file=<path>\n"
           "                write every frame into a pcapng capture for Wireshark\n"
           "  --virtual-port PATH\n"
           "                serve a virtual serial port for this run (not saved): a master\n"
           "                opens PATH, a link the simulator makes and removes at exit\n"
           "  --fault RULE  make chosen answers go wrong on the wire, for this run only\n"
           "                (repeatable; KIND[:key=value,...], see the README)\n"
           "  --fault-seed N\n"
           "                seed of the fault rules' random choices\n"
           "  --api [HOST:]PORT\n"
           "                serve the HTTP remote control (JSON under /api/v1) for this run;\n"
           "                HOST defaults to 127.0.0.1; another address needs a token\n"
           "  --api-token TOKEN\n"
           "                the token every API request must bear (Authorization: Bearer);\n"
           "                QVS_API_TOKEN in the environment keeps it out of the process list\n"
           "  --run FILE    play the kiln run in FILE from the start\n"
           "  --speed X     with --run: X simulated seconds per second (1 to 3600) for\n"
           "                every module, in place of the time scales the file gives\n"
           "  --module ADDR:TYPE[:ADDON]\n"
           "                one more module on the line for this run (not saved),\n"
           "                e.g. 2:6; address 1..255, type " + ModuleTypeRangeText() + ", add-on 0..2 for type 5\n"
           "  --lang en|sr  the window's language for this run (not saved): en English,\n"
           "                sr the built-in Serbian texts; log lines and files stay the same\n"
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

int RunHeadless(int argc, char** argv, const TStartPlan& plan, TComThread& line, const TRunExtra& extra) {
    if (plan.NoDisplay) std::fprintf(stderr, "qvs-sim: no display found; running headless\n");
    const TCommandLine& commandLine = plan.Options;
    QCoreApplication app(argc, argv);
    if (!InstallStopHandlers()) {
        PrintError("cannot install the signal handlers");
        return ExitFailure;
    }

    const auto console = std::make_shared<TTraceWriter>(STDOUT_FILENO, false, TTraceForm::Console);
    TTrafficFeed traffic;
    if (!commandLine.TraceFile.empty()) {
        try {
            traffic.OpenTraceFile(commandLine.TraceFile);
        } catch (const std::exception& e) {
            PrintError(e.what());
            return ExitUsage;
        }
    }
    if (!commandLine.PcapFile.empty()) {
        try {
            traffic.AddListener(OpenPcapCapture(commandLine.PcapFile));
        } catch (const std::exception& e) {
            PrintError(e.what());
            return ExitUsage;
        }
    }
    if (commandLine.Trace) traffic.SetConsole(console);
    if (commandLine.Trace || !commandLine.TraceFile.empty() || !commandLine.PcapFile.empty())
        traffic.Start(line.Line());

    int exitCode = ExitOk;
    bool threadEnded = true;
    {
        THeadlessView view(*console);
        TSession session(view, line);
        view.Session = &session;
        bool stopping = false;
        const auto stopWatch = WatchStopRequests([&] {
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
            // A bad run file ends the program before anything has started.
            std::optional<TKilnRun> run;
            if (!commandLine.RunFile.empty()) run = ReadKilnRunFile(commandLine.RunFile);
            TSessionOptions options;
            options.ConnectAlways = true;
            options.ActivityShown = false;
            session.SetCycleTimeShown(false);  // nothing shows it here: a silent line costs nothing
            options.Faults = commandLine.Faults;
            options.BeforeConnect = [&](TSession& s) {
                // The run's first point is in the device memory before the API listens and the line opens.
                if (run) {
                    TKilnDriver& kiln = s.KilnRun();
                    kiln.Load(std::move(*run), commandLine.RunFile);
                    kiln.SetSpeed(commandLine.Speed);
                    kiln.Play();
                    RunLog.AddLogLine("KilnRun    : " + commandLine.RunFile);
                    s.PublishValuesNow();
                }
                if (extra) {
                    const std::string error = extra(s, traffic);
                    if (!error.empty()) throw TUsageError(error);
                }
            };
            options.ExtraModules = commandLine.Modules;
            options.ExitLines = [&traffic] { return traffic.ExitLines(); };
            session.Start(commandLine.StartArgs, options);
            for (const std::string& note : traffic.StartNotes()) RunLog.AddLogLine(note);
            app.exec();
        } catch (const TUsageError& e) {
            PrintError(e.what());
            exitCode = ExitUsage;
        } catch (const std::exception& e) {
            PrintError(e.what());
            exitCode = ExitFailure;
        }
        threadEnded = session.StopThread();
        if (threadEnded) traffic.Drain();
    }
    traffic.Finish();
    console->Finish(0, TTrafficFeed::ConsolePatience);

    if (!threadEnded) {
        // The thread is stuck in a system call: leave without running the destructors that
        // would wait for it.
        std::fflush(stderr);
        _exit(exitCode);
    }
    return exitCode;
}

}  // namespace qvs
