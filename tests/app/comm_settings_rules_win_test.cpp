/*
 * On Windows, checks that a stubbed port listing with one entry yields exactly that port and that
 * no default virtual port name exists.
 */
#include <gtest/gtest.h>

#include "app/comm_settings_rules.h"
#include "comm/port_list.h"

namespace qvs {
namespace {

// Windows has no pseudo-terminals: the list holds the system's ports only.
TEST(WinPortChoices, NoVirtualPortEntry) {
    TPortListing listing;
    listing.Open = [] { return true; };
    listing.Enum = [](std::uint32_t index, std::string& display, std::string& port, std::uint8_t& status) {
        // Returning false at index 1 ends the enumeration after one port.
        if (index > 0) return false;
        display = "USB Serial Port (COM3)";
        port = "COM3";
        status = psFree;
        return true;
    };
    listing.Close = [] { return true; };
    const TPortChoices choices = ReadPortChoices(listing);
    ASSERT_EQ(choices.PortNames.size(), 1u);
    EXPECT_EQ(choices.PortNames[0], "COM3");
    EXPECT_EQ(choices.DisplayTexts.size(), 1u);
    EXPECT_TRUE(DefaultVirtualPortName().empty());
}

}  // namespace
}  // namespace qvs
