// The line's turnaround while the web view is open: a master polls sixteen modules back to back on a
// pseudo-terminal for a while with no page open, then as long again with pages open. A page here is
// what the web view asks for: the traffic's event stream read as it comes, and once a second the
// status, the kiln run and the selected module's values (the module list and fault rules every third
// second). Prints the turnaround (p50, p99, max) and polls per second of each phase, the process's
// RSS over the run, and the events each page got with the drops the stream reported.
//
//   web_view_load [--seconds=<n per phase>] [--pages=<n>]
//     default 60 s and two pages

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "../tests/e2e/loopback_http.h"
#include "../tests/e2e/master_line.h"
#include "bench_support.h"

using namespace qvs;
using namespace qvs::test;
using namespace qvs::bench;
namespace fs = std::filesystem;

namespace {

// Drives one simulator that has sixteen modules and an HTTP API on a free loopback port, polling
// it over a pseudo-terminal through Poll in two phases of equal length. Between the phases main
// creates the Page objects. Each Page starts two threads on construction that run until the shared
// stop flag is set, and destroying a Page joins them, so stop must be set before the pages are
// cleared. Poll collects sorted turnaround times and RSS samples into a Phase, and Print turns a
// Phase into one row of the table.
constexpr int Modules = 16;

// Resident set size in kB from the VmRSS line of /proc/<pid>/status; returns 0 when the file or
// line is missing, as once the process is gone.
long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The offset skips the "VmRSS:" label; atol skips the spaces before the number.
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// One page: the event stream on its own connection, and the page's calls once a second.
class Page {
public:
    // Both threads start here and keep reading stop, so the flag must outlive the Page.
    Page(int port, std::atomic<bool>& stop) : port_(port), stop_(stop) {
        stream_ = std::thread([this] { Stream(); });
        calls_ = std::thread([this] { Calls(); });
    }
    // Blocks until both threads notice stop; a Calls thread may first finish a request that can
    // take up to 5 s.
    ~Page() {
        stream_.join();
        calls_.join();
    }
    // The counters are atomics because main reads them while the threads may still write.
    long long Events() const { return events_; }
    long long Dropped() const { return dropped_; }
    int FailedCalls() const { return failed_; }

private:
    void Stream() {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        const std::string request = "GET /api/v1/traffic/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // If connect or the request write fails, this page records no events at all.
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            write(s, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            close(s);
            return;
        }
        std::string pending;
        char buffer[65536];
        while (!stop_) {
            pollfd p{s, POLLIN, 0};
            // The 100 ms wait bounds how long the thread takes to see stop; a timeout or a poll
            // error both just loop.
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(s, buffer, sizeof buffer);
            // The server closing the stream, or a read error, ends the stream before stop.
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            // Events end at a blank line; an event cut by a read stays in pending until its rest
            // arrives.
            while ((end = pending.find("\n\n")) != std::string::npos) {
                const std::string event = pending.substr(0, end);
                pending.erase(0, end + 2);
                if (event.rfind("event: exchange", 0) == 0) ++events_;
                const auto d = event.find("{\"dropped\":");
                if (event.rfind("event: dropped", 0) == 0 && d != std::string::npos) {
                    // Keeps the latest reported count rather than a sum; 11 is the length of the
                    // {"dropped": prefix.
                    dropped_ = std::atoll(event.c_str() + d + 11);
                }
            }
        }
        close(s);
    }

    void Calls() {
        for (int tick = 0; !stop_; ++tick) {
            const auto next = Clock::now() + std::chrono::seconds(1);
            std::vector<std::string> paths = {"/api/v1/status", "/api/v1/kiln", "/api/v1/modules/1/values"};
            // Ticks 0, 3, 6 and so on add the module list and the fault rules.
            if (tick % 3 == 0) {
                paths.push_back("/api/v1/modules");
                paths.push_back("/api/v1/faults");
            }
            for (const auto& path : paths) {
                // Any reply not starting with a 200 status line, an empty one after a timeout
                // included, counts as a failed call.
                if (HttpGet(port_, path, std::chrono::seconds(5)).rfind("HTTP/1.1 200", 0) != 0) ++failed_;
            }
            while (!stop_ && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    int port_;
    std::atomic<bool>& stop_;
    std::atomic<long long> events_{0};
    std::atomic<long long> dropped_{0};
    std::atomic<int> failed_{0};
    std::thread stream_;
    std::thread calls_;
};

// turnaroundMs is sorted ascending once Poll returns; the RSS figures are in kB.
struct Phase {
    std::vector<double> turnaroundMs;
    double seconds = 0;
    long rssStart = 0, rssEnd = 0, rssMax = 0;
};

// Polls the modules in turn for the given time, each poll's time from the request written to the
// answer's last byte.
Phase Poll(PtyMaster& line, pid_t sim, int seconds) {
    Phase phase;
    phase.rssStart = RssKb(sim);
    const auto start = Clock::now();
    auto nextSample = start + std::chrono::seconds(1);
    // m runs 0 to 15 and back to 0; time is checked only between polls, so a phase overruns by up
    // to one poll.
    for (int m = 0; Clock::now() < start + std::chrono::seconds(seconds); m = (m + 1) % Modules) {
        const auto before = Clock::now();
        // The address byte runs from 0xA1 for m = 0 up to 0xB0 for m = 15.
        line.Write(RequestFrame({0x51, 66}, static_cast<std::uint8_t>(0xA1 + m)));
        // An empty read after 200 ms counts as no answer and adds no time.
        if (!line.ReadFrame(std::chrono::milliseconds(200)).empty()) {
            phase.turnaroundMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        }
        // RSS is sampled at most once a second, between polls.
        if (Clock::now() >= nextSample) {
            phase.rssMax = std::max(phase.rssMax, RssKb(sim));
            nextSample += std::chrono::seconds(1);
        }
    }
    phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    phase.rssEnd = RssKb(sim);
    // Start and end are included so that even a phase shorter than a second has a maximum.
    phase.rssMax = std::max({phase.rssMax, phase.rssStart, phase.rssEnd});
    std::sort(phase.turnaroundMs.begin(), phase.turnaroundMs.end());
    return phase;
}

void Print(const char* name, const Phase& p) {
    // The polls column and the rate count answered polls only; the max is the sorted vector's last
    // entry, or 0 when nothing was answered.
    std::printf("%-18s %8zu %8.0f %9.3f %9.3f %9.3f %9ld %9ld %9ld\n", name, p.turnaroundMs.size(),
                static_cast<double>(p.turnaroundMs.size()) / p.seconds, Percentile(p.turnaroundMs, 0.5),
                Percentile(p.turnaroundMs, 0.99), p.turnaroundMs.empty() ? 0.0 : p.turnaroundMs.back(),
                p.rssStart, p.rssMax, p.rssEnd);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    int pages = 2;
    // Any other argument, or a --seconds or --pages value that is not positive such as --pages=0,
    // gives the usage message and exit code 2.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0 && std::atoi(a.c_str() + 10) > 0) {
            seconds = std::atoi(a.c_str() + 10);
        } else if (a.rfind("--pages=", 0) == 0 && std::atoi(a.c_str() + 8) > 0) {
            pages = std::atoi(a.c_str() + 8);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds=<n per phase>] [--pages=<n>]\n", argv[0]);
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
    std::vector<std::string> args = {"--headless", "-c", settings.string(), "--api", std::to_string(port)};
    // Modules 2 to 16 are added on the command line, one --module pair each.
    for (int m = 2; m <= Modules; ++m) {
        args.push_back("--module");
        args.push_back(std::to_string(m) + ":5");
    }
    const char* binary = std::getenv("QVS_SIM_BINARY");
    SimProcess sim;
    if (!sim.Start(binary != nullptr && *binary != '\0' ? binary : QVS_SIM_BINARY, args,
                   {{"HOME", home.string()}}, (home / "stdout.txt").string())) {
        return 1;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Ready only when the line answers and the API returns 200; both are retried for up to 10 s.
    while (line.Poll({0x00, 0x07}, false, std::chrono::milliseconds(200)).empty() ||
           HttpGet(port, "/api/v1/status", std::chrono::seconds(1)).rfind("HTTP/1.1 200", 0) != 0) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "the simulator does not answer\n");
            return 1;
        }
    }

    std::printf("16 modules polled back to back, %d s without pages, then %d s with %d pages open\n", seconds,
                seconds, pages);
    std::printf("%-18s %8s %8s %9s %9s %9s %9s %9s %9s\n", "", "polls", "a second", "p50 ms", "p99 ms",
                "max ms", "RSS0 kB", "RSSmax kB", "RSS1 kB");
    // The first phase runs before any page exists.
    const Phase without = Poll(line, sim.Pid(), seconds);
    Print("no page", without);

    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Page>> open;
    // Each page starts its threads at once, so their first calls overlap the start of the second
    // phase.
    for (int i = 0; i < pages; ++i) open.push_back(std::make_unique<Page>(port, stop));
    const Phase with = Poll(line, sim.Pid(), seconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last events reach the pages
    // Set before open.clear() so that the joins in the Page destructors return.
    stop = true;
    const std::string label = std::to_string(pages) + " pages open";
    Print(label.c_str(), with);
    for (std::size_t i = 0; i < open.size(); ++i) {
        std::printf("page %zu: %lld exchange events, %lld dropped (as the stream reported), %d calls failed\n",
                    i + 1, open[i]->Events(), open[i]->Dropped(), open[i]->FailedCalls());
    }
    open.clear();
    std::printf("p50 turnaround with pages over without: %.2f\n",
                Percentile(with.turnaroundMs, 0.5) / std::max(1e-9, Percentile(without.turnaroundMs, 0.5)));
    sim.Signal(SIGTERM);
    const int status = sim.WaitExit(std::chrono::seconds(10));
    fs::remove_all(home);
    // The exit code is 0 only when the status WaitExit gives shows a normal exit.
    return WIFEXITED(status) ? 0 : 1;
}
