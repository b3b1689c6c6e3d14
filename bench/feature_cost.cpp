// The cost of the line's extras: turnaround of the headless simulator on a pseudo-terminal pair with
// the exchange consumer and a trace file, and with fault injection on but no rule matching, each
// against all off; whether the trace lost any exchange; the main thread's CPU time per exchange with
// and without the trace file (the thread that runs the event loop, which the trace must not load);
// also the plain turnaround and the CPU use on a silent connected line.
//
//   feature_cost [polls] [--openpty] [--timeout=<ms>]
//     default 10000 polls; a socat pair when socat is there; the TimeOut setting 0 (read timeouts
//     from the line speed) unless given

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/e2e/loopback_http.h"
#include "../tests/e2e/master_line.h"
#include "bench_support.h"

using namespace qvs;
using namespace qvs::test;
using namespace qvs::bench;
namespace fs = std::filesystem;

namespace {

constexpr int SilentSeconds = 10;
constexpr int TraceRounds = 3;
constexpr int ApiCallsPerSecond = 100;

struct Run {
    int answered = 0;
    int warmUp = 0;
    double seconds = 0;
    double p50 = 0, p99 = 0, max = 0;
    double mainThreadUsPerPoll = 0;
};

// CPU time of a process's main thread in nanoseconds: the scheduler's own count where the kernel keeps
// one (clock ticks are 10 ms, coarser than a thousand polls of the main thread), clock ticks otherwise.
long long MainThreadCpuNs(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    long long ns = -1;
    if (std::ifstream(task + "/schedstat") >> ns) return ns;
    const long long ticks = CpuTicks(pid, pid);
    return ticks < 0 ? -1 : ticks * 1000000000LL / sysconf(_SC_CLK_TCK);
}


}  // namespace

int main(int argc, char** argv) {
    int polls = 10000;
    bool useSocat = true;
    int timeOut = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--openpty") {
            useSocat = false;
        } else if (a.rfind("--timeout=", 0) == 0) {
            timeOut = std::atoi(a.c_str() + 10);
        } else if (std::atoi(a.c_str()) > 0) {
            polls = std::atoi(a.c_str());
        } else {
            std::fprintf(stderr, "usage: %s [polls] [--openpty] [--timeout=<ms>]\n", argv[0]);
            return 2;
        }
    }
    useSocat = useSocat && SocatInstalled();

    char templ[] = "/tmp/qvs-bench-XXXXXX";
    if (mkdtemp(templ) == nullptr) return 1;
    const fs::path home = templ;
    const fs::path settings = home / "bench.cli";

    SimProcess socat;
    std::unique_ptr<PtyMaster> pty;
    std::string simPath;
    int masterFd = -1;
    if (useSocat) {
        const fs::path simLink = home / "qvs-sim", masterLink = home / "qvs-master";
        socat.Start("/usr/bin/env",
                    {"socat", "pty,raw,echo=0,link=" + simLink.string(),
                     "pty,raw,echo=0,link=" + masterLink.string()},
                    {}, (home / "socat.txt").string());
        if (!WaitForPath(simLink) || !WaitForPath(masterLink)) {
            std::fprintf(stderr, "socat did not create its links\n");
            return 1;
        }
        masterFd = open(masterLink.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        MakeRaw(masterFd);
        simPath = simLink.string();
    } else {
        pty = std::make_unique<PtyMaster>();
        if (!pty->Ok()) return 1;
        masterFd = dup(pty->Fd());
        simPath = pty->SlavePath();
    }
    MasterEnd line(masterFd);

    std::ofstream(settings) << "[Comm]\r\nCOMPort=" << simPath
                            << "\r\nWaitBeforeReceive=0\r\nWaitBeforeSend=0\r\nTimeOut=" << timeOut << "\r\n";
    // QVS_SIM_BINARY in the environment measures another build of the simulator.
    const char* binary = std::getenv("QVS_SIM_BINARY");
    const std::string simBinary = binary != nullptr && *binary != '\0' ? binary : QVS_SIM_BINARY;
    const std::string request = RequestFrame({0x22, 0x01, 0x00});

    // One run of the simulator: polls back to back, then (keepRunning) leaves it running.
    auto measure = [&](const std::vector<std::string>& extraArgs, int count, SimProcess& sim,
                       const std::string& outName) -> Run {
        Run run;
        std::vector<std::string> args{"--headless", "-c", settings.string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        sim.Start(simBinary, args, {{"HOME", home.string()}}, (home / outName).string());
        Clock::time_point first;
        bool answering = false;
        for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until && !answering;) {
            line.Write(request);
            answering = !DecodeAnswer(line.ReadFrame(first), false).empty();
            ++run.warmUp;
        }
        if (!answering) return run;
        line.Drain();
        std::vector<double> turnaroundMs;
        turnaroundMs.reserve(count);
        const long long mainBefore = MainThreadCpuNs(sim.Pid());
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            if (!line.Write(request)) break;
            const auto written = Clock::now();
            const std::string frame = line.ReadFrame(first);
            if (DecodeAnswer(frame, false).size() == 4) {
                ++run.answered;
                turnaroundMs.push_back(std::chrono::duration<double, std::milli>(first - written).count());
            }
        }
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        run.mainThreadUsPerPoll =
            static_cast<double>(MainThreadCpuNs(sim.Pid()) - mainBefore) / 1000.0 / std::max(1, run.answered);
        std::sort(turnaroundMs.begin(), turnaroundMs.end());
        run.p50 = Percentile(turnaroundMs, 0.50);
        run.p99 = Percentile(turnaroundMs, 0.99);
        run.max = turnaroundMs.empty() ? 0.0 : turnaroundMs.back();
        return run;
    };
    auto stop = [](SimProcess& sim) {
        sim.Signal(SIGTERM);
        sim.WaitExit(std::chrono::seconds(5));
    };

    SimProcess sim;
    const Run plain = measure({}, polls, sim, "stdout.txt");
    if (plain.answered == 0) {
        std::fprintf(stderr, "the simulator does not answer\n");
        return 1;
    }

    std::printf("line: %s, TimeOut=%d\n", useSocat ? "socat pty pair" : "openpty pair", timeOut);
    std::printf("answered: %d/%d\n", plain.answered, polls);
    std::printf(
        "turnaround (last request byte written to first answer byte read), ms: p50 %.3f  p99 %.3f  max "
        "%.3f\n",
        plain.p50, plain.p99, plain.max);
    std::printf("polls per second: %.0f\n", plain.answered / plain.seconds);
    std::fflush(stdout);

    const long long before = CpuTicks(sim.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(SilentSeconds));
    const long long after = CpuTicks(sim.Pid());
    const double cpu = 100.0 * static_cast<double>(after - before) / (sysconf(_SC_CLK_TCK) * SilentSeconds);
    std::printf("silent connected line: %.2f %% of one core over %d s\n", cpu, SilentSeconds);
    std::fflush(stdout);
    stop(sim);

    // The cost of watching the line: runs without and with the exchange consumer and a trace file,
    // taken in turns so that the machine's load falls on both alike.
    std::vector<double> offP50, onP50, faultP50, apiP50, offMainUs, onMainUs;
    long apiCalls = 0, apiAnswered = 0;
    bool traceComplete = true;
    for (int round = 0; round < TraceRounds; ++round) {
        SimProcess off;
        const Run a = measure({}, polls / 2, off, "off.txt");
        stop(off);
        const fs::path trace = home / ("trace" + std::to_string(round) + ".jsonl");
        SimProcess on;
        const Run b = measure({"--trace-file", trace.string()}, polls / 2, on, "on.txt");
        stop(on);
        SimProcess faulty;
        const Run c = measure({"--fault", "silent:addr=200"}, polls / 2, faulty, "fault.txt");
        stop(faulty);
        offP50.push_back(a.p50);
        onP50.push_back(b.p50);
        faultP50.push_back(c.p50);
        offMainUs.push_back(a.mainThreadUsPerPoll);
        onMainUs.push_back(b.mainThreadUsPerPoll);

        // The HTTP interface on, a client asking for the status 100 times a second meanwhile.
        const int apiPort = FreePort();
        std::atomic<bool> polling{true};
        std::thread client([&] {
            while (polling) {
                ++apiCalls;
                const std::string answer = HttpGet(apiPort, "/api/v1/status", std::chrono::seconds(1));
                if (HttpAnswerComplete(answer)) ++apiAnswered;
                std::this_thread::sleep_for(std::chrono::milliseconds(1000 / ApiCallsPerSecond));
            }
        });
        SimProcess served;
        const Run d = measure({"--api", std::to_string(apiPort)}, polls / 2, served, "api.txt");
        polling = false;
        client.join();
        stop(served);
        apiP50.push_back(d.p50);
        // Every exchange, the warm-up polls included, is one line of the trace.
        std::ifstream in(trace);
        const long lines =
            std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
        const long expected = b.answered + b.warmUp;
        if (lines < b.answered || lines > expected) traceComplete = false;
        std::printf("trace round %d: p50 off %.3f ms, on %.3f ms; trace lines %ld for %d answered polls\n",
                    round + 1, a.p50, b.p50, lines, b.answered);
    }
    std::sort(offP50.begin(), offP50.end());
    std::sort(onP50.begin(), onP50.end());
    std::sort(faultP50.begin(), faultP50.end());
    const double off = offP50[offP50.size() / 2], on = onP50[onP50.size() / 2];
    const double faulty = faultP50[faultP50.size() / 2];
    std::sort(apiP50.begin(), apiP50.end());
    const double served = apiP50[apiP50.size() / 2];
    std::sort(offMainUs.begin(), offMainUs.end());
    std::sort(onMainUs.begin(), onMainUs.end());
    std::printf("HTTP interface on, GET /status %d times a second (%ld of %ld answered): p50 %.3f ms against %.3f "
                "ms off: %+.1f %%\n",
                ApiCallsPerSecond, apiAnswered, apiCalls, served, off, 100.0 * (served - off) / off);
    std::printf("fault injection on, no rule matching: p50 %.3f ms against %.3f ms off: %+.1f %%\n", faulty, off,
                100.0 * (faulty - off) / off);
    std::printf(
        "watching the line (consumer and trace file): p50 %.3f ms against %.3f ms off: %+.1f %%; %s\n", on,
        off, 100.0 * (on - off) / off, traceComplete ? "nothing lost from the trace" : "TRACE INCOMPLETE");
    std::printf("main thread CPU per exchange, median of %d: %.2f us with the trace file, %.2f us without\n",
                TraceRounds, onMainUs[onMainUs.size() / 2], offMainUs[offMainUs.size() / 2]);

    socat.Signal(SIGTERM);
    socat.WaitExit(std::chrono::seconds(2));
    fs::remove_all(home);
    return plain.answered == polls && traceComplete ? 0 : 1;
}
