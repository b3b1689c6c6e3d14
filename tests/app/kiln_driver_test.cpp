#include "app/kiln_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/module_access.h"
#include "app/refresh_tick.h"
#include "device/device_memory.h"
#include "device/module.h"
#include "device/value_table.h"
#include "settings/settings_records.h"

namespace qvs {
namespace {

namespace fs = std::filesystem;

// A run's module table for these tests; most work on module 1.
TModuleTable Modules;

class FakeClock : public TKilnClock {
public:
    double Seconds() const override { return now; }
    double now = 1000;
};

// Air temperature on a ten-hour ramp from 20 to 80 °C; wood sensor 1 loses its ready flag at 1 h.
constexpr const char* Ramp = R"(
    title = "ramp"
    time_scale = 60
    [[module]]
    address = 1
    duration = "2h"
    end = "loop"
    [module.temp]
    start = 20.0
    sensors = [1, 2]
    [module.emc]
    start = 12.0
    [[module.wood.sensor]]
    index = 1
    start = 30.0
    drying = "10h"
    [[module.step]]
    temp = 80.0
    ramp = "10h"
    [[module.event]]
    at = "1h"
    sensor = "wood1"
    ready = false
)";

class KilnDriver : public testing::Test {
protected:
    void SetUp() override {
        Modules[0].Address = 1;
        Modules[0].DevType = 5;
        InitDevice(Modules[0], 5);
        for (TSensorValue& v : Modules[0].Values) {
            v.Value = 0;
            v.State = 2;
            v.Ready = true;
            v.Error = false;
        }
        Modules[0].TempFix = Modules[0].EMCFix = Modules[0].DrvoFix = false;
        refresh.Start();
        driver.Load(ParseKilnRun(Ramp, "ramp.toml"), "ramp.toml");
    }

    // The refresh tick as the session runs it.
    void Tick() {
        refresh.Tick({[this] { driver.ApplyDue(); }, [this] { driver.KeepFlags(); }});
        driver.RecordTrends();
    }

    FakeClock clock;
    TKilnDriver driver{clock, Modules};
    TRefreshTick refresh{Modules};
};

TEST_F(KilnDriver, AppliesTheRunOnTheTickAndPublishesIt) {
    driver.Play();
    Tick();
    EXPECT_EQ(Modules[0].Values[VTemp1].Value, 200);
    clock.now += 60;  // an hour at 60x: the ramp stands at 26 °C
    Tick();
    EXPECT_EQ(Modules[0].Values[VTemp1].Value, 260);
    EXPECT_EQ(Modules[0].Values[VTemp1 + 1].Value, 260);
    EXPECT_EQ(Modules[0].Values[VTemp1 + 2].Value, 0);  // not a sensor the run drives
    // The tick that applied it also published it: the device memory holds the same reading.
    EXPECT_EQ(Modules[0].RFSensors[0].Val1, 260);

    TKilnRunStatus status = driver.Status();
    EXPECT_TRUE(status.Playing);
    EXPECT_EQ(status.File, "ramp.toml");
    EXPECT_EQ(status.Title, "ramp");
    EXPECT_NEAR(status.Time, 3600, 1e-6);
    EXPECT_EQ(KilnRunStatusText(status), "Sušenje 1:00:00");

    driver.SetSpeed(3600);
    driver.Pause();
    EXPECT_EQ(KilnRunStatusText(driver.Status()), "Sušenje 1:00:00 ×3600 (pauza)");
    clock.now += 600;
    Tick();  // paused: nothing moves
    EXPECT_EQ(Modules[0].Values[VTemp1].Value, 260);
}

// A looping run never ends; a holding one says so once it got there and keeps recording.
TEST_F(KilnDriver, AHoldingRunSaysItHasEnded) {
    driver.Play();
    clock.now += 180;  // three hours at 60x: a two-hour loop is in its second pass
    Tick();
    EXPECT_FALSE(driver.Status().EndedAt);

    std::string hold = Ramp;
    hold.replace(hold.find("\"loop\""), 6, "\"hold\"");
    driver.Load(ParseKilnRun(hold, "hold.toml"), "hold.toml");
    driver.SetSpeed(3600);
    driver.Play();
    Tick();
    EXPECT_FALSE(driver.Status().EndedAt);
    clock.now += 1;  // an hour
    Tick();
    EXPECT_FALSE(driver.Status().EndedAt);
    const std::size_t recorded = driver.Trends().Series().begin()->second.Size();
    clock.now += 2;  // past the two hours
    Tick();
    ASSERT_TRUE(driver.Status().EndedAt);
    EXPECT_DOUBLE_EQ(*driver.Status().EndedAt, 7200);
    EXPECT_TRUE(KilnRunStatusText(driver.Status()).ends_with(" ×3600 (kraj)"));
    Tick();
    EXPECT_GT(driver.Trends().Series().begin()->second.Size(), recorded);
    driver.Stop();
    EXPECT_FALSE(driver.Status().EndedAt);
}

TEST_F(KilnDriver, AUserEditHoldsUntilTheRunSetsTheEntryAgain) {
    driver.Play();
    Tick();
    driver.Pause();
    Tick();
    Modules[0].Values[VTemp1].Value = 999;    // driven
    Modules[0].Values[VTemp1 + 3].Value = 5;  // not driven
    Tick();
    EXPECT_EQ(Modules[0].Values[VTemp1].Value, 999);
    driver.Play();
    clock.now += 1;
    Tick();
    EXPECT_EQ(Modules[0].Values[VTemp1].Value, 201);
    EXPECT_EQ(Modules[0].Values[VTemp1 + 3].Value, 5);
}

TEST_F(KilnDriver, AnEventsReadyFlagOutlivesTheReadinessRefresh) {
    driver.Play();
    clock.now += 61;  // past the event at 1 h
    Tick();
    const int wood1 = VWood1;
    EXPECT_FALSE(Modules[0].Values[wood1].Ready);
    for (int i = 0; i < 6; ++i) Tick();  // the readiness refresh falls on every fifth tick
    EXPECT_FALSE(Modules[0].Values[wood1].Ready);
    EXPECT_TRUE(Modules[0].Values[wood1 + 1].Ready);

    driver.Stop();  // a stopped run holds nothing
    for (int i = 0; i < 6; ++i) Tick();
    EXPECT_TRUE(Modules[0].Values[wood1].Ready);
}

TEST_F(KilnDriver, TrendsFollowTheRunAcrossLoopsWithTheSetPoints) {
    driver.Play();
    Tick();
    clock.now += 90;  // 1.5 h
    Tick();
    clock.now += 60;  // 2.5 h: the run has started over
    Tick();
    const auto& series = driver.Trends().Series();
    const TTrendSeries& temp1 = series.at({1, TPanel::Temp, 1});
    ASSERT_EQ(temp1.Size(), 3u);
    EXPECT_NEAR(temp1.At(2).Time, 9000, 1e-6);   // time runs on through the loop
    EXPECT_NEAR(temp1.At(2).Value, 23.0, 1e-9);  // half an hour into the new pass
    const TTrendSeries& setPoint = series.at({1, TPanel::Temp, 0});
    EXPECT_NEAR(setPoint.At(1).Value, 29.0, 1e-9);
    // Every sensor the module type sends and that is switched on has a curve.
    EXPECT_TRUE(series.contains({1, TPanel::WoodTemp, 4}));
    EXPECT_FALSE(series.contains({1, TPanel::Wood, 9}));  // type 5 does not send wood 9
    Modules[0].Values[VTemp1 + 1].State = 0;
    Tick();
    EXPECT_EQ(series.at({1, TPanel::Temp, 2}).Size(), 3u);  // switched off: not read

    driver.Stop();
    driver.Play();  // a new start, new trends
    Tick();
    EXPECT_EQ(driver.Trends().Series().at({1, TPanel::Temp, 1}).Size(), 1u);
}

TEST_F(KilnDriver, ABadFileLeavesThePlayingRunAlone) {
    driver.Play();
    Tick();
    const fs::path bad = fs::temp_directory_path() / ("qvs-bad-run-" + std::to_string(getpid()) + ".toml");
    std::ofstream(bad) << "[[module]]\naddress = 1\n[module.temp]\nstrat = 20\n";
    try {
        driver.Load(bad.string());
        ADD_FAILURE() << "a bad file was loaded";
    } catch (const TKilnRunError& e) {
        EXPECT_EQ(std::string(e.what()), bad.string() + ":4: module[1].temp.strat: unknown key");
    }
    fs::remove(bad);
    // No module of the simulator in the run: refused too.
    EXPECT_THROW(driver.Load(ParseKilnRun("[[module]]\naddress = 7\n", "other.toml"), "other.toml"),
                 TKilnRunError);

    EXPECT_TRUE(driver.Status().Playing);
    EXPECT_EQ(driver.Status().File, "ramp.toml");
    clock.now += 60;
    Tick();
    EXPECT_EQ(Modules[0].Values[VTemp1].Value, 260);
}

TEST(TrendStore, KeepsTheLastPointsOfEachSeriesInOrder) {
    TTrendStore store(3);
    const TTrendKey wood{2, TPanel::Wood, 10};
    for (int i = 0; i < 5; ++i) store.Add(wood, {double(i), i * 1.5});
    store.Add({2, TPanel::EMC, 0}, {0.5, 12});
    const std::vector<TTrendPoint> expected = {{2, 3}, {3, 4.5}, {4, 6}};
    EXPECT_EQ(store.Series().at(wood).Points(), expected);
    EXPECT_EQ(store.Csv(),
              "module,series,time_s,value\r\n"
              "2,emc_setpoint,0.5,12\r\n"
              "2,wood10,2,3\r\n2,wood10,3,4.5\r\n2,wood10,4,6\r\n");
}

}  // namespace
}  // namespace qvs

namespace qvs {
namespace {

// A run names its module by address: a second module on the line gets its own values, module 1 none.
TEST(ModuleAccess, ARunReachesTheModuleItsAddressNames) {
    Modules[0].Address = 1;
    TModule& second = Modules[1];
    second.Present = true;
    second.Running = true;
    second.Address = 2;
    second.DevType = 6;
    const std::int16_t before = Modules[0].Values[VTemp1].Value;

    TKilnModuleUpdate update;
    update.Address = 2;
    update.Values.push_back({TPanel::Temp, 1, std::int16_t{655}, 2, true, false});
    EXPECT_TRUE(ApplyToModule(Modules, 2, update));
    EXPECT_EQ(second.Values[VTemp1].Value, 655);
    EXPECT_EQ(Modules[0].Values[VTemp1].Value, before);
    EXPECT_FALSE(ApplyToModule(Modules, 3, update));
    const std::vector<int> addresses = ModuleAddresses(Modules);
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), 2), addresses.end());

    second.Present = false;
    second.Running = false;
}

}  // namespace
}  // namespace qvs
