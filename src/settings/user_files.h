#pragma once

// Reading and replacing the files a user keeps (settings, notes, logs) without surprising them:
// only regular files of a sane size are read; a replacement is atomic, keeps the old file's
// owner, group and mode, honours a file made read-only and leaves no temporary file behind.

#include <cstddef>
#include <string>
#include <string_view>

// <windows.h> makes ReplaceFile a macro for its own function; the name here is this project's.
#ifdef ReplaceFile
#undef ReplaceFile
#endif

namespace qvs {

// Result codes: 0 for success, an errno value, or one of these for faults the system has no
// number for.
constexpr int NotARegularFile = -1;
constexpr int FileTooLarge = -2;

// The reason a user reads: the system's text for an errno value, ours for the two above.
std::string FileErrorText(int code);

// The code says the file, or a folder on its way, does not exist (rather than that it cannot be used).
bool IsMissingFile(int code);

constexpr std::size_t MaxUserFileSize = std::size_t{16} << 20;

// Reads a regular file of at most maxSize bytes into text. Never blocks on a FIFO or a device,
// which give NotARegularFile; a missing file gives ENOENT (or ENOTDIR).
int ReadUserFile(const std::string& path, std::string& text, std::size_t maxSize = MaxUserFileSize);

// Creates one folder level. A folder that a root run creates belongs to the owner of the folder
// it sits in. An existing folder is success; an existing file gives ENOTDIR.
int CreateFolder(const std::string& folder);
// Creates the folder and every missing level above it, each as CreateFolder does.
int CreateFolders(const std::string& folder);

// Replaces the file at path (a link is followed and kept) by content. The folder must exist.
// The new file keeps the old one's owner, group and mode; when the owner cannot be kept (a file
// of another user that this one may write) the file is rewritten in place instead. A file
// without write permission in its mode is not replaced (EACCES), even for root. A new file in a
// folder of another user, written by root, belongs to the folder's owner.
int ReplaceFile(const std::string& path, std::string_view content);

// Removes the temporary files that killed saves of path left beside it ("<name>.tmp<pid>-<n>"),
// those of processes still running excepted. Best effort.
void RemoveStaleTemporaries(const std::string& path);

}  // namespace qvs
