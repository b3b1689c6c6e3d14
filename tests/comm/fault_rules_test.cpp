/*
 * Tests the parser that turns text of the form "kind:key=value,..." into a fault rule, and the
 * rule set that decides for each request which rule fires. Rejected texts must come back with no
 * rule and an error that quotes the whole text and names the offending part. The rule-set tests
 * build fresh states with States, call SetRules with a seed and SetEnabled, and then call Choose
 * through Firings. They check each rule's Matched and Fired counters afterwards.
 */
#include "comm/fault_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvs {
namespace {

// Records a non-fatal failure carrying the parser's error, then returns a default rule so the rest
// of the test still runs and reports its own mismatches.
TFaultRule Parsed(const std::string& text) {
    const TFaultParseResult result = ParseFaultRule(text);
    EXPECT_TRUE(result.Rule.has_value()) << text << ": " << result.Error;
    return result.Rule.value_or(TFaultRule{});
}

TEST(FaultRuleParser, ReadsEveryKindWithItsTypedKeys) {
    const TFaultRule delay = Parsed(" Delay : ms=250 , addr=3, cmd=0x51, p=0.25, every=4, count=10 ");
    EXPECT_EQ(delay.Kind, TFaultKind::Delay);
    EXPECT_EQ(delay.Ms, 250u);
    EXPECT_EQ(delay.Addr, 3);
    EXPECT_EQ(delay.Cmd, 0x51);
    EXPECT_DOUBLE_EQ(delay.P, 0.25);
    EXPECT_EQ(delay.Every, 4u);
    EXPECT_EQ(delay.Count, 10u);
    EXPECT_EQ(delay.Text, "Delay : ms=250 , addr=3, cmd=0x51, p=0.25, every=4, count=10");

    // A rule with no keys leaves Addr and Cmd unset, has probability 1.0, and has Every and Count
    // at 0.
    const TFaultRule plain = Parsed("silent");
    EXPECT_EQ(plain.Kind, TFaultKind::Silent);
    EXPECT_FALSE(plain.Addr || plain.Cmd);
    EXPECT_DOUBLE_EQ(plain.P, 1.0);
    EXPECT_EQ(plain.Every, 0u);
    EXPECT_EQ(plain.Count, 0u);

    // Numbers may be decimal or hex, so cmd=81 and cmd=0x51 give the same value, and code=177 is
    // 0xB1. A colon with no keys is accepted, and truncate without at leaves At empty.
    EXPECT_EQ(Parsed("silent:cmd=81").Cmd, 0x51);
    EXPECT_EQ(Parsed("checksum").Kind, TFaultKind::Checksum);
    EXPECT_EQ(Parsed("garble:").Kind, TFaultKind::Garble);
    EXPECT_EQ(Parsed("truncate").At, std::nullopt);
    EXPECT_EQ(Parsed("truncate:at=5").At, 5u);
    EXPECT_EQ(Parsed("split:ms=60000").Ms, 60000u);
    EXPECT_EQ(Parsed("error:code=0xB4").Code, 0xB4);
    EXPECT_EQ(Parsed("error:code=177").Code, 0xB1);
    EXPECT_EQ(Parsed("address").Kind, TFaultKind::Address);
    EXPECT_EQ(Parsed("noise:bytes=256").Bytes, 256);
    EXPECT_EQ(Parsed("repeat:p=0").P, 0.0);
}

// One rejected rule text; name becomes the generated test's name.
struct BadRule {
    const char* name;
    const char* text;
    const char* named;  // the part the message must name
};

class FaultRuleRejects : public ::testing::TestWithParam<BadRule> {};

// The error must contain the text in double quotes and also the named key or kind, so a user can
// find both the rule and the faulty part.
TEST_P(FaultRuleRejects, NamingTheRuleAndTheKey) {
    const BadRule& bad = GetParam();
    const TFaultParseResult result = ParseFaultRule(bad.text);
    EXPECT_FALSE(result.Rule.has_value());
    EXPECT_NE(result.Error.find(std::string("\"") + bad.text + "\""), std::string::npos) << result.Error;
    EXPECT_NE(result.Error.find(bad.named), std::string::npos) << result.Error;
}

// Limits shown by this table: ms must be between 1 and 60000 and only the kinds that take it
// accept it. Bytes may be at most 256, and error accepts 0xB4 and 0xB1 but not 0xB2. Addr is
// decimal only and at most 255, cmd is at most 0xFF, p must be a number within 0..1, and every
// must not be 0. A key may not repeat, and a key without "=" or with an empty value is an error.
INSTANTIATE_TEST_SUITE_P(Table, FaultRuleRejects,
                         ::testing::Values(BadRule{"unknown_kind", "drop", "\"drop\""},
                                           BadRule{"empty", "", "\"\""},
                                           BadRule{"delay_without_ms", "delay", "\"ms\""},
                                           BadRule{"delay_zero", "delay:ms=0", "\"ms\""},
                                           BadRule{"delay_too_long", "delay:ms=60001", "\"ms\""},
                                           BadRule{"split_without_ms", "split:p=1", "\"ms\""},
                                           BadRule{"error_other_code", "error:code=0xB2", "\"code\""},
                                           BadRule{"error_without_code", "error", "\"code\""},
                                           BadRule{"noise_too_many", "noise:bytes=257", "\"bytes\""},
                                           BadRule{"noise_without_bytes", "noise", "\"bytes\""},
                                           BadRule{"p_above_one", "silent:p=1.5", "\"p\""},
                                           BadRule{"p_not_a_number", "silent:p=nan", "\"p\""},
                                           BadRule{"p_negative", "silent:p=-0.1", "\"p\""},
                                           BadRule{"addr_too_big", "silent:addr=256", "\"addr\""},
                                           BadRule{"addr_in_hex", "silent:addr=0x10", "\"addr\""},
                                           BadRule{"cmd_too_big", "silent:cmd=0x100", "\"cmd\""},
                                           BadRule{"every_zero", "silent:every=0", "\"every\""},
                                           BadRule{"count_garbage", "silent:count=3x", "\"count\""},
                                           BadRule{"key_of_another_kind", "silent:ms=10", "\"ms\""},
                                           BadRule{"unknown_key", "garble:pos=3", "\"pos\""},
                                           BadRule{"key_twice", "silent:p=0.5,p=0.5", "\"p\""},
                                           BadRule{"key_without_value", "silent:every", "\"every\""},
                                           BadRule{"empty_value", "truncate:at=", "\"at\""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Wraps each parsed rule as enabled, with the two trailing fields of its state at zero.
std::vector<TFaultRuleState> States(const std::vector<std::string>& texts) {
    std::vector<TFaultRuleState> states;
    for (const std::string& text : texts) states.push_back({Parsed(text), true, 0, 0});
    return states;
}

// Which rule fired for each of n requests to address 1 with command cmd; -1 for none.
std::vector<int> Firings(TFaultRuleSet& set, int n, std::uint8_t cmd = 0x51, std::uint8_t addr = 1) {
    std::vector<int> fired;
    for (int i = 0; i < n; ++i) {
        const auto choice = set.Choose(addr, cmd);
        // RuleIndex is the rule's position in the list given to SetRules, disabled rules included.
        fired.push_back(choice ? choice->Mark.RuleIndex : -1);
    }
    return fired;
}

TEST(FaultRuleSet, FirstEnabledRuleThatFiresAppliesAndTheOthersAreNotConsulted) {
    TFaultRuleSet set;
    // Seed 1. Rules may be set while injection is off, and Choose then picks nothing.
    set.SetRules(States({"silent:every=2", "checksum:count=1", "garble"}), 1);
    EXPECT_EQ(Firings(set, 3), (std::vector<int>{-1, -1, -1})) << "injection is off";

    set.SetEnabled(true);
    // Rule 0 fires on its 2nd and 4th match; rule 1 once, on the first request rule 0 lets by.
    EXPECT_EQ(Firings(set, 5), (std::vector<int>{1, 0, 2, 0, 2}));
    // Matched counts the requests a rule was consulted for; Fired counts the requests it applied
    // to.
    const auto rules = set.Rules();
    EXPECT_EQ(rules[0].Matched, 5u);
    EXPECT_EQ(rules[0].Fired, 2u);
    EXPECT_EQ(rules[1].Matched, 1u) << "not consulted after its count ran out";
    EXPECT_EQ(rules[1].Fired, 1u);
    EXPECT_EQ(rules[2].Matched, 2u) << "not consulted when an earlier rule fired";

    // The disabled rule 0 is skipped, so "repeat" keeps its index 1 and fires on every request.
    auto disabled = States({"silent", "repeat"});
    disabled[0].Enabled = false;
    set.SetRules(disabled, 1);
    EXPECT_EQ(Firings(set, 2), (std::vector<int>{1, 1}));
}

TEST(FaultRuleSet, AddrAndCmdSelectRequests) {
    TFaultRuleSet set;
    set.SetEnabled(true);
    // Each request here meets exactly one rule's filters. (1, 0x51) matches none because rule 0
    // wants address 2, rule 1 wants cmd 0x52 and rule 2 wants cmd 0. (3, 0) fails rule 2's addr=1.
    set.SetRules(States({"silent:addr=2", "checksum:cmd=0x52", "garble:addr=1,cmd=0"}), 1);
    EXPECT_EQ(set.Choose(2, 0x51)->Mark.RuleIndex, 0);
    EXPECT_EQ(set.Choose(1, 0x52)->Mark.RuleIndex, 1);
    EXPECT_EQ(set.Choose(1, 0x00)->Mark.RuleIndex, 2);
    EXPECT_FALSE(set.Choose(1, 0x51).has_value());
    EXPECT_FALSE(set.Choose(3, 0x00).has_value());
    EXPECT_EQ(set.Choose(2, 0x51)->Mark.RuleText, "silent:addr=2");
}

TEST(FaultRuleSet, ProbabilityFollowsTheSeedAndRoughlyItsShare) {
    TFaultRuleSet set;
    set.SetEnabled(true);
    // With p below 1, whether a rule fires depends on the seeded random sequence. Restart replays
    // that sequence, while a new SetRules with seed 43 starts a different one.
    set.SetRules(States({"silent:p=0.2"}), 42);
    const auto first = Firings(set, 1000);
    set.Restart();
    EXPECT_EQ(Firings(set, 1000), first) << "same seed, same faults";
    set.SetRules(States({"silent:p=0.2"}), 43);
    EXPECT_NE(Firings(set, 1000), first);

    // At p=0.2, 1000 requests should fire about 200 times; the bounds 120 and 280 allow for
    // chance.
    const long fired = std::count(first.begin(), first.end(), 0);
    EXPECT_GT(fired, 120);
    EXPECT_LT(fired, 280);

    // A rule with p=0 never fires and does not stop the next rule, so the p=1 rule answers every
    // request.
    set.SetRules(States({"silent:p=0", "checksum:p=1"}), 42);
    EXPECT_EQ(Firings(set, 3), (std::vector<int>{1, 1, 1}));
}

}  // namespace
}  // namespace qvs
