/*
 * Test helpers for the settings tests: a scoped temporary folder, whole-file byte reads and
 * writes, and a scoped file-size limit. TempFolder and FileSizeLimit each undo in their destructor
 * what their constructor set up. FileSizeLimit also ignores SIGXFSZ while it is in force, so a
 * write past the limit fails with an error instead of ending the process.
 */
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace qvs::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp rewrites the trailing six X characters in place, so the pattern must be a
        // writable buffer that ends in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "qvs-settings-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            // Throwing here means no TempFolder object exists without a folder it created.
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted so two objects never remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string, not an error.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    // Truncation drops the old content first; write failures are not reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Stands in for a full disk: in this process, writes past a few bytes of a file fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // SIGXFSZ is ignored before the limit is lowered, so passing the limit makes the write
        // fail rather than kill the process.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        // Only the soft limit changes; the hard limit stays, so the destructor can raise the soft
        // limit back without privilege.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit is restored before the signal handler, so no write can pass the old low limit
        // once SIGXFSZ is deliverable again.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace qvs::test
