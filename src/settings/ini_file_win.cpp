/*
 * Windows versions of the file calls behind IniFile, with the UTF-8 paths widened for the
 * wide-character API. Reading opens an existing file with shared access and appends 64 KiB chunks
 * until ReadFile reports zero bytes. Writing creates the folder, writes a new temporary file
 * beside the target, flushes and closes it, and then moves it over the target, so the target
 * changes only in that final move. On any failure the temporary file is deleted and an error is
 * raised. THandle closes the handles on every exit, the throw paths included.
 */
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string_view>
#include <utility>

#include "common/win_error_text.h"
#include "settings/file_io.h"
#include "settings/ini_file.h"

namespace qvs {

namespace {

namespace fs = std::filesystem;

// Closes a handle on every path out of a function.
class THandle {
public:
    explicit THandle(HANDLE handle) : handle_(handle) {}
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    ~THandle() { Close(); }
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // std::exchange marks the handle invalid before it is closed, so a second Close, including the
    // destructor's, does nothing and returns false.
    bool Close() { return Valid() && ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

private:
    HANDLE handle_;
};

std::wstring TempNameBeside(const std::wstring& target) {
    static std::atomic<unsigned> counter{0};
    // The process id and a per-process counter set the name apart from other saves; CREATE_NEW
    // below fails rather than open an existing file.
    return target + L".tmp" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
}

bool WriteAll(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        // WriteFile takes a DWORD count, so large content is written in bounded chunks. A call
        // that writes nothing ends the loop as a failure instead of repeating forever.
        const DWORD chunk = content.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(content.size());
        DWORD written = 0;
        if (!::WriteFile(file, content.data(), chunk, &written, nullptr) || written == 0) return false;
        content.remove_prefix(written);
    }
    return true;
}

}  // namespace

std::optional<std::string> ReadFileText(const std::string& path) {
    THandle file(::CreateFileW(WideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        // Only a missing file or folder reads as no file; any other error is raised.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        ThrowReadError(path, WinErrorText(error));
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &count, nullptr)) {
            ThrowReadError(path, WinErrorText(::GetLastError()));
        }
        if (count == 0) break;
        text.append(buffer, count);
    }
    return text;
}

void WriteFileAtomically(const std::string& path, std::string_view content) {
    const fs::path target(WideText(path));
    const fs::path folder = target.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) ThrowWriteError(path, ec.message());
    }

    const std::wstring temp = TempNameBeside(target.wstring());
    THandle file(
        ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) ThrowWriteError(path, WinErrorText(::GetLastError()));
    // The replacement is flushed to the disk before it takes the old file's place.
    if (!WriteAll(file.Get(), content) || !::FlushFileBuffers(file.Get()) || !file.Close() ||
        !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The error code is taken first, because the Close and DeleteFileW calls that follow may
        // overwrite it.
        const DWORD error = ::GetLastError();
        file.Close();
        ::DeleteFileW(temp.c_str());
        ThrowWriteError(path, WinErrorText(error));
    }
}

}  // namespace qvs
