/*
 * Maps a port name to what the Linux port opens: "COMn" with a whole positive decimal n becomes
 * /dev/ttyS(n-1); absolute paths, "pty:" names and network names pass unchanged; any other name
 * goes under /dev.
 */
#include <charconv>
#include <string>

#include "comm/port_operations.h"

namespace qvs {

std::string PortDevicePath(const std::string& name) {
    if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
        (name[2] == 'M' || name[2] == 'm')) {
        unsigned number = 0;
        const char* first = name.data() + 3;
        const char* last = name.data() + name.size();
        const auto [end, error] = std::from_chars(first, last, number);
        // The digits must run to the end and be at least 1: "COM1" gives /dev/ttyS0, while "COM0"
        // or "COM1a" fall through to "/dev/COM0" and "/dev/COM1a".
        if (error == std::errc() && end == last && number >= 1) {
            return "/dev/ttyS" + std::to_string(number - 1);
        }
    }
    if (!name.empty() && name.front() == '/') return name;
    if (name.rfind(VirtualPortPrefix, 0) == 0 || IsNetworkPortName(name)) return name;
    return "/dev/" + name;
}

}  // namespace qvs
