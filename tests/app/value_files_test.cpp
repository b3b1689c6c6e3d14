/*
 * Tests the value-file round trip. ExportValueFile writes one module's sensor values as CSV, and
 * ImportValueFile reads them back into the shared module table through a TRefreshTick, which also
 * holds the follow boxes. The tests also cover the command-line options for a kiln run. Each test
 * gets module 0 at address 3 with known values and a temporary folder of its own.
 */
#include "app/value_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/headless.h"
#include "device/value_table.h"
#include "settings/settings_records.h"
#include "device/module.h"

namespace qvs {
namespace {

namespace fs = std::filesystem;

// A run's module table for these tests; most work on module 1.
TModuleTable Modules;

class ValueFiles : public testing::Test {
protected:
    // Every value starts at 100, active and error-free, with all Fix flags off, so a test sees
    // only its own changes. The folder name carries the process id, so parallel runs do not
    // collide.
    void SetUp() override {
        Modules[0].Address = 3;
        for (TSensorValue& v : Modules[0].Values) {
            v.Value = 100;
            v.State = 2;
            v.Ready = true;
            v.Error = false;
        }
        Modules[0].TempFix = Modules[0].EMCFix = Modules[0].DrvoFix = false;
        dir = fs::temp_directory_path() / ("qvs-value-files-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path dir;
    // Built over the shared table when the fixture is constructed, before SetUp runs.
    TRefreshTick refresh{Modules};
};

TEST_F(ValueFiles, ExportThenImportGivesTheTableBack) {
    Modules[0].Values[VWood1 + 9].Value = -55;
    Modules[0].Values[VEMC1 + 2].State = 7;
    const fs::path file = dir / "values.csv";
    ExportValueFile(Modules, 3, file.string());
    Modules[0].Values[VWood1 + 9].Value = 0;
    Modules[0].Values[VEMC1 + 2].State = 0;
    ImportValueFile(Modules, 3, file.string(), refresh);
    EXPECT_EQ(Modules[0].Values[VWood1 + 9].Value, -55);
    EXPECT_EQ(Modules[0].Values[VEMC1 + 2].State, 7);
    // No module has address 4, so the export throws.
    EXPECT_THROW(ExportValueFile(Modules, 4, file.string()), TValueFileError);  // no such module
}

TEST_F(ValueFiles, AFollowFlagSetsTheBoxWithoutUndoingTheFilesValues) {
    refresh.SetFollowBox(TPanel::Temp, true);  // backs up temp2 = 100
    const fs::path file = dir / "follow.csv";
    Write(file,
          "panel,index,value,state,ready,error,follow\ntemp,1,20.5,active,1,0,0\ntemp,2,21.5,active,1,0,\n");
    ImportValueFile(Modules, 3, file.string(), refresh);
    EXPECT_FALSE(refresh.FollowBox(TPanel::Temp));
    EXPECT_FALSE(Modules[0].TempFix);
    EXPECT_EQ(Modules[0].Values[VTemp1 + 1].Value, 215);  // not the box's backup
}

TEST_F(ValueFiles, ABadRowOrFileChangesNothing) {
    const fs::path file = dir / "bad.csv";
    // Row 3, counting the header as row 1, has the state "on", which is not accepted.
    Write(file, "panel,index,value,state,ready,error,follow\ntemp,1,20.5,active,1,0,1\nemc,2,9.0,on,1,0,\n");
    try {
        ImportValueFile(Modules, 3, file.string(), refresh);
        ADD_FAILURE() << "a bad file was imported";
    } catch (const TValueFileError& e) {
        const std::string message = e.what();
        // The message starts with the file path and the failing row number.
        EXPECT_EQ(message.rfind(file.string() + ": row 3:", 0), 0u) << message;
    }
    // Row 2 was valid but was not applied, because the import changes nothing unless every row
    // passes.
    EXPECT_EQ(Modules[0].Values[VTemp1].Value, 100);
    EXPECT_FALSE(refresh.FollowBox(TPanel::Temp));
    EXPECT_THROW(ImportValueFile(Modules, 3, (dir / "missing.csv").string(), refresh), TValueFileError);
    // A missing file and a folder both throw TValueFileError.
    EXPECT_THROW(ImportValueFile(Modules, 3, dir.string(), refresh), TValueFileError);  // a folder
}

TEST(KilnRunOptions, RunAndSpeedOnTheCommandLine) {
    struct Row {
        std::vector<std::string> args;
        std::string runFile;
        std::optional<double> speed;
        bool error;
    };
    // --run takes its value either as the next argument or after "=". A speed of 3600.5, trailing
    // text, or nan is refused, a speed without --run is an error, and --run with no value is an
    // error.
    const Row rows[] = {
        {{"--run", "a.toml"}, "a.toml", std::nullopt, false},
        {{"--run=a.toml", "--speed=600"}, "a.toml", 600, false},
        {{"--speed", "1", "--run", "-c"}, "-c", 1, false},  // the value of --run, whatever it looks like
        {{"--run", "a.toml", "--speed", "3600.5"}, "a.toml", std::nullopt, true},
        {{"--run", "a.toml", "--speed", "60x"}, "a.toml", std::nullopt, true},
        {{"--run", "a.toml", "--speed", "nan"}, "a.toml", std::nullopt, true},
        {{"--speed", "60"}, "", 60, true},  // needs a run
        {{"--run"}, "", std::nullopt, true},
    };
    for (const Row& row : rows) {
        const TCommandLine line = ParseCommandLine(row.args);
        EXPECT_EQ(line.RunFile, row.runFile) << row.args[0];
        EXPECT_EQ(!line.Error.empty(), row.error) << row.args.size() << " " << row.args.back();
        if (!row.error) {
            EXPECT_EQ(line.Speed, row.speed);
        }
        // No row leaves anything in StartArgs.
        EXPECT_TRUE(line.StartArgs.empty());
    }
}

}  // namespace
}  // namespace qvs
