/*
 * Table-driven checks of the communications dialog's pure rules: how panels stack and size, the
 * client height derived from them, the texts for port states, and the width of the port drop-down.
 */
#include "app/comm_settings_rules.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "comm/port_list.h"

namespace qvs {
namespace {

TEST(CommSettingsRules, redirect_panel_height_follows_its_mask_row) {
    struct Case {
        const char* name;
        bool maskE;
        bool showAll;
        int height;
    };
    // The redirect panel is 50 pixels alone and 75 with its mask row, and showAll makes the row
    // visible even without mask rights.
    for (const Case& c : {Case{"mask_row_hidden", false, false, 50}, Case{"mask_allowed", true, false, 75},
                          Case{"hidden_switch", false, true, 75}}) {
        SCOPED_TRACE(c.name);
        TCommSetupB only{};
        only.RedirectE = true;
        only.MAddressE = c.maskE;
        const TCommPanelLayout layout = ArrangeCommPanels(only, c.showAll);
        EXPECT_EQ(layout.Height[cpRedir], c.height);
        EXPECT_EQ(layout.RedirMaskVisible, c.height == 75);
        if (!c.showAll) {
            // Top and Bottom are checked only without showAll, where a mask panel 25 pixels high
            // sits above the redirect panel when allowed.
            EXPECT_EQ(layout.Top[cpRedir], c.maskE ? 25 : 0);  // below the mask panel when it shows
            EXPECT_EQ(layout.Bottom, c.height + (c.maskE ? 25 : 0));
        }
    }
}

TEST(CommSettingsRules, type_choice_sits_20_pixels_above_the_client_area) {
    TCommSetupB panels{};
    panels.TypeComE = true;
    panels.COMPortE = true;
    const TCommPanelLayout layout = ArrangeCommPanels(panels, false);
    // A negative top places the type choice above the client area's origin.
    EXPECT_EQ(layout.Top[cpTip], -20);
    EXPECT_EQ(layout.Top[cpCom], 35);
    EXPECT_EQ(layout.Bottom, 60);
    EXPECT_EQ(CommDialogClientHeight(2, layout, 25), 2 + 60 + 25 + 33);
}

TEST(CommSettingsRules, port_state_texts) {
    const std::vector<std::pair<std::uint8_t, std::string>> cases = {
        {psDisabled, "disabled"},         {psFree, "free"},   {psUsed, "used"},
        {psDisconnected, "disconnected"}, {psNoFlags, "---"}, {9, "---"}};
    for (const auto& [code, text] : cases) EXPECT_EQ(PortStateText(code), text) << int(code);
}

TEST(CommSettingsRules, drop_down_width) {
    struct Case {
        const char* name;
        int widest;
        int count;
        int width;
    };
    for (const Case& c : {Case{"fits_the_box", 60, 20, 100}, Case{"wider_few_items", 150, 8, 158},
                          Case{"wider_many_items", 150, 9, 158 + 17}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortDropDownWidth(c.widest, 100, c.count, 17), c.width);
    }
}

}  // namespace
}  // namespace qvs
