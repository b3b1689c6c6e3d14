#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "kiln/kiln_run.h"

namespace qvs {

// A run file that cannot be used; the message names the file, the line and the key.
class TKilnRunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the TOML text of a run file into typed values; `sourceName` starts every message.
// Throws TKilnRunError; nothing is returned from a file with any fault.
TKilnRun ParseKilnRun(std::string_view text, const std::string& sourceName);

// Reads and parses a run file; it must be a regular file of at most MaxKilnRunFileSize bytes.
TKilnRun ReadKilnRunFile(const std::string& path);

constexpr std::size_t MaxKilnRunFileSize = 1 << 20;

// "90m", "2h 30m", "1.5d", "45s": the simulated seconds of a duration text, or none.
std::optional<double> ParseKilnDuration(std::string_view text);

}  // namespace qvs
