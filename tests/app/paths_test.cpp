/*
 * Checks how the start-up arguments choose the working folder and settings file. ResolveStartPaths
 * takes the documents and executable folders as input, so the parameter table can trace each
 * argument rule with fixed paths. StartPathsFor does the same with this system's folders and
 * environment, which the later tests vary through ScopedEnv. IgnoredStartArgs, FolderPart and
 * JoinPath cover the helpers these rules use.
 */
#include "app/paths.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>
#include <cstdlib>
#include <optional>

#include "app/hand_over.h"
#include "settings/settings_records.h"

namespace qvs {
namespace {

const std::string Docs = "/home/user/Documents";
const std::string Exe = "/opt/qvs";
// DefaultDir is Docs joined with the two folder names passed to ResolveStartPaths.
const std::string DefaultDir = "/home/user/Documents/QVS Sim Project/QVS Simulator";

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    std::string workingDir;
    std::string configFile;
};

// Test names and failure messages show the case by its name.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, GivesWorkingDirAndConfigFile) {
    const CommandLineCase& c = GetParam();
    // The last two values are the project and program folder names placed under the documents
    // folder.
    TStartPaths paths = ResolveStartPaths({c.args, Docs, Exe, "QVS Sim Project", "QVS Simulator"});
    EXPECT_EQ(paths.WorkingDir, c.workingDir);
    EXPECT_EQ(paths.ConfigFile, c.configFile);
    // InDocuments holds exactly when the default folder under documents was chosen.
    EXPECT_EQ(paths.InDocuments, c.workingDir == DefaultDir);
}

// -r or -R moves to the executable's folder; -c with a bare name keeps the current folder, and
// with a folder part moves there, reading backslashes as separators. The last -c wins, and an
// absolute -c outlasts a later -r. A separate -c takes the next word unless it is empty or a
// switch. Anything else, -C and -rx included, is ignored. Example: -cmine.cli with -r in either
// order gives /opt/qvs/mine.cli.
const CommandLineCase Cases[] = {
    {"no_parameters", {}, DefaultDir, DefaultDir + "/QVS Simulator.cli"},
    {"r_uses_executable_folder", {"-r"}, Exe, Exe + "/QVS Simulator.cli"},
    {"upper_R_uses_executable_folder", {"-R"}, Exe, Exe + "/QVS Simulator.cli"},
    {"c_bare_name_stays_in_documents", {"-cmine.cli"}, DefaultDir, DefaultDir + "/mine.cli"},
    {"c_full_path_moves_working_dir", {"-c/srv/sim/a.cli"}, "/srv/sim", "/srv/sim/a.cli"},
    {"c_backslash_path_names_the_same_folders", {"-cD:\\sim\\a.cli"}, "D:/sim", "D:/sim/a.cli"},
    {"c_relative_path_stays_relative", {"-csub/a.cli"}, "sub", "sub/a.cli"},
    {"c_in_root_keeps_the_separator", {"-c/a.cli"}, "/", "/a.cli"},
    {"r_then_c", {"-r", "-cmine.cli"}, Exe, Exe + "/mine.cli"},
    {"c_then_r", {"-cmine.cli", "-r"}, Exe, Exe + "/mine.cli"},
    {"r_twice_joins_once", {"-r", "-R"}, Exe, Exe + "/QVS Simulator.cli"},
    {"absolute_c_then_r_keeps_the_path", {"-c/srv/a.cli", "-r"}, "/srv", "/srv/a.cli"},
    {"later_c_wins", {"-ca.cli", "-c/srv/b.cli"}, "/srv", "/srv/b.cli"},
    {"separate_c_takes_next_parameter", {"-c", "/srv/sim/a.cli"}, "/srv/sim", "/srv/sim/a.cli"},
    {"separate_c_bare_name", {"-c", "mine.cli", "-r"}, Exe, Exe + "/mine.cli"},
    {"c_alone_at_end_is_ignored", {"-c"}, DefaultDir, DefaultDir + "/QVS Simulator.cli"},
    {"c_before_empty_is_ignored", {"-c", ""}, DefaultDir, DefaultDir + "/QVS Simulator.cli"},
    {"c_before_switch_leaves_the_switch", {"-c", "-r"}, Exe, Exe + "/QVS Simulator.cli"},
    {"unknown_parameter_ignored", {"/x"}, DefaultDir, DefaultDir + "/QVS Simulator.cli"},
    {"upper_C_not_recognised", {"-C/srv/a.cli"}, DefaultDir, DefaultDir + "/QVS Simulator.cli"},
    {"r_with_suffix_not_recognised", {"-rx"}, DefaultDir, DefaultDir + "/QVS Simulator.cli"},
    {"empty_and_long_options_ignored",
     {"", "--headless", "--trace"},
     DefaultDir,
     DefaultDir + "/QVS Simulator.cli"},
};

// The generator uses each case's name as its test name, so names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

// What the start-up ignores is exactly what it does not read, so the user can be told.
TEST(IgnoredStartArgs, AreTheParametersThePathsDoNotUse) {
    using V = std::vector<std::string>;
    // Every argument the path rules use is left out; "-c other.cli" counts as one use.
    EXPECT_EQ(IgnoredStartArgs({"-r", "-R", "-cmine.cli", "-c", "other.cli"}), V{});
    EXPECT_EQ(IgnoredStartArgs({"-V", "/x", "-C", "path", ""}), (V{"-V", "/x", "-C", "path", ""}));
    // A -c followed by a switch takes nothing, so it is listed while the -r after it is used.
    EXPECT_EQ(IgnoredStartArgs({"-c", "-r"}), V{"-c"}) << "a bare -c without a path is ignored";
    EXPECT_EQ(IgnoredStartArgs({"stray", "-c"}), (V{"stray", "-c"}));
}

TEST(FolderPart, TakesEverythingBeforeTheLastSeparator) {
    // The folder is everything before the last '/' or '\'; separators just before the name are
    // dropped (a//c.cli gives a), but a lone leading '/' stays as the root, and no separator gives
    // an empty folder.
    EXPECT_EQ(FolderPart("a/b/c.cli"), "a/b");
    EXPECT_EQ(FolderPart("a\\b\\c.cli"), "a\\b");
    EXPECT_EQ(FolderPart("c.cli"), "");
    EXPECT_EQ(FolderPart("/c.cli"), "/");
    EXPECT_EQ(FolderPart("a//c.cli"), "a");
    EXPECT_EQ(FolderPart(""), "");
}

TEST(JoinPath, AddsOneSeparator) {
    // A '/' is added only when the left part is not empty and does not already end in one.
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/", "b"), "/b");
    EXPECT_EQ(JoinPath("", "b"), "b");
}

TEST(StartPathsFor, GivesThePathsOfThisSystem) {
    // Uses the real documents folder of the user running the test.
    const std::string documents = GetDocumentsFolder();
    ASSERT_FALSE(documents.empty());

    TStartPaths paths = StartPathsFor({});
    EXPECT_EQ(paths.WorkingDir, documents + "/QVS Sim Project/QVS Simulator");
    EXPECT_EQ(paths.ConfigFile, paths.WorkingDir + "/QVS Simulator.cli");

    // The executable's folder comes from /proc/self/exe with links resolved, the folder -r must
    // pick.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    paths = StartPathsFor({"-r"});
    EXPECT_EQ(paths.WorkingDir, QFileInfo(executable).absolutePath().toStdString());

    paths = StartPathsFor({"-c", "/tmp/qvs/x.cli"});
    EXPECT_EQ(paths.WorkingDir, "/tmp/qvs");
    EXPECT_EQ(paths.ConfigFile, "/tmp/qvs/x.cli");
}

// Sets an environment variable (or takes it away) for one test and puts it back after.
class ScopedEnv {
public:
    // The old value is kept so the destructor can restore it; a null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // A variable that had no value before is removed again.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A bare service manager starts the program without HOME: never the root of the filesystem.
TEST(StartPathsFor, WithoutHomeUsesTheStateFolderOrRefuses) {
    // HOME stays removed for the whole test, STATE_DIRECTORY only inside the inner block.
    ScopedEnv home("HOME", nullptr);
    {
        ScopedEnv state("STATE_DIRECTORY", nullptr);
        try {
            // With neither HOME nor STATE_DIRECTORY the default paths are refused with NoHomeText.
            StartPathsFor({});
            ADD_FAILURE() << "a start without HOME was not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), NoHomeText);
        }
        // A settings file with a folder needs no documents folder.
        EXPECT_EQ(StartPathsFor({"-c", "/srv/sim/a.cli"}).WorkingDir, "/srv/sim");
    }
    // STATE_DIRECTORY may list several folders separated by colons; only the first,
    // /var/lib/qvs-sim/line1, is used.
    ScopedEnv state("STATE_DIRECTORY", "/var/lib/qvs-sim/line1:/var/lib/other");
    EXPECT_EQ(StartPathsFor({}).WorkingDir, "/var/lib/qvs-sim/line1/QVS Sim Project/QVS Simulator");
}

// A part that the program handed over to keeps "-r"'s files in the program's folder, not its own.
TEST(StartPathsFor, AfterAHandOverRTakesTheProgramsFolder) {
    // ProgramFolderVariable set to /opt/qvs/bin makes -r use that folder instead of the running
    // executable's.
    ScopedEnv handedOver(ProgramFolderVariable, "/opt/qvs/bin");
    EXPECT_EQ(StartPathsFor({"-r"}).ConfigFile, "/opt/qvs/bin/QVS Simulator.cli");
}

}  // namespace
}  // namespace qvs
