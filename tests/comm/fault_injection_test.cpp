/*
 * Tests fault planning and the answer-replacing path. PlanFaultyAnswer turns a clean answer, a
 * parsed rule, frame settings and a seeded generator into a wire plan of timed writes. Each fault
 * kind is checked against the clean answer; damaged frames are also run through the codec's own
 * receive path. The last test drives a TFaultRuleSet through TFaultInjection to check that an
 * error rule replaces the answer only for a matching command, and only while the set is enabled.
 */
#include "comm/fault_injection.h"

#include <gtest/gtest.h>

#include <string>

#include "device/command_engine.h"

namespace qvs {
namespace {

// On a parse error this fails the current test and prints the parser's message. It then returns a
// default rule so the caller can keep running.
TFaultRule Rule(const std::string& text) {
    const TFaultParseResult parsed = ParseFaultRule(text);
    EXPECT_TRUE(parsed.Rule.has_value()) << parsed.Error;
    return parsed.Rule.value_or(TFaultRule{});
}

// A fixed four-byte packet, framed with the given settings, is the clean reference that every plan
// is compared against.
std::string Answer(const TFrameSettings& settings) {
    TCommPacket packet;
    packet.Len = 4;
    packet.Data[0] = 0x51;
    packet.Data[1] = 5;
    packet.Data[2] = 0x12;
    packet.Data[3] = 0x34;
    return BuildFrame(packet, settings);
}

const TFrameSettings Plain{};
// Envelope enables redirect, while Plain leaves every setting at its default; most damage tests
// run under both.
const TFrameSettings Envelope{.EnableRedirect = true};

// Each call makes a fresh generator from the seed, so equal seeds give equal plans, which
// SameSeedSamePlan relies on.
TWirePlan Plan(const std::string& rule, const TFrameSettings& settings = Plain, std::uint64_t seed = 7) {
    std::mt19937_64 random(seed);
    return PlanFaultyAnswer(Answer(settings), Rule(rule), settings, random);
}

// The answer as a master decodes it; the code of the codec's receive path.
int Decode(std::string text, const TFrameSettings& settings) {
    // The codec reads requests: give it the request's start and end characters.
    if (!settings.EnableRedirect) {
        // Only the plain framing has its characters swapped; the Envelope text goes to
        // ReceiveFrame unchanged.
        if (text.front() == STX) text.front() = SOH;
        if (text.back() == ETX) text.back() = EOT;
    }
    TCommPacket packet;
    return ReceiveFrame(text, settings, packet);
}

TEST(FaultPlan, TimingKindsKeepTheAnswerWhole) {
    const std::string answer = Answer(Plain);
    // A silent rule plans no write at all.
    EXPECT_TRUE(Plan("silent").empty());

    const TWirePlan delay = Plan("delay:ms=300");
    ASSERT_EQ(delay.size(), 1u);
    EXPECT_EQ(delay[0].DelayMs, 300u);
    EXPECT_EQ(delay[0].Bytes, answer);

    const TWirePlan split = Plan("split:ms=40");
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].DelayMs, 0u);
    EXPECT_EQ(split[1].DelayMs, 40u);
    EXPECT_FALSE(split[0].Bytes.empty());
    EXPECT_FALSE(split[1].Bytes.empty());
    // The two split writes joined together equal the answer, so split only delays the second part.
    EXPECT_EQ(split[0].Bytes + split[1].Bytes, answer);

    // Repeat sends the answer twice within a single write.
    EXPECT_EQ(Plan("repeat")[0].Bytes, answer + answer);
    EXPECT_EQ(Plan("error:code=0xB1")[0].Bytes, answer) << "the error answer is already in the frame";
}

TEST(FaultPlan, DamagedAnswersFailTheMastersCheckInBothFramings) {
    struct Case {
        const char* rule;
        int expected;
    };
    // Each framing must first decode its clean answer as ceOK, so any later failure comes from the
    // damage alone.
    for (const TFrameSettings& settings : {Plain, Envelope}) {
        ASSERT_EQ(Decode(Answer(settings), settings), ceOK);
        for (const Case& c : {Case{"checksum", ceChecksum}, Case{"address", ceAddress}}) {
            for (std::uint64_t seed = 0; seed < 50; ++seed) {
                const TWirePlan plan = Plan(c.rule, settings, seed);
                ASSERT_EQ(plan.size(), 1u);
                // Damage keeps the frame length, so the master's check fails on content rather
                // than on a short frame.
                EXPECT_EQ(plan[0].Bytes.size(), Answer(settings).size());
                const TFrameSettings master = settings;
                EXPECT_EQ(Decode(plan[0].Bytes, master), c.expected) << c.rule << " seed " << seed;
            }
        }
    }
}

TEST(FaultPlan, AddressCarriesAnotherModulesAddressInAWellFormedEnvelope) {
    TFrameSettings other = Envelope;
    other.Address = 2;
    // Decoding as module 2 succeeds in both framings, so the address fault writes a well-formed
    // frame for another module.
    EXPECT_EQ(Decode(Plan("address", Envelope)[0].Bytes, other), ceOK);
    TFrameSettings plainOther = Plain;
    plainOther.Address = 2;
    EXPECT_EQ(Decode(Plan("address")[0].Bytes, plainOther), ceOK);
}

TEST(FaultPlan, GarbleChangesOneCharacterThatDecodesDifferentlyAndNeverAFrameCharacter) {
    const std::string answer = Answer(Plain);
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        const std::string garbled = Plan("garble", Plain, seed)[0].Bytes;
        ASSERT_EQ(garbled.size(), answer.size());
        int changed = 0;
        for (std::size_t i = 0; i < answer.size(); ++i) {
            if (garbled[i] == answer[i]) continue;
            ++changed;
            // The low four bits must differ so that the character decodes to a different value.
            // Characters at or below 4 are neither produced nor replaced.
            EXPECT_NE(garbled[i] & 0x0F, answer[i] & 0x0F) << "seed " << seed;
            EXPECT_GT(static_cast<unsigned char>(garbled[i]), 4) << "seed " << seed;
            EXPECT_GT(static_cast<unsigned char>(answer[i]), 4) << "a frame character was changed";
        }
        EXPECT_EQ(changed, 1) << "seed " << seed;
        EXPECT_NE(Decode(garbled, Plain), ceOK) << "seed " << seed;
    }
}

TEST(FaultPlan, TruncateCutsBeforeTheEndCharacter) {
    const std::string answer = Answer(Plain);
    EXPECT_EQ(Plan("truncate:at=3")[0].Bytes, answer.substr(0, 3));
    // An at value beyond the answer is clamped to drop only the last character, so the end
    // character never goes out.
    EXPECT_EQ(Plan("truncate:at=1000")[0].Bytes, answer.substr(0, answer.size() - 1));
    for (std::uint64_t seed = 0; seed < 100; ++seed) {
        const std::string cut = Plan("truncate", Plain, seed)[0].Bytes;
        // Without at, the cut point is drawn from the seed. It keeps at least one character and at
        // most all but the last.
        EXPECT_GE(cut.size(), 1u);
        EXPECT_LT(cut.size(), answer.size());
        EXPECT_EQ(answer.substr(0, cut.size()), cut);
    }
}

TEST(FaultPlan, NoiseComesBeforeTheAnswerAndNeverHoldsAStart) {
    const std::string answer = Answer(Envelope);
    const std::string noisy = Plan("noise:bytes=256", Envelope)[0].Bytes;
    ASSERT_EQ(noisy.size(), 256 + answer.size());
    EXPECT_EQ(noisy.substr(256), answer);
    // The noise never contains SOH, so a master cannot mistake it for the start of a frame.
    EXPECT_EQ(noisy.substr(0, 256).find(SOH), std::string::npos);
}

TEST(FaultPlan, SameSeedSamePlan) {
    for (const char* rule : {"garble", "truncate", "split:ms=1", "noise:bytes=20", "checksum"}) {
        EXPECT_EQ(Plan(rule, Plain, 99)[0].Bytes, Plan(rule, Plain, 99)[0].Bytes) << rule;
    }
}

TEST(FaultAnswerPath, ErrorRuleReplacesTheAnswerAndSkipsTheRequest) {
    TFaultRuleSet set;
    TFaultInjection faults(set);
    // TFaultInjection reads its rules from this set, so later SetEnabled calls on the set change
    // what faults does.
    set.SetRules({{Rule("error:code=0xB4,cmd=0x52"), true, 0, 0}}, 1);
    set.SetEnabled(true);
    TCommPacket request;
    TCommPacket answer;
    request.Data[0] = 0x51;
    // Command 0x51 does not match cmd=0x52, so the answer is kept, nothing is pending and no mark
    // is recorded.
    EXPECT_FALSE(faults.FaultReplacesAnswer(request, 1, answer));
    EXPECT_FALSE(faults.FaultPending());
    EXPECT_FALSE(faults.LastFaultMark().has_value());

    request.Data[0] = 0x52;
    EXPECT_TRUE(faults.FaultReplacesAnswer(request, 1, answer));
    EXPECT_TRUE(faults.FaultPending());
    // The replacement answer holds only the code byte.
    EXPECT_EQ(answer.Len, 1);
    EXPECT_EQ(answer.Data[0], 0xB4);
    ASSERT_TRUE(faults.LastFaultMark().has_value());
    EXPECT_EQ(faults.LastFaultMark()->RuleIndex, 0);
    EXPECT_EQ(faults.LastFaultMark()->RuleText, "error:code=0xB4,cmd=0x52");

    // Disabling the set stops replacement and also clears both the pending fault and the last
    // mark.
    set.SetEnabled(false);
    EXPECT_FALSE(faults.FaultReplacesAnswer(request, 1, answer));
    EXPECT_FALSE(faults.FaultPending());
    EXPECT_FALSE(faults.LastFaultMark().has_value());
}

}  // namespace
}  // namespace qvs
