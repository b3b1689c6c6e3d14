/*
 * Reads, creates and replaces user files on Windows, and clears temporaries that an interrupted
 * save left behind. ReplaceFile writes the content to a new file beside the target, named with
 * this process id, then flushes and closes it and moves it over the target. Any failure on that
 * path deletes the new file, so the target is either untouched or fully replaced.
 * RemoveStaleTemporaries deletes such files only when the process named in them is gone. Results
 * are 0, a system error code, or the shared NotARegularFile and FileTooLarge codes.
 */
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/win_error_text.h"
#include "settings/user_files.h"
#include "settings/user_files_detail.h"

// Result codes here are GetLastError's, which FileErrorText turns into the system's text.

namespace qvs {

namespace {

namespace fs = std::filesystem;

// How many taken temporary names ReplaceFile tries before it returns ERROR_FILE_EXISTS.
constexpr int TempNameAttempts = 100;

// Closes a handle on every path out of a function.
class THandle {
public:
    // Takes ownership; INVALID_HANDLE_VALUE stands for no handle, so a null handle such as
    // OpenProcess returns must not be wrapped here.
    explicit THandle(HANDLE handle) : handle_(handle) {}
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    ~THandle() { Close(); }
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // The handle is set to invalid before CloseHandle runs, so the destructor never closes it
    // twice. Returns false when already closed or when CloseHandle fails; ReplaceFile checks this,
    // because a failed close can mean unwritten data.
    bool Close() { return Valid() && ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

private:
    HANDLE handle_;
};

int LastError() { return static_cast<int>(::GetLastError()); }

// Each char of the suffix becomes one wchar_t.
std::wstring TempNameBeside(const std::wstring& target) {
    const std::string suffix = user_files_detail::TemporarySuffix(::GetCurrentProcessId());
    return target + std::wstring(suffix.begin(), suffix.end());
}

// WriteFile takes a DWORD count, so content goes out in pieces of at most 0x10000000 bytes. A call
// that writes zero bytes ends with ERROR_WRITE_FAULT instead of looping forever.
int WriteAll(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        const DWORD chunk = content.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(content.size());
        DWORD written = 0;
        if (!::WriteFile(file, content.data(), chunk, &written, nullptr)) return LastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        content.remove_prefix(written);
    }
    return 0;
}

bool ProcessRunning(DWORD pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    // Access denied means the process exists but cannot be opened, so it counts as running and its
    // file is kept; any other failure counts as gone.
    if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
    // With a zero timeout, WAIT_TIMEOUT means the process object is not yet signalled, that is,
    // the process has not ended.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

int CreateFolderAt(const fs::path& folder) {
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return 0;
    const DWORD error = ::GetLastError();
    // An existing entry counts as success only when it is a folder; a file of that name gives
    // ERROR_DIRECTORY.
    if (error != ERROR_ALREADY_EXISTS) return static_cast<int>(error);
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? 0
               : ERROR_DIRECTORY;
}

// Creates parents first. For example, with only "C:\" present, "C:\a\b" creates "C:\a" and then
// "C:\a\b". The recursion stops at the first existing folder.
int CreateFoldersAt(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return 0;
    const fs::path parent = folder.parent_path();
    // A drive root ("C:\") is its own parent.
    if (!parent.empty() && parent != folder) {
        if (int err = CreateFoldersAt(parent)) return err;
    }
    return CreateFolderAt(folder);
}

}  // namespace

std::string user_files_detail::SystemErrorText(int code) {
    return WinErrorText(static_cast<std::uint32_t>(code));
}

bool IsMissingFile(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// text is cleared first, so every failure leaves it empty. Sharing read and write lets the file
// open while another program holds it for writing.
int ReadUserFile(const std::string& path, std::string& text, std::size_t maxSize) {
    text.clear();
    // Folders open only with backup semantics, so a folder fails here and devices fail the type test.
    THandle file(::CreateFileW(WideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(WideText(path).c_str());
        // A folder fails to open, so the folder test turns that failure into NotARegularFile;
        // other open failures return their own code.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return NotARegularFile;
        }
        return static_cast<int>(error);
    }
    // Pipes, consoles and other devices are not disk files.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) return NotARegularFile;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) return LastError();
    if (static_cast<std::uint64_t>(size.QuadPart) > maxSize) return FileTooLarge;

    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &count, nullptr)) return LastError();
        if (count == 0) return 0;
        // A file that grows while it is read is held to the same limit.
        if (text.size() + count > maxSize) {
            text.clear();
            return FileTooLarge;
        }
        text.append(buffer, count);
    }
}

int CreateFolder(const std::string& folder) { return CreateFolderAt(WideText(folder)); }

int CreateFolders(const std::string& folder) {
    // An empty path needs no folder and succeeds.
    return folder.empty() ? 0 : CreateFoldersAt(WideText(folder));
}

int ReplaceFile(const std::string& path, std::string_view content) {
    // What is written must read back: a file over the reading limit would be refused at next start.
    if (content.size() > MaxUserFileSize) return FileTooLarge;
    const std::wstring target = WideText(path);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    // A target that does not exist yet is simply created by the move.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NotARegularFile;
        // A file its user made read-only stays as it is.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return ERROR_ACCESS_DENIED;
    }

    std::wstring temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < TempNameAttempts && created == INVALID_HANDLE_VALUE; ++attempt) {
        temp = TempNameBeside(target);
        created = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
        // Only a taken name leads to another try; any other error ends the save at once. Share
        // mode 0 keeps others from opening the temporary meanwhile.
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return LastError();
    }
    if (created == INVALID_HANDLE_VALUE) return ERROR_FILE_EXISTS;
    THandle file(created);
    // Closes before deleting, because the temporary was opened without delete sharing. Close does
    // nothing when the handle is already closed.
    auto fail = [&](int err) {
        file.Close();
        ::DeleteFileW(temp.c_str());
        return err;
    };
    if (int err = WriteAll(file.Get(), content)) return fail(err);
    // The replacement is on the disk before it takes the old file's place.
    if (!::FlushFileBuffers(file.Get())) return fail(LastError());
    if (!file.Close()) return fail(LastError());
    // Returns only once the move is on the disk. On failure the temporary is deleted and the old
    // file stays.
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail(LastError());
    }
    return 0;
}

void RemoveStaleTemporaries(const std::string& path) {
    const fs::path target(WideText(path));
    const fs::path folder = target.parent_path();
    const std::wstring prefix = target.filename().wstring() + L".tmp";
    // The pattern only narrows the search; SplitTemporaryName checks the exact form of each name.
    const std::wstring pattern = (folder / (prefix + L"*")).wstring();

    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::wstring_view name(found.cFileName);
        std::wstring_view pidText;
        std::wstring_view count;
        if (!user_files_detail::SplitTemporaryName<wchar_t>(name, prefix, pidText, count) ||
            pidText.size() > 10 || count.size() > 10) {
            continue;
        }
        const unsigned long long pid = std::stoull(std::wstring(pidText));
        // A save of another running instance may be about to rename it; at start this process has none.
        if (pid > MAXDWORD) continue;
        if (pid != ::GetCurrentProcessId() && ProcessRunning(static_cast<DWORD>(pid))) continue;
        ::DeleteFileW((folder / std::wstring(name)).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

}  // namespace qvs
