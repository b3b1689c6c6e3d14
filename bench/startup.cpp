// Start-up of the headless simulator beside the libmodbus RTU slave: from exec to the first correct
// answer, the median and the slowest of a series of starts. Correct means the saved value, not the
// zeros a module holds before its values are published; the simulator opens a virtual port, which a
// master can only open once it exists, while the reference's line exists before it starts.
//
//   startup [starts] [--summary=<file>]
//     default 10 starts each

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../tests/e2e/master_line.h"
#include "bench_support.h"

using namespace qvs;
using namespace qvs::test;
using namespace qvs::bench;
namespace fs = std::filesystem;

namespace {

constexpr auto GiveUpAfter = std::chrono::seconds(10);
// How long one request waits for its answer before the next is sent.
constexpr auto RequestPatience = std::chrono::milliseconds(20);
// The saved air temperature of channel 1, in tenths of a degree; the answer carries hundredths.
constexpr int SavedTemp1 = 600;
constexpr int AnsweredTemp1 = 6000;

// What arrives within patience, stopping once expected bytes are in.
std::string ReadAnswer(int fd, std::size_t expected, std::chrono::milliseconds patience) {
    std::string answer;
    const auto deadline = Clock::now() + patience;
    char buffer[256];
    while (answer.size() < expected) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
}

// Polls fd until an answer for which correct holds comes; the time of its arrival, or nothing.
template <typename Correct>
std::optional<Clock::time_point> FirstCorrectAnswer(int fd, const std::string& request,
                                                    std::size_t answerSize, Correct&& correct,
                                                    Clock::time_point giveUp) {
    std::string pending;
    while (Clock::now() < giveUp) {
        if (!WriteLine(fd, request)) return std::nullopt;
        pending += ReadAnswer(fd, answerSize, RequestPatience);
        // Requests sent before the slave listened are answered in a row: judge each answer.
        while (pending.size() >= answerSize) {
            const std::string answer = pending.substr(0, answerSize);
            pending.erase(0, answerSize);
            if (correct(answer)) return Clock::now();
        }
    }
    return std::nullopt;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One start of the simulator on a virtual port of its own; ms to its first correct answer, or -1.
double StartSimulator(const fs::path& home, int round) {
    const fs::path settings = home / "startup.cli";
    // Written afresh each time: the run before saved its own sections into the file.
    std::ofstream(settings) << "[Comm]\r\nWaitBeforeReceive=0\r\nWaitBeforeSend=0\r\n"
                            << "[Config]\r\nTipQVS=5\r\nDodaci=0\r\n"
                            << "[Value]\r\nTemp1=" << SavedTemp1 << "\r\nTemp1S=2\r\n";
    const fs::path link = home / ("sim-line-" + std::to_string(round));
    const std::string request = RequestFrame({0x22, 0x01, 0x00});
    // STX, A, four packet bytes and the checksum as pairs, ETX.
    const std::size_t answerSize = 2 + 2 * 5 + 1;
    const auto correct = [](const std::string& frame) {
        const Bytes bytes = DecodeAnswer(frame, false);
        return bytes.size() == 4 && (bytes[2] << 8 | bytes[3]) == AnsweredTemp1;
    };

    SimProcess sim;
    const auto exec = Clock::now();
    const auto giveUp = exec + GiveUpAfter;
    if (!sim.Start(QVS_SIM_BINARY, {"--headless", "-c", settings.string(), "--virtual-port", link.string()},
                   {{"HOME", home.string()}}, (home / "sim-stdout.txt").string()))
        return -1;
    int fd = -1;
    while (fd < 0 && Clock::now() < giveUp) {
        if (fs::is_symlink(link)) fd = OpenMasterPort(link.string());
        if (fd < 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::optional<Clock::time_point> answered;
    if (fd >= 0) {
        answered = FirstCorrectAnswer(fd, request, answerSize, correct, giveUp);
        close(fd);
    }
    sim.Signal(SIGTERM);
    sim.WaitExit(std::chrono::seconds(5));
    return answered ? Ms(*answered - exec) : -1;
}

#ifdef QVS_REFERENCE_SLAVE
// One start of the reference on a pseudo-terminal made before it starts.
double StartReference(const fs::path& home) {
    PtyMaster line;
    if (!line.Ok()) return -1;
    const int fd = dup(line.Fd());
    // Registers 0 and 1 hold 0 and 7.
    const std::string request = WithModbusCrc({'\x01', '\x03', '\x00', '\x00', '\x00', '\x02'});
    const std::string expected = WithModbusCrc({'\x01', '\x03', '\x04', '\x00', '\x00', '\x00', '\x07'});
    SimProcess reference;
    const auto exec = Clock::now();
    const auto giveUp = exec + GiveUpAfter;
    if (!reference.Start(QVS_REFERENCE_SLAVE, {line.SlavePath()}, {}, (home / "reference.txt").string())) {
        close(fd);
        return -1;
    }
    const auto answered = FirstCorrectAnswer(
        fd, request, expected.size(), [&](const std::string& answer) { return answer == expected; }, giveUp);
    close(fd);
    reference.Signal(SIGTERM);
    reference.WaitExit(std::chrono::seconds(5));
    return answered ? Ms(*answered - exec) : -1;
}
#endif

struct Series {
    double median = -1, slowest = -1;
    int failed = 0;
};

template <typename Start>
Series Measure(int starts, Start&& start) {
    std::vector<double> ms;
    Series s;
    for (int i = 0; i < starts; ++i) {
        const double t = start(i);
        if (t < 0) {
            ++s.failed;
        } else {
            ms.push_back(t);
        }
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        s.median = Percentile(ms, 0.5);
        s.slowest = ms.back();
    }
    return s;
}

void Print(const char* name, const Series& s, int starts) {
    std::printf("  %-9s median %.1f  slowest %.1f", name, s.median, s.slowest);
    if (s.failed > 0) std::printf("  (%d of %d starts never answered correctly)", s.failed, starts);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    int starts = 10;
    std::string summaryPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--summary=", 0) == 0) {
            summaryPath = a.substr(10);
        } else if (std::atoi(a.c_str()) > 0) {
            starts = std::atoi(a.c_str());
        } else {
            std::fprintf(stderr, "usage: %s [starts] [--summary=<file>]\n", argv[0]);
            return 2;
        }
    }
    char templ[] = "/tmp/qvs-bench-XXXXXX";
    if (mkdtemp(templ) == nullptr) return 1;
    const fs::path home = templ;

    std::printf("start-up, exec to the first correct answer, ms (%d starts each)\n", starts);
    const Series sim = Measure(starts, [&](int round) { return StartSimulator(home, round); });
    Print("simulator", sim, starts);
    Series reference;
#ifdef QVS_REFERENCE_SLAVE
    reference = Measure(starts, [&](int) { return StartReference(home); });
    Print("reference", reference, starts);
    if (sim.median > 0 && reference.median > 0)
        std::printf("  ratio     median %.2f\n", sim.median / reference.median);
#endif
    std::fflush(stdout);
    Summary(summaryPath).Add("start-up ms to first correct answer (median)", sim.median, reference.median);
    fs::remove_all(home);
    return sim.failed == 0 && reference.failed == 0 ? 0 : 1;
}
