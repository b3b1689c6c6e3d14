#include <pthread.h>
#include <signal.h>

#include <system_error>

#include "comm/thread_start.h"

namespace qvs {

bool StartThread(std::thread& thread, std::function<void()> body, const char* name) {
    // The mask is inherited, so there is no moment when the new thread takes a stop signal.
    sigset_t stopSignals;
    sigset_t previous;
    sigemptyset(&stopSignals);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stopSignals, number);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
    bool started = true;
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (started) pthread_setname_np(thread.native_handle(), name);
    return started;
}

bool LocalTime(std::time_t seconds, std::tm& local) { return localtime_r(&seconds, &local) != nullptr; }

}  // namespace qvs
