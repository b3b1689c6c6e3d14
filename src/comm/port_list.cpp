#include "comm/port_list.h"

#include <memory>

#include "comm/port_operations.h"
#include "comm/serial_port.h"

namespace qvs {

// The same test on every platform: a port is free when this program can open it exclusively.
bool PortIsFree(const std::string& portName) {
    if (portName.empty()) return false;
    try {
        const std::unique_ptr<TSerialPort> port = MakeSerialPort();
        const bool free = port->Open(PortDevicePath(portName));
        port->Close();
        return free;
    } catch (...) {
        return false;
    }
}

}  // namespace qvs
