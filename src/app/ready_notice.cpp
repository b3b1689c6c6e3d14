#include "app/ready_notice.h"

#ifdef QVS_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#include "comm/port_operations.h"
#include "comm/serial_port.h"
#include "settings/value_texts.h"

namespace qvs {

namespace {

constexpr const char* DefaultPort = "COM1";

std::string ParityLetter(const std::string& parity) {
    if (parity.empty()) return "?";
    return std::string(1, parity == "NONE" ? 'N' : parity.front());
}

}  // namespace

std::string ReadyLine(const std::string& port, const TLineSettings& line, const std::vector<TModuleInfo>& modules) {
    std::string text = ReadyLinePrefix + port;
    const std::string device = PortDevicePath(port);
    if (device != port && port.rfind(VirtualPortPrefix, 0) != 0) text += " (" + device + ")";
    text += ", " + line.Baud + " baud " + line.DataBits + ParityLetter(line.Parity) + line.StopBits + ":";
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const TModuleInfo& m = modules[i];
        text += i == 0 ? " " : "; ";
        text += "module " + std::to_string(m.Number) + " at address " + std::to_string(m.Address) + ", type " +
                std::to_string(m.Type) + " (" + DeviceTypeName(m.Type) + ")";
        if (!m.Running) text += ", not started: its address is taken";
    }
    return text;
}

std::string DefaultPortHint(const std::string& port) {
    if (port != DefaultPort) return {};
    return std::string("This is the default port ") + DefaultPort +
           ". To serve a virtual port for a master on this machine instead, start "
           "qvs-sim --headless --virtual-port /tmp/qvs-master and point the master at /tmp/qvs-master.";
}

bool NotifyServiceManagerReady(const std::string& status) {
#ifdef QVS_HAVE_SYSTEMD
    const std::string message = "READY=1\nSTATUS=" + status;
    return sd_notify(0, message.c_str()) > 0;
#else
    (void)status;
    return false;
#endif
}

}  // namespace qvs
