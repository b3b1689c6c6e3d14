/*
 * Checks the periodic refresh step that drives the module displays. Each Tick renders the next
 * panel in turn and copies sensor 1 into the followers whose follow box is set. Every fifth call
 * also refreshes the ready flags, and every call publishes all values into device memory. The
 * fixture shares one global module table with the TRefreshTick under test. UseType resets module 1
 * and restarts the tick, so tick counts in each test start from zero. Summary and grid texts are
 * read through free functions over the same table, for module 1 unless another number is passed.
 */
#include "app/refresh_tick.h"

#include <gtest/gtest.h>

#include "device/device_memory.h"
#include "device/module.h"
#include "device/value_table.h"
#include "settings/settings_records.h"

namespace qvs {
namespace {

// A run's module table for these tests; most work on module 1.
TModuleTable Modules;

// SetUp gives module 1 type 5. The table outlives each test, so whatever a test changes on other
// modules stays unless that test resets it.
class RefreshTick : public testing::Test {
protected:
    void SetUp() override { UseType(5); }

    // Reinitialises module 1 for a type and clears every value to 0 with state 2, not ready and no
    // error. It then clears the three follow flags and restarts the tick. Start comes last so the
    // first Tick renders the first panel and the readiness count begins afresh.
    void UseType(std::uint8_t type) {
        Modules[0].DevType = type;
        InitDevice(Modules[0], type);
        for (TSensorValue& v : Modules[0].Values) Set(v, 0, 2, false, false);
        Modules[0].TempFix = Modules[0].EMCFix = Modules[0].DrvoFix = false;
        tick.Start();
    }

    static void Set(TSensorValue& v, std::int16_t value, std::int32_t state, bool ready, bool error) {
        v.Value = value;
        v.State = state;
        v.Ready = ready;
        v.Error = error;
    }

    void Ticks(int n) {
        for (int i = 0; i < n; ++i) tick.Tick();
    }

    TRefreshTick tick{Modules};
};

// The panel order wraps after three calls: Temp, EMC, Wood, then Temp again.
TEST_F(RefreshTick, RendersOnePanelPerTickInTurn) {
    EXPECT_EQ(tick.Tick(), TPanel::Temp);
    EXPECT_EQ(tick.Tick(), TPanel::EMC);
    EXPECT_EQ(tick.Tick(), TPanel::Wood);
    EXPECT_EQ(tick.Tick(), TPanel::Temp);
    // The Wood panel owns two grids, its own and the wood-temperature one.
    EXPECT_EQ(PanelGrids(TPanel::Wood), (std::vector<TPanel>{TPanel::Wood, TPanel::WoodTemp}));
}

// Setting a follow box raises the module's matching flag and backs up the followers. The next Tick
// overwrites them with sensor 1, and clearing the box restores the backup, not the copied value.
TEST_F(RefreshTick, FollowersCopySensorOneAndGetTheirValuesBack) {
    Modules[0].Values[VTemp1].Value = 250;
    Modules[0].Values[VTemp1 + 1].Value = 205;
    for (int i = 1; i < 10; ++i) Modules[0].Values[VWood1 + i].Value = static_cast<std::int16_t>(100 + i);

    tick.SetFollowBox(TPanel::Temp, true);
    tick.SetFollowBox(TPanel::Wood, true);
    EXPECT_TRUE(Modules[0].TempFix);
    EXPECT_TRUE(Modules[0].DrvoFix);
    // Sensor 1 changes after the box is set, so 777 in the followers shows the copy happens on the
    // tick, not when the box is set.
    Modules[0].Values[VWood1].Value = 777;
    tick.Tick();
    EXPECT_EQ(Modules[0].Values[VTemp1 + 1].Value, 250);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(Modules[0].Values[VWood1 + i].Value, 777) << i;
    EXPECT_EQ(Modules[0].Values[VWood1 + 8].Value, 108);  // Drvo9 and Drvo10 never follow
    EXPECT_EQ(Modules[0].Values[VWood1 + 9].Value, 109);
    // No EMC box is set here, so its follower keeps its cleared 0.
    EXPECT_EQ(Modules[0].Values[VEMC1 + 1].Value, 0);

    tick.SetFollowBox(TPanel::Temp, false);
    tick.SetFollowBox(TPanel::Wood, false);
    EXPECT_FALSE(Modules[0].TempFix);
    EXPECT_EQ(Modules[0].Values[VTemp1 + 1].Value, 205);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(Modules[0].Values[VWood1 + i].Value, 100 + i) << i;
}

// SetFollowBox acts only on a change of state. Clearing a clear box restores nothing, and setting
// a set box takes no new backup. So the final clear brings back 55 from the first backup rather
// than 66.
TEST_F(RefreshTick, SettingABoxToItsStateChangesNothing) {
    Modules[0].Values[VEMC1 + 1].Value = 55;
    tick.SetFollowBox(TPanel::EMC, false);  // a start-up with the flag clear
    EXPECT_EQ(Modules[0].Values[VEMC1 + 1].Value, 55);
    tick.SetFollowBox(TPanel::EMC, true);
    Modules[0].Values[VEMC1 + 1].Value = 66;
    tick.SetFollowBox(TPanel::EMC, true);  // no second backup
    tick.SetFollowBox(TPanel::EMC, false);
    EXPECT_EQ(Modules[0].Values[VEMC1 + 1].Value, 55);
}

// After Start, four ticks leave the hand-cleared flags alone. The fifth recomputes them from each
// channel's state and the module type. State 0 gives not ready, and under type 5 the channels the
// loop lists stay not ready whatever their state.
TEST_F(RefreshTick, ReadinessRefreshOnEveryFifthTick) {
    for (TSensorValue& v : Modules[0].Values) v.Ready = false;
    Modules[0].Values[VTemp1 + 1].State = 0;
    Ticks(4);
    EXPECT_FALSE(Modules[0].Values[VTemp1].Ready);
    tick.Tick();
    EXPECT_TRUE(Modules[0].Values[VTemp1].Ready);
    EXPECT_FALSE(Modules[0].Values[VTemp1 + 1].Ready);  // off
    EXPECT_TRUE(Modules[0].Values[VWood1 + 7].Ready);
    EXPECT_TRUE(Modules[0].Values[VWoodTemp1 + 3].Ready);
    for (int slot : {VTemp1 + 2, VTemp1 + 3, VEMC1 + 2, VEMC1 + 3, VWood1 + 8, VWood1 + 9}) {
        EXPECT_FALSE(Modules[0].Values[slot].Ready) << slot;  // channels only the RF type has
    }

    // A ready flag chosen by hand lasts until the next refresh.
    Modules[0].Values[VTemp1].Ready = false;
    // Counting restarts after each refresh, so again only the fifth tick after it restores the
    // flag.
    Ticks(4);
    EXPECT_FALSE(Modules[0].Values[VTemp1].Ready);
    tick.Tick();
    EXPECT_TRUE(Modules[0].Values[VTemp1].Ready);
}

// Under type 6 the refresh marks ready the very channels that type 5 leaves off.
TEST_F(RefreshTick, RFTypeKeepsEveryChannelReady) {
    UseType(6);
    for (TSensorValue& v : Modules[0].Values) v.Ready = false;
    Ticks(5);
    for (int slot : {VTemp1 + 3, VEMC1 + 2, VWood1 + 9}) EXPECT_TRUE(Modules[0].Values[slot].Ready) << slot;
}

// The expected numbers match the mean of the active sensors' tenths cut to one decimal. For
// example, (250 + 205) / 2 = 227.5 gives 22.7, and (120 + 111) / 2 = 115.5 gives 11.5. The
// separator argument replaces only the decimal point.
TEST_F(RefreshTick, SummaryTexts) {
    Set(Modules[0].Values[VTemp1], 250, 2, true, false);
    Set(Modules[0].Values[VTemp1 + 1], 205, 2, true, false);
    tick.Tick();
    EXPECT_EQ(SummaryText(Modules, TPanel::Temp, "."), "22.7°C");
    EXPECT_EQ(SummaryText(Modules, TPanel::Temp, ","), "22,7°C");

    // With both sensors in error the number becomes xxx. The three ticks bring the turn round to
    // the Temp panel again before the text is read.
    Set(Modules[0].Values[VTemp1], 250, 2, true, true);
    Set(Modules[0].Values[VTemp1 + 1], 205, 2, true, true);
    Ticks(3);
    EXPECT_EQ(SummaryText(Modules, TPanel::Temp, "."), "xxx°C");

    // With sensor 2 off and sensor 1 still in error, no number is shown, only the unit.
    Set(Modules[0].Values[VTemp1 + 1], 205, 0, true, false);
    Ticks(3);
    EXPECT_EQ(SummaryText(Modules, TPanel::Temp, "."), "°C");

    Set(Modules[0].Values[VEMC1], 120, 2, true, false);
    Set(Modules[0].Values[VEMC1 + 1], 111, 2, true, false);
    Set(Modules[0].Values[VWood1], 300, 2, true, false);
    // Only Drvo1 stays active among the wood sensors, so the Wood summary is its own 300 shown as
    // 30.0.
    for (int i = 1; i < 8; ++i) Modules[0].Values[VWood1 + i].State = 0;
    Ticks(2);
    EXPECT_EQ(SummaryText(Modules, TPanel::EMC, "."), "11.5%");
    EXPECT_EQ(SummaryText(Modules, TPanel::Wood, "."), "30.0%");
}

// Cell texts by case: an active value shows its number and state 1 adds a p prefix. An error shows
// ---, and a value that is not ready shows nothing, whatever its number.
TEST_F(RefreshTick, GridCellTexts) {
    Set(Modules[0].Values[VWoodTemp1], 500, 2, true, false);
    Set(Modules[0].Values[VWoodTemp1 + 1], 455, 1, true, false);
    Set(Modules[0].Values[VWoodTemp1 + 2], 1, 0, true, true);
    Set(Modules[0].Values[VWoodTemp1 + 3], 1, 2, false, false);
    EXPECT_EQ(GridCellTexts(Modules, TPanel::WoodTemp, "."), (std::vector<std::string>{"50.0", "p45.5", "---", ""}));
    EXPECT_EQ(GridCellTexts(Modules, TPanel::Wood, ".").size(), 10u);
}

// Module 2 is set up by hand, since UseType touches only module 1. Present marks it as in use, and
// calls without a module number act on module 1.
TEST_F(RefreshTick, TextsAndFollowBoxesBelongToTheirModule) {
    TModule& second = Modules[1];
    InitDevice(second, 6);
    for (TSensorValue& v : second.Values) Set(v, 0, 2, true, false);
    second.TempFix = second.EMCFix = second.DrvoFix = false;
    second.Present = true;
    tick.AdoptFollowFlags(2);
    Set(Modules[0].Values[VTemp1], 111, 2, true, false);
    Set(second.Values[VTemp1], 222, 2, true, false);
    Set(second.Values[VTemp1 + 1], 50, 2, true, false);

    EXPECT_EQ(GridCellTexts(Modules, TPanel::Temp, ".")[0], "11.1");
    EXPECT_EQ(GridCellTexts(Modules, TPanel::Temp, ".", 2)[0], "22.2");
    tick.Tick();
    // For module 2, (222 + 50) / 2 = 136 gives 13.6, independent of module 1's 111.
    EXPECT_EQ(SummaryText(Modules, TPanel::Temp, ".", 2), "13.6°C");

    // Following on module 2 copies its own sensor 1 and leaves module 1 alone.
    tick.SetFollowBox(TPanel::Temp, true, 2);
    EXPECT_TRUE(tick.FollowBox(TPanel::Temp, 2));
    EXPECT_FALSE(tick.FollowBox(TPanel::Temp));
    EXPECT_FALSE(Modules[0].TempFix);
    tick.Tick();
    EXPECT_EQ(second.Values[VTemp1 + 1].Value, 222);
    EXPECT_EQ(Modules[0].Values[VTemp1 + 1].Value, 0);
    tick.SetFollowBox(TPanel::Temp, false, 2);
    EXPECT_EQ(second.Values[VTemp1 + 1].Value, 50);

    // A number not in use shows module 1 and changes nothing.
    second.Present = false;
    // With Present cleared, or with a number past the table, the texts fall back to module 1 and
    // the follow box cannot be set.
    EXPECT_EQ(GridCellTexts(Modules, TPanel::Temp, ".", 2)[0], "11.1");
    EXPECT_EQ(GridCellTexts(Modules, TPanel::Temp, ".", 17)[0], "11.1");
    tick.SetFollowBox(TPanel::Temp, true, 17);
    EXPECT_FALSE(tick.FollowBox(TPanel::Temp, 17));
}

// Values are published on every tick, whichever panel is rendered, at ten times the tenths. So 253
// becomes 2530, and 4000 becomes 40000, which as a signed 16-bit word reads 40000 - 65536 =
// -25536. The 0x0A mask keeps the two flag bits checked here: 0x02 for Temp1 and 0x08 for Temp2.
TEST_F(RefreshTick, PublishesEveryTickInHundredths) {
    Set(Modules[0].Values[VTemp1], 253, 2, true, false);
    Set(Modules[0].Values[VTemp1 + 1], 4000, 2, false, true);
    tick.Tick();
    EXPECT_EQ(Modules[0].DevMem[IxTemp1], 2530);
    EXPECT_EQ(Modules[0].DevMem[IxTemp2], -25536);
    EXPECT_EQ(Modules[0].DevMem[IxAirReady] & 0x0A, 0x02);  // Temp1 ready, Temp2 not
    EXPECT_EQ(Modules[0].DevMem[IxAirError] & 0x0A, 0x08);

    // 10 tenths appears as 100 after the next tick, even though that tick renders EMC.
    Modules[0].Values[VTemp1].Value = 10;
    tick.Tick();  // renders EMC, publishes everything
    EXPECT_EQ(Modules[0].DevMem[IxTemp1], 100);
}

}  // namespace
}  // namespace qvs
