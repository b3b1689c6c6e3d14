#include "settings/user_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "settings/ini_file.h"
#include "settings/settings_test_util.h"

namespace qvs {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// Any uid and gid other than the test's own; "nobody" on Debian.
constexpr uid_t OtherUser = 65534;
constexpr gid_t OtherGroup = 65534;

struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class UserFilesTest : public ::testing::Test {
protected:
    TempFolder folder_;
    std::string path_ = folder_.File("sim.cli");
};

// A run under sudo used to hand the user's settings to root with the temporary file's mode.
TEST_F(UserFilesTest, ReplacementKeepsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    WriteBytes(path_, "[S]\r\nk=1\r\n");
    ASSERT_EQ(::chown(path_.c_str(), OtherUser, OtherGroup), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0664), 0);

    WriteFileAtomically(path_, "[S]\r\nk=2\r\n");
    const struct stat after = StatOf(path_);
    EXPECT_EQ(ReadBytes(path_), "[S]\r\nk=2\r\n");
    EXPECT_EQ(after.st_uid, OtherUser);
    EXPECT_EQ(after.st_gid, OtherGroup);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
}

TEST_F(UserFilesTest, WhatRootCreatesInAUsersFolderBelongsToThatUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    ASSERT_EQ(::chown(folder_.path().c_str(), OtherUser, OtherGroup), 0);
    const std::string file = folder_.File("new/deeper/sim.cli");

    WriteFileAtomically(file, "[S]\r\n");
    for (const std::string& path : {folder_.File("new"), folder_.File("new/deeper"), file}) {
        const struct stat info = StatOf(path);
        EXPECT_EQ(info.st_uid, OtherUser) << path;
        EXPECT_EQ(info.st_gid, OtherGroup) << path;
    }
}

// The rename needs only the folder's permission, so a read-only file used to be replaced at exit.
// Root passes every access check: the rule is the file's mode.
TEST_F(UserFilesTest, ReadOnlyFileIsNotReplaced) {
    WriteBytes(path_, "[S]\r\nk=1\r\n");
    ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
    IniFile ini(path_);
    ini.WriteString("S", "k", "2");
    try {
        ini.Flush();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Ne mogu da upišem fajl \"" + path_ + "\": Permission denied");
    }
    EXPECT_EQ(ReadBytes(path_), "[S]\r\nk=1\r\n");
    EXPECT_EQ(StatOf(path_).st_mode & 07777, 0444u);
    EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"sim.cli"});
}

// A save killed half way (here by the file size limit's default signal) must leave nothing beside
// the file but the file, whole.
TEST_F(UserFilesTest, SaveKilledHalfWayLeavesNoTemporaryFile) {
    WriteBytes(path_, "[S]\r\nk=1\r\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::signal(SIGXFSZ, SIG_DFL);
        WriteFileAtomically(path_, std::string(100000, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not cut short";
    EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"sim.cli"});
    EXPECT_EQ(ReadBytes(path_), "[S]\r\nk=1\r\n");
}

// Earlier builds named their temporary files; a start clears those of processes that are gone.
TEST_F(UserFilesTest, StaleTemporariesOfEndedProcessesAreRemoved) {
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string running = std::to_string(::getppid());
    const std::string gone = std::to_string(ended);

    WriteBytes(path_, "[S]\r\n");
    for (const std::string& name : std::vector<std::string>{
             "sim.cli.tmp" + gone + "-0", "sim.cli.tmp" + gone + "-17", "sim.cli.tmp" + running + "-0",
             "sim.cli.tmpx-0", "sim.cli.tmp" + gone, "other.cli.tmp" + gone + "-0"}) {
        WriteBytes(folder_.File(name), "x");
    }
    RemoveStaleTemporaries(path_);
    std::vector<std::string> expected{"other.cli.tmp" + gone + "-0", "sim.cli", "sim.cli.tmp" + gone,
                                      "sim.cli.tmp" + running + "-0", "sim.cli.tmpx-0"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(folder_.path()), expected);
}

// A FIFO blocked the start for ever and a device was read until memory ran out.
TEST_F(UserFilesTest, OnlyRegularFilesOfASaneSizeAreRead) {
    const std::string fifo = folder_.File("fifo.cli");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = folder_.File("large.cli");
    WriteBytes(large, "[S]\r\n");
    fs::resize_file(large, MaxUserFileSize + 1);
    const std::string limit = folder_.File("limit.cli");
    WriteBytes(limit, "");
    fs::resize_file(limit, MaxUserFileSize);

    struct Case {
        const char* name;
        std::string path;
        int expected;
    };
    const Case cases[] = {
        {"fifo", fifo, NotARegularFile},
        {"character_device", "/dev/zero", NotARegularFile},
        {"folder", folder_.path().string(), NotARegularFile},
        {"over_the_limit", large, FileTooLarge},
        {"at_the_limit", limit, 0},
        {"missing", folder_.File("missing.cli"), ENOENT},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(ReadUserFile(c.path, text), c.expected) << c.name;
    }

    try {
        IniFile{large};
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Ne mogu da pročitam fajl \"" + large + "\": fajl je veći od 16 MiB");
    }
    EXPECT_THROW(IniFile{fifo}, std::runtime_error);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A replacement over a FIFO or a folder would swap a thing the user made for a plain file.
TEST_F(UserFilesTest, OnlyRegularFilesAreReplaced) {
    const std::string fifo = folder_.File("fifo.cli");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReplaceFile(fifo, "x"), NotARegularFile);
    EXPECT_EQ(ReplaceFile(folder_.path().string(), "x"), NotARegularFile);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A file grown past the reading limit on its way out would be refused at every later start: it is
// not written, the old one stays, and the reason is the one a reader gets.
TEST_F(UserFilesTest, NothingIsWrittenThatWouldNotReadBack) {
    const std::string path = folder_.File("sim.cli");
    WriteBytes(path, "[S]\r\n");
    EXPECT_EQ(ReplaceFile(path, std::string(MaxUserFileSize + 1, 'x')), FileTooLarge);
    EXPECT_EQ(ReadBytes(path), "[S]\r\n");
    EXPECT_EQ(ReplaceFile(path, std::string(MaxUserFileSize, 'x')), 0);
    std::string text;
    EXPECT_EQ(ReadUserFile(path, text), 0);
    EXPECT_EQ(text.size(), MaxUserFileSize);
    try {
        WriteFileAtomically(path, std::string(MaxUserFileSize + 1, 'x'));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("fajl je veći od 16 MiB"), std::string::npos) << e.what();
    }
}

// Without the right to give the new file the old one's owner, the file is rewritten in place
// rather than taken over.
TEST_F(UserFilesTest, FileOfAnotherUserIsRewrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0777), 0);
    WriteBytes(path_, "[S]\r\nk=1 and a longer tail\r\n");
    ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);  // root's file, writable by everyone
    const ino_t inode = StatOf(path_).st_ino;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = ::setgid(OtherGroup) == 0 && ::setuid(OtherUser) == 0;
        ::_exit(dropped && ReplaceFile(path_, "[S]\r\nk=2\r\n") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const struct stat after = StatOf(path_);
    EXPECT_EQ(ReadBytes(path_), "[S]\r\nk=2\r\n");
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"sim.cli"});
}

}  // namespace
}  // namespace qvs
