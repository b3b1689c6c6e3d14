// Cost per poll of the headless simulator beside a libmodbus RTU slave, each on its own
// pseudo-terminal pair, in one run: turnaround (p50, p99), polls per second and CPU per poll for
// back-to-back polls and for polls 5 ms apart, resident memory once answering and after both series,
// then wake-ups and CPU over 10 s of silence; with ratios. Last, the window's wake-ups on a silent
// line of its own.
//
//   turnaround [polls] [--openpty] [--timeout=<ms>] [--modules=<1..16>] [--no-window] [--no-idle]
//              [--summary=<file>]
//     default 5000 polls a mode; a socat pair when socat is there; the TimeOut setting 0 (read
//     timeouts from the line speed) unless given. --summary appends the figures for make bench's table.
//     QVS_SIM_BINARY and QVS_REFERENCE_BINARY in the environment measure other builds (or wrappers).

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/e2e/master_line.h"
#include "bench_support.h"

using namespace qvs;
using namespace qvs::test;
using namespace qvs::bench;
namespace fs = std::filesystem;

namespace {

// Measures the simulator's cost per poll and at rest, and, when built with QVS_REFERENCE_SLAVE and
// run with one module, a Modbus reference slave beside it. Each slave is a Target reached through
// its own pseudo-terminal line. main opens each line with OpenLine, starts the process on the
// slave path and waits in WaitUntilAnswering before taking any figure. Measure then runs each poll
// series and MeasureIdle the silent interval, and each figure is both printed and passed to the
// Summary. The simulator is always targets[0] and the reference, when present, targets[1], so
// per-target vectors are padded to two with zeros before they reach the summary.
constexpr int SilentSeconds = 10;

// One slave under test: its process, the master's end of its line and the request it answers.
struct Target {
    // Used in the names of this target's files under the run directory and printed left-aligned in
    // nine columns.
    const char* name = "";
    SimProcess process;
    // Started only when the line is a socat pair.
    SimProcess socat;
    // Set only for an openpty line.
    std::unique_ptr<PtyMaster> pty;
    std::unique_ptr<MasterEnd> line;
    // Written unchanged on every poll.
    std::string request;
    std::size_t answerLength = 0;  // 0: a frame of the simulator's protocol
};

// Figures of one poll series; p50 and p99 are in milliseconds and cover answered polls only.
struct Figures {
    int answered = 0;
    double p50 = 0, p99 = 0, pollsPerSecond = 0, cpuMsPerPoll = 0;
};

// Rates over SilentSeconds; cpuPercent is of one core, so 100 means one core kept fully busy.
struct Idle {
    double wakeUpsPerSecond = 0, lineThreadWakeUpsPerSecond = 0, cpuPercent = 0;
};

// A line for one target; gives the path its slave opens.
std::string OpenLine(Target& t, const fs::path& home, bool useSocat) {
    int masterFd = -1;
    std::string slavePath;
    if (useSocat) {
        // socat makes each link a symlink to one of its two pseudo-terminals: the target's process
        // opens the slave link and this program the master link.
        const fs::path slaveLink = home / (std::string(t.name) + "-slave");
        const fs::path masterLink = home / (std::string(t.name) + "-master");
        t.socat.Start("/usr/bin/env",
                      {"socat", "pty,raw,echo=0,link=" + slaveLink.string(),
                       "pty,raw,echo=0,link=" + masterLink.string()},
                      {}, (home / (std::string(t.name) + "-socat.txt")).string());
        // An empty path tells main that no line exists: it then gives up on the simulator, or runs
        // without the reference.
        if (!WaitForPath(slaveLink) || !WaitForPath(masterLink)) return {};
        masterFd = open(masterLink.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        MakeRaw(masterFd);
        slavePath = slaveLink.string();
    } else {
        t.pty = std::make_unique<PtyMaster>();
        if (!t.pty->Ok()) return {};
        // A duplicate, so the MasterEnd has a descriptor of its own beside the one t.pty keeps.
        masterFd = dup(t.pty->Fd());
        slavePath = t.pty->SlavePath();
    }
    // Both kinds of line end behind the same MasterEnd, so the rest of the run does not depend on
    // which was used.
    t.line = std::make_unique<MasterEnd>(masterFd, t.answerLength);
    return slavePath;
}

bool Answered(const Target& t, const std::string& frame) {
    // A Modbus answer is taken by length and by its first byte matching the request's slave
    // address.
    if (t.answerLength > 0) return frame.size() == t.answerLength && frame[0] == t.request[0];
    // A simulator answer counts when DecodeAnswer yields four items.
    return DecodeAnswer(frame, false).size() == 4;
}

// Generous: under a profiler (scripts/profile-poll) the simulator takes many seconds to start.
bool WaitUntilAnswering(Target& t) {
    Clock::time_point first;
    // The request is written again on each pass, so a process not yet reading misses only that
    // copy; gives up after 60 s.
    for (auto until = Clock::now() + std::chrono::seconds(60); Clock::now() < until;) {
        t.line->Write(t.request);
        if (Answered(t, t.line->ReadFrame(first))) {
            // Drains leftover bytes, such as an answer to an earlier repeated request, so the
            // first measured poll does not read them.
            t.line->Drain();
            return true;
        }
    }
    return false;
}

// Times each answered poll from just after its write to the time ReadFrame leaves in first, and
// counts the process's CPU ticks over the whole series.
Figures Measure(Target& t, int polls, std::chrono::microseconds gap) {
    Figures f;
    std::vector<double> turnaroundMs;
    turnaroundMs.reserve(polls);
    Clock::time_point first;
    const long long cpuBefore = CpuTicks(t.process.Pid());
    const auto start = Clock::now();
    for (int i = 0; i < polls; ++i) {
        // The sleep lies inside the timed span, so in the 5 ms mode polls per second stays below
        // 200.
        if (gap.count() > 0) std::this_thread::sleep_for(gap);
        // A failed write ends the series; the polls left count as unanswered.
        if (!t.line->Write(t.request)) break;
        const auto written = Clock::now();
        // Unanswered polls add nothing to the turnaround times, so the percentiles cover answered
        // polls only.
        if (Answered(t, t.line->ReadFrame(first))) {
            ++f.answered;
            turnaroundMs.push_back(std::chrono::duration<double, std::milli>(first - written).count());
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long long cpuTicks = CpuTicks(t.process.Pid()) - cpuBefore;
    // Percentile is handed the times in ascending order.
    std::sort(turnaroundMs.begin(), turnaroundMs.end());
    f.p50 = Percentile(turnaroundMs, 0.50);
    f.p99 = Percentile(turnaroundMs, 0.99);
    // Only answered polls count toward the rate.
    f.pollsPerSecond = f.answered / seconds;
    // Ticks become milliseconds through the clock tick rate; for example 50 ticks at 100 a second
    // over 5000 answers give 1000 × 50 / 100 / 5000 = 0.1 ms. max keeps a series with no answers
    // from dividing by zero.
    f.cpuMsPerPoll = 1000.0 * static_cast<double>(cpuTicks) / sysconf(_SC_CLK_TCK) / std::max(1, f.answered);
    return f;
}

// Reads the counters, sleeps through the silence and divides the differences by its length.
Idle MeasureIdle(const Target& t) {
    const long long wakeBefore = WakeUps(t.process.Pid());
    // The same count narrowed by "qvs-com", reported as the line thread's.
    const long long lineBefore = WakeUps(t.process.Pid(), "qvs-com");
    const long long cpuBefore = CpuTicks(t.process.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(SilentSeconds));
    Idle idle;
    idle.wakeUpsPerSecond = static_cast<double>(WakeUps(t.process.Pid()) - wakeBefore) / SilentSeconds;
    idle.lineThreadWakeUpsPerSecond =
        static_cast<double>(WakeUps(t.process.Pid(), "qvs-com") - lineBefore) / SilentSeconds;
    // For example, 5 ticks at 100 a second over 10 s give 100 × 5 / (100 × 10) = 0.5 %.
    idle.cpuPercent = 100.0 * static_cast<double>(CpuTicks(t.process.Pid()) - cpuBefore) /
                      (sysconf(_SC_CLK_TCK) * SilentSeconds);
    return idle;
}

// Gives 0 when the reference's figure is zero, as it is for a reference padded in with zeros.
double Ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0.0; }

const char* FromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset.
    return value != nullptr && *value != '\0' ? value : fallback;
}

// Modbus RTU read of two holding registers from slave 1, with its CRC.
std::string ModbusRequest() { return WithModbusCrc({'\x01', '\x03', '\x00', '\x00', '\x00', '\x02'}); }

}  // namespace

int main(int argc, char** argv) {
    int polls = 5000;
    bool useSocat = true;
    int timeOut = 0;
    int modules = 1;
    bool window = true;
    bool idle = true;
    std::string summaryPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A --modules= value outside 1..16 fails here and falls through: atoi of "--modules=17" is
        // 0, so it ends at the usage message.
        if (a.rfind("--modules=", 0) == 0 && std::atoi(a.c_str() + 10) >= 1 &&
            std::atoi(a.c_str() + 10) <= 16) {
            modules = std::atoi(a.c_str() + 10);
        } else if (a == "--no-window") {
            window = false;
        } else if (a == "--no-idle") {
            idle = false;
        } else if (a.rfind("--summary=", 0) == 0) {
            summaryPath = a.substr(10);
        } else if (a == "--openpty") {
            useSocat = false;
        } else if (a.rfind("--timeout=", 0) == 0) {
            // The TimeOut value goes into the settings unchecked.
            timeOut = std::atoi(a.c_str() + 10);
        } else if (std::atoi(a.c_str()) > 0) {
            polls = std::atoi(a.c_str());
        } else {
            std::fprintf(stderr,
                         "usage: %s [polls] [--openpty] [--timeout=<ms>] [--modules=<1..16>] [--no-window] "
                         "[--no-idle] [--summary=<file>]\n",
                         argv[0]);
            return 2;
        }
    }
    // socat pairs are the default but are used only when SocatInstalled agrees; otherwise openpty
    // pairs, as the header line printed below reports.
    useSocat = useSocat && SocatInstalled();

    // The settings, links, process output and the simulator's HOME all live under this directory,
    // which is removed at the end.
    char templ[] = "/tmp/qvs-bench-XXXXXX";
    if (mkdtemp(templ) == nullptr) return 1;
    const fs::path home = templ;

    Target sim;
    sim.name = "simulator";
    sim.request = RequestFrame({0x22, 0x01, 0x00});
    const std::string simPath = OpenLine(sim, home, useSocat);
    // With no line for the simulator there is nothing to measure.
    if (simPath.empty()) return 1;
    const fs::path settings = home / "bench.cli";
    // INI-style settings with CRLF line ends: the slave path, no waits before receive or send, and
    // the chosen TimeOut.
    std::ofstream(settings) << "[Comm]\r\nCOMPort=" << simPath
                            << "\r\nWaitBeforeReceive=0\r\nWaitBeforeSend=0\r\nTimeOut=" << timeOut << "\r\n";
    const char* binary = FromEnvironment("QVS_SIM_BINARY", QVS_SIM_BINARY);
    // The polled module is module 1 (address 1); the others sit on the line at addresses 2 and up.
    std::vector<std::string> simArgs = {"--headless", "-c", settings.string()};
    // For example, --modules=3 adds "--module 2:5" and "--module 3:5".
    for (int m = 2; m <= modules; ++m) {
        simArgs.push_back("--module");
        simArgs.push_back(std::to_string(m) + ":5");
    }
    // HOME points at the run directory, so the simulator's own files land there.
    sim.process.Start(binary, simArgs, {{"HOME", home.string()}}, (home / "stdout.txt").string());

    std::vector<Target*> targets{&sim};
    Target reference;
    reference.name = "reference";
#ifdef QVS_REFERENCE_SLAVE
    // The reference is measured beside the one-module run only.
    if (modules == 1) {
        reference.request = ModbusRequest();
        // Nine bytes is the Modbus answer to a two-register read: address, function, byte count,
        // four data bytes and two CRC bytes.
        reference.answerLength = 9;
        const std::string referencePath = OpenLine(reference, home, useSocat);
        // If the reference's line cannot be opened, the run goes on with the simulator alone.
        if (!referencePath.empty()) {
            reference.process.Start(FromEnvironment("QVS_REFERENCE_BINARY", QVS_REFERENCE_SLAVE),
                                    {referencePath}, {}, (home / "reference.txt").string());
            targets.push_back(&reference);
        }
    }
#endif
    // Every target must answer before any figure is taken; a target that does not ends the run
    // with 1.
    for (Target* t : targets) {
        if (!WaitUntilAnswering(*t)) {
            std::fprintf(stderr, "the %s does not answer\n", t->name);
            return 1;
        }
    }

    const Summary summary(summaryPath);
    const bool paired = targets.size() == 2;
    // Adds a figure of the simulator and, when it runs, the reference's.
    const auto sum = [&](const std::string& figure, double simulator, double reference) {
        // Passes -1 in place of the reference's figure when no reference runs.
        summary.Add(figure, simulator, paired ? reference : -1);
    };
    // Memory is read once every target answers, before either series.
    std::vector<long long> startKb, startAnonKb;
    for (Target* t : targets) {
        startKb.push_back(ResidentKb(t->process.Pid()));
        startAnonKb.push_back(ResidentKb(t->process.Pid(), "RssAnon:"));
    }

    std::printf("line: %s, TimeOut=%d, %d polls a mode, modules on the line: %d\n",
                useSocat ? "socat pty pairs" : "openpty pairs", timeOut, polls, modules);
    bool allAnswered = true;
    // The two series run in turn, each on every target before the next mode starts.
    for (const auto& [mode, gap] : {std::pair{"back-to-back", std::chrono::microseconds(0)},
                                    std::pair{"5 ms apart", std::chrono::microseconds(5000)}}) {
        std::vector<Figures> figures;
        for (Target* t : targets) figures.push_back(Measure(*t, polls, gap));
        figures.resize(2);  // a missing reference reads as zeros
        const std::string suffix = gap.count() == 0 ? ", back-to-back" : ", 5 ms apart";
        sum("turnaround p50 ms" + suffix, figures[0].p50, figures[1].p50);
        sum("turnaround p99 ms" + suffix, figures[0].p99, figures[1].p99);
        sum("CPU ms per poll" + suffix, figures[0].cpuMsPerPoll, figures[1].cpuMsPerPoll);
        // Shrinks back so the printing and ratio lines below see only the targets that ran.
        figures.resize(targets.size());
        std::printf("\n%s\n", mode);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const Figures& f = figures[i];
            // One unanswered poll in either mode makes the exit code 1.
            allAnswered = allAnswered && f.answered == polls;
            std::printf(
                "  %-9s answered %d/%d  turnaround ms p50 %.3f p99 %.3f  polls/s %.0f  CPU ms/poll %.4f\n",
                targets[i]->name, f.answered, polls, f.p50, f.p99, f.pollsPerSecond, f.cpuMsPerPoll);
        }
        // Each ratio is the simulator's figure over the reference's.
        if (figures.size() == 2) {
            std::printf("  ratio     p50 %.2f  p99 %.2f  polls/s %.2f  CPU/poll %.2f\n",
                        Ratio(figures[0].p50, figures[1].p50), Ratio(figures[0].p99, figures[1].p99),
                        Ratio(figures[0].pollsPerSecond, figures[1].pollsPerSecond),
                        Ratio(figures[0].cpuMsPerPoll, figures[1].cpuMsPerPoll));
        }
        std::fflush(stdout);
    }

    // Two series ran, so with the default 5000 a mode this reads after 10000 polls.
    std::printf("\nresident memory, MB: once answering, after %d polls (of it anonymous, not shared with other "
                "processes)\n",
                2 * polls);
    // The simulator's figure depends on them: outside the C locale its run-log time stamp goes through
    // Qt's locale code, about 0.5 MB more.
    std::printf("  simulator's locale for dates and digits:");
    for (const char* name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        std::printf(" %s=%s", name, value != nullptr ? value : "(unset)");
    }
    std::printf("\n");
    std::vector<long long> endKb;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        endKb.push_back(ResidentKb(targets[i]->process.Pid()));
        // The anonymous figure after the series is printed but not summarised.
        const long long endAnonKb = ResidentKb(targets[i]->process.Pid(), "RssAnon:");
        std::printf("  %-9s %.1f  %.1f  (%.2f  %.2f)\n", targets[i]->name, startKb[i] / 1024.0, endKb[i] / 1024.0,
                    startAnonKb[i] / 1024.0, endAnonKb / 1024.0);
    }
    // Padded to two so the summary lines below can index the reference even when it is absent.
    startKb.resize(2);
    startAnonKb.resize(2);
    endKb.resize(2);
    sum("resident MB once answering", startKb[0] / 1024.0, startKb[1] / 1024.0);
    sum("anonymous MB once answering (not shared)", startAnonKb[0] / 1024.0, startAnonKb[1] / 1024.0);
    sum("resident MB after " + std::to_string(2 * polls) + " polls", endKb[0] / 1024.0, endKb[1] / 1024.0);
    std::fflush(stdout);

    // --no-idle skips this stage and the window's measurement below.
    if (idle) {
        std::printf("\nsilent connected line, %d s\n", SilentSeconds);
        std::vector<Idle> idles;
        // Targets are measured one after another, so this stage takes SilentSeconds for each
        // target.
        for (Target* t : targets) {
            idles.push_back(MeasureIdle(*t));
            const Idle& i = idles.back();
            std::printf("  %-9s wake-ups/s %.1f (line thread %.1f)  CPU %.2f %% of one core\n", t->name,
                        i.wakeUpsPerSecond, i.lineThreadWakeUpsPerSecond, i.cpuPercent);
            std::fflush(stdout);
        }
        idles.resize(2);
        sum("wake-ups per s, silent line", idles[0].wakeUpsPerSecond, idles[1].wakeUpsPerSecond);
    }

    // The window, drawn offscreen, connected to a silent virtual port of its own: what it costs at rest.
    if (window && idle && modules == 1) {
        const fs::path windowSettings = home / "window.cli";
        const fs::path windowLink = home / "window-line";
        // The window gets a pty: port and Connected=1 and is started without --headless; the
        // measurement waits for that path to appear.
        std::ofstream(windowSettings)
            << "[Comm]\r\nCOMPort=pty:" << windowLink.string() << "\r\nConnected=1\r\n";
        Target window;
        window.name = "window";
        window.process.Start(binary, {"-c", windowSettings.string()},
                             {{"HOME", home.string()}, {"QT_QPA_PLATFORM", "offscreen"}},
                             (home / "window.txt").string());
        if (WaitForPath(windowLink)) {
            std::this_thread::sleep_for(std::chrono::seconds(1));  // past the start-up work
            // Measured over SilentSeconds like the slaves, but not added to the summary.
            const Idle idle = MeasureIdle(window);
            std::printf(
                "  %-9s wake-ups/s %.1f (line thread %.1f)  CPU %.2f %% of one core  (log panel hidden)\n",
                window.name, idle.wakeUpsPerSecond, idle.lineThreadWakeUpsPerSecond, idle.cpuPercent);
        } else {
            std::printf("  window    did not connect\n");
        }
        std::fflush(stdout);
        // The window is stopped here, before the targets.
        window.process.Signal(SIGTERM);
        window.process.WaitExit(std::chrono::seconds(5));
    }

    // Each process gets SIGTERM and up to 5 s, and then its socat gets up to 2 s.
    for (Target* t : targets) {
        t->process.Signal(SIGTERM);
        t->process.WaitExit(std::chrono::seconds(5));
        t->socat.Signal(SIGTERM);
        t->socat.WaitExit(std::chrono::seconds(2));
    }
    fs::remove_all(home);
    // The exit code is 0 only when every poll of both modes was answered.
    return allAnswered ? 0 : 1;
}
