/*
 * Tests the kiln run file reader: ParseKilnRun on text with a file name, ParseKilnDuration on
 * duration strings, and ReadKilnRunFile on files on disk. One file using every key checks the
 * fields of the parsed TKilnRun. Top-level time_scale and end act as defaults that a module's own
 * keys override. A parameterised suite feeds broken files, and each must throw a TKilnRunError
 * whose message names the file, line and key path, such as module[1].temp.strat.
 */
#include "kiln/run_file.h"
#include "device/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qvs {
namespace {

TEST(KilnRunFile, ReadsEveryKey) {
    // The title and its trailing comment hold non-ASCII characters; the title must come through
    // unchanged.
    TKilnRun run = ParseKilnRun(R"(
        title = "Sušenje, smrča 50 mm"  # ćirilica: ғ
        time_scale = 60
        end = "loop"
        [[module]]
        address = 2
        seed = 99
        duration = "2d"
        [module.temp]
        start = 20.5
        lag = "15m"
        noise = 0.2
        sensors = [1, 2]
        [module.emc]
        lag = "1h 30m"
        [module.woodtemp]
        start = 18.0
        lag = "2h"
        sensors = [4]
        [module.wood]
        noise = 0.3
        [[module.wood.sensor]]
        index = 10
        start = 70
        drying = "1.5d"
        [[module.step]]
        temp = 50
        emc = 15.5
        ramp = "3h"
        hold = "90m"
        [[module.event]]
        at = "30h"
        sensor = "woodtemp4"
        state = "passive"
        [[module.event]]
        at = "1h"
        rf = "air3"
        signal = -100
        [[module]]
        address = 3
        time_scale = 1
        end = "hold"
    )",
                                "run.toml");
    EXPECT_EQ(run.Title, "Sušenje, smrča 50 mm");
    ASSERT_EQ(run.Modules.size(), 2u);
    const TKilnModule& m = run.Modules[0];
    EXPECT_EQ(m.Address, 2);
    // Module 2 takes time_scale and end from the top level, while module 3 sets its own.
    EXPECT_EQ(m.TimeScale, 60);
    EXPECT_EQ(m.End, TKilnEnd::Loop);
    EXPECT_EQ(m.Seed, 99u);
    EXPECT_EQ(m.Duration, 2 * 86400);
    EXPECT_EQ(m.Temp.Start, 20.5);
    // Durations become seconds: 15m is 900 and "1h 30m" is 5400.
    EXPECT_EQ(m.Temp.Lag, 900);
    EXPECT_EQ(m.Temp.Noise, 0.2);
    EXPECT_EQ(m.Temp.Sensors, (std::vector<int>{1, 2}));
    EXPECT_EQ(m.EMC.Lag, 5400);
    // A panel without a sensors key lists all four sensors.
    EXPECT_EQ(m.EMC.Sensors, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(m.WoodTemp.Sensors, (std::vector<int>{4}));
    ASSERT_EQ(m.Wood.Sensors.size(), 1u);
    EXPECT_EQ(m.Wood.Sensors[0].Index, 10);
    EXPECT_EQ(m.Wood.Sensors[0].Drying, 1.5 * 86400);
    ASSERT_EQ(m.Steps.size(), 1u);
    EXPECT_EQ(m.Steps[0].EMC, 15.5);
    EXPECT_EQ(m.Steps[0].Ramp, 3 * 3600);
    ASSERT_EQ(m.Events.size(), 2u);
    // Events are sorted by their at time, so the 1 h rf event on air3 (slot 2) comes before the 30
    // h sensor event.
    EXPECT_EQ(m.Events[0].RFSlot, 2);  // ordered by time
    EXPECT_EQ(m.Events[0].Signal, -100);
    EXPECT_EQ(m.Events[1].Panel, TPanel::WoodTemp);
    // passive is state 1, while active gives 2 in the model tests.
    EXPECT_EQ(m.Events[1].State, 1);
    EXPECT_EQ(run.Modules[1].TimeScale, 1);
    EXPECT_EQ(run.Modules[1].End, TKilnEnd::Hold);
}

TEST(KilnRunFile, Durations) {
    // A duration is one or more number-and-unit pairs in s, m, h or d, with blanks allowed around
    // and between the pairs. "2h 30m" is 7200 + 1800 = 9000. A bare number, an unknown or missing
    // unit, a sign, a trailing dot, repeated dots and 99999999d are all refused.
    struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"45s", 45},
        {"90m", 5400},
        {"2h 30m", 9000},
        {"1.5d", 129600},
        {"0s", 0},
        {" 1h1m1s ", 3661},
        {"", std::nullopt},
        {"5", std::nullopt},
        {"1x", std::nullopt},
        {"h", std::nullopt},
        {"-1h", std::nullopt},
        {"1.h", std::nullopt},
        {"1..5h", std::nullopt},
        {"99999999d", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseKilnDuration(c.text), c.seconds) << '"' << c.text << '"';
    }
}

struct BadFile {
    const char* name;
    const char* text;
    const char* message;  // part of the error: file, line and key
};

// gtest prints each case by its name rather than by its bytes.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class KilnRunBadFile : public testing::TestWithParam<BadFile> {};

// A parse that succeeds fails the test. Otherwise the error text must contain the case's fragment.
TEST_P(KilnRunBadFile, NamesTheLineAndTheKey) {
    try {
        ParseKilnRun(GetParam().text, "run.toml");
        FAIL() << "accepted";
    } catch (const TKilnRunError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// The last argument names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Files, KilnRunBadFile,
    testing::Values(
        BadFile{"toml_syntax", "[[module]]\naddress = 1\nend = hold\n", "run.toml:3:"},
        BadFile{"table_name_starting_with_a_dot", "[[module]]\naddress = 1\n[.module.temp]\n", "run.toml"},
        BadFile{"letter_where_a_blank_may_stand", "[[module]]\naddress = 1\u0493\n", "run.toml:2:"},
        BadFile{"no_module", "title = \"x\"\n", "describes no [[module]]"},
        BadFile{"unknown_key", "[[module]]\naddress = 1\n\n[module.temp]\nstrat = 20.0\n",
                "run.toml:5: module[1].temp.strat: unknown key"},
        BadFile{"missing_address", "[[module]]\nseed = 1\n", "run.toml:1: module[1]: needs address"},
        BadFile{"address_twice", "[[module]]\naddress = 1\n[[module]]\naddress = 1\n",
                "run.toml:4: module[2].address: module 1 is described twice"},
        BadFile{"time_scale_too_high", "time_scale = 7200\n[[module]]\naddress = 1\n",
                "run.toml:1: time_scale: 7200 is outside 1 to 3600"},
        BadFile{"end_unknown", "[[module]]\naddress = 1\nend = \"stop\"\n", "run.toml:3: module[1].end"},
        BadFile{
            "duration_without_unit",
            "[[module]]\naddress = 1\n[[module.step]]\ntemp = 50\n[[module.step]]\ntemp = 60\nramp = \"2\"\n",
            "run.toml:7: module[1].step[2].ramp: \"2\" is not a duration"},
        BadFile{"duration_past_the_limit", "[[module]]\naddress = 1\nduration = \"3651d\"\n",
                "run.toml:3: module[1].duration: \"3651d\" is longer than 3650 days"},
        BadFile{"number_as_text", "[[module]]\naddress = 1\n[module.temp]\nstart = \"20\"\n",
                "run.toml:4: module[1].temp.start: must be a number"},
        BadFile{"sensor_out_of_panel", "[[module]]\naddress = 1\n[module.emc]\nstart = 5\nsensors = [1, 5]\n",
                "run.toml:5: module[1].emc.sensors: sensor numbers run from 1 to 4"},
        BadFile{"wood_sensor_incomplete",
                "[[module]]\naddress = 1\n[module.emc]\nstart = "
                "8\n[module.wood]\n[[module.wood.sensor]]\nindex = 2\n",
                "run.toml:6: module[1].wood.sensor[1]: needs index, start and drying"},
        BadFile{"wood_without_emc",
                "[[module]]\naddress = 1\n[module.wood]\n[[module.wood.sensor]]\nindex = 2\nstart = 50\n"
                "drying = \"1d\"\n",
                "module[1]: wood dries toward the air's EMC"},
        BadFile{"temp_without_set_point", "[[module]]\naddress = 1\n[module.temp]\nlag = \"1h\"\n",
                "module[1]: has no air temperature"},
        BadFile{"step_sets_nothing", "[[module]]\naddress = 1\n[[module.step]]\nhold = \"1h\"\n",
                "run.toml:3: module[1].step[1]: sets neither temp nor emc"},
        BadFile{"event_unknown_sensor",
                "[[module]]\naddress = 1\n[[module.event]]\nat = \"1h\"\nsensor = \"wood11\"\nerror = true\n",
                "run.toml:5: module[1].event[1].sensor: \"wood11\" is not"},
        BadFile{"event_rf_and_flags",
                "[[module]]\naddress = 1\n[[module.event]]\nat = \"1h\"\nrf = \"air1\"\nready = true\n",
                "module[1].event[1]: state, ready and error belong to a sensor event"},
        BadFile{"event_battery_out_of_range",
                "[[module]]\naddress = 1\n[[module.event]]\nat = \"1h\"\nrf = \"wood10\"\nbattery = 70000\n",
                "run.toml:6: module[1].event[1].battery: 70000 is outside 0 to 65535"},
        BadFile{"event_changes_nothing",
                "[[module]]\naddress = 1\n[[module.event]]\nat = \"1h\"\nsensor = \"temp1\"\n",
                "changes nothing"},
        BadFile{"loop_without_length", "end = \"loop\"\n[[module]]\naddress = 1\n",
                "a run that loops needs a length"},
        BadFile{"step_as_plain_table", "[[module]]\naddress = 1\n[module.step]\ntemp = 5\n",
                "module[1].step: must be written as [[...]] tables"}),
    [](const auto& info) { return std::string(info.param.name); });

// The directory name carries the process id so that test runs at the same time do not collide.
TEST(KilnRunFile, ReadsOnlyRegularFilesOfASaneSize) {
    auto dir = std::filesystem::temp_directory_path() / ("kiln_run_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary ofstream closes at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream((dir / "good.toml").string()) << "[[module]]\naddress = 4\n";
    EXPECT_EQ(ReadKilnRunFile((dir / "good.toml").string()).Modules.at(0).Address, 4);
    // One byte over MaxKilnRunFileSize is refused, and so are a directory and a missing path.
    std::ofstream((dir / "big.toml").string()) << std::string(MaxKilnRunFileSize + 1, '#');
    EXPECT_THROW(ReadKilnRunFile((dir / "big.toml").string()), TKilnRunError);
    EXPECT_THROW(ReadKilnRunFile(dir.string()), TKilnRunError);
    EXPECT_THROW(ReadKilnRunFile((dir / "missing.toml").string()), TKilnRunError);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qvs
