#pragma once

// The settings file's contact with the file system, through the user-file calls of the platform.

#include <optional>
#include <string>

namespace qvs {

// The whole file; nullopt when it (or its folder) does not exist. Raises std::runtime_error through
// ThrowReadError when it exists but cannot be read.
std::optional<std::string> ReadFileText(const std::string& path);

// Errors carry the file's path and the system's reason, in the texts the user sees.
[[noreturn]] void ThrowWriteError(const std::string& path, const std::string& reason);
[[noreturn]] void ThrowReadError(const std::string& path, const std::string& reason);

}  // namespace qvs
