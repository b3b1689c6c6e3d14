#include "app/stop_request.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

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

std::unique_ptr<QObject> WatchStopRequests(std::function<void()> onStop) {
    auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [onStop = std::move(onStop)] {
        char sink[16];
        while (read(signalPipe[0], sink, sizeof sink) > 0) {
        }
        onStop();
    });
    return notifier;
}

}  // namespace qvs
