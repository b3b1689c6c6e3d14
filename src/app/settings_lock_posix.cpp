#include "app/settings_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "settings/user_files.h"

namespace qvs {

namespace {

std::string ProcessName(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string HolderText(int pid, const std::string& name) {
    if (pid <= 0) return {};
    return " (proces " + std::to_string(pid) + (name.empty() ? std::string() : " " + name) + ")";
}

}  // namespace

TSettingsLockError::TSettingsLockError(const std::string& configFile, int holderPid, const std::string& holderName)
    : std::runtime_error("Fajl podešavanja " + configFile + " već koristi drugi simulator" +
                         HolderText(holderPid, holderName) +
                         ". Zatvorite ga ili pokrenite ovaj sa drugim fajlom podešavanja (-c)."),
      HolderPid(holderPid),
      HolderName(holderName) {}

namespace {

[[noreturn]] void ThrowCannotLock(const std::string& configFile, int error) {
    throw std::runtime_error("Ne mogu da zaključam fajl podešavanja \"" + configFile + "\": " +
                             std::strerror(error));
}

// A settings file this process may not write, in a folder it may not write: nothing is ever saved
// there, so two runs on it cannot spoil each other's saves.
bool NothingCanBeSaved(const std::string& configFile, const std::string& folder) {
    return ::access(configFile.c_str(), W_OK) != 0 && ::access(folder.c_str(), W_OK) != 0;
}

}  // namespace

void TSettingsLock::Take(const std::string& configFile) {
    Release();
    const std::string path = configFile + ".lock";
    // A first start makes the folder here, or its lock would be passed over for want of one.
    const std::string folder = std::filesystem::path(configFile).parent_path().string();
    if (!folder.empty()) {
        if (const int error = CreateFolders(folder); error != 0) {
            throw std::runtime_error("Ne mogu da zaključam fajl podešavanja \"" + configFile + "\": " +
                                     FileErrorText(error));
        }
    }
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if ((error == EACCES || error == EROFS || error == EPERM) && NothingCanBeSaved(configFile, folder.empty() ? "." : folder)) {
            return;
        }
        ThrowCannotLock(configFile, error);
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) == 0) {
        fd_ = fd;
        // The holder's id in the file too, for a person looking at it.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
            // Only a courtesy; the lock is what counts.
        }
        return;
    }
    const int error = errno;
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    const int pid = ::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK ? holder.l_pid : 0;
    ::close(fd);
    if (error != EACCES && error != EAGAIN) ThrowCannotLock(configFile, error);
    throw TSettingsLockError(configFile, pid, pid > 0 ? ProcessName(pid) : std::string());
}

void TSettingsLock::Release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace qvs
