#pragma once

// What the benchmarks share: the master's end of a line, process figures from /proc, percentiles.

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/e2e/master_line.h"

namespace qvs::bench {

namespace fs = std::filesystem;
using qvs::test::Clock;

constexpr auto Patience = std::chrono::milliseconds(2000);

inline bool SocatInstalled() { return std::system("command -v socat >/dev/null 2>&1") == 0; }

// The master's end of the line: either a socat pair's master link or an openpty master.
class MasterEnd {
public:
    // fixedLength: answers of that many bytes (the reference's); 0: frames up to their end character.
    explicit MasterEnd(int fd, std::size_t fixedLength = 0) : fd_(fd), fixedLength_(fixedLength) {}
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
            if (fixedLength_ > 0 ? frame.size() >= fixedLength_ : frame.back() == ETX || frame.back() == EOT)
                return frame;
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
    std::size_t fixedLength_;
};

// A Modbus RTU frame with its CRC appended, for talking to the reference slave.
inline std::string WithModbusCrc(std::string frame) {
    std::uint16_t crc = 0xFFFF;
    for (unsigned char c : frame) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
    return frame;
}

inline void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

// A settings file for a run that answers on the pseudo-terminal at slavePath without any delay.
inline void WriteUndelayedSettings(const fs::path& settings, const std::string& slavePath) {
    std::ofstream(settings) << "[Comm]\r\nCOMPort=" << slavePath
                            << "\r\nWaitBeforeReceive=0\r\nWaitBeforeSend=0\r\nTimeOut=0\r\n";
}

inline bool WaitForPath(const fs::path& path) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!fs::exists(path)) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// utime + stime of a process, or with a thread id of that one thread, in clock ticks.
inline long long CpuTicks(pid_t pid, pid_t thread = 0) {
    const std::string process = "/proc/" + std::to_string(pid);
    std::ifstream in(thread == 0 ? process + "/stat" : process + "/task/" + std::to_string(thread) + "/stat");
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

// Voluntary context switches of all the process's threads: how often it went to sleep and woke.
// With a thread name, only that thread's.
inline long long WakeUps(pid_t pid, const std::string& thread = {}) {
    long long total = 0;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        if (!thread.empty()) {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            if (name != thread) continue;
        }
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atoll(line.c_str() + 24);
        }
    }
    return total;
}

// Resident memory of a process in kB (VmRSS), or -1 when it is gone. RssAnon is the part no other
// process shares: what each further process of the same program adds.
inline long long ResidentKb(pid_t pid, const std::string& field = "VmRSS:") {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + field.size());
    }
    return -1;
}

// Figures for the table make bench prints at the end: one line each, name, the simulator's figure
// and the reference's ("-" where it has none), tab-separated. No file given: nothing is written.
class Summary {
public:
    explicit Summary(std::string path) : path_(std::move(path)) {}
    void Add(const std::string& figure, double simulator, double reference = -1) const {
        if (path_.empty()) return;
        std::ofstream out(path_, std::ios::app);
        char line[256];
        if (reference >= 0) {
            std::snprintf(line, sizeof line, "%s\t%.6g\t%.6g\n", figure.c_str(), simulator, reference);
        } else {
            std::snprintf(line, sizeof line, "%s\t%.6g\t-\n", figure.c_str(), simulator);
        }
        out << line;
    }

private:
    std::string path_;
};

inline double Percentile(std::vector<double> sorted, double p) {
    if (sorted.empty()) return 0;
    const std::size_t i =
        std::min(sorted.size() - 1, static_cast<std::size_t>(p * (sorted.size() - 1) + 0.5));
    return sorted[i];
}

}  // namespace qvs::bench
