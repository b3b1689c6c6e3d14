#pragma once

// Internals of the Linux serial port that tests reach: the system-call seam.

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <memory>

#include "comm/serial_port.h"

namespace qvs {

// Every system call on the serial port's descriptor, so a test can make any of them fail (EIO, a short
// write, a refused setting, EINTR).
struct TPosixCalls {
    ssize_t (*Read)(int fd, void* buffer, size_t size);
    ssize_t (*Write)(int fd, const void* data, size_t size);
    int (*SetAttr)(int fd, int action, const termios* settings);
    // Modem lines, RS-485 mode and the output queue: TIOCMBIS, TIOCMBIC, TIOCGRS485, TIOCSRS485,
    // TIOCOUTQ and TIOCSERGETLSR go through here.
    int (*Ioctl)(int fd, unsigned long request, void* argument);
    int (*Open)(const char* path, int flags);
    int (*GetAttr)(int fd, termios* settings);
    int (*Poll)(pollfd* fds, nfds_t count, int timeoutMs);
    int (*Flush)(int fd, int queues);
    int (*Flock)(int fd, int operation);
};

// The real calls.
TPosixCalls SystemPosixCalls();

// The calls a serial port of this platform makes, each port its own, so a test may replace some of one
// line's calls and leave every other line alone. Null for a port of another kind.
TPosixCalls* PosixCallsOf(TSerialPort& port);

// Sets a speed that has no B constant (termios2 with BOTHER) through ioctl; leaves every other setting
// alone. Lives in its own file: the kernel header it needs clashes with <termios.h>.
bool SetCustomSpeed(int fd, std::uint32_t baud, int (*ioctl)(int fd, unsigned long request, void* argument));

}  // namespace qvs
