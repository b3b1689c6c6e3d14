#include "settings/user_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/eintr.h"
#include "common/unique_fd.h"
#include "settings/user_files_detail.h"

namespace qvs {

namespace {

namespace fs = std::filesystem;

constexpr int TempNameAttempts = 100;

bool RunningAsRoot() { return ::geteuid() == 0; }

std::string ParentOf(const std::string& path) {
    std::string parent = fs::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

// A linked file is replaced where it really lives, so the link stays a link.
std::string RealTarget(const std::string& path) {
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        fs::path real = fs::canonical(path, ec);
        if (!ec) return real.string();
    }
    return path;
}

std::string TempNameBeside(const std::string& target) {
    return target + user_files_detail::TemporarySuffix(static_cast<unsigned long long>(::getpid()));
}

// Root may write any file; a file its user made read-only must still stay as it is.
int WritableByMode(const std::string& target, const struct stat& old) {
    if (RunningAsRoot()) return (old.st_mode & 0222) != 0 ? 0 : EACCES;
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// What a root run creates in a user's folder must stay usable by that user.
void GiveToFolderOwner(int fd, const std::string& folder) {
    if (!RunningAsRoot()) return;
    struct stat owner {};
    struct stat mine {};
    if (::stat(folder.c_str(), &owner) != 0 || ::fstat(fd, &mine) != 0) return;
    if (mine.st_uid != owner.st_uid || mine.st_gid != owner.st_gid) {
        [[maybe_unused]] int rc = ::fchown(fd, owner.st_uid, owner.st_gid);
    }
}

// For a file whose owner a new file could not take over: not atomic, but the file stays theirs.
int RewriteInPlace(const std::string& target, std::string_view content) {
    TFileDescriptor fd(
        RetryOnEintr([&] { return ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW); }));
    if (!fd.Valid()) return errno;
    if (int err = WriteAll(fd.Get(), content)) return err;
    if (::ftruncate(fd.Get(), static_cast<off_t>(content.size())) != 0 || ::fsync(fd.Get()) != 0 ||
        fd.Close() != 0) {
        return errno;
    }
    return 0;
}

// Gives the unnamed file a name beside the target, so that it can be renamed over it.
int LinkUnnamed(int fd, const std::string& target, std::string& name) {
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < TempNameAttempts; ++attempt) {
        name = TempNameBeside(target);
        if (::linkat(AT_FDCWD, procPath, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        // Without /proc only a privileged process can link by descriptor.
        if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno != EEXIST) break;
    }
    const int err = errno;
    name.clear();
    return err;
}

// Some file systems have no unnamed files: then a named one, which a later start removes if a
// kill leaves it behind.
TFileDescriptor OpenNamedTemporary(const std::string& target, std::string& name) {
    for (int attempt = 0; attempt < TempNameAttempts; ++attempt) {
        name = TempNameBeside(target);
        TFileDescriptor fd(RetryOnEintr(
            [&] { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }));
        if (fd.Valid() || errno != EEXIST) {
            if (!fd.Valid()) name.clear();
            return fd;
        }
    }
    name.clear();
    return TFileDescriptor();
}

bool ProcessRunning(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

std::string user_files_detail::SystemErrorText(int code) { return std::generic_category().message(code); }

bool IsMissingFile(int code) { return code == ENOENT || code == ENOTDIR; }

int ReadUserFile(const std::string& path, std::string& text, std::size_t maxSize) {
    text.clear();
    // Without O_NONBLOCK the open of a FIFO would wait for a writer that never comes.
    TFileDescriptor fd(
        RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    if (!fd.Valid()) return errno;
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return NotARegularFile;
    if (static_cast<std::uintmax_t>(info.st_size) > maxSize) return FileTooLarge;

    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        // A file that grows while it is read is held to the same limit.
        if (text.size() + static_cast<std::size_t>(n) > maxSize) {
            text.clear();
            return FileTooLarge;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

int CreateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0777) != 0) {
        const int err = errno;
        struct stat info {};
        if (err == EEXIST) return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
        return err;
    }
    if (RunningAsRoot()) {
        TFileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.Valid()) GiveToFolderOwner(fd.Get(), ParentOf(folder));
    }
    return 0;
}

int CreateFolders(const std::string& folder) {
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) return 0;
    const std::string parent = fs::path(folder).parent_path().string();
    if (!parent.empty() && parent != folder) {
        if (int err = CreateFolders(parent)) return err;
    }
    return CreateFolder(folder);
}

int ReplaceFile(const std::string& path, std::string_view content) {
    // What is written must read back: a file over the reading limit would be refused at next start.
    if (content.size() > MaxUserFileSize) return FileTooLarge;
    const std::string target = RealTarget(path);
    const std::string folder = ParentOf(target);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (!S_ISREG(old.st_mode)) return NotARegularFile;
        if (int err = WritableByMode(target, old)) return err;
    }

    std::string name;  // set once the new file has a name that must not outlive a failure
    TFileDescriptor fd(
        RetryOnEintr([&] { return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); }));
    if (!fd.Valid()) {
        fd = OpenNamedTemporary(target, name);
        if (!fd.Valid()) return errno;
    }
    auto fail = [&name](int err) {
        if (!name.empty()) ::unlink(name.c_str());
        return err;
    };

    if (exists) {
        struct stat mine {};
        if (::fstat(fd.Get(), &mine) != 0) return fail(errno);
        if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
            ::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
            fd.Reset();
            fail(0);
            return RewriteInPlace(target, content);
        }
        // After the owner: a change of owner clears the set-id bits.
        if (::fchmod(fd.Get(), old.st_mode & 07777) != 0) return fail(errno);
    } else {
        GiveToFolderOwner(fd.Get(), folder);
    }

    if (int err = WriteAll(fd.Get(), content)) return fail(err);
    if (::fsync(fd.Get()) != 0) return fail(errno);
    if (name.empty()) {
        if (int err = LinkUnnamed(fd.Get(), target, name)) return err;
    }
    if (fd.Close() != 0) return fail(errno);
    if (::rename(name.c_str(), target.c_str()) != 0) return fail(errno);

    // The rename itself survives a power loss only once the folder is synced; best effort.
    TFileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) ::fsync(dir.Get());
    return 0;
}

void RemoveStaleTemporaries(const std::string& path) {
    const std::string target = RealTarget(path);
    const std::string folder = ParentOf(target);
    const std::string prefix = fs::path(target).filename().string() + ".tmp";

    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        std::string_view pidText;
        std::string_view count;
        if (!user_files_detail::SplitTemporaryName<char>(name, prefix, pidText, count) ||
            pidText.size() > 9) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(pidText)));
        // A save of another running instance may be about to rename it; at start this process has none.
        if (pid != ::getpid() && ProcessRunning(pid)) continue;
        struct stat info {};
        const std::string full = folder + "/" + std::string(name);
        if (::lstat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(full.c_str());
    }
    ::closedir(dir);
}

}  // namespace qvs
