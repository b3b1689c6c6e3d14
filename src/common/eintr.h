#pragma once

#include <cerrno>

namespace qvs {

// Repeats a system call that a signal interrupted before it did anything (-1 with EINTR); every
// other result, a failure included, comes back with its errno as the call left it.
template <typename Call>
auto RetryOnEintr(Call&& call) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

}  // namespace qvs
