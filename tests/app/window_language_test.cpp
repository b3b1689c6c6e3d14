/*
 * Tests how the window language is chosen. ParseCommandLine reads a --lang option,
 * StoredWindowLanguage reads the saved choice from the settings file that the arguments name, and
 * ChosenWindowLanguage decides between the two for one run.
 */
#include "app/window_language.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "app/headless.h"

namespace qvs {
namespace {

TEST(WindowLanguage, LangOptionOnTheCommandLine) {
    struct Row {
        std::vector<std::string> args;
        std::string language;
        bool error;
    };
    // Only "en" and "sr" are accepted, compared exactly, so "EN" is refused. Arguments after the
    // option still parse.
    const Row rows[] = {
        {{"--lang", "en"}, "en", false},
        {{"--lang=sr"}, "sr", false},
        {{"--lang", "en", "-c", "x.cli"}, "en", false},
        {{"--lang", "EN"}, "EN", true},
        {{"--lang=de"}, "de", true},
        {{"--lang"}, "", true},
    };
    for (const Row& row : rows) {
        const TCommandLine line = ParseCommandLine(row.args);
        EXPECT_EQ(line.Language, row.language) << row.args[0];
        EXPECT_EQ(!line.Error.empty(), row.error) << row.args.back() << ": " << line.Error;
    }
    EXPECT_NE(UsageText("qvs-sim").find("--lang"), std::string::npos);
}

TEST(WindowLanguage, CommandLineWinsOverTheStoredChoiceForOneRun) {
    struct Row {
        const char* commandLine;
        const char* stored;
        const char* shown;
    };
    // A command-line value wins even over a stored one. "sr" gives the empty value, meaning the
    // built-in texts, even when "en" is stored.
    const Row rows[] = {
        {"", "", ""},     {"", "en", "en"}, {"en", "", "en"},
        {"sr", "en", ""}, {"", "fr", ""},  // a value it does not know shows the built-in texts
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ChosenWindowLanguage(row.commandLine, row.stored), row.shown)
            << row.commandLine << "/" << row.stored;
    }
}

TEST(WindowLanguage, StoredChoiceIsReadFromTheFileTheArgumentsName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("qvs.cli").toStdString();
    EXPECT_EQ(StoredWindowLanguage({"-c", file}), "");  // no file yet
    // The choice is the Language key in the [View] section, read from CRLF-separated lines.
    std::ofstream(file) << "[View]\r\nLeft=1\r\nLanguage=en\r\n";
    EXPECT_EQ(StoredWindowLanguage({"-c", file}), "en");
    // The -c value is joined here, and because it names a folder no language is read.
    EXPECT_EQ(StoredWindowLanguage({"-c" + dir.path().toStdString()}), "");  // a folder is no settings file
}

}  // namespace
}  // namespace qvs
