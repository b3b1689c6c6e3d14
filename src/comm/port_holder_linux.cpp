/*
 * Finds which process holds a device file, using /proc only. FindPortHolder stats the path and
 * asks LockHolder first, which scans /proc/locks for a lock on the same inode and device numbers.
 * Only when no lock is found and the path is a character device does it fall back to OpenHolder,
 * which walks every process's fd directory. The pid found is named from /proc/<pid>/comm. A result
 * of 0 with an empty name means no holder was found or the path could not be stat-ed. Both scans
 * skip this process.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "comm/line_fault.h"

namespace qvs {

namespace {

// Gives an empty name when the process has exited or its comm file cannot be read.
std::string CommandName(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

// A holder of a lock on the device: /proc/locks names the inode and the process.
int LockHolder(const struct stat& device) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, inode;
        int pid = 0;
        if (!(fields >> number >> kind)) continue;
        // A waiting lock's line has "->" before its kind, so one more field is read to keep the
        // later columns aligned.
        if (kind == "->") fields >> kind;  // a waiter on the lock above
        if (!(fields >> mode >> access >> pid >> inode)) continue;
        unsigned major = 0, minor = 0;
        unsigned long long node = 0;
        // The field is major:minor:inode with the device numbers in hex; for example "08:01:1234"
        // gives major 8, minor 1 and node 1234.
        if (std::sscanf(inode.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3) continue;
        if (node == device.st_ino && major == ::major(device.st_dev) && minor == ::minor(device.st_dev) &&
            pid != ::getpid()) {
            return pid;
        }
    }
    return 0;
}

// A process with the device open, among those whose descriptors this user may look at.
int OpenHolder(const struct stat& device) {
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return 0;
    int found = 0;
    const int self = ::getpid();
    while (found == 0) {
        const dirent* entry = ::readdir(processes);
        if (entry == nullptr) break;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Requiring strtol to consume the whole name skips non-numeric /proc entries such as
        // "self".
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        const std::string fdDir = "/proc/" + std::string(entry->d_name) + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        // A process whose fd directory cannot be opened, because it belongs to another user or has
        // exited, is skipped.
        if (fds == nullptr) continue;
        while (const dirent* fd = ::readdir(fds)) {
            struct stat target {};
            if (fd->d_name[0] == '.') continue;
            // stat follows the fd link to its target, and matching on st_rdev finds the same
            // character device whatever path it was opened by.
            if (::stat((fdDir + "/" + fd->d_name).c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
                target.st_rdev == device.st_rdev) {
                found = static_cast<int>(pid);
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(processes);
    return found;
}

}  // namespace

int FindPortHolder(const std::string& path, std::string& name) {
    name.clear();
    struct stat device {};
    if (path.empty() || ::stat(path.c_str(), &device) != 0) return 0;
    int pid = LockHolder(device);
    // The open scan compares st_rdev, which only identifies a character device, so other files
    // rely on the lock scan alone.
    if (pid == 0 && S_ISCHR(device.st_mode)) pid = OpenHolder(device);
    if (pid != 0) name = CommandName(pid);
    return pid;
}

}  // namespace qvs
