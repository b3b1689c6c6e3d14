/*
 * Loads the example run files from the source tree's examples directory and plays the first module
 * of each through TKilnModuleModel. The checks are a schedule's length and final wood readings, a
 * count of failing wood sensors, and changes to RF battery and signal. PlayThrough collects the
 * start update and one update per hour of run time, and Find picks one reading out of an update.
 */
#include <gtest/gtest.h>

#include <string>

#include "kiln/kiln_model.h"
#include "kiln/run_file.h"

namespace qvs {
namespace {

TKilnRun Example(const std::string& name) {
    // QVS_SOURCE_DIR is a compile-time definition, so the tests read the real example files from
    // the source directory.
    return ReadKilnRunFile(std::string(QVS_SOURCE_DIR) + "/examples/" + name);
}

// Plays a module to its end in steps of an hour and returns every update.
std::vector<TKilnModuleUpdate> PlayThrough(const TKilnModule& module) {
    TKilnModuleModel model(module);
    // Advance(0) yields the start readings before any time passes.
    std::vector<TKilnModuleUpdate> out{model.Advance(0)};
    for (double t = 0; t < module.Duration; t += 3600) {
        // The last step is cut to the time that remains, so play ends exactly at Duration: a 2.5 h
        // module advances by 3600, 3600 and then 1800.
        out.push_back(model.Advance(std::min(3600.0, module.Duration - t)));
    }
    return out;
}

const TKilnValueSet* Find(const TKilnModuleUpdate& u, TPanel panel, int index) {
    for (const auto& v : u.Values) {
        if (v.Panel == panel && v.Index == index) {
            return &v;
        }
    }
    return nullptr;
}

TEST(KilnExamples, SoftwoodScheduleDriesInAboutTwoDaysAndPlaysWithinTheHour) {
    TKilnRun run = Example("softwood-schedule.toml");
    const TKilnModule& m = run.Modules.at(0);
    EXPECT_GE(m.Duration, 40 * 3600);
    EXPECT_LE(m.Duration, 56 * 3600);
    // Duration divided by TimeScale is the real time it takes to play, which must stay under an
    // hour.
    EXPECT_LT(m.Duration / m.TimeScale, 3600);
    auto updates = PlayThrough(m);
    for (int i = 1; i <= 8; ++i) {
        // Wood readings are ten times the moisture, so 80 to 180 means between 8 % and 18 % at the
        // end.
        int end = *Find(updates.back(), TPanel::Wood, i)->Value;
        EXPECT_GT(end, 80) << "wood " << i;
        EXPECT_LT(end, 180) << "wood " << i;
    }
}

TEST(KilnExamples, TwoWoodSensorsFail) {
    TKilnRun run = Example("wood-sensor-failures.toml");
    int failed = 0;
    for (const auto& u : PlayThrough(run.Modules.at(0))) {
        for (const auto& v : u.Values) {
            failed += v.Panel == TPanel::Wood && (v.Error == true || v.State == 0);
        }
    }
    EXPECT_EQ(failed, 2);
}

TEST(KilnExamples, RFModuleChangesBatteryAndSignal) {
    TKilnRun run = Example("rf-module.toml");
    const TKilnModule& m = run.Modules.at(0);
    // A looping module; the battery and signal counts below add up the RF entries over every
    // played update.
    EXPECT_EQ(m.End, TKilnEnd::Loop);
    int batteries = 0, signals = 0;
    for (const auto& u : PlayThrough(m)) {
        for (const auto& rf : u.RF) {
            batteries += rf.Battery.has_value();
            signals += rf.Signal.has_value();
        }
    }
    EXPECT_GE(batteries, 3);
    EXPECT_GE(signals, 3);
}

}  // namespace
}  // namespace qvs
