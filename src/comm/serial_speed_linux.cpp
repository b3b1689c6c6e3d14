// Only kernel headers here: <asm/termbits.h> and <termios.h> define the same names differently.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>

#include <cstdint>

#include "common/eintr.h"

namespace qvs {

// The port's ioctl seam (serial_port_posix.cpp), declared here: its header needs <termios.h>.
int PortIoctl(int fd, unsigned long request, void* argument);

bool SetCustomSpeed(int fd, std::uint32_t baud) {
    termios2 settings{};
    if (RetryOnEintr([&] { return PortIoctl(fd, TCGETS2, &settings); }) != 0) return false;

    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = baud;
    settings.c_ospeed = baud;
    return RetryOnEintr([&] { return PortIoctl(fd, TCSETS2, &settings); }) == 0;
}

}  // namespace qvs
