#pragma once

#include <string>
#include <string_view>

namespace qvs {

// Replaces a file the user named (the notes, a trend table) by content as the settings file is
// replaced: atomically, keeping its owner and mode, never a read-only one. Empty on success, else the
// system's reason.
std::string ReplaceUserTextFile(const std::string& path, std::string_view content);

}  // namespace qvs
