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

// A folder the lock file cannot be made in does not stop the run by itself.
TEST(SettingsLock, no_lock_file_is_no_refusal) {
    TSettingsLock lock;
    EXPECT_NO_THROW(lock.Take("/nonexistent-folder-qvs/qvs.cli"));
}

}  // namespace
}  // namespace qvs
