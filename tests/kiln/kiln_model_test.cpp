/*
 * Checks TKilnModuleModel against closed-form answers. Set points follow ramps and holds, readings
 * lag their set points exponentially, wood dries exponentially toward the air's EMC, and results
 * do not depend on the tick length. Further tests cover seeded noise, timed events, and runs that
 * loop or hold. Each test parses a module from inline TOML, advances the model by lengths in
 * seconds, and reads back the model's getters or the updates Advance returns.
 */
#include "kiln/kiln_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "kiln/run_file.h"

namespace qvs {
namespace {

// ParseKilnRun throws TKilnRunError on bad text; at(0) takes the first module.
TKilnModule ModuleFrom(const std::string& toml) { return ParseKilnRun(toml, "test.toml").Modules.at(0); }

const TKilnValueSet* Find(const TKilnModuleUpdate& u, TPanel panel, int index) {
    for (const auto& v : u.Values) {
        if (v.Panel == panel && v.Index == index) {
            return &v;
        }
    }
    return nullptr;
}

// Holds 20 °C and 20 % EMC for 1 h, ramps over 4 h to 60/12 and holds that 2 h, then jumps to 75/6
// for 10 h, so the steps end at 17 h. Wood sensor 2 dries at the same 30 min time constant as the
// EMC lag.
constexpr const char* Schedule = R"(
    [[module]]
    address = 3
    [module.temp]
    start = 20.0
    lag = "20m"
    [module.emc]
    start = 20.0
    lag = "30m"
    [module.woodtemp]
    lag = "2h"
    [module.wood]
    [[module.wood.sensor]]
    index = 1
    start = 60.0
    drying = "10h"
    [[module.wood.sensor]]
    index = 2
    start = 60.0
    drying = "30m"          # the same time constant as the air's EMC
    [[module.step]]
    temp = 20.0
    emc = 20.0
    hold = "1h"
    [[module.step]]
    temp = 60.0
    emc = 12.0
    ramp = "4h"
    hold = "2h"
    [[module.step]]
    temp = 75.0
    emc = 6.0
    hold = "10h"
)";

// At 3 h the model is two hours into the 4 h ramp, so temp is 20 + 40·2/4 = 40 and EMC is 20 −
// 8·2/4 = 16.
TEST(KilnModel, RampReachesItsSetPointAtTheStatedTime) {
    TKilnModuleModel model(ModuleFrom(Schedule));
    struct {
        double at, temp, emc;
    } expected[] = {
        {0, 20, 20},        {3600, 20, 20}, {3 * 3600, 40, 16}, {5 * 3600, 60, 12}, {7 * 3600 - 1, 60, 12},
        {7 * 3600, 75, 6},   // a step without a ramp jumps at its start
        {30 * 3600, 75, 6},  // held after the end
    };
    for (const auto& e : expected) {
        // Advance takes a length, not a time, so each step is the listed time minus the model's
        // current time.
        model.Advance(e.at - model.Time());
        EXPECT_NEAR(*model.TempSetPoint(), e.temp, 1e-9) << "at " << e.at;
        EXPECT_NEAR(*model.EMCSetPoint(), e.emc, 1e-9) << "at " << e.at;
    }
}

TEST(KilnModel, ReadingsLagTheSetPointExactly) {
    // One step to 80 with a 1 h lag gives 80 − 60·e^(−t/3600), which is about 57.9 °C at 3600 s.
    TKilnModule m = ModuleFrom(R"(
        [[module]]
        address = 1
        [module.temp]
        start = 20.0
        lag = "1h"
        [[module.step]]
        temp = 80.0
        hold = "10h"
    )");
    TKilnModuleModel model(m);
    for (double t : {600.0, 3600.0, 4 * 3600.0}) {
        model.Advance(t - model.Time());
        EXPECT_NEAR(model.AirTemperature(), 80 - 60 * std::exp(-t / 3600), 1e-9);
    }
    // Under a ramp the lag settles one time constant behind it: 1 °C/h with a 1 h lag.
    TKilnModuleModel ramp(ModuleFrom(R"(
        [[module]]
        address = 1
        [module.temp]
        start = 20.0
        lag = "1h"
        [[module.step]]
        temp = 40.0
        ramp = "20h"
    )"));
    // The ramp climbs 1 °C/h, so the set point at 15 h is 35. The reading is 35 − (1 − e^−15): one
    // hour's climb behind, plus a start-up term that has almost died away.
    ramp.Advance(15 * 3600);
    EXPECT_NEAR(ramp.AirTemperature(), 35 - 1 + std::exp(-15.0), 1e-9);
}

TEST(KilnModel, WoodDriesAlongTheExponentialTowardTheAirEMC) {
    TKilnModuleModel model(ModuleFrom(R"(
        [[module]]
        address = 1
        [module.emc]
        start = 8.0
        [module.wood]
        [[module.wood.sensor]]
        index = 4
        start = 60.0
        drying = "12h"
        [[module.wood.sensor]]
        index = 9
        start = 45.0
        drying = "36h"      # a slow spot
        [[module.step]]
        emc = 8.0
        hold = "3d"
    )"));
    // Moisture follows EMC + (start − EMC)·e^(−hours/drying). For sensor 4 at hour 12 that is 8 +
    // 52·e^−1 ≈ 27.1, checked to 0.1 % of the expected value.
    for (int hour = 1; hour <= 72; ++hour) {
        auto u = model.Advance(3600);
        double fast = 8 + 52 * std::exp(-hour / 12.0);
        double slow = 8 + 37 * std::exp(-hour / 36.0);
        ASSERT_NEAR(model.WoodMoisture(4), fast, fast * 0.001) << "hour " << hour;
        ASSERT_NEAR(model.WoodMoisture(9), slow, slow * 0.001) << "hour " << hour;
        // The update carries wood moisture times ten, within half a unit.
        ASSERT_NEAR(*Find(u, TPanel::Wood, 4)->Value, fast * 10, 0.5);
    }
    // After 72 h the slow 36 h spot is still wetter than the 12 h one.
    EXPECT_GT(model.WoodMoisture(9), model.WoodMoisture(4));
}

TEST(KilnModel, ResultsDoNotDependOnTheTickLength) {
    TKilnModuleModel coarse(ModuleFrom(Schedule));
    TKilnModuleModel fine(ModuleFrom(Schedule));
    // A single 20 h advance and steps of 37 s, the last cut to what remains, must agree within
    // 1e-7, so the results cannot depend on how time is sliced.
    const double end = 20 * 3600;
    coarse.Advance(end);
    while (fine.Time() < end) {
        fine.Advance(std::min(37.0, end - fine.Time()));
    }
    EXPECT_NEAR(coarse.AirTemperature(), fine.AirTemperature(), 1e-7);
    EXPECT_NEAR(coarse.AirEMC(), fine.AirEMC(), 1e-7);
    EXPECT_NEAR(coarse.WoodMoisture(1), fine.WoodMoisture(1), 1e-7);
    EXPECT_NEAR(coarse.WoodMoisture(2), fine.WoodMoisture(2), 1e-7);
    EXPECT_NEAR(coarse.WoodTemperature(3), fine.WoodTemperature(3), 1e-7);
    // Wood temperature trails the air while it heats and settles on it afterwards.
    TKilnModuleModel model(ModuleFrom(Schedule));
    // At 4 h the air is still ramping, so the wood temperature, lagging by 2 h, is below it.
    model.Advance(4 * 3600);
    EXPECT_LT(model.WoodTemperature(1), model.AirTemperature());
    // At 44 h, long after the 17 h of steps, wood temperature has reached the last step's 75 and
    // sensor 2 its 6 % EMC.
    model.Advance(40 * 3600);
    EXPECT_NEAR(model.WoodTemperature(1), 75, 1e-3);
    EXPECT_NEAR(model.WoodMoisture(2), 6, 1e-3);
}

// Plays 200 ticks of a module whose temp starts at 50 and EMC at 10, both with noise 0.5, and
// collects every reading in order. Readings are ten times the value, so they centre on 500 and
// 100.
std::vector<std::int16_t> NoisyReadings(std::uint64_t seed, double tick) {
    TKilnModule m = ModuleFrom(R"(
        [[module]]
        address = 1
        [module.temp]
        start = 50.0
        noise = 0.5
        [module.emc]
        start = 10.0
        noise = 0.5
    )");
    m.Seed = seed;
    TKilnModuleModel model(m);
    std::vector<std::int16_t> out;
    for (int i = 0; i < 200; ++i) {
        auto u = model.Advance(tick);
        for (const auto& v : u.Values) {
            out.push_back(*v.Value);
        }
    }
    return out;
}

TEST(KilnModel, TheSameSeedGivesTheSameNoise) {
    auto a = NoisyReadings(7, 1);
    EXPECT_EQ(a, NoisyReadings(7, 1));
    // A different seed must give a different sequence.
    EXPECT_NE(a, NoisyReadings(8, 1));
    std::set<std::int16_t> distinct(a.begin(), a.end());
    // More than 8 distinct values shows that the noise really varies.
    EXPECT_GT(distinct.size(), 8u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        int centre = i % 8 < 4 ? 500 : 100;  // four temperatures, then four EMC readings
        // Each reading stays within 5 units, which is 0.5 before the ×10 scaling.
        ASSERT_LE(std::abs(a[i] - centre), 5);
    }
    // Sensors of a panel and the panels themselves get noise of their own.
    std::vector<int> temp1, temp2, emc1;
    // Each tick gives eight readings, temp 1..4 and then EMC 1..4, so a step of 8 walks from one
    // tick to the next.
    for (std::size_t i = 0; i < a.size(); i += 8) {
        temp1.push_back(a[i] - 500);
        temp2.push_back(a[i + 1] - 500);
        emc1.push_back(a[i + 4] - 100);
    }
    EXPECT_NE(temp1, temp2);
    EXPECT_NE(temp1, emc1);
}

// A sensor event names a panel and a sensor number, as wood3 or emc2, and an rf event names a slot
// in the same way.
TEST(KilnModel, EventsFireAtTheirTimes) {
    TKilnModuleModel model(ModuleFrom(R"(
        [[module]]
        address = 1
        [module.emc]
        start = 10.0
        [[module.event]]
        at = "0s"
        sensor = "wood3"
        state = "active"
        ready = true
        [[module.event]]
        at = "2h"
        sensor = "emc2"
        error = true
        [[module.event]]
        at = "2h"
        sensor = "emc2"
        ready = false
        [[module.event]]
        at = "3h"
        rf = "wood2"
        battery = 2900
        signal = -95
    )"));
    // Advance(0) fires the event at 0 s: wood 3 appears with state 2 for active and with ready
    // set.
    auto start = model.Advance(0);
    ASSERT_TRUE(Find(start, TPanel::Wood, 3));
    EXPECT_EQ(Find(start, TPanel::Wood, 3)->State, 2);
    EXPECT_EQ(Find(start, TPanel::Wood, 3)->Ready, true);
    EXPECT_FALSE(Find(start, TPanel::EMC, 2)->Error);

    // One second short of 2 h, neither 2 h event has fired. Wood 3 has not changed since, so it is
    // left out of the update.
    auto before = model.Advance(2 * 3600 - 1);
    EXPECT_FALSE(Find(before, TPanel::EMC, 2)->Error);
    EXPECT_FALSE(Find(before, TPanel::Wood, 3));  // fired once only
    // The last second fires both 2 h events on emc2. They merge into one reading that has the
    // error set and ready cleared, and its value is still 100 for EMC 10.
    auto at = model.Advance(1);
    EXPECT_EQ(Find(at, TPanel::EMC, 2)->Error, true);  // both events at 2 h, merged
    EXPECT_EQ(Find(at, TPanel::EMC, 2)->Ready, false);
    EXPECT_EQ(Find(at, TPanel::EMC, 2)->Value, 100);
    EXPECT_TRUE(at.RF.empty());

    // Advancing 5 h from 2 h passes the 3 h RF event, reported once with wood2 as slot 5; nothing
    // more fires in the next hour.
    auto rf = model.Advance(5 * 3600);  // a long tick still fires what fell inside it
    ASSERT_EQ(rf.RF.size(), 1u);
    EXPECT_EQ(rf.RF[0].Slot, 5);
    EXPECT_EQ(rf.RF[0].Battery, 2900);
    EXPECT_EQ(rf.RF[0].Signal, -95);
    EXPECT_TRUE(model.Advance(3600).RF.empty());
}

TEST(KilnModel, ALoopingRunStartsOverWithItsEvents) {
    TKilnModuleModel model(ModuleFrom(R"(
        end = "loop"
        [[module]]
        address = 1
        [module.temp]
        start = 20.0
        [[module.step]]
        temp = 60.0
        ramp = "10h"
        [[module.event]]
        at = "1h"
        sensor = "temp2"
        error = true
    )"));
    // The 10 h ramp from 20 to 60 sets the loop length; at 9 h the set point is 20 + 40·0.9 = 56.
    model.Advance(9 * 3600);
    EXPECT_NEAR(*model.TempSetPoint(), 56, 1e-9);
    // 9 h + 2 h = 11 h, which wraps to 1 h with a set point of 24. The reading of 240 follows it
    // with no lag, and the 1 h event fires again.
    auto u = model.Advance(2 * 3600);  // over the end: 1 h into the next loop
    EXPECT_NEAR(model.Time(), 3600, 1e-6);
    EXPECT_NEAR(*model.TempSetPoint(), 24, 1e-9);
    EXPECT_EQ(Find(u, TPanel::Temp, 1)->Value, 240);
    EXPECT_EQ(Find(u, TPanel::Temp, 2)->Error, true);
    // 1 h + 100.5 h = 101.5 h, and ten-hour loops leave 1.5 h, which is 5400 s.
    model.Advance(100 * 3600 + 1800);  // many loops in one step land where they should
    EXPECT_NEAR(model.Time(), 5400, 1e-6);

    // Held, the run stays at its last set point.
    TKilnModule held = model.Module();
    held.End = TKilnEnd::Hold;
    TKilnModuleModel hold(held);
    hold.Advance(11 * 3600);
    EXPECT_NEAR(*hold.TempSetPoint(), 60, 1e-9);
    EXPECT_NEAR(hold.Time(), 11 * 3600, 1e-6);
}

}  // namespace
}  // namespace qvs
