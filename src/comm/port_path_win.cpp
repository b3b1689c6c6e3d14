#include <string>

#include "comm/port_operations.h"

namespace qvs {

// The device namespace reaches every port, COM10 and above too; a name given as a device path
// already ("\\.\COM3", "\\?\...") stands as it is.
std::string PortDevicePath(const std::string& name) {
    if (name.rfind("\\\\", 0) == 0 || IsNetworkPortName(name)) return name;
    return "\\\\.\\" + name;
}

}  // namespace qvs
