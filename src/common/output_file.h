#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qvs {

// Empty when path may be opened to write a file: it does not exist yet or is a regular file (a link
// to one too). A FIFO would hold the open until a reader comes, and a device or a folder is no file
// to keep; the reason is given for the user.
inline std::string OutputFileRefusal(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return {};
    if (std::filesystem::is_fifo(status)) return "it is a FIFO, not a regular file";
    if (std::filesystem::is_directory(status)) return "it is a folder, not a regular file";
    return "it is not a regular file";
}

}  // namespace qvs
