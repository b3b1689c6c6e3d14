// The orderly exit of the headless simulator with a large settings file (about 11 MB, most of it a
// section the program does not know and keeps): from SIGTERM to the process's end, the median and
// the slowest of a series, and whether the file came out whole.
//
//   exit_time [exits]
//     default 5 exits

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/e2e/master_line.h"
#include "bench_support.h"

using namespace qvs;
using namespace qvs::test;
using namespace qvs::bench;
namespace fs = std::filesystem;

namespace {

constexpr int PaddingKeys = 212000;

// The line settings, then a kept section of PaddingKeys keys; about 11 MB.
void WriteLargeSettings(const fs::path& path, const std::string& port) {
    std::ofstream out(path, std::ios::binary);
    out << "[Comm]\r\nCOMPort=" << port << "\r\nWaitBeforeReceive=0\r\nWaitBeforeSend=0\r\nTimeOut=0\r\n";
    out << "[Padding]\r\n";
    const std::string filler(40, 'x');
    for (int i = 0; i < PaddingKeys; ++i) out << "Key" << i << '=' << filler << "\r\n";
}

double ChildCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    int exits = 5;
    if (argc > 2 || (argc == 2 && std::atoi(argv[1]) <= 0)) {
        std::fprintf(stderr, "usage: %s [exits]\n", argv[0]);
        return 2;
    }
    if (argc == 2) exits = std::atoi(argv[1]);

    char templ[] = "/tmp/qvs-bench-XXXXXX";
    if (mkdtemp(templ) == nullptr) return 1;
    const fs::path home = templ;
    std::vector<double> ms;
    int failed = 0;
    double cpuBefore = ChildCpuSeconds();
    double exitCpu = 0;
    std::uintmax_t size = 0, smallest = UINTMAX_MAX;
    for (int round = 0; round < exits; ++round) {
        PtyMaster line;
        if (!line.Ok()) return 1;
        const fs::path settings = home / "large.cli";
        WriteLargeSettings(settings, line.SlavePath());
        size = fs::file_size(settings);
        SimProcess sim;
        if (!sim.Start(QVS_SIM_BINARY, {"--headless", "-c", settings.string()}, {{"HOME", home.string()}},
                       (home / "stdout.txt").string())) {
            return 1;
        }
        // Answering means the start, with its reading of the file, is over.
        const auto giveUp = Clock::now() + std::chrono::seconds(20);
        bool answered = false;
        while (!answered && Clock::now() < giveUp) {
            answered = !line.Poll({0x00, 0x07}, false, std::chrono::milliseconds(200)).empty();
        }
        // What the start cost is not the exit's: count the child's CPU from here (it is reaped below).
        const auto signalled = Clock::now();
        sim.Signal(SIGTERM);
        const int status = sim.WaitExit(std::chrono::seconds(30));
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
        const double cpu = ChildCpuSeconds();
        if (!answered || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
        } else {
            ms.push_back(took);
            exitCpu += cpu - cpuBefore;
        }
        cpuBefore = cpu;
        smallest = std::min(smallest, fs::file_size(settings));
    }
    std::sort(ms.begin(), ms.end());
    std::printf("orderly exit (SIGTERM to end) with a %.1f MB settings file, %d exits\n",
                static_cast<double>(size) / 1e6, exits);
    if (!ms.empty()) {
        std::printf("  median %.0f ms  slowest %.0f ms  (a whole run's CPU, start included: %.2f s a run)\n",
                    Percentile(ms, 0.5), ms.back(), exitCpu / static_cast<double>(ms.size()));
    }
    std::printf("  settings file after the exits: %s\n",
                smallest >= size ? "whole" : "SHORTER than written: keys were lost");
    if (failed > 0) std::printf("  %d of %d runs did not start or end cleanly\n", failed, exits);
    fs::remove_all(home);
    return failed == 0 && smallest >= size ? 0 : 1;
}
