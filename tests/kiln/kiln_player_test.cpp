#include "kiln/kiln_player.h"

#include <gtest/gtest.h>

#include "kiln/run_file.h"

namespace qvs {
namespace {

class FakeClock : public TKilnClock {
public:
    double Seconds() const override { return now; }
    double now = 5000;  // any origin
};

constexpr const char* TwoModules = R"(
    time_scale = 60
    [[module]]
    address = 1
    [module.temp]
    start = 20.0
    [[module.step]]
    temp = 80.0
    ramp = "10h"
    [[module.event]]
    at = "1h"
    sensor = "temp1"
    error = true
    [[module]]
    address = 2
    time_scale = 120
    [module.emc]
    start = 10.0
)";

TEST(KilnPlayer, PlaysOnTheClockAtEachModulesTimeScale) {
    FakeClock clock;
    TKilnPlayer player(clock);
    player.Load(ParseKilnRun(TwoModules, "run.toml"));
    EXPECT_TRUE(player.Tick().empty());  // nothing before Play

    player.Play();
    auto start = player.Tick();  // the start readings at once
    ASSERT_EQ(start.size(), 2u);
    EXPECT_EQ(start[0].Address, 1);
    EXPECT_EQ(start[0].Values.at(0).Value, 200);
    EXPECT_EQ(start[1].Address, 2);

    clock.now += 60;  // one real minute: an hour at 60x, two at 120x
    auto u = player.Tick();
    ASSERT_EQ(u.size(), 2u);
    EXPECT_NEAR(u[0].Time, 3600, 1e-6);
    EXPECT_NEAR(*u[0].TempSetPoint, 26, 1e-9);
    EXPECT_EQ(u[0].Values.at(0).Error, true);
    EXPECT_NEAR(u[1].Time, 7200, 1e-6);

    player.Pause();
    clock.now += 600;
    player.Tick();
    EXPECT_TRUE(player.Tick().empty());
    EXPECT_NEAR(player.Time(), 3600, 1e-6);  // paused time does not count

    player.Play();
    player.SetSpeed(3600);  // one real second is an hour for every module
    clock.now += 1;
    u = player.Tick();
    ASSERT_EQ(u.size(), 4u);  // the change of speed, then the tick
    EXPECT_NEAR(u[2].Time, 7200, 1e-6);
    EXPECT_NEAR(u[3].Time, 7200 + 3600, 1e-6);
    EXPECT_THROW(player.SetSpeed(0.5), std::invalid_argument);

    player.Stop();
    EXPECT_EQ(player.State(), TKilnPlayState::Stopped);
    player.Play();
    EXPECT_NEAR(player.Tick().at(0).Time, 0, 1e-9);  // from the beginning again
}

TEST(KilnPlayer, ABadFileChangesNothing) {
    FakeClock clock;
    TKilnPlayer player(clock);
    player.Load(ParseKilnRun(TwoModules, "run.toml"));
    player.Play();
    clock.now += 30;
    player.Tick();

    EXPECT_THROW(
        player.Load(ParseKilnRun("[[module]]\naddress = 1\n[module.temp]\nlag = \"x\"\n", "bad.toml")),
        TKilnRunError);
    EXPECT_EQ(player.State(), TKilnPlayState::Playing);
    EXPECT_EQ(player.Run().Modules.size(), 2u);
    clock.now += 30;
    auto u = player.Tick();
    EXPECT_NEAR(u.at(0).Time, 3600, 1e-6);  // the run goes on where it was
}

}  // namespace
}  // namespace qvs
