#include "app/settings_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace qvs {
namespace {

namespace fs = std::filesystem;

// A second process on the same settings file is refused with the holder named; once the holder is
// gone the file is free again.
TEST(SettingsLock, a_second_process_is_refused_and_told_who_holds_the_file) {
    char templ[] = "/tmp/qvs-lock-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string file = (fs::path(templ) / "qvs.cli").string();

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TSettingsLock held;
        held.Take(file);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    TSettingsLock second;
    try {
        second.Take(file);
        ADD_FAILURE() << "a held file must be refused";
    } catch (const TSettingsLockError& error) {
        EXPECT_EQ(error.HolderPid, child);
        EXPECT_FALSE(error.HolderName.empty());
        EXPECT_NE(std::string(error.what()).find("(proces " + std::to_string(child) + " "), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
    }

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_NO_THROW(second.Take(file));
    close(ready[0]);
    close(ready[1]);
    second.Release();
    fs::remove_all(templ);
}

// A first start, whose folder does not exist yet, is locked all the same; a lock that cannot be taken
// refuses the start with the reason instead of letting a second run in unseen.
TEST(SettingsLock, a_first_start_is_locked_and_a_lock_not_taken_refuses) {
    char templ[] = "/tmp/qvs-lock-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const fs::path folder = fs::path(templ) / "new" / "sim";
    const std::string file = (folder / "qvs.cli").string();
    TSettingsLock first;
    ASSERT_NO_THROW(first.Take(file));
    EXPECT_TRUE(fs::exists(file + ".lock"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TSettingsLock second;
        try {
            second.Take(file);
        } catch (const TSettingsLockError&) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 3) << "a second process on the new file is refused";

    const std::string blocked = (fs::path(templ) / "blocked.cli").string();
    fs::create_directory(blocked + ".lock");
    TSettingsLock lock;
    try {
        lock.Take(blocked);
        ADD_FAILURE() << "a lock that cannot be taken must refuse";
    } catch (const TSettingsLockError&) {
        ADD_FAILURE() << "nobody holds it";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(blocked), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("Is a directory"), std::string::npos) << error.what();
    }
    first.Release();
    fs::remove_all(templ);
}

}  // namespace
}  // namespace qvs
