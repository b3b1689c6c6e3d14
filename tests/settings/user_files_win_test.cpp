/*
 * Windows tests for the user-file calls and for the settings file that is built on them. Each test
 * gets a fresh folder under the temporary path, named after the process id. Its contents are
 * cleared after the test, including files left read-only. The checks compare return codes, which
 * are either Win32 error codes or the NotARegularFile and FileTooLarge values. They also check the
 * text read back and what stays in the folder after each call.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "settings/file_io.h"
#include "settings/ini_file.h"
#include "settings/user_files.h"

namespace qvs {
namespace {

namespace fs = std::filesystem;

class WinUserFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps concurrent runs apart, and remove_all clears anything
        // left by an earlier run that had the same id.
        folder_ = fs::temp_directory_path() / ("qvs-files-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // A read-only attribute would make remove_all fail, so every entry is reset to normal
        // attributes first.
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(folder_);
    }
    std::string At(const std::string& name) const { return (folder_ / name).string(); }
    static void Write(const std::string& path, const std::string& text) {
        // Binary mode writes "\r\n" as given, with no newline translation.
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path folder_;
};

TEST_F(WinUserFiles, ReadGivesTheTextOrTheReason) {
    // The text starts out non-empty to show that a failed read clears it.
    std::string text = "left over";
    EXPECT_EQ(ReadUserFile(At("missing.cli"), text), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(FileErrorText(ERROR_FILE_NOT_FOUND).empty());

    Write(At("a.cli"), "[Comm]\r\nPort=COM3\r\n");
    EXPECT_EQ(ReadUserFile(At("a.cli"), text), 0);
    EXPECT_EQ(text, "[Comm]\r\nPort=COM3\r\n");
    // The third argument is a size limit: 4 bytes is below the 20-byte file, so the read gives
    // FileTooLarge and leaves text empty.
    EXPECT_EQ(ReadUserFile(At("a.cli"), text, 4), FileTooLarge);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(ReadUserFile(folder_.string(), text), NotARegularFile);
    // A device is no file: reading it could wait for ever.
    EXPECT_EQ(ReadUserFile("NUL", text), NotARegularFile);
}

TEST_F(WinUserFiles, ReplaceSwapsTheWholeFileAndLeavesNoTemporary) {
    const std::string path = At("QVS Simulator.cli");
    EXPECT_EQ(ReplaceFile(path, "one\r\n"), 0);
    EXPECT_EQ(ReplaceFile(path, "two\r\n"), 0);
    std::string text;
    EXPECT_EQ(ReadUserFile(path, text), 0);
    EXPECT_EQ(text, "two\r\n");
    // Exactly one entry shows that no temporary file was left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

    // A file its user made read-only stays as it is.
    ::SetFileAttributesW(fs::path(path).c_str(), FILE_ATTRIBUTE_READONLY);
    // The read-only attribute is honoured, and the old content "two" stays.
    EXPECT_EQ(ReplaceFile(path, "three\r\n"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadUserFile(path, text), 0);
    EXPECT_EQ(text, "two\r\n");

    // ReplaceFile does not create a missing parent folder, unlike WriteFileAtomically below.
    EXPECT_EQ(ReplaceFile(At("no such folder\\x.cli"), "x"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(ReplaceFile(folder_.string(), "x"), NotARegularFile);
}

TEST_F(WinUserFiles, FoldersAreMadeLevelByLevel) {
    const std::string deep = At("Maker\\QVS Simulator\\Log");
    EXPECT_EQ(CreateFolders(deep), 0);
    EXPECT_TRUE(fs::is_directory(deep));
    // A folder that already exists counts as success, for both the deep and the single-level call.
    EXPECT_EQ(CreateFolders(deep), 0);
    EXPECT_EQ(CreateFolder(deep), 0);
    Write(At("file"), "x");
    // An ordinary file in the way gives ERROR_DIRECTORY, and nothing can be made below it.
    EXPECT_EQ(CreateFolder(At("file")), ERROR_DIRECTORY);
    EXPECT_NE(CreateFolders(At("file\\below")), 0);
}

TEST_F(WinUserFiles, StaleTemporariesOfEndedProcessesGo) {
    const std::string path = At("QVS Simulator.cli");
    Write(path, "kept");
    // A temporary that carries this running process's id is removed as well. A name whose part
    // after ".tmp" is not a number, such as "foo-1", is left alone.
    const std::string mine = path + ".tmp" + std::to_string(::GetCurrentProcessId()) + "-0";
    // Process ids are multiples of four: 4294967291 is never one.
    const std::string ended = path + ".tmp4294967291-3";
    const std::string other = path + ".tmpfoo-1";
    for (const auto& name : {mine, ended, other}) Write(name, "x");
    RemoveStaleTemporaries(path);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(other));
}

// The settings file is read and replaced by the same calls, under a UTF-8 path with letters no
// local code page need hold.
TEST_F(WinUserFiles, TheSettingsFileKeepsTheRulesOfTheUserFiles) {
    // At() would pass the name through the local code page.
    const std::string folder = At("") + "Podešavanja \xd0\x96";
    const std::string path = folder + "\\QVS Simulator.cli";
    // A missing file gives nullopt, while a folder at the path throws (see below).
    EXPECT_EQ(ReadFileText(path), std::nullopt);
    WriteFileAtomically(path, "[Comm]\r\n");
    // The name is checked through u8string so its bytes are taken as UTF-8.
    EXPECT_TRUE(fs::is_directory(fs::path(std::u8string(folder.begin(), folder.end()))));
    EXPECT_EQ(ReadFileText(path), "[Comm]\r\n");
    EXPECT_EQ(ReadFileText(At("no such folder\\x.cli")), std::nullopt);

    EXPECT_THROW(ReadFileText(folder), std::runtime_error);
    ::SetFileAttributesW(fs::path(std::u8string(path.begin(), path.end())).c_str(), FILE_ATTRIBUTE_READONLY);
    // A read-only settings file makes the atomic write throw, and its old content survives.
    EXPECT_THROW(WriteFileAtomically(path, "x"), std::runtime_error);
    EXPECT_EQ(ReadFileText(path), "[Comm]\r\n");
}

}  // namespace
}  // namespace qvs
