#include "app/ready_notice.h"

#include <gtest/gtest.h>

namespace qvs {
namespace {

TEST(ReadyLine, NamesThePortItsLineSettingsAndEachModule) {
    const TLineSettings line{.COMPort = "", .Baud = "57600", .Parity = "EVEN", .DataBits = "8", .StopBits = "1"};
    const TModuleInfo one{.Number = 1, .Address = 1, .Type = 5};
    const TModuleInfo two{.Number = 2, .Address = 1, .Type = 6, .Running = false, .Saved = false};
    struct Row {
        const char* name;
        std::string port;
        TLineSettings line;
        std::vector<TModuleInfo> modules;
        std::string expected;
    };
    TLineSettings odd = line;
    odd.Parity = "NONE";
    odd.Baud = "9600";
    odd.DataBits = "7";
    odd.StopBits = "2";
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
        EXPECT_EQ(ReadyLine(row.port, row.line, row.modules).rfind(ReadyLinePrefix, 0), 0u) << row.name;
    }
}

TEST(DefaultPortHint, OnlyForTheDefaultPort) {
    EXPECT_NE(DefaultPortHint("COM1").find("--virtual-port /tmp/qvs-master"), std::string::npos);
    EXPECT_EQ(DefaultPortHint("COM2"), "");
    EXPECT_EQ(DefaultPortHint("pty:/tmp/qvs-master"), "");
}

}  // namespace
}  // namespace qvs
