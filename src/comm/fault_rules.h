#pragma once

// Rules that make chosen answers go wrong on the wire, on purpose and reproducibly: a master's retry,
// timeout and error paths can then be tested against this simulator. A rule is one line of text,
// KIND[:key=value,...]; one seeded generator decides every probability, position and byte, so the same
// seed and the same requests give the same faults.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qvs {

enum class TFaultKind { Silent, Delay, Checksum, Garble, Truncate, Split, Error, Address, Noise, Repeat };

// A parsed rule; Text is the line it came from, as given.
struct TFaultRule {
    TFaultKind Kind = TFaultKind::Silent;
    std::string Text;
    // Selection: an unset key matches every request.
    std::optional<std::uint8_t> Addr;
    std::optional<std::uint8_t> Cmd;
    // When: probability per matching request, every Nth matching request (0: each), at most Count times
    // (0: no limit).
    double P = 1.0;
    std::uint32_t Every = 0;
    std::uint32_t Count = 0;
    // What: the kind's own keys.
    std::uint32_t Ms = 0;
    std::optional<std::uint32_t> At;
    std::uint8_t Code = 0;
    std::uint16_t Bytes = 0;
};

struct TFaultParseResult {
    std::optional<TFaultRule> Rule;
    std::string Error;  // names the rule and the key; empty on success
};

// Never throws; every value is typed and range-checked.
TFaultParseResult ParseFaultRule(std::string_view text);

// The kind's name as rules spell it.
const char* FaultKindName(TFaultKind kind);

// Which rule changed an exchange: its position in the set (from 0) and its text.
struct TFaultMark {
    int RuleIndex = -1;
    std::string RuleText;
};

// A rule that fired, copied: the set may be edited while its answer is on the way.
struct TFaultChoice {
    TFaultMark Mark;
    TFaultRule Rule;
};

// One rule of a set, with whether it takes part and how often it matched and fired.
struct TFaultRuleState {
    TFaultRule Rule;
    bool Enabled = true;
    std::uint64_t Matched = 0;
    std::uint64_t Fired = 0;
};

// The rules in order and the generator. Edited from the main thread while the line thread consults it:
// every member is reached under one mutex, except the master switch, which the line thread tests alone
// so that with injection off an answer costs one load.
class TFaultRuleSet {
public:
    void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }

    // Replaces the rules (counters start at zero) and reseeds: the same seed and rules then give the
    // same faults again.
    void SetRules(std::vector<TFaultRuleState> rules, std::uint64_t seed);
    std::vector<TFaultRuleState> Rules() const;
    std::uint64_t Seed() const;
    // Counters to zero and the generator back to its seed.
    void Restart();

    // For a request to module address addr with command cmd: the first enabled rule that fires, counted
    // as fired; none when injection is off or no rule fires.
    std::optional<TFaultChoice> Choose(std::uint8_t addr, std::uint8_t cmd);
    // Runs f(generator) under the set's lock, so planning draws from the same sequence as Choose.
    template <typename F>
    auto WithGenerator(F&& f) {
        std::lock_guard lock(mutex_);
        return f(random_);
    }

private:
    bool Fires(TFaultRuleState& state);

    std::atomic<bool> enabled_{false};
    mutable std::mutex mutex_;
    std::vector<TFaultRuleState> rules_;
    std::uint64_t seed_ = 0;
    std::mt19937_64 random_;
};

// A fresh seed for a run that names none.
std::uint64_t FreshFaultSeed();

// A number in [0, 1) from the generator, the same on every platform.
double RandomUnit(std::mt19937_64& random);
// A number in [0, bound) (bound above 0).
std::uint64_t RandomBelow(std::mt19937_64& random, std::uint64_t bound);

}  // namespace qvs
