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
        if (!report.PortOpened || announced_ || Session == nullptr) return;
        announced_ = true;
        const std::string port = Session->PortInUse();
        const std::string ready = ReadyLine(port, Session->LineSettings(), Session->ModuleList());
        out_.PutText(ready);
        if (const std::string hint = DefaultPortHint(port); !hint.empty()) out_.PutText(hint);
        NotifyServiceManagerReady(ready);
    }

    TSession* Session = nullptr;

private:
    TTraceWriter& out_;
    bool announced_ = false;
};

}  // namespace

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
            try {
                session.Shutdown();
            } catch (const std::exception& e) {
                PrintError(e.what());
                exitCode = ExitFailure;
            }
            app.quit();
        });

        try {
            if (!stopWatch) throw std::runtime_error("cannot watch for stop requests");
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
                    const std::string error = extra(s, traffic);
                    if (!error.empty()) throw TUsageError(error);
                }
            };
            options.ExtraModules = commandLine.Modules;
            options.ExitLines = [&traffic] { return traffic.ExitLines(); };
            session.Start(commandLine.StartArgs, options);
            for (const std::string& note : traffic.StartNotes()) session.AddLogLine(note);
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
