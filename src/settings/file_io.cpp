#include "settings/file_io.h"

#include <filesystem>

#include "settings/ini_file.h"
#include "settings/user_files.h"

namespace qvs {

namespace {

// The folder a file sits in. Paths are UTF-8 text on every system: as char8_t the standard library
// neither reads nor writes them in a local code page.
std::string FolderOf(const std::string& path) {
    const std::u8string folder =
        std::filesystem::path(std::u8string(path.begin(), path.end())).parent_path().u8string();
    return std::string(folder.begin(), folder.end());
}

}  // namespace

std::optional<std::string> ReadFileText(const std::string& path) {
    std::string text;
    const int err = ReadUserFile(path, text);
    if (IsMissingFile(err)) return std::nullopt;
    if (err != 0) ThrowReadError(path, FileErrorText(err));
    return text;
}

void WriteFileAtomically(const std::string& path, std::string_view content) {
    int err = CreateFolders(FolderOf(path));
    if (err == 0) err = ReplaceFile(path, content);
    if (err != 0) ThrowWriteError(path, FileErrorText(err));
}

}  // namespace qvs
