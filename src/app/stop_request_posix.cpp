#include "app/stop_request.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QObject>
#include <cerrno>
#include <system_error>
#include <thread>

namespace qvs {

namespace {

// The signal handler only writes the signal's number into this pipe; the event loop reads it.
int signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int sig) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(sig);
    [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

bool InstallStopHandlers() {
    if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A hang-up (the terminal closed, a service manager's stop) ends the run as SIGTERM does.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigaction(sig, &action, nullptr) != 0) return false;
    }
    // A closed standard output (a pipe to a pager that quit) must not kill the simulator.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

namespace {

// A thread of its own waits on the pipe and queues each request to the event loop of the thread
// that asked. A QSocketNotifier would do the same, but it registers meta-types on the way, which
// touches about 0.15 MB of Qt Core pages a headless run needs for nothing else.
class TStopWatch : public QObject {
public:
    explicit TStopWatch(std::function<void()> onStop) : onStop_(std::move(onStop)) {}
    ~TStopWatch() override {
        if (thread_.joinable()) {
            const char byte = 0;
            [[maybe_unused]] ssize_t n = write(quitPipe_[1], &byte, 1);
            thread_.join();
        }
        for (int fd : quitPipe_) {
            if (fd >= 0) close(fd);
        }
    }
    TStopWatch(const TStopWatch&) = delete;
    TStopWatch& operator=(const TStopWatch&) = delete;

    bool Start() {
        if (pipe2(quitPipe_, O_CLOEXEC) != 0) return false;
        try {
            thread_ = std::thread([this] { Wait(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

private:
    void Wait() {
        while (true) {
            pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {quitPipe_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            if (fds[0].revents == 0) continue;
            char sink[16];
            while (read(signalPipe[0], sink, sizeof sink) > 0) {
            }
            // Runs in the owner's thread; a request still queued when the watch ends is dropped with it.
            QMetaObject::invokeMethod(this, [this] { onStop_(); }, Qt::QueuedConnection);
        }
    }

    std::function<void()> onStop_;
    int quitPipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<QObject> WatchStopRequests(std::function<void()> onStop) {
    auto watch = std::make_unique<TStopWatch>(std::move(onStop));
    if (!watch->Start()) return nullptr;
    return watch;
}

}  // namespace qvs
