#pragma once

// Playing the master against the built simulator: a pseudo-terminal whose slave the simulator
// opens, request frames built with the frame codec, and the simulator as a child process.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../support/pty_pair.h"
#include "comm/frame.h"

namespace qvs::test {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t DefaultA = 0xA1;   // address 1 with mask 160
constexpr std::uint8_t DefaultRA = 0x41;  // redirect address 1 with mask 64

inline std::uint8_t Xor(const Bytes& bytes) {
    std::uint8_t c = 0;
    for (auto b : bytes) c ^= b;
    return c;
}

inline std::string EncodeAll(const Bytes& bytes) {
    std::string text;
    for (auto b : bytes) text += EncodeByte(b);
    return text;
}

// As the simulator's trace prints bytes: two lower-case hex digits each, separated by blanks.
inline std::string HexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

// SOH, A, the encoded bytes and their checksum, EOT.
inline std::string RequestFrame(const Bytes& bytes, std::uint8_t a = DefaultA) {
    return std::string(1, SOH) + static_cast<char>(a) + EncodeAll(bytes) + EncodeByte(Xor(bytes)) +
           std::string(1, EOT);
}

// The same request inside the redirect envelope.
inline std::string RedirectFrame(const Bytes& bytes, std::uint8_t a = DefaultA, std::uint8_t ra = DefaultRA) {
    return std::string(1, SOH) + static_cast<char>(ra) + EncodeByte(RedirectMarker) + EncodeByte(a) +
           EncodeAll(bytes) + EncodeByte(Xor(bytes)) + EncodeByte(a ^ 0xFF) + std::string(1, EOT);
}

// Packet bytes of an answer frame without its checksum; empty when the frame is not a valid
// answer from address a (plain: STX A pairs ETX; redirect: the envelope around them).
inline Bytes DecodeAnswer(const std::string& frame, bool redirect, std::uint8_t a = DefaultA,
                          std::uint8_t ra = DefaultRA) {
    std::string pairs;
    if (redirect) {
        if (frame.size() < 11 || frame.front() != SOH || frame.back() != EOT) return {};
        if (static_cast<std::uint8_t>(frame[1]) != ra || frame.substr(2, 2) != EncodeByte(RedirectMarker) ||
            frame.substr(4, 2) != EncodeByte(a) || frame.substr(frame.size() - 3, 2) != EncodeByte(a ^ 0xFF))
            return {};
        pairs = frame.substr(6, frame.size() - 9);
    } else {
        if (frame.size() < 5 || frame.front() != STX || frame.back() != ETX) return {};
        if (static_cast<std::uint8_t>(frame[1]) != a) return {};
        pairs = frame.substr(2, frame.size() - 3);
    }
    if (pairs.size() % 2 != 0 || pairs.size() < 4) return {};
    Bytes bytes;
    for (std::size_t i = 0; i < pairs.size(); i += 2) bytes.push_back(DecodeByte(pairs[i], pairs[i + 1]));
    if (Xor(bytes) != 0) return {};
    bytes.pop_back();
    return bytes;
}

// The master's end of a pseudo-terminal; the simulator opens SlavePath(). The slave stays open
// here too, so the master never sees a hang-up while the simulator reopens the port.
// A master's end of a line, by descriptor: the test's pseudo-terminal or a port the simulator serves.
inline bool WriteLine(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One answer frame: from its start character to its end character, or what came until the
// deadline. Bytes before a start character are dropped.
inline std::string ReadFrame(int fd, std::chrono::milliseconds patience) {
    std::string frame;
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
        char c;
        if (read(fd, &c, 1) != 1) break;
        if (frame.empty() && c != STX && c != SOH) continue;
        frame += c;
        if (c == ETX || (c == EOT && frame.front() == SOH)) return frame;
    }
    return frame;
}

// Sends a request and reads its answer; empty when none came in time.
inline Bytes PollLine(int fd, const Bytes& request, bool redirect = false,
                      std::chrono::milliseconds patience = std::chrono::milliseconds(2000)) {
    if (!WriteLine(fd, redirect ? RedirectFrame(request) : RequestFrame(request))) return {};
    return DecodeAnswer(ReadFrame(fd, patience), redirect);
}

// Opens a serial port by path as a master would: raw, not the controlling terminal. -1 on failure.
inline int OpenMasterPort(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

class PtyMaster : public PtyPair {
public:
    int Fd() const { return Master(); }
    bool Write(const std::string& bytes) { return WriteLine(Fd(), bytes); }
    std::string ReadFrame(std::chrono::milliseconds patience) { return test::ReadFrame(Fd(), patience); }
    Bytes Poll(const Bytes& request, bool redirect = false,
               std::chrono::milliseconds patience = std::chrono::milliseconds(2000)) {
        return PollLine(Fd(), request, redirect, patience);
    }
};

// The simulator as a child process with its own environment; killed if still running at the end.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdoutPipe_ >= 0) close(stdoutPipe_);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Standard output goes to stdoutPath, standard error to stdoutPath + ".err"; with pipeStdout,
    // standard output is a pipe whose reading end StdoutPipe gives.
    bool Start(const std::string& binary, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& stdoutPath,
               bool pipeStdout = false) {
        // Everything the child needs is built before the fork: after it only system calls run.
        std::map<std::string, std::string> merged;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [key, value] : env) merged[key] = value;
        std::vector<std::string> envText;
        for (const auto& [key, value] : merged) envText.push_back(key + "=" + value);
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argText{binary};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argText) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string errPath = stdoutPath + ".err";
        int pipeFds[2] = {-1, -1};
        if (pipeStdout && pipe2(pipeFds, O_CLOEXEC) != 0) return false;

        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            const int out =
                pipeStdout ? pipeFds[1] : open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) dup2(out, STDOUT_FILENO);
            if (err >= 0) dup2(err, STDERR_FILENO);
            execve(binary.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        pid_ = pid;
        if (pipeStdout) {
            close(pipeFds[1]);
            stdoutPipe_ = pipeFds[0];
        }
        return true;
    }

    int StdoutPipe() const { return stdoutPipe_; }

    pid_t Pid() const { return pid_; }
    bool Signal(int sig) const { return pid_ > 0 && kill(pid_, sig) == 0; }

    // The exit status once the process has ended within patience; -1 otherwise.
    int WaitExit(std::chrono::milliseconds patience) {
        const auto deadline = Clock::now() + patience;
        while (pid_ > 0) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return status;
            }
            if (r < 0 || Clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int stdoutPipe_ = -1;
};

}  // namespace qvs::test
