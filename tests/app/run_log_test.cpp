/*
 * Checks the run log: the in-memory line list with its listener, the fixed texts for settings
 * sections, the session and comm setup lines, and locale-dependent timestamps. WriteLogFile turns
 * a line list into a CRLF file in a Log subfolder of the working folder, named after a moment.
 * KeepLogInFile attaches a .log.part working file that grows with each AddLogLine until
 * DropWorkingFile removes it at an orderly end. FinishLeftoverLogs turns working files left by
 * killed runs into finished logs at the next start. The TempFolder fixture gives each test an
 * empty folder for these files.
 */
#include "app/run_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "settings/settings_records.h"

namespace qvs {
namespace {

namespace fs = std::filesystem;

// One fixed local moment; the expected file names and session texts below are spelled out from it.
const QDateTime Moment(QDate(2024, 1, 31), QTime(17, 45, 2));

// Reads the whole file in binary mode, so CR bytes and any byte order mark are compared exactly.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempFolder : public testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id and the test name, so concurrent processes and
        // tests do not share a folder. remove_all first clears anything already at that path.
        dir_ = fs::temp_directory_path() / ("qvs_run_log_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Lines keep their order, and the empty string is a line of its own. The listener hears each line
// as it is added, and Clear empties the list.
TEST(RunLog, KeepsLinesInOrderAndTellsTheListener) {
    TRunLog log;
    std::vector<std::string> heard;
    log.SetListener([&heard](const std::string& line) { heard.push_back(line); });
    log.AddLogLine("first");
    log.AddLogLine("čitanje - izgleda");
    log.AddLogLine("");
    const std::vector<std::string> expected = {"first", "čitanje - izgleda", ""};
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_EQ(heard, expected);
    log.Clear();
    EXPECT_TRUE(log.Lines().empty());
}

// CR LF, LF and a lone CR each end a line, and a break at the very end adds no empty line after
// it.
TEST(RunLog, TextWithLineBreaksBecomesOneLinePerPart) {
    TRunLog log;
    log.AddLogLine("a\r\nb\nc\rd\r\n");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// LoadLogLine picks the reading text when its flag is true and the initialisation text when it is
// false. The section part is the same for both, and SaveLogLine uses the same section part.
TEST(RunLogLines, SettingsSectionLines) {
    EXPECT_EQ(LoadLogLine(TSettingsSection::Comm, true), "čitanje - komunikacionih podešavanja");
    EXPECT_EQ(LoadLogLine(TSettingsSection::CommView, false),
              "inicijalizacija - dozvole komunikacionih podešavanja");
    EXPECT_EQ(LoadLogLine(TSettingsSection::View, true), "čitanje - izgleda");
    EXPECT_EQ(LoadLogLine(TSettingsSection::Config, false), "inicijalizacija - konfiguracije");
    EXPECT_EQ(LoadLogLine(TSettingsSection::Value, true), "čitanje - vrednosti");
    EXPECT_EQ(SaveLogLine(TSettingsSection::Comm), "upis - komunikacionih podešavanja");
    EXPECT_EQ(SaveLogLine(TSettingsSection::Value), "upis - vrednosti");
}

// With a German locale the date uses a two-digit year and the time keeps seconds. The system
// locale's format varies, so only the prefix and the absence of a zone name can be checked.
TEST(RunLogLines, SessionLinesUseShortDateAndClockTime) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(StartSessionLine(Moment, german), "Start session: 31.01.24 17:45:02");
    EXPECT_EQ(EndSessionLine(Moment, german), "End session: 31.01.24 17:45:02");
    // The system's own formats, whatever they are, name no time zone.
    const std::string line = StartSessionLine(Moment);
    EXPECT_EQ(line.rfind("Start session: ", 0), 0u);
    EXPECT_EQ(line.find(Moment.timeZoneAbbreviation().toStdString()), std::string::npos) << line;
}

// CLocaleTimestamp must give, byte for byte, what SessionTimestamp gives with Qt's C locale. The
// cases cover midnight, the last second of a day, a three-digit year and a time with milliseconds.
TEST(RunLogLines, CLocaleTimestampIsWhatQtWritesForTheCLocale) {
    const QLocale c = QLocale::c();
    for (const QDateTime& when :
         {Moment, QDateTime(QDate(2025, 5, 1), QTime(0, 0, 0)), QDateTime(QDate(1999, 12, 9), QTime(23, 59, 59)),
          QDateTime(QDate(987, 3, 4), QTime(5, 6, 7)), QDateTime(QDate(2000, 2, 29), QTime(12, 0, 9, 999))}) {
        EXPECT_EQ(CLocaleTimestamp(when), SessionTimestamp(when, c)) << when.toString().toStdString();
    }
    // Left to Qt: what the table of names and the fixed widths do not cover.
    EXPECT_EQ(CLocaleTimestamp(QDateTime()), "");
    EXPECT_EQ(CLocaleTimestamp(QDateTime(QDate(10000, 1, 1), QTime(0, 0))), "");
    EXPECT_EQ(CLocaleTimestamp(QDateTime(QDate(-44, 3, 15), QTime(0, 0))), "");
}

// The environment is read through the reader callback, so the cases never touch the process
// environment. LC_ALL, when set, decides alone. Otherwise LC_TIME and LC_NUMERIC each fall back to
// LANG, with an empty value counting as unset. Both must name C or POSIX, with any codeset or
// modifier. LC_MESSAGES and LANGUAGE play no part.
TEST(RunLogLines, ClockLocaleIsCOnlyWhenTimeAndDigitsBothComeFromC) {
    struct Case {
        std::map<std::string, std::string> env;
        bool isC;
    };
    const Case cases[] = {
        {{}, true},
        {{{"LANG", "C"}}, true},
        {{{"LANG", "C.UTF-8"}}, true},
        {{{"LANG", "POSIX"}}, true},
        {{{"LANG", "C@euro"}}, true},
        {{{"LANG", ""}, {"LC_TIME", ""}}, true},
        {{{"LANG", "en_US.UTF-8"}}, false},
        {{{"LANG", "sr_RS@latin"}}, false},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "C"}}, false},  // digits from LC_NUMERIC, German
        {{{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "C"}, {"LC_NUMERIC", "POSIX"}}, true},
        {{{"LANG", "C"}, {"LC_TIME", "de_DE"}}, false},
        {{{"LANG", "C"}, {"LC_NUMERIC", "ar_EG"}}, false},
        {{{"LANG", "de_DE"}, {"LC_ALL", "C.UTF-8"}}, true},
        {{{"LANG", "C"}, {"LC_ALL", "de_DE"}}, false},
        {{{"LANG", "C"}, {"LC_MESSAGES", "de_DE"}, {"LANGUAGE", "de"}}, true},
        // Names Qt may also read as C are left to Qt, which then writes the same text.
        {{{"LANG", "c"}}, false},
        {{{"LANG", ".UTF-8"}}, false},
    };
    for (const Case& c : cases) {
        // Answers like getenv: the case's value for the name, or nullptr when the case leaves it
        // unset.
        const auto reader = [&c](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        std::string described;
        // Lists the case's variables in the failure message, so a failing row can be told apart.
        for (const auto& [name, value] : c.env) described += name + "=" + value + " ";
        EXPECT_EQ(ClockLocaleIsC(reader), c.isC) << described;
    }
}

TEST(RunLogLines, SystemTimestampIsTheSystemLocales) {
    // Whichever way this environment takes, the text is the system locale's.
    for (const QDateTime& when : {Moment, QDateTime(QDate(2025, 5, 1), QTime(0, 0, 0))})
        EXPECT_EQ(SessionTimestamp(when), SessionTimestamp(when, QLocale::system()));
}

// With the defaults the line shows the port name. The second summary, whose first field is 1,
// shows host:port instead, and the numbers are written as given, up to 255 and 65535.
TEST(RunLogLines, CommSetupLine) {
    EXPECT_EQ(CommSetupLine(CommSetupDefault), "Setup COM: COM1 address unit:1 baud:57600 timeout:0 retrying:1");

    TCommSetupSummary tcp{1, "COM1", "localhost", "9099", 255, "115200", 65535, 3};
    EXPECT_EQ(CommSetupLine(tcp),
              "Setup COM: localhost:9099 address unit:255 baud:115200 timeout:65535 retrying:3");
}

// Each field is zero-padded to a fixed width, so a three-digit year becomes 0987 and single-digit
// parts gain a leading zero.
TEST(LogFile, NameIsZeroPaddedLocalTime) {
    EXPECT_EQ(LogFileName(Moment), "QVS_SIM_20240131_174502.log");
    EXPECT_EQ(LogFileName(QDateTime(QDate(987, 3, 4), QTime(5, 6, 7))), "QVS_SIM_09870304_050607.log");
}

// Every line, the last and the empty one included, ends in CR LF. UTF-8 letters pass unchanged, no
// byte order mark is written, and the Log folder is created when absent.
TEST_F(TempFolder, WritesLinesWithCrLfAndNoByteOrderMarkIntoNewLogFolder) {
    const std::vector<std::string> lines = {"Start session: x", "čšđ ČŠĐ", "", "End session: y"};
    const std::string path = WriteLogFile(dir_.string(), lines, Moment);
    EXPECT_EQ(fs::path(path), dir_ / "Log" / "QVS_SIM_20240131_174502.log");
    EXPECT_EQ(ReadBytes(path), "Start session: x\r\nčšđ ČŠĐ\r\n\r\nEnd session: y\r\n");
}

// The second write truncates the older, longer file rather than leaving its tail behind.
TEST_F(TempFolder, ReplacesAFileOfTheSameName) {
    WriteLogFile(dir_.string(), {"a much longer first run", "with two lines"}, Moment);
    const std::string path = WriteLogFile(dir_.string(), {"second"}, Moment);
    EXPECT_EQ(ReadBytes(path), "second\r\n");
}

// A run under sudo used to leave root's log folder and files in the user's working folder.
TEST_F(TempFolder, WhatARootRunWritesBelongsToTheWorkingFoldersOwner) {
    // Changing a folder's owner needs root, so other users skip this test.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    // The owner and group given to the working folder; the checks then look for them on what
    // WriteLogFile created.
    constexpr uid_t user = 65534;
    constexpr gid_t group = 65534;
    ASSERT_EQ(chown(dir_.c_str(), user, group), 0);
    const std::string path = WriteLogFile(dir_.string(), {"x"}, Moment);
    // Both the created Log folder and the log file must carry the working folder's owner and
    // group.
    for (const fs::path& written : {dir_ / "Log", fs::path(path)}) {
        struct stat info {};
        ASSERT_EQ(stat(written.c_str(), &info), 0) << written;
        EXPECT_EQ(info.st_uid, user) << written;
        EXPECT_EQ(info.st_gid, group) << written;
    }
}

// Each failure comes as std::runtime_error whose message carries the path that could not be made.
TEST_F(TempFolder, FailuresNameTheFolderOrFile) {
    // A file where the log folder should be.
    std::ofstream(dir_ / "Log") << "x";
    try {
        WriteLogFile(dir_.string(), {"x"}, Moment);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find((dir_ / "Log").string()), std::string::npos) << e.what();
    }

    // A folder where the log file should be.
    fs::remove(dir_ / "Log");
    // A directory at the log file's path stops the file from being written.
    fs::create_directories(dir_ / "Log" / "QVS_SIM_20240131_174502.log");
    try {
        WriteLogFile(dir_.string(), {"x"}, Moment);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("QVS_SIM_20240131_174502.log"), std::string::npos) << e.what();
    }

    // A working folder that vanished: only the one log folder level is created.
    EXPECT_THROW(WriteLogFile((dir_ / "gone").string(), {"x"}, Moment), std::runtime_error);
}

// A run that is killed keeps its lines so far; an orderly end leaves the log file alone.
TEST_F(TempFolder, WorkingFileGrowsLineByLineAndGoesAtTheOrderlyEnd) {
    // KeepLogInFile writes the lines already logged into the working file. After that, each
    // AddLogLine appends at once, split into lines as in memory and ended with CR LF.
    TRunLog log;
    log.AddLogLine("Start session: x");
    ASSERT_TRUE(KeepLogInFile(log, dir_.string(), Moment));
    const fs::path working = dir_ / "Log" / "QVS_SIM_20240131_174502.log.part";
    EXPECT_EQ(fs::path(log.WorkingFile()), working);
    EXPECT_EQ(ReadBytes(working), "Start session: x\r\n");
    log.AddLogLine("čitanje - izgleda\nQVS: 5");
    EXPECT_EQ(ReadBytes(working), "Start session: x\r\nčitanje - izgleda\r\nQVS: 5\r\n");

    // A second run started in the same second gets a file of its own.
    TRunLog other;
    // The plain .log.part name is held, so the second run gets a -2 suffix before the extensions.
    ASSERT_TRUE(KeepLogInFile(other, dir_.string(), Moment));
    EXPECT_EQ(fs::path(other.WorkingFile()), dir_ / "Log" / "QVS_SIM_20240131_174502-2.log.part");
    other.Clear();
    EXPECT_TRUE(fs::exists(dir_ / "Log" / "QVS_SIM_20240131_174502-2.log.part")) << "clearing keeps the file";

    // The orderly end writes the finished log from memory first and only then drops the working
    // file, so the lines are on disk at every step.
    const std::string path = WriteLogFile(dir_.string(), log.Lines(), Moment);
    log.DropWorkingFile();
    EXPECT_FALSE(fs::exists(working));
    EXPECT_EQ(ReadBytes(path), "Start session: x\r\nčitanje - izgleda\r\nQVS: 5\r\n");
    log.AddLogLine("after");  // goes nowhere but the memory
    EXPECT_FALSE(fs::exists(working));
}

// A run killed with SIGKILL leaves its working file; the next start finishes it under the log's own
// name (a free one when that is taken) and leaves a live run's file alone.
TEST_F(TempFolder, LeftoverWorkingFilesAreFinishedAtTheNextStart) {
    // A child process plays the run that dies. After KeepLogInFile it writes one byte into the
    // pipe, so the parent kills it only once the working file exists, and then it waits in pause.
    // SIGKILL gives it no chance to clean up, which leaves the file behind.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TRunLog killed;
        killed.AddLogLine("Start session: killed");
        if (!KeepLogInFile(killed, dir_.string(), Moment)) _exit(1);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    // Blocks until the child reports that its working file is in place.
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    // Reaping the child makes sure it is gone before the leftovers are looked at.
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    const fs::path log = dir_ / "Log";
    // Takes the plain log name the killed run's file would finish under, so finishing must pick
    // another.
    std::ofstream(log / "QVS_SIM_20240131_174502.log") << "an older log of that name";
    // A working file cut off mid-line, without its final CR LF.
    std::ofstream(log / "QVS_SIM_20200101_000000.log.part", std::ios::binary) << "Start session: torn\r\nhalf a li";
    TRunLog live;
    // The killed run still holds the plain .log.part name, so this live run gets the -2 one.
    ASSERT_TRUE(KeepLogInFile(live, dir_.string(), Moment));
    EXPECT_EQ(fs::path(live.WorkingFile()).filename(), "QVS_SIM_20240131_174502-2.log.part");

    // Returns the names of the logs it finished; the sort makes the comparison independent of
    // their order.
    std::vector<std::string> finished = FinishLeftoverLogs(dir_.string());
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ(finished, (std::vector<std::string>{"QVS_SIM_20200101_000000.log", "QVS_SIM_20240131_174502-2.log"}));
    const std::string last =
        "End session: not recorded; the run did not end in order (this log was finished at the next start)\r\n";
    EXPECT_EQ(ReadBytes(log / "QVS_SIM_20240131_174502-2.log"), "Start session: killed\r\n" + last)
        << "the name taken by an older log is kept free";
    EXPECT_EQ(ReadBytes(log / "QVS_SIM_20240131_174502.log"), "an older log of that name");
    // The torn last line is closed with CR LF before the added end line, and the working file is
    // gone afterwards.
    EXPECT_EQ(ReadBytes(log / "QVS_SIM_20200101_000000.log"), "Start session: torn\r\nhalf a li\r\n" + last);
    EXPECT_FALSE(fs::exists(log / "QVS_SIM_20200101_000000.log.part"));
    EXPECT_TRUE(fs::exists(live.WorkingFile())) << "a live run's file is left alone";
    // Finished leftovers no longer carry .log.part, so a second call finds nothing.
    EXPECT_TRUE(FinishLeftoverLogs(dir_.string()).empty()) << "each is finished once";
}

// A file where the Log folder belongs makes KeepLogInFile return false. The log then keeps lines
// in memory alone and reports an empty working file name.
TEST_F(TempFolder, WithoutAWorkingFileTheLinesStayInMemory) {
    std::ofstream(dir_ / "Log") << "x";  // a file where the log folder should be
    TRunLog log;
    EXPECT_FALSE(KeepLogInFile(log, dir_.string(), Moment));
    log.AddLogLine("kept");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"kept"});
    EXPECT_EQ(log.WorkingFile(), "");
}

}  // namespace
}  // namespace qvs
