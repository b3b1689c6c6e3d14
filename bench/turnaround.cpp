// Turnaround of the headless simulator on a pseudo-terminal pair: N back-to-back polls with the
// waits at 0, then the simulator's CPU use on a silent connected line.
//
//   turnaround [polls] [--openpty] [--timeout=<ms>]
//     default 10000 polls; a socat pair when socat is there; the TimeOut setting 0 (read timeouts
//     from the line speed) unless given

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

using namespace qvs;
using namespace qvs::e2e;
namespace fs = std::filesystem;

namespace {

constexpr auto Patience = std::chrono::milliseconds(2000);
constexpr int SilentSeconds = 10;

bool SocatInstalled() { return std::system("command -v socat >/dev/null 2>&1") == 0; }

// The master's end of the line: either a socat pair's master link or an openpty master.
class MasterEnd {
public:
    explicit MasterEnd(int fd) : fd_(fd) {}
    ~MasterEnd() {
        if (fd_ >= 0) close(fd_);
    }
    int Fd() const { return fd_; }

    bool Write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads one answer frame; firstByte is when its first byte was read.
    std::string ReadFrame(Clock::time_point& firstByte) {
        std::string frame;
        const auto deadline = Clock::now() + Patience;
        char buffer[512];
        while (Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            if (frame.empty()) firstByte = Clock::now();
            frame.append(buffer, static_cast<std::size_t>(n));
            if (frame.back() == ETX || frame.back() == EOT) return frame;
        }
        return frame;
    }

    void Drain() {
        char buffer[512];
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, 20) > 0 && read(fd_, buffer, sizeof buffer) > 0) {
        }
    }

private:
    int fd_;
};

void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

bool WaitForPath(const fs::path& path) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!fs::exists(path)) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// utime + stime of a process, in clock ticks.
long long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Fields after the name start at 3 (state); utime is 14 and stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

double Percentile(std::vector<double> sorted, double p) {
    if (sorted.empty()) return 0;
    const std::size_t i =
        std::min(sorted.size() - 1, static_cast<std::size_t>(p * (sorted.size() - 1) + 0.5));
    return sorted[i];
}

}  // namespace

int main(int argc, char** argv) {
    int polls = 10000;
    bool useSocat = true;
    int timeOut = 0;
    int modules = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--modules=", 0) == 0 && std::atoi(a.c_str() + 10) >= 1 &&
            std::atoi(a.c_str() + 10) <= 16) {
            modules = std::atoi(a.c_str() + 10);
        } else if (a == "--openpty") {
            useSocat = false;
        } else if (a.rfind("--timeout=", 0) == 0) {
            timeOut = std::atoi(a.c_str() + 10);
        } else if (std::atoi(a.c_str()) > 0) {
            polls = std::atoi(a.c_str());
        } else {
            std::fprintf(stderr, "usage: %s [polls] [--openpty] [--timeout=<ms>] [--modules=<1..16>]\n",
                         argv[0]);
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
    // The polled module is module 1 (address 1); the others sit on the line at addresses 2 and up.
    std::vector<std::string> simArgs = {"--headless", "-c", settings.string()};
    for (int m = 2; m <= modules; ++m) {
        simArgs.push_back("--module");
        simArgs.push_back(std::to_string(m) + ":5");
    }
    SimProcess sim;
    sim.Start(binary != nullptr && *binary != '\0' ? binary : QVS_SIM_BINARY, simArgs,
              {{"HOME", home.string()}}, (home / "stdout.txt").string());

    const std::string request = RequestFrame({0x22, 0x01, 0x00});
    Clock::time_point first;
    bool answering = false;
    for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until && !answering;) {
        line.Write(request);
        answering = !DecodeAnswer(line.ReadFrame(first), false).empty();
    }
    if (!answering) {
        std::fprintf(stderr, "the simulator does not answer\n");
        return 1;
    }
    line.Drain();

    std::vector<double> turnaroundMs;
    turnaroundMs.reserve(polls);
    int answered = 0;
    const auto start = Clock::now();
    for (int i = 0; i < polls; ++i) {
        if (!line.Write(request)) break;
        const auto written = Clock::now();
        const std::string frame = line.ReadFrame(first);
        if (DecodeAnswer(frame, false).size() == 4) {
            ++answered;
            turnaroundMs.push_back(std::chrono::duration<double, std::milli>(first - written).count());
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(turnaroundMs.begin(), turnaroundMs.end());

    std::printf("line: %s, TimeOut=%d, modules on the line: %d\n",
                useSocat ? "socat pty pair" : "openpty pair", timeOut, modules);
    std::printf("answered: %d/%d\n", answered, polls);
    std::printf(
        "turnaround (last request byte written to first answer byte read), ms: p50 %.3f  p99 %.3f  max "
        "%.3f\n",
        Percentile(turnaroundMs, 0.50), Percentile(turnaroundMs, 0.99),
        turnaroundMs.empty() ? 0.0 : turnaroundMs.back());
    std::printf("polls per second: %.0f\n", answered / seconds);
    std::fflush(stdout);

    const long long before = CpuTicks(sim.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(SilentSeconds));
    const long long after = CpuTicks(sim.Pid());
    const double cpu = 100.0 * static_cast<double>(after - before) / (sysconf(_SC_CLK_TCK) * SilentSeconds);
    std::printf("silent connected line: %.2f %% of one core over %d s\n", cpu, SilentSeconds);

    sim.Signal(SIGTERM);
    sim.WaitExit(std::chrono::seconds(5));
    socat.Signal(SIGTERM);
    socat.WaitExit(std::chrono::seconds(2));
    fs::remove_all(home);
    return answered == polls ? 0 : 1;
}
