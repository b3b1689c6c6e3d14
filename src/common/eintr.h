#pragma once

#include <cerrno>
#include <string_view>
#ifndef _WIN32
#include <unistd.h>
#endif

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

#ifndef _WIN32
// Writes every byte of content to fd, going on after a short or interrupted write: 0, or the errno of
// the write that failed.
inline int WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = RetryOnEintr([&] { return ::write(fd, content.data(), content.size()); });
        if (n < 0) return errno;
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}
#endif

}  // namespace qvs
