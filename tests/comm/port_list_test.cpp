/*
 * Checks the serial port listing helpers against a pseudo-terminal and against whatever devices
 * the machine has. PortIsFree probes a path without keeping hold of it. TPortList is opened,
 * enumerated by increasing index until Enum returns false, and then closed. PortDisplayName builds
 * a label from a model and a vendor.
 */
#include "comm/port_list.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/port_operations.h"
#include "support/pty_pair.h"

namespace qvs {
namespace {

using test::PtyPair;

// The slave of a fresh pty is free. Once TPortLine holds it, it is not, and closing it frees it
// again. A missing path, the non-terminal /dev/null and an empty path are never free.
TEST(PortIsFree, OnlyAnExistingTerminalNobodyHoldsIsFree) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    EXPECT_TRUE(PortIsFree(pty.SlavePath()));
    EXPECT_TRUE(PortIsFree(pty.SlavePath())) << "the free test leaves the port free";

    TPortLine line;
    ASSERT_TRUE(line.Open(pty.SlavePath()));
    EXPECT_FALSE(PortIsFree(pty.SlavePath())) << "held by the simulator itself";
    line.Close();
    EXPECT_TRUE(PortIsFree(pty.SlavePath()));

    EXPECT_FALSE(PortIsFree("/nonexistent/ttyQVS0"));
    EXPECT_FALSE(PortIsFree("/dev/null"));
    EXPECT_FALSE(PortIsFree(""));
}

// The machine may have no serial device at all; whatever it has must list sanely.
TEST(PortListing, ListsPresentDevicesAndEndsCleanly) {
    TPortList list;
    ASSERT_TRUE(list.Open());
    EXPECT_TRUE(list.Open()) << "an open listing is reused";
    std::uint32_t index = 0;
    std::string displayName;
    std::string portName;
    std::uint8_t status = 0xFF;
    // The 4096 bound makes an Enum that never ends fail the check below instead of hanging. status
    // starts at 0xFF, which is neither state, so each listed entry must set it.
    for (; index < 4096 && list.Enum(index, displayName, portName, status); ++index) {
        EXPECT_FALSE(displayName.empty());
        EXPECT_EQ(portName.rfind("/dev/", 0), 0u) << portName;
        EXPECT_TRUE(status == psFree || status == psUsed) << int(status);
    }
    EXPECT_LT(index, 4096u);
    EXPECT_TRUE(list.Close());
    // After Close there is nothing to list, and closing again still succeeds.
    EXPECT_FALSE(list.Enum(0, displayName, portName, status)) << "nothing to list after closing";
    EXPECT_TRUE(list.Close());
}

TEST(PortListing, DisplayNameFallsBackToTheKernelName) {
    const struct {
        const char* model;
        const char* vendor;
        const char* name;
    } rows[] = {
        {"FT232 Serial (UART) IC", "Future Technology Devices International, Ltd",
         "FT232 Serial (UART) IC (Future Technology Devices International, Ltd)"},
        {"CP2102 USB to UART Bridge", "", "CP2102 USB to UART Bridge"},
        {"", "Prolific", "Prolific"},
        {"", "", "ttyS0"},
    };
    // With both model and vendor the label is "model (vendor)". Either one alone is used as it is.
    // With neither, the kernel name passed last is used.
    for (const auto& row : rows) EXPECT_EQ(PortDisplayName(row.model, row.vendor, "ttyS0"), row.name);
}

}  // namespace
}  // namespace qvs
