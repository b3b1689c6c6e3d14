#pragma once

// Section "Faults": the line fault rules as the user keeps them. A file without the section has none
// and gets none written: loading never writes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvs {

struct TFaultSettings {
    bool Enabled = false;
    // The text of key Seed as it stands; empty for none.
    std::string Seed;
    // Rule1, Rule2, ... in order, texts as they stand (also those that do not parse).
    std::vector<std::string> Rules;
    // Beside each rule: whether it takes part (key RuleNEnabled, written only for a rule switched off).
    std::vector<bool> RuleEnabled;

    bool operator==(const TFaultSettings&) const = default;
};

// False (and settings left as they were) when the file has no such section. Raises std::runtime_error
// for a file that cannot be read.
bool LoadFaultSettings(const std::string& file, TFaultSettings& settings);
// Writes the whole section: rules beyond the new last one are emptied. Raises std::runtime_error.
void SaveFaultSettings(const std::string& file, const TFaultSettings& settings);

// A seed text as a number: decimal, all 64 bits. None for an empty or bad text.
std::optional<std::uint64_t> ParseFaultSeed(const std::string& text);

}  // namespace qvs
