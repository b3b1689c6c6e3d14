#pragma once

// Where the line fault rules of a run come from: the settings file's section "Faults", or the command
// line for one run (not saved). Fills the line's rule set, logs the seed at start and the injections per
// rule at exit. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comm/fault_rules.h"
#include "settings/fault_settings.h"

namespace qvs {

// --fault RULE (repeatable) and --fault-seed N.
struct TFaultCommandLine {
    std::vector<std::string> Rules;
    std::optional<std::uint64_t> Seed;
};

// The first bad rule's message, or empty when every rule parses.
std::string FirstFaultRuleError(const std::vector<std::string>& rules);

class TRunLog;

class TFaultSetup {
public:
    // Logs into the run's log and fills rules, the line's rule set; both must outlive it.
    TFaultSetup(TRunLog& log, TFaultRuleSet& rules) : log_(log), rules_(rules) {}

    // Reads the file's section (unless the command line gives rules, which replace it for this run) and
    // fills the line's rule set. A bad rule from the file is logged and left out of the set; the file
    // keeps it as it was. With nothing configured nothing is logged and injection stays off.
    void Start(const std::string& configFile, const TFaultCommandLine& commandLine);

    bool Configured() const { return configured_; }
    const TFaultSettings& Settings() const { return settings_; }
    std::uint64_t Seed() const;
    // The rules that can fire now: none while injection is off, else the switched-on rules that parse.
    int RulesInForce() const;

    // The window's rules: applied to the line at once and saved to the file. Throws std::runtime_error
    // with the parser's message for a bad rule (or a bad seed), and then changes nothing.
    void Apply(const std::string& configFile, const TFaultSettings& settings);

    // How often each rule fired, from the line's rule set, in the settings' order.
    std::vector<std::uint64_t> FiredCounts() const;
    // The lines the run log ends with: one per rule, with its count.
    std::vector<std::string> CountLines() const;

private:
    void Install(const TFaultSettings& settings, std::uint64_t seed, bool logBadRules);

    TRunLog& log_;
    TFaultRuleSet& rules_;
    TFaultSettings settings_;
    bool configured_ = false;
    std::vector<bool> leftOut_;  // rules that did not parse, by their place in the set
};

}  // namespace qvs
