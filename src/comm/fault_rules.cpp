/*
 * Turns one rule line of the form KIND[:key=value,...] into a checked TFaultRule, and keeps a set
 * of such rules that picks, for each request, the first rule that fires. ParseFaultRule wraps
 * TRuleParser, which looks the kind up in Kinds, splits the keys on commas and equals signs,
 * checks each key against the kind and its range, and then demands the kind's required key.
 * TFaultRuleSet keeps the rules, their Matched and Fired counters, the seed and the generator
 * under one mutex. SetRules and Restart zero the counters and reseed the generator, so Choose,
 * walking the rules in order through Fires, repeats the same faults for the same requests.
 */
#include "comm/fault_rules.h"

#include <array>
#include <charconv>
#include <cmath>

namespace qvs {

namespace {

// Pairs a kind with its spelling in rule text; the one table serves parsing (name to kind) and
// FaultKindName (kind to name).
struct TKindInfo {
    TFaultKind Kind;
    const char* Name;
};

constexpr std::array<TKindInfo, 10> Kinds{{
    {TFaultKind::Silent, "silent"},
    {TFaultKind::Delay, "delay"},
    {TFaultKind::Checksum, "checksum"},
    {TFaultKind::Garble, "garble"},
    {TFaultKind::Truncate, "truncate"},
    {TFaultKind::Split, "split"},
    {TFaultKind::Error, "error"},
    {TFaultKind::Address, "address"},
    {TFaultKind::Noise, "noise"},
    {TFaultKind::Repeat, "repeat"},
}};

// Upper bounds checked in ParseValue; each equals the upper end of the range quoted in that key's
// error message.
constexpr std::uint32_t MaxDelayMs = 60000;
constexpr std::uint32_t MaxNoiseBytes = 256;
// Longer than any answer frame, so a cut position never needs to be refused for the frame at hand.
constexpr std::uint32_t MaxCutPosition = 1024;
// Caps every and count, which are stored in 32-bit fields; 1000000000 fits below 2^32.
constexpr std::uint32_t MaxCounter = 1000000000;

// Strips spaces, tabs, carriage returns and newlines from both ends; an all-blank text becomes
// empty.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// ASCII-only lower-casing, so kind names and keys match whatever their case; all other bytes pass
// unchanged.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A whole unsigned number: decimal, or hexadecimal after "0x" where hex is allowed.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text, bool hexAllowed) {
    int base = 10;
    // The prefix is stripped only when something follows it: "0x" alone stays, parses as 0 up to
    // the 'x', and fails the end check.
    if (hexAllowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    // from_chars takes no leading blanks or plus sign and reports values that overflow 64 bits as
    // an error, so "+5" and "-1" are refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Trailing characters count as failure: "12ms" is refused rather than read as 12.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Fixed notation only, so "1e-1" stops at the 'e' and fails the end check; infinity and NaN are
// refused by isfinite.
std::optional<double> ParseFraction(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Selection and timing keys are common to every kind; the switch adds the one extra key a kind may
// carry. Silent, checksum, garble, address and repeat accept only the common keys.
bool KeyBelongsTo(std::string_view key, TFaultKind kind) {
    if (key == "addr" || key == "cmd" || key == "p" || key == "every" || key == "count") return true;
    switch (kind) {
        case TFaultKind::Delay:
        case TFaultKind::Split:
            return key == "ms";
        case TFaultKind::Truncate:
            return key == "at";
        case TFaultKind::Error:
            return key == "code";
        case TFaultKind::Noise:
            return key == "bytes";
        default:
            return false;
    }
}

// One-shot parser: the first failure stores its message in error_, and Done turns either that
// message or rule_ into the result.
class TRuleParser {
public:
    explicit TRuleParser(std::string_view text) : text_(text) {}

    TFaultParseResult Parse() {
        const std::string_view line = Trim(text_);
        // Without a colon, find gives npos and substr(0, npos) takes the whole line as the kind
        // name, e.g. "silent".
        const std::size_t colon = line.find(':');
        const std::string kindName = Lower(Trim(line.substr(0, colon)));
        const TKindInfo* info = nullptr;
        for (const TKindInfo& k : Kinds) {
            if (kindName == k.Name) info = &k;
        }
        if (info == nullptr) {
            Fail("nepoznata vrsta \"" + kindName +
                 "\" (silent, delay, checksum, garble, truncate, split, error, address, noise, repeat)");
            return Done();
        }
        rule_.Kind = info->Kind;
        // Keeps the trimmed line in its original case, for the mark that later names this rule.
        rule_.Text = std::string(line);
        // Keys are parsed only after a colon; a colon followed only by blanks counts as no keys.
        if (colon != std::string_view::npos && !ParseKeys(line.substr(colon + 1))) return Done();
        if (!error_.empty()) return Done();
        // Required keys are checked after all keys, so a bad value is reported first. A zero here
        // can only mean the key was absent, because ParseValue never stores 0 for ms, code or
        // bytes.
        if ((rule_.Kind == TFaultKind::Delay || rule_.Kind == TFaultKind::Split) && rule_.Ms == 0) {
            FailKey("ms", "nedostaje (od 1 do 60000)");
        } else if (rule_.Kind == TFaultKind::Error && rule_.Code == 0) {
            FailKey("code", "nedostaje (0xB1 ili 0xB4)");
        } else if (rule_.Kind == TFaultKind::Noise && rule_.Bytes == 0) {
            FailKey("bytes", "nedostaje (od 1 do 256)");
        }
        return Done();
    }

private:
    // Walks the comma-separated items left to right and stops at the first failing one. An item
    // without '=' fails even when it is empty: "delay:ms=5," fails on the empty item after the
    // trailing comma.
    bool ParseKeys(std::string_view keys) {
        // Keys are compared after lower-casing, so "P=1,p=0.5" is a duplicate.
        std::vector<std::string> seen;
        if (Trim(keys).empty()) return true;
        while (true) {
            const std::size_t comma = keys.find(',');
            const std::string_view item = Trim(keys.substr(0, comma));
            const std::size_t equals = item.find('=');
            const std::string key = Lower(Trim(item.substr(0, equals)));
            if (equals == std::string_view::npos) {
                return FailKey(key, "nema vrednost (ključ=vrednost)");
            }
            if (!KeyBelongsTo(key, rule_.Kind)) {
                return FailKey(key, "nije ključ ove vrste pravila");
            }
            for (const std::string& s : seen) {
                if (s == key) return FailKey(key, "je naveden dva puta");
            }
            seen.push_back(key);
            if (!ParseValue(key, Trim(item.substr(equals + 1)))) return false;
            if (comma == std::string_view::npos) return true;
            keys.remove_prefix(comma + 1);
        }
    }

    bool ParseValue(const std::string& key, std::string_view value) {
        if (key == "p") {
            const auto p = ParseFraction(value);
            if (!p || *p < 0.0 || *p > 1.0) return FailKey(key, "mora biti broj od 0 do 1");
            rule_.P = *p;
            return true;
        }
        // Hex is accepted only for cmd and code; for any other key "0x10" fails the decimal parse.
        const auto number = ParseUnsigned(value, key == "cmd" || key == "code");
        // A failed parse gives nullopt, which inRange treats as out of range, so each branch's one
        // message covers both cases.
        const auto inRange = [&](std::uint64_t low, std::uint64_t high) {
            return number && *number >= low && *number <= high;
        };
        if (key == "addr") {
            if (!inRange(0, 255)) return FailKey(key, "mora biti ceo broj od 0 do 255");
            // The range checks make every narrowing cast below lossless.
            rule_.Addr = static_cast<std::uint8_t>(*number);
        } else if (key == "cmd") {
            if (!inRange(0, 255)) return FailKey(key, "mora biti kod od 0 do 255 (npr. 0x51)");
            rule_.Cmd = static_cast<std::uint8_t>(*number);
        } else if (key == "every") {
            if (!inRange(1, MaxCounter)) return FailKey(key, "mora biti ceo broj od 1 do 1000000000");
            rule_.Every = static_cast<std::uint32_t>(*number);
        } else if (key == "count") {
            if (!inRange(1, MaxCounter)) return FailKey(key, "mora biti ceo broj od 1 do 1000000000");
            rule_.Count = static_cast<std::uint32_t>(*number);
        } else if (key == "ms") {
            if (!inRange(1, MaxDelayMs)) return FailKey(key, "mora biti ceo broj od 1 do 60000");
            rule_.Ms = static_cast<std::uint32_t>(*number);
        } else if (key == "at") {
            if (!inRange(1, MaxCutPosition)) return FailKey(key, "mora biti ceo broj od 1 do 1024");
            rule_.At = static_cast<std::uint32_t>(*number);
        } else if (key == "code") {
            // The base does not matter: decimal 177 equals 0xB1 and is accepted too.
            if (!number || (*number != 0xB1 && *number != 0xB4))
                return FailKey(key, "mora biti 0xB1 ili 0xB4");
            rule_.Code = static_cast<std::uint8_t>(*number);
        } else if (key == "bytes") {
            if (!inRange(1, MaxNoiseBytes)) return FailKey(key, "mora biti ceo broj od 1 do 256");
            rule_.Bytes = static_cast<std::uint16_t>(*number);
        }
        return true;
    }

    // Always returns false, so callers can write return Fail(...); parsing stops at the first
    // failure, so error_ is set once.
    bool Fail(const std::string& what) {
        error_ = "Pravilo \"" + std::string(Trim(text_)) + "\": " + what + ".";
        return false;
    }

    bool FailKey(const std::string& key, const std::string& what) {
        return Fail("ključ \"" + key + "\" " + what);
    }

    TFaultParseResult Done() {
        if (!error_.empty()) return {std::nullopt, error_};
        return {rule_, {}};
    }

    std::string_view text_;
    TFaultRule rule_;
    std::string error_;
};

}  // namespace

// Input errors come back through Done with their message; only an exception thrown inside, such as
// a failed allocation, reaches the catch.
TFaultParseResult ParseFaultRule(std::string_view text) {
    try {
        return TRuleParser(text).Parse();
    } catch (...) {
        return {std::nullopt, "Pravilo ne može da se pročita."};
    }
}

// Linear lookup over Kinds; "?" for a value outside the table.
const char* FaultKindName(TFaultKind kind) {
    for (const TKindInfo& k : Kinds) {
        if (k.Kind == kind) return k.Name;
    }
    return "?";
}

// The first 32-bit draw is shifted into the high half and the second is XORed into the low half.
std::uint64_t FreshFaultSeed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// Keeps the top 53 bits of the 64-bit output and scales them by 2^-53, so the result is a multiple
// of 2^-53 below 1. The mt19937_64 sequence is fixed by the standard, so the result is the same on
// every platform.
double RandomUnit(std::mt19937_64& random) { return static_cast<double>(random() >> 11) * 0x1.0p-53; }

// One draw per call, reduced by remainder; the bound must be above 0, as the header requires.
std::uint64_t RandomBelow(std::mt19937_64& random, std::uint64_t bound) { return random() % bound; }

// Counters passed in by the caller are discarded; the stored seed is what Restart returns to.
void TFaultRuleSet::SetRules(std::vector<TFaultRuleState> rules, std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    rules_ = std::move(rules);
    for (TFaultRuleState& state : rules_) state.Matched = state.Fired = 0;
    seed_ = seed;
    random_.seed(seed);
}

// Returns a copy taken under the lock, so the caller can read the counters while the line thread
// keeps updating them.
std::vector<TFaultRuleState> TFaultRuleSet::Rules() const {
    std::lock_guard lock(mutex_);
    return rules_;
}

std::uint64_t TFaultRuleSet::Seed() const {
    std::lock_guard lock(mutex_);
    return seed_;
}

void TFaultRuleSet::Restart() {
    std::lock_guard lock(mutex_);
    for (TFaultRuleState& state : rules_) state.Matched = state.Fired = 0;
    random_.seed(seed_);
}

// Called from Choose with mutex_ held. A spent count stops the rule before the request is even
// counted as matched. Matched then counts the request, and every keeps only each Nth one: every=3
// fires on matches 3, 6 and 9. Fired grows only when the probability draw also passes.
bool TFaultRuleSet::Fires(TFaultRuleState& state) {
    const TFaultRule& rule = state.Rule;
    if (rule.Count != 0 && state.Fired >= rule.Count) return false;
    ++state.Matched;
    if (rule.Every != 0 && state.Matched % rule.Every != 0) return false;
    // Drawn only for a real chance, so adding a certain rule does not shift the others' sequence.
    if (rule.P < 1.0 && !(RandomUnit(random_) < rule.P)) return false;
    ++state.Fired;
    return true;
}

// Enabled is read before the lock, so with injection off no lock is taken. Once a rule fires, the
// rules after it are neither counted as matched nor draw from the generator for this request.
std::optional<TFaultChoice> TFaultRuleSet::Choose(std::uint8_t addr, std::uint8_t cmd) {
    if (!Enabled()) return std::nullopt;
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        TFaultRuleState& state = rules_[i];
        if (!state.Enabled) continue;
        // An unset Addr or Cmd matches any value.
        if (state.Rule.Addr && *state.Rule.Addr != addr) continue;
        if (state.Rule.Cmd && *state.Rule.Cmd != cmd) continue;
        // The rule is copied out with its index and text, so the caller keeps it after the lock is
        // released.
        if (Fires(state)) return TFaultChoice{{static_cast<int>(i), state.Rule.Text}, state.Rule};
    }
    return std::nullopt;
}

}  // namespace qvs
