#include "app/headless.h"
#include "app/pcap_capture.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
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
#include "comm/connection.h"
#include "comm/fault_injection.h"
#include "comm/frame.h"
#include "kiln/run_file.h"

namespace qvs {

namespace {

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
        // A newcomer on a machine without the default port learns at once how to serve a virtual one.
        if (!hinted_ && report.State == csFault) {
            if (const std::string hint = DefaultPortFaultHint(report.Fault); !hint.empty()) {
                hinted_ = true;
                out_.PutText(hint);
            }
        }
        if (!report.PortOpened || announced_ || Session == nullptr) return;
        announced_ = true;
        const std::string port = Session->PortInUse();
        const std::string ready = ReadyLine(port, Session->LineSettings(), Session->ModuleList());
        out_.PutText(ready);
        if (const std::string hint = DefaultPortHint(port); !hint.empty()) out_.PutText(hint);
        // The service manager's status names the interface's address too: its port may be the system's choice.
        NotifyServiceManagerReady(Session->ApiAddress().empty()
                                      ? ready
                                      : ready + " (HTTP interface on " + Session->ApiAddress() + ")");
    }

    TSession* Session = nullptr;

private:
    TTraceWriter& out_;
    bool announced_ = false;
    bool hinted_ = false;
};

// What the run started beside it could not start; carries the exit code it chose.
class TExtraFailed : public std::runtime_error {
public:
    explicit TExtraFailed(const TRunExtraError& error) : std::runtime_error(error.Message), ExitCode(error.ExitCode) {}
    int ExitCode;
};

}  // namespace

std::string ExitCodeTable() {
    return "Exit status:\n"
           "  0  ended the orderly way: settings saved, log written (or --help, --version)\n"
           "  1  a file stopped the start or the orderly end: the settings file (unreadable,\n"
           "     held by another run, not saved at the end), the run file, the trace file,\n"
           "     the pcap file, the folder of the settings\n"
           "  2  the command line could not be understood (unknown option, bad value,\n"
           "     an --api address that is not allowed)\n"
           "  3  the system refused what every run needs (signal handlers, the line's\n"
           "     thread, a part of the program that is not installed)\n"
           "  4  the HTTP interface could not listen on its address (in use, not allowed)\n"
           "A port that cannot be opened ends no run: the simulator retries it every 3 s.\n";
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

int RunHeadless(int argc, char** argv, const TStartPlan& plan, TRun& run, const TRunExtra& extra) {
    if (plan.NoDisplay) std::fprintf(stderr, "qvs-sim: no display found; running headless\n");
    const TCommandLine& commandLine = plan.Options;
    // Qt's own event loop does all a headless run needs; the GLib one maps and touches about 250 KB
    // more of the process's resident memory for nothing. A value the caller set is left alone.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    if (!InstallStopHandlers()) {
        PrintError("cannot install the signal handlers");
        return ExitSystem;
    }

    const auto console = std::make_shared<TTraceWriter>(STDOUT_FILENO, false, TTraceForm::Console);
    TTrafficFeed traffic;
    if (!commandLine.TraceFile.empty()) {
        try {
            traffic.OpenTraceFile(commandLine.TraceFile);
        } catch (const std::exception& e) {
            PrintError(e.what());
            return ExitFailure;
        }
    }
    if (!commandLine.PcapFile.empty()) {
        try {
            traffic.AddListener(OpenPcapCapture(commandLine.PcapFile));
        } catch (const std::exception& e) {
            PrintError(e.what());
            return ExitFailure;
        }
    }
    if (commandLine.Trace) traffic.SetConsole(console);
    if (commandLine.Trace || !commandLine.TraceFile.empty() || !commandLine.PcapFile.empty())
        traffic.Start(run.Thread.Line());

    int exitCode = ExitOk;
    bool threadEnded = true;
    {
        THeadlessView view(*console);
        TSession session(view, run);
        view.Session = &session;
        bool stopping = false;
        const auto stopWatch = WatchStopRequests([&] {
            if (stopping) return;
            stopping = true;
            NotifyServiceManagerStopping();
            try {
                session.Shutdown();
            } catch (const std::exception& e) {
                PrintError(e.what());
                exitCode = ExitFailure;
            }
            app.quit();
        });

        try {
            if (!stopWatch) throw TSystemError("cannot watch for stop requests");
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
                    s.LoadKilnRun(std::move(*run), commandLine.RunFile);
                    s.SetKilnSpeed(commandLine.Speed);
                    s.PlayKilnRun();
                    s.AddLogLine("KilnRun    : " + commandLine.RunFile);
                    s.PublishValuesNow();
                }
                if (extra) {
                    if (const TRunExtraError error = extra(s, traffic); error.Failed()) throw TExtraFailed(error);
                }
            };
            options.ExtraModules = commandLine.Modules;
            options.ExitLines = [&traffic] { return traffic.ExitLines(); };
            session.Start(commandLine.StartArgs, options);
            for (const std::string& note : traffic.StartNotes()) session.AddLogLine(note);
            app.exec();
        } catch (const TExtraFailed& e) {
            PrintError(e.what());
            exitCode = e.ExitCode;
        } catch (const TSystemError& e) {
            PrintError(e.what());
            exitCode = ExitSystem;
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
