// Only kernel headers here: <asm/termbits.h> and <termios.h> define the same names differently.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>

#include <cstdint>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace qvs {

bool SetCustomSpeed(int fd, std::uint32_t baud) {
    termios2 settings{};
    int result;
    do {
        result = ioctl(fd, TCGETS2, &settings);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return false;

    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = baud;
    settings.c_ospeed = baud;
    do {
        result = ioctl(fd, TCSETS2, &settings);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace qvs
