#include <system_error>

#include "comm/thread_start.h"

namespace qvs {

// Console control events arrive on a thread of their own: nothing to keep away from this one.
bool StartThread(std::thread& thread, std::function<void()> body, const char* /*name*/) {
    try {
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool LocalTime(std::time_t seconds, std::tm& local) { return localtime_s(&local, &seconds) == 0; }

}  // namespace qvs
