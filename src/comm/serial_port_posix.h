#pragma once

// Internals of the POSIX serial port that tests reach: the system-call seam.

#include <sys/types.h>
#include <termios.h>

#include <cstdint>

namespace qvs {

// The system calls a test must be able to make fail (EIO, a short write, a refused setting).
struct TPosixCalls {
    ssize_t (*Read)(int fd, void* buffer, size_t size);
    ssize_t (*Write)(int fd, const void* data, size_t size);
    int (*SetAttr)(int fd, int action, const termios* settings);
    // Modem lines, RS-485 mode and the output queue: TIOCMBIS, TIOCMBIC, TIOCGRS485, TIOCSRS485,
    // TIOCOUTQ and TIOCSERGETLSR go through here.
    int (*Ioctl)(int fd, unsigned long request, void* argument);
    int (*Open)(const char* path, int flags);
};

// The real calls.
TPosixCalls SystemPosixCalls();

// The calls the port uses; a test may replace them and must restore SystemPosixCalls() afterwards.
TPosixCalls& PosixCalls();

// Sets a speed that has no B constant (termios2 with BOTHER); leaves every other setting alone.
// Lives in its own file: the kernel header it needs clashes with <termios.h>.
bool SetCustomSpeed(int fd, std::uint32_t baud);

}  // namespace qvs
