// Only kernel headers here: <asm/termbits.h> and <termios.h> define the same names differently.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>

#include <cstdint>

#include "common/eintr.h"

namespace qvs {

// Declared in serial_port_linux.h, which cannot be included here: it needs <termios.h>.
bool SetCustomSpeed(int fd, std::uint32_t baud, int (*ioctl)(int fd, unsigned long request, void* argument));

bool SetCustomSpeed(int fd, std::uint32_t baud, int (*ioctl)(int fd, unsigned long request, void* argument)) {
    termios2 settings{};
    if (RetryOnEintr([&] { return ioctl(fd, TCGETS2, &settings); }) != 0) return false;

    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = baud;
    settings.c_ospeed = baud;
    return RetryOnEintr([&] { return ioctl(fd, TCSETS2, &settings); }) == 0;
}

}  // namespace qvs
