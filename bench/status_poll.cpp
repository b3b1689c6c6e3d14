// GET /status while a master polls sixteen modules back to back, with a trace file, a fault rule and
// (unless --read-stdout) a standard output nobody reads: the API's turnaround (p50, p99, max) and the
// polls per second. With --report=<s>, the process's RSS, descriptors and threads every so often,
// which makes a long run of it a soak.
//
//   status_poll [--seconds=<n>] [--api-rate=<calls a second, 0 back to back>] [--report=<s>]
//               [--read-stdout]
//     default 20 s, back to back, a report at the end only


#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../tests/e2e/loopback_http.h"
#include "../tests/e2e/master_line.h"
#include "bench_support.h"

using namespace qvs;
using namespace qvs::test;
using namespace qvs::bench;
namespace fs = std::filesystem;

namespace {

// The simulator gets modules 2 through Modules on its command line, and the master thread cycles m
// over 0 to Modules-1, addressing each request with 0xA1 + m, which gives 0xA1 to 0xB0.
constexpr int Modules = 16;

// One GET on a fresh connection; true when a 200 came back whole.
bool Get(int port, const std::string& path) {
    // Only the status line is judged. Any answer that does not begin with "HTTP/1.1 200", an empty
    // one included, counts as a failure.
    return HttpGet(port, path, std::chrono::seconds(5)).rfind("HTTP/1.1 200", 0) == 0;
}

struct ProcessFigures {
    long rssKb = 0;
    int threads = 0;
    int descriptors = 0;
};

// Reads VmRSS and Threads from /proc/<pid>/status and counts the entries under /proc/<pid>/fd. If
// the process is gone, both reads yield nothing and every figure stays 0. atol stops at " kB", so
// rssKb is the bare number.
ProcessFigures Measure(pid_t pid) {
    ProcessFigures f;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::atol(line.c_str() + 6);
        if (line.rfind("Threads:", 0) == 0) f.threads = std::atoi(line.c_str() + 8);
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        (void)entry;
        ++f.descriptors;
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 20;
    double apiRate = 0;
    int reportEvery = 0;
    bool readStdout = false;
    // --seconds=0 or a negative count fails the first test and falls through to the usage message.
    // --api-rate of 0 or below means back to back, and --report of 0 or below leaves one interval
    // spanning the whole run.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0 && std::atoi(a.c_str() + 10) > 0) {
            seconds = std::atoi(a.c_str() + 10);
        } else if (a.rfind("--api-rate=", 0) == 0) {
            apiRate = std::atof(a.c_str() + 11);
        } else if (a.rfind("--report=", 0) == 0) {
            reportEvery = std::atoi(a.c_str() + 9);
        } else if (a == "--read-stdout") {
            readStdout = true;
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--seconds=<n>] [--api-rate=<per second>] [--report=<s>] [--read-stdout]\n",
                argv[0]);
            return 2;
        }
    }

    char templ[] = "/tmp/qvs-bench-XXXXXX";
    if (mkdtemp(templ) == nullptr) return 1;
    const fs::path home = templ;
    PtyMaster line;
    if (!line.Ok()) return 1;
    const fs::path settings = home / "bench.cli";
    WriteUndelayedSettings(settings, line.SlavePath());
    const int port = FreePort();
    std::vector<std::string> args = {"--headless",      "-c",
                                     settings.string(), "--trace",
                                     "--trace-file",    (home / "trace.jsonl").string(),
                                     "--fault",         "checksum:p=0.001",
                                     "--api",           std::to_string(port)};
    // Module 1 is not added here. This loop adds 2 through 16, each with ":5" after its number.
    for (int m = 2; m <= Modules; ++m) {
        args.push_back("--module");
        args.push_back(std::to_string(m) + ":5");
    }
    const char* binary = std::getenv("QVS_SIM_BINARY");
    SimProcess sim;
    if (!sim.Start(binary != nullptr && *binary != '\0' ? binary : QVS_SIM_BINARY, args,
                   {{"HOME", home.string()}}, (home / "stdout.txt").string(), true)) {
        return 1;
    }
    std::atomic<bool> stop{false};
    std::thread reader;
    // This drains the pipe until read returns 0 or fails, which happens once the simulator's end
    // closes at its exit. That is why the thread is joined only after WaitExit.
    if (readStdout) {
        reader = std::thread([&] {
            char buffer[65536];
            while (read(sim.StdoutPipe(), buffer, sizeof buffer) > 0) {
            }
        });
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Each probe waits up to 200 ms. The run gives up 10 s after this point if no answer has come.
    while (line.Poll({0x00, 0x07}, false, std::chrono::milliseconds(200)).empty()) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "the simulator does not answer\n");
            return 1;
        }
    }

    std::atomic<long long> polls{0};
    std::thread master([&] {
        // stop is checked once per exchange, and ReadFrame waits at most 100 ms, so the thread
        // ends about one exchange after stop is set. polls counts every request sent, whether or
        // not it was answered.
        for (int m = 0; !stop; m = (m + 1) % Modules) {
            line.Write(RequestFrame({0x51, 10}, static_cast<std::uint8_t>(0xA1 + m)));
            line.ReadFrame(std::chrono::milliseconds(100));
            ++polls;
        }
    });

    std::printf(
        "16 modules polled back to back, trace file, fault rule, standard output %s; GET /status %s\n",
        readStdout ? "read" : "not read",
        apiRate > 0 ? (std::to_string(apiRate) + " a second").c_str() : "back to back");
    std::printf("%8s %10s %10s %8s %6s\n", "seconds", "polls", "RSS kB", "threads", "fds");
    std::vector<double> latencies;
    int failures = 0;
    const auto start = Clock::now();
    // Without --report the interval is the whole run, so a row prints only if the last GET
    // finishes at or after the run's end.
    auto nextReport = start + std::chrono::seconds(reportEvery > 0 ? reportEvery : seconds);
    auto nextCall = start;
    while (Clock::now() < start + std::chrono::seconds(seconds)) {
        if (apiRate > 0) {
            std::this_thread::sleep_until(nextCall);
            // nextCall advances by a fixed step from start rather than from the moment of the
            // call. With apiRate 50 the step is 20000 µs, and after a slow GET the overdue calls
            // go out back to back, because sleep_until returns at once for a past time.
            nextCall += std::chrono::microseconds(static_cast<long long>(1e6 / apiRate));
        }
        const auto before = Clock::now();
        if (!Get(port, "/api/v1/status")) ++failures;
        // Each GET opens a fresh connection, so the latency includes connection setup.
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        if (Clock::now() >= nextReport) {
            const ProcessFigures f = Measure(sim.Pid());
            std::printf("%8.0f %10lld %10ld %8d %6d\n",
                        std::chrono::duration<double>(Clock::now() - start).count(), polls.load(), f.rssKb,
                        f.threads, f.descriptors);
            std::fflush(stdout);
            nextReport += std::chrono::seconds(reportEvery > 0 ? reportEvery : seconds);
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    // The master is joined before SIGTERM, so the exit time is taken with no polling going on.
    master.join();
    sim.Signal(SIGTERM);
    const auto signalled = Clock::now();
    const int status = sim.WaitExit(std::chrono::seconds(10));
    const double exitMs = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
    if (reader.joinable()) reader.join();

    std::sort(latencies.begin(), latencies.end());
    std::printf("GET /status: %zu calls, %d failed, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                latencies.size(), failures, Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                latencies.empty() ? 0.0 : latencies.back());
    std::printf("polls: %.0f a second; exit after SIGTERM: %.0f ms (%s)\n",
                static_cast<double>(polls) / elapsed, exitMs, WIFEXITED(status) ? "ended" : "did not end");
    fs::remove_all(home);
    // The exit code reflects only whether the simulator ended normally. Failed GETs and its exit
    // status do not count.
    return WIFEXITED(status) ? 0 : 1;
}
