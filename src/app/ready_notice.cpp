/*
 * Builds the texts an unattended start prints and sends the service manager's notifications. The
 * ready line names the port, its device path, the line format and each module. The hints give
 * advice only for the default port, so an empty result means there is nothing to add. The
 * notifications go out as a single datagram each, built by hand on Linux; elsewhere they report
 * false.
 */
#include "app/ready_notice.h"

#ifdef __linux__
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#endif

#include "comm/port_operations.h"
#include "comm/serial_port.h"
#include "settings/value_texts.h"

namespace qvs {

namespace {

constexpr const char* DefaultPort = "COM1";

std::string VirtualPortAdvice() {
    return "To serve a virtual port for a master on this machine instead, start "
           "qvs-sim --headless --virtual-port /tmp/qvs-master and point the master at /tmp/qvs-master.";
}

std::string ParityLetter(const std::string& parity) {
    if (parity.empty()) return "?";
    // The first letter of the parity text stands for it, except "NONE", which gives N; an empty
    // text shows "?".
    return std::string(1, parity == "NONE" ? 'N' : parity.front());
}

}  // namespace

std::string ReadyLine(const std::string& port, const TLineSettings& line, const std::vector<TModuleInfo>& modules) {
    std::string text = ReadyLinePrefix + port;
    const std::string device = PortDevicePath(port);
    // The device path is added only when it differs from the port name and the port is not a
    // virtual one.
    if (device != port && port.rfind(VirtualPortPrefix, 0) != 0) text += " (" + device + ")";
    text += ", " + line.Baud + " baud " + line.DataBits + ParityLetter(line.Parity) + line.StopBits + ":";
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const TModuleInfo& m = modules[i];
        // The first module follows the colon after a space, and each later one follows "; ".
        text += i == 0 ? " " : "; ";
        text += "module " + std::to_string(m.Number) + " at address " + std::to_string(m.Address) + ", type " +
                std::to_string(m.Type) + " (" + DeviceTypeName(m.Type) + ")";
        if (!m.Running) text += ", not started: its address is taken";
    }
    return text;
}

std::string DefaultPortHint(const std::string& port) {
    if (port != DefaultPort) return {};
    return std::string("This is the default port ") + DefaultPort + ". " + VirtualPortAdvice();
}

std::string DefaultPortFaultHint(const TLineFault& fault) {
    if (fault.Stage != TLineStage::Open || fault.Port != DefaultPort) return {};
    const TLineFaultKind kind = fault.Kind();
    if (kind != TLineFaultKind::NoDevice && kind != TLineFaultKind::Permission) return {};
    return std::string("The default port ") + DefaultPort + " cannot be opened here (" +
           (kind == TLineFaultKind::NoDevice ? "no such device" : "no permission") +
           "); the simulator keeps retrying it. " + VirtualPortAdvice();
}

namespace {

bool NotifyServiceManager(const std::string& message) {
#ifdef __linux__
    // The notification protocol is one datagram to the socket NOTIFY_SOCKET names (a leading '@' is the
    // abstract namespace); written here rather than linking libsystemd, which with what it loads would
    // cost every run several libraries and about a megabyte.
    const char* socketName = std::getenv("NOTIFY_SOCKET");
    // Only a path ('/') or an abstract name ('@') is accepted; without the variable no manager
    // asked, so the result is false.
    if (socketName == nullptr || (socketName[0] != '/' && socketName[0] != '@')) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(socketName);
    // A name of one character ("/" or "@" alone) is refused, and so is one too long for sun_path.
    if (length < 2 || length >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketName, length);
    // For the abstract namespace the '@' becomes a leading zero byte; the address size below
    // counts exactly the copied bytes, so no terminator is sent.
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    const ssize_t sent = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), size);
    close(fd);
    // Success only when the whole message went out as one datagram; the socket is closed either
    // way.
    return sent == static_cast<ssize_t>(message.size());
#else
    (void)message;
    return false;
#endif
}

}  // namespace

bool NotifyServiceManagerReady(const std::string& status) { return NotifyServiceManager("READY=1\nSTATUS=" + status); }

bool NotifyServiceManagerStopping() { return NotifyServiceManager("STOPPING=1"); }

}  // namespace qvs
