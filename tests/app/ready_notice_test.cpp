/*
 * Checks the start-up notices: ReadyLine, which tells which port, line settings and modules are
 * served; the hints that suggest a virtual port when the default COM1 cannot be used; and the
 * readiness message sent to the service manager as one datagram on the socket named in
 * NOTIFY_SOCKET.
 */
#include "app/ready_notice.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace qvs {
namespace {

TEST(ReadyLine, NamesThePortItsLineSettingsAndEachModule) {
    // COMPort stays empty here, since the port is handed to ReadyLine on its own.
    const TLineSettings line{.COMPort = "", .Baud = "57600", .Parity = "EVEN", .DataBits = "8", .StopBits = "1"};
    const TModuleInfo one{.Number = 1, .Address = 1, .Type = 5};
    // Module 2 shares address 1 and is neither running nor saved, so it is listed as not started
    // because its address is taken.
    const TModuleInfo two{.Number = 2, .Address = 1, .Type = 6, .Running = false, .Saved = false};
    struct Row {
        const char* name;
        std::string port;
        TLineSettings line;
        std::vector<TModuleInfo> modules;
        std::string expected;
    };
    // odd changes every line setting, so each position of the short form differs: 9600 baud 7N2.
    TLineSettings odd = line;
    odd.Parity = "NONE";
    odd.Baud = "9600";
    odd.DataBits = "7";
    odd.StopBits = "2";
    // A COMn name is shown with its device, COM1 as /dev/ttyS0; a device path or pty: port stands
    // as given. Settings are written as data bits, parity letter and stop bits, as in 8E1, and
    // modules are joined by "; ".
    const Row rows[] = {
        {"numbered_port_names_its_device", "COM1", line, {one},
         "Listening on COM1 (/dev/ttyS0), 57600 baud 8E1: module 1 at address 1, type 5 (QVS-T2_5.xx)"},
        {"device_path_stands_alone", "/dev/ttyUSB0", odd, {one},
         "Listening on /dev/ttyUSB0, 9600 baud 7N2: module 1 at address 1, type 5 (QVS-T2_5.xx)"},
        {"virtual_port_and_a_module_not_started", "pty:/tmp/qvs-master", line, {one, two},
         "Listening on pty:/tmp/qvs-master, 57600 baud 8E1: module 1 at address 1, type 5 (QVS-T2_5.xx); "
         "module 2 at address 1, type 6 (QVS-RF_6.xx), not started: its address is taken"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ReadyLine(row.port, row.line, row.modules), row.expected) << row.name;
        // Every line starts with ReadyLinePrefix, so it can be found among other output.
        EXPECT_EQ(ReadyLine(row.port, row.line, row.modules).rfind(ReadyLinePrefix, 0), 0u) << row.name;
    }
}

TEST(DefaultPortHint, OnlyForTheDefaultPort) {
    // Only COM1, the default port, gets the hint naming --virtual-port /tmp/qvs-master.
    EXPECT_NE(DefaultPortHint("COM1").find("--virtual-port /tmp/qvs-master"), std::string::npos);
    EXPECT_EQ(DefaultPortHint("COM2"), "");
    EXPECT_EQ(DefaultPortHint("pty:/tmp/qvs-master"), "");
}

// A first run on a machine without the default port is told how to serve a virtual one; other faults
// and other ports are left to the log line that names them.
TEST(DefaultPortFaultHint, OnlyWhenTheDefaultPortIsMissingOrForbidden) {
    // Only COM1 failing to open with ENOENT or EACCES is hinted, and the hint names COM1; a busy
    // port, a configure failure or another port gets an empty hint.
    const struct {
        const char* name;
        std::string port;
        TLineStage stage;
        int error;
        bool hinted;
    } rows[] = {
        {"missing", "COM1", TLineStage::Open, ENOENT, true},
        {"forbidden", "COM1", TLineStage::Open, EACCES, true},
        {"held_by_another_program", "COM1", TLineStage::Open, EBUSY, false},
        {"configure_failed", "COM1", TLineStage::Configure, EINVAL, false},
        {"another_port", "/dev/ttyUSB0", TLineStage::Open, ENOENT, false},
    };
    for (const auto& row : rows) {
        TLineFault fault;
        fault.Stage = row.stage;
        fault.Error = row.error;
        fault.Port = row.port;
        const std::string hint = DefaultPortFaultHint(fault);
        EXPECT_EQ(hint.find("--virtual-port /tmp/qvs-master") != std::string::npos, row.hinted) << row.name;
        if (row.hinted) {
            EXPECT_NE(hint.find("COM1"), std::string::npos) << row.name;
        }
    }
}

// The service manager's socket is a path or, with a leading '@', a name in the abstract namespace.
TEST(NotifyServiceManagerReady, SendsOneDatagramToTheNamedSocket) {
    const std::string path = "/tmp/qvs-notify-" + std::to_string(getpid());
    const struct {
        const char* name;
        std::string notifySocket;
    } rows[] = {{"path", path}, {"abstract", "@" + path}};
    for (const auto& row : rows) {
        const int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(sock, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The name is copied without a terminator and its exact length goes into the address size
        // below, which is how an abstract name, having no terminator, is bound.
        std::memcpy(address.sun_path, row.notifySocket.data(), row.notifySocket.size());
        // A leading '@' becomes a zero byte, which places the socket in the abstract namespace.
        if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
        ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + row.notifySocket.size())),
                  0)
            << row.name;
        setenv("NOTIFY_SOCKET", row.notifySocket.c_str(), 1);
        EXPECT_TRUE(NotifyServiceManagerReady("Listening on x")) << row.name;
        char message[256] = {};
        // "READY=1\n" (8 bytes), "STATUS=" (7) and the 14-character status make 29 bytes in one
        // datagram; MSG_DONTWAIT makes recv fail instead of waiting if nothing arrived.
        EXPECT_EQ(recv(sock, message, sizeof message - 1, MSG_DONTWAIT), 29) << row.name;
        EXPECT_STREQ(message, "READY=1\nSTATUS=Listening on x") << row.name;
        close(sock);
        // The path row leaves a socket file behind, which is removed before the next row binds.
        unlink(path.c_str());
    }
    unsetenv("NOTIFY_SOCKET");
    // Without NOTIFY_SOCKET both notices return false.
    EXPECT_FALSE(NotifyServiceManagerReady("x")) << "without a service manager nothing is sent";
    EXPECT_FALSE(NotifyServiceManagerStopping());
}

}  // namespace
}  // namespace qvs
