#pragma once

// A tapped line for tests: a relay between a master's pseudo-terminal and a module's port that copies
// both directions, byte for byte and in the order read, to a third pseudo-terminal, as a listener's
// adapter on a two-wire bus would hear them.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "support/pty_pair.h"

namespace qvs::test {

class LineTap {
public:
    // moduleFd: the module's end, opened by the test (the simulator's virtual port, say); owned here.
    explicit LineTap(int moduleFd) : moduleFd_(moduleFd) {
        if (moduleFd_ >= 0 && master_.Ok() && tap_.Ok()) relay_ = std::thread([this] { Run(); });
    }
    ~LineTap() {
        stop_ = true;
        if (relay_.joinable()) relay_.join();
        if (moduleFd_ >= 0) close(moduleFd_);
    }
    LineTap(const LineTap&) = delete;
    LineTap& operator=(const LineTap&) = delete;

    bool Ok() const { return relay_.joinable(); }
    // The master opens this path as its port.
    const std::string& MasterPath() const { return master_.SlavePath(); }
    // The listener opens this one.
    const std::string& TapPath() const { return tap_.SlavePath(); }

private:
    static void WriteAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = write(fd, data, size);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    void Run() {
        while (!stop_) {
            pollfd fds[2] = {{master_.Master(), POLLIN, 0}, {moduleFd_, POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0) continue;
            // A side that hung up would wake the poll at once, every time: wait a little instead.
            if (((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR)) != 0 &&
                ((fds[0].revents | fds[1].revents) & POLLIN) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            char buffer[512];
            for (int i = 0; i < 2; ++i) {
                if ((fds[i].revents & POLLIN) == 0) continue;
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) continue;
                WriteAll(tap_.Master(), buffer, static_cast<std::size_t>(n));
                WriteAll(i == 0 ? moduleFd_ : master_.Master(), buffer, static_cast<std::size_t>(n));
            }
        }
    }

    PtyPair master_;
    PtyPair tap_;
    int moduleFd_;
    std::atomic<bool> stop_{false};
    std::thread relay_;
};

}  // namespace qvs::test
