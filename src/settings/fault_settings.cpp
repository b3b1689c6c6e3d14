/*
 * Loads and saves the "Faults" section of a settings file through IniFile, and turns a seed text
 * into a 64-bit number. Loading fills a fresh record and assigns it only at the end, so a file
 * without the section leaves the caller's settings untouched. Rules are the numbered keys Rule1,
 * Rule2 and on, read until the first absent number. Saving writes them back in order and blanks
 * any higher numbers still in the file, so the next load ends at the right place.
 */
#include "settings/fault_settings.h"

#include <charconv>

#include "settings/ini_file.h"

namespace qvs {

namespace {

constexpr const char* Section = "Faults";

std::string RuleKey(std::size_t number) { return "Rule" + std::to_string(number); }

}  // namespace

bool LoadFaultSettings(const std::string& file, TFaultSettings& settings) {
    const IniFile ini(file);
    if (!ini.SectionExists(Section)) return false;
    TFaultSettings loaded;
    loaded.Enabled = ini.ReadBool(Section, "Enabled", false);
    loaded.Seed = ini.ReadString(Section, "Seed", "");
    // A removed rule leaves an empty key behind; the numbering ends at the first missing one.
    for (std::size_t number = 1; ini.ValueExists(Section, RuleKey(number)); ++number) {
        std::string rule = ini.ReadString(Section, RuleKey(number), "");
        // An emptied key is skipped but does not end the scan: Rule1=a, Rule2=, Rule3=b loads the
        // two rules a and b.
        if (rule.empty()) continue;
        loaded.Rules.push_back(std::move(rule));
        // Rules and RuleEnabled grow together, so they keep the same length; a missing
        // RuleNEnabled key counts as on.
        loaded.RuleEnabled.push_back(ini.ReadBool(Section, RuleKey(number) + "Enabled", true));
    }
    settings = std::move(loaded);
    return true;
}

void SaveFaultSettings(const std::string& file, const TFaultSettings& settings) {
    IniFile ini(file);
    ini.WriteBool(Section, "Enabled", settings.Enabled);
    ini.WriteString(Section, "Seed", settings.Seed);
    std::size_t number = 1;
    for (std::size_t i = 0; i < settings.Rules.size(); ++i, ++number) {
        ini.WriteString(Section, RuleKey(number), settings.Rules[i]);
        // When RuleEnabled is shorter than Rules, the extra rules count as on.
        const bool enabled = i >= settings.RuleEnabled.size() || settings.RuleEnabled[i];
        // The flag key is written for a rule that is off, or when the key already exists, so a
        // rule that is on never gains a new RuleNEnabled key but an old one is set back to 1.
        if (!enabled || ini.ValueExists(Section, RuleKey(number) + "Enabled")) {
            ini.WriteBool(Section, RuleKey(number) + "Enabled", enabled);
        }
    }
    // Saving three rules where five stood leaves Rule4 and Rule5 empty; the load skips empty keys,
    // so they read as gone.
    for (; ini.ValueExists(Section, RuleKey(number)); ++number) ini.WriteString(Section, RuleKey(number), "");
    ini.Flush();
}

std::optional<std::uint64_t> ParseFaultSeed(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A partial parse such as "12x", a leading sign, or a number above 2^64-1 gives none.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace qvs
