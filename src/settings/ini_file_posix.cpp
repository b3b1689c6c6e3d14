/*
 * POSIX versions of the two file calls behind IniFile, built on the user-file helpers. A missing
 * file, or a path that runs through something that is not a folder, reads as no file. Any other
 * read error, and any write failure, is raised together with the system's text.
 */
#include <cerrno>
#include <filesystem>

#include "settings/file_io.h"
#include "settings/ini_file.h"
#include "settings/user_files.h"

namespace qvs {

std::optional<std::string> ReadFileText(const std::string& path) {
    std::string text;
    const int err = ReadUserFile(path, text);
    if (err == ENOENT || err == ENOTDIR) return std::nullopt;
    if (err != 0) ThrowReadError(path, FileErrorText(err));
    return text;
}

void WriteFileAtomically(const std::string& path, std::string_view content) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    int err = CreateFolders(folder);
    if (err == 0) err = ReplaceFile(path, content);
    if (err != 0) ThrowWriteError(path, FileErrorText(err));
}

}  // namespace qvs
