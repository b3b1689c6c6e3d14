#include "app/settings_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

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

void TSettingsLock::Take(const std::string& configFile) {
    Release();
    const std::string path = configFile + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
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
    if (error != EACCES && error != EAGAIN) return;  // a file system without locks: run as before
    throw TSettingsLockError(configFile, pid, pid > 0 ? ProcessName(pid) : std::string());
}

void TSettingsLock::Release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace qvs
