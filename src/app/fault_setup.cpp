/*
 * Turns the fault rules from the settings file, or from the command line, into the line's rule
 * set, and keeps what was installed for the window and the exit log. Start runs at launch: it
 * picks the rules and a seed, then Install parses each rule and a summary line is logged. Apply
 * checks a window's change completely before saving and installing it. Every Install rewrites
 * leftOut_ and settings_ together, and CountLines reads them with the rule set's fire counts.
 */
#include "app/fault_setup.h"

#include <stdexcept>

#include "app/run_log.h"
#include "comm/fault_rules.h"

namespace qvs {

// Stops at the first rule that does not parse and returns its parser message. An empty list gives
// an empty string, the same result as all rules being valid.
std::string FirstFaultRuleError(const std::vector<std::string>& rules) {
    for (const std::string& rule : rules) {
        TFaultParseResult parsed = ParseFaultRule(rule);
        if (!parsed.Rule) return parsed.Error;
    }
    return {};
}

void TFaultSetup::Start(const std::string& configFile, const TFaultCommandLine& commandLine) {
    TFaultSettings settings;
    configured_ = LoadFaultSettings(configFile, settings);
    if (!commandLine.Rules.empty()) {
        settings = TFaultSettings{};
        settings.Enabled = true;
        settings.Rules = commandLine.Rules;
        configured_ = true;
    }
    // A seed alone on the command line also counts as configured, so the file's settings (possibly
    // with no rules) are installed just to fix that seed.
    configured_ = configured_ || commandLine.Seed.has_value();
    if (!configured_) return;

    std::optional<std::uint64_t> seed = commandLine.Seed;
    // The command-line seed comes first, then the file's. When neither gives a seed, a fresh one
    // is drawn, and a file seed that is non-empty but unreadable is logged as replaced.
    if (!seed) seed = ParseFaultSeed(settings.Seed);
    if (!seed && !settings.Seed.empty()) {
        log_.AddLogLine("Greške linije: seme \"" + settings.Seed + "\" nije broj, uzeto je novo.");
    }
    Install(settings, seed ? *seed : FreshFaultSeed(), true);
    // A rule left out is not in force: it is counted apart.
    std::size_t leftOut = 0;
    for (bool out : leftOut_) leftOut += out ? 1 : 0;
    // Example: five rules with two that fail to parse log "pravila 3, izostavljeno 2".
    log_.AddLogLine(std::string("Greške linije: ") + (settings.Enabled ? "uključene" : "isključene") +
                    ", seme " + std::to_string(rules_.Seed()) + ", pravila " +
                    std::to_string(settings.Rules.size() - leftOut) +
                    (leftOut > 0 ? ", izostavljeno " + std::to_string(leftOut) : std::string()));
}

void TFaultSetup::Install(const TFaultSettings& settings, std::uint64_t seed, bool logBadRules) {
    // A bad rule keeps its place, switched off, so rule numbers match the file's.
    std::vector<TFaultRuleState> rules;
    leftOut_.assign(settings.Rules.size(), false);
    for (std::size_t i = 0; i < settings.Rules.size(); ++i) {
        TFaultParseResult parsed = ParseFaultRule(settings.Rules[i]);
        TFaultRuleState state;
        state.Enabled =
            parsed.Rule.has_value() && (i >= settings.RuleEnabled.size() || settings.RuleEnabled[i]);
        if (parsed.Rule) {
            state.Rule = std::move(*parsed.Rule);
        } else {
            state.Rule.Text = settings.Rules[i];
            leftOut_[i] = true;
            if (logBadRules)
                log_.AddLogLine("Greške linije: " + parsed.Error + " Pravilo je izostavljeno.");
        }
        rules.push_back(std::move(state));
    }
    // Injection is switched off around the replacement and set to the settings' value only after
    // the new rules and seed are in.
    rules_.SetEnabled(false);
    rules_.SetRules(std::move(rules), seed);
    rules_.SetEnabled(settings.Enabled);
    settings_ = settings;
}

std::uint64_t TFaultSetup::Seed() const { return rules_.Seed(); }

// Parses each rule again instead of reading leftOut_, using the same default-on rule for missing
// RuleEnabled entries as Install.
int TFaultSetup::RulesInForce() const {
    if (!configured_ || !settings_.Enabled) return 0;
    int count = 0;
    for (std::size_t i = 0; i < settings_.Rules.size(); ++i) {
        const bool on = i >= settings_.RuleEnabled.size() || settings_.RuleEnabled[i];
        if (on && ParseFaultRule(settings_.Rules[i]).Rule) ++count;
    }
    return count;
}

void TFaultSetup::Apply(const std::string& configFile, const TFaultSettings& settings) {
    // Every check comes before SaveFaultSettings, so a throw leaves the file, the rule set and
    // configured_ unchanged.
    const std::string error = FirstFaultRuleError(settings.Rules);
    if (!error.empty()) throw std::runtime_error(error);
    const std::optional<std::uint64_t> seed = ParseFaultSeed(settings.Seed);
    if (!seed && !settings.Seed.empty()) {
        throw std::runtime_error("Seme \"" + settings.Seed +
                                 "\" mora biti ceo broj od 0 do 18446744073709551615.");
    }
    SaveFaultSettings(configFile, settings);
    // Nothing configured before: no seed in use yet, so a fresh one, as a start would take.
    Install(settings, seed ? *seed : (configured_ ? rules_.Seed() : FreshFaultSeed()), false);
    configured_ = true;
}

std::vector<std::uint64_t> TFaultSetup::FiredCounts() const {
    std::vector<std::uint64_t> counts;
    for (const TFaultRuleState& state : rules_.Rules()) counts.push_back(state.Fired);
    return counts;
}

// Returns nothing before any configuration. Otherwise it gives one line per rule, numbered from 1,
// with "izostavljeno" for a rule that did not parse and its fire count for the others.
std::vector<std::string> TFaultSetup::CountLines() const {
    std::vector<std::string> lines;
    if (!configured_) return lines;
    const auto rules = rules_.Rules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const std::string rule =
            "Greške linije: pravilo " + std::to_string(i + 1) + " \"" + rules[i].Rule.Text + "\"";
        // The bounds check keeps a rule set longer than leftOut_ from reading past its end.
        if (i < leftOut_.size() && leftOut_[i]) {
            lines.push_back(rule + " izostavljeno");
        } else {
            lines.push_back(rule + " primenjeno " + std::to_string(rules[i].Fired) + " puta");
        }
    }
    return lines;
}

}  // namespace qvs
