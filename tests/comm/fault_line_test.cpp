// Fault rules on a real exchange: the communication thread answers over a pseudo-terminal and the test,
// as the master, checks the bytes it receives and what the request did to the device memory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "comm/com_thread.h"
#include "comm/fault_injection.h"
#include "support/pty_pair.h"
#include "device/command_engine.h"
#include "device/device_memory.h"
#include "settings/settings_records.h"
#include "device/module.h"

namespace qvs {
namespace {

using namespace std::chrono_literals;

// The line settings and modules a run would hand the line; the tests set them as a session does.
TCommSetup CommSetup;
// Modules and CommSetup are namespace globals handed to thread_, so SetUp rewrites every field the
// tests depend on before each test.
TModuleTable Modules;
void ModulesChanged() { Modules.Changed(); }
using test::PtyPair;

// This bounds every wait on the thread, so a stuck exchange fails its assertion instead of hanging
// the run.
constexpr auto Patience = 20s;
// One seed feeds both the rule set and the test's own generator, which lets a test replay the plan
// the thread used.
constexpr std::uint64_t Seed = 20240611;

TFaultRule Rule(const std::string& text) {
    const TFaultParseResult parsed = ParseFaultRule(text);
    EXPECT_TRUE(parsed.Rule.has_value()) << parsed.Error;
    return parsed.Rule.value_or(TFaultRule{});
}

// Replaces the set's rules with the given texts, then seeds and enables it, so each call starts
// the rules afresh.
void UseRules(TFaultRuleSet& set, const std::vector<std::string>& texts, std::uint64_t seed = Seed) {
    std::vector<TFaultRuleState> rules;
    for (const std::string& text : texts) rules.push_back({Rule(text), true, 0, 0});
    set.SetRules(rules, seed);
    set.SetEnabled(true);
}

// Appends the XOR of all bytes as a checksum, then writes the start, the default module address
// byte, each encoded byte, and the end. For example, {0x51, 3} gets the check byte 0x52.
std::string Frame(char start, char end, std::vector<std::uint8_t> bytes) {
    std::uint8_t check = 0;
    for (auto b : bytes) check ^= b;
    bytes.push_back(check);
    std::string text(1, start);
    text += static_cast<char>(ModuleAddressByte(TFrameSettings{}));
    for (auto b : bytes) text += EncodeByte(b);
    text += end;
    return text;
}
// Keeps the low eight bits, so the high byte of a signed memory word can be taken after a shift.
std::uint8_t Byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }
std::string Request(const std::vector<std::uint8_t>& bytes) { return Frame(SOH, EOT, bytes); }
std::string Answer(const std::vector<std::uint8_t>& bytes) { return Frame(STX, ETX, bytes); }

class FaultLineTest : public ::testing::Test {
protected:
    // Order matters here. A request sent before csIdle would be forgotten, so RequestConnect waits
    // for it. Waiting for csReceive then ensures the line is open before any test writes.
    void SetUp() override {
        ASSERT_TRUE(pty_.Ok());
        CommSetup.Connected = false;
        CommSetup.TypeCom = 0;
        CommSetup.Address = 1;
        Modules[0].Address = 1;
        ModulesChanged();
        CommSetup.MAddress = 160;
        CommSetup.EnableRedirect = false;
        CommSetup.TimeOut = 20;
        CommSetup.RepeatWait = 0;
        CommSetup.WaitBeforeReceive = 0;
        CommSetup.WaitBeforeSend = 0;
        CommSetup.SetLineSettings(TLineSettings{pty_.SlavePath(), "57600", "N", "8", "1"});
        ASSERT_TRUE(thread_.Start([this](const TComReport& report) { Note(report.State); }));
        ASSERT_TRUE(WaitFor([this] { return seen_[csIdle] > 0; }));  // a request before this is forgotten
        thread_.RequestConnect();
        ASSERT_TRUE(WaitFor([this] { return seen_[csReceive] > 0; }));
    }

    void TearDown() override {
        // The rules are disabled and cleared only after the thread has stopped, so the next test
        // starts without faults.
        thread_.Terminate();
        EXPECT_TRUE(thread_.WaitFor(Patience));
        thread_.Line().FaultRules().SetEnabled(false);
        thread_.Line().FaultRules().SetRules({}, 0);
    }

    // Receives every report the thread makes, counts its state, and wakes any waiter.
    void Note(TComState state) {
        std::lock_guard lock(mutex_);
        ++seen_[state];
        changed_.notify_all();
    }

    template <typename Done>
    bool WaitFor(Done done) {
        std::unique_lock lock(mutex_);
        // wait_for with a predicate returns the predicate's final value, so false means Patience
        // ran out.
        return changed_.wait_for(lock, Patience, done);
    }

    int Seen(TComState state) {
        std::lock_guard lock(mutex_);
        return seen_[state];
    }

    // The simulator reads the slave side itself, so the master only writes.
    bool Write(const std::string& bytes) {
        return write(pty_.Master(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Sends a request and waits until the thread has finished answering it, however it answered.
    void Exchange(const std::string& request) {
        // The csSent count is read before writing, so an earlier answer cannot satisfy this wait.
        const int sent = Seen(csSent);
        ASSERT_TRUE(Write(request));
        ASSERT_TRUE(WaitFor([&] { return seen_[csSent] > sent; }));
    }

    PtyPair pty_;
    TComThread thread_{Modules, CommSetup, TComPacing{.IdleMs = 5, .RetryWaitMs = 2, .OpenMs = 1}};
    std::mutex mutex_;
    std::condition_variable changed_;
    // The array is sized csFault + 1, so every state up to csFault can index it.
    int seen_[csFault + 1] = {};
};

struct KindCase {
    const char* name;
    const char* rule;
    bool carriedOut;
};

class FaultKindOnTheLine : public FaultLineTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FaultKindOnTheLine, MasterReceivesThePlannedBytesAndTheRequestActsAsOnARealLine) {
    const KindCase& c = GetParam();
    Modules[0].DevMem[7] = 0;
    const std::string text = c.rule;
    // Adds count=1 after ':' or ',', depending on whether the rule already has options, so the
    // rule fires on this request only.
    UseRules(thread_.Line().FaultRules(), {text + (text.find(':') == std::string::npos ? ":" : ",") + "count=1"});

    ASSERT_NO_FATAL_FAILURE(Exchange(Request({0x52, 7, 0x01, 0x02})));
    // Command 0x52 writes bytes 0x01 and 0x02 to word 7. The word becomes 0x0102 unless an error
    // rule replaced the answer, which also skips the request.
    EXPECT_EQ(Modules[0].DevMem[7], c.carriedOut ? 0x0102 : 0);

    // The same generator drawn the same way gives what must have gone out.
    const TFaultRule rule = Rule(c.rule);
    // Rebuilds the clean answer the thread would have sent: the code alone for an error rule,
    // otherwise the write echo with the high byte read back from memory.
    const std::string real =
        rule.Kind == TFaultKind::Error ? Answer({rule.Code}) : Answer({0x52, 7, Byte(Modules[0].DevMem[7] >> 8), 0x02});
    // With the same seed and a single rule, the generator is drawn just as the set drew it, so the
    // plan matches what went out.
    std::mt19937_64 random(Seed);
    std::string expected;
    for (const TWireWrite& write : PlanFaultyAnswer(real, rule, TFrameSettings{}, random))
        expected += write.Bytes;
    ASSERT_TRUE(thread_.Line().Faults().LastFaultMark().has_value());

    // The rule has run out: the next answer is whole and follows the damaged one.
    ASSERT_NO_FATAL_FAILURE(Exchange(Request({0x51, 7})));
    const std::string next = Answer({0x51, 7, Byte(Modules[0].DevMem[7] >> 8), Byte(Modules[0].DevMem[7])});
    // Both answers are read at once: the damaged bytes, which are empty for silent, followed by
    // the clean read answer.
    EXPECT_EQ(pty_.Receive(expected.size() + next.size()), expected + next);
    EXPECT_EQ(thread_.Line().FaultRules().Rules()[0].Fired, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FaultKindOnTheLine,
    ::testing::Values(KindCase{"silent", "silent", true}, KindCase{"delay", "delay:ms=30", true},
                      KindCase{"checksum", "checksum", true}, KindCase{"garble", "garble", true},
                      KindCase{"truncate_random", "truncate", true},
                      KindCase{"truncate_at", "truncate:at=4", true}, KindCase{"split", "split:ms=30", true},
                      KindCase{"error_command", "error:code=0xB1", false},
                      KindCase{"error_channel", "error:code=0xB4", false},
                      KindCase{"address", "address", true}, KindCase{"noise", "noise:bytes=16", true},
                      KindCase{"repeat", "repeat", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultLineTest, SelectionKeysPickTheDamagedAnswers) {
    Modules[0].DevMem[3] = 0x0A0B;
    // addr=2 never matches module 1, and cmd=0 matches only the identification request. The
    // checksum rule fires on every second matching request, two times in all.
    UseRules(thread_.Line().FaultRules(), {"repeat:addr=2", "silent:cmd=0", "checksum:every=2,count=2"});
    const std::string read = Answer({0x51, 3, 0x0A, 0x0B});

    std::string received;
    for (int i = 0; i < 6; ++i) {
        ASSERT_NO_FATAL_FAILURE(Exchange(Request({0x51, 3})));
        received += pty_.Receive(read.size());
    }
    // Requests 2 and 4 fire the checksum rule; its count then runs out.
    for (int i = 0; i < 6; ++i) {
        const std::string answer = received.substr(i * read.size(), read.size());
        // Only answers 2 and 4 (indices 1 and 3) differ. Their length is unchanged, so slicing by
        // read.size() stays aligned.
        EXPECT_EQ(answer == read, i != 1 && i != 3) << "request " << i + 1;
    }
    ASSERT_NO_FATAL_FAILURE(Exchange(Request({0x00, 0})));
    EXPECT_TRUE(pty_.MasterQuiet()) << "the identification request gets no answer";
    const auto rules = thread_.Line().FaultRules().Rules();
    EXPECT_EQ(rules[0].Matched, 0u) << "module address 1 only";
    EXPECT_EQ(rules[1].Fired, 1u);
    EXPECT_EQ(rules[2].Fired, 2u);
}

TEST_F(FaultLineTest, SameSeedGivesTheSameFaultsOverAThousandRequests) {
    const auto run = [&] {
        std::vector<std::string> answers;
        for (int i = 0; i < 1000; ++i) {
            // Fifty memory words are read twenty times over. Each answer's length depends only on
            // its index, because these damage kinds keep the length.
            const auto index = static_cast<std::uint8_t>(i % 50);
            Exchange(Request({0x51, index}));
            answers.push_back(pty_.Receive(Answer({0x51, index, 0, 0}).size()));
        }
        return answers;
    };
    for (int i = 0; i < 50; ++i) Modules[0].DevMem[i] = static_cast<std::int16_t>(i * 257);
    UseRules(thread_.Line().FaultRules(), {"garble:p=0.1", "checksum:p=0.1", "address:p=0.1"});
    const auto first = run();
    // The second run must match the first byte for byte, so Restart has to return the set to its
    // seeded start.
    thread_.Line().FaultRules().Restart();
    EXPECT_EQ(run(), first);

    int clean = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto index = static_cast<std::uint8_t>(i % 50);
        clean += first[i] == Answer({0x51, index, Byte(Modules[0].DevMem[index] >> 8), Byte(Modules[0].DevMem[index])});
    }
    // If each rule fires independently, about 0.9³, or 729 of 1000 answers, stay clean; the bounds
    // leave room on either side.
    EXPECT_GT(clean, 600);
    EXPECT_LT(clean, 820);
}

TEST_F(FaultLineTest, DisconnectAndTerminateCutALongDelayShort) {
    UseRules(thread_.Line().FaultRules(), {"delay:ms=60000"});
    ASSERT_TRUE(Write(Request({0x51, 1})));
    // Waiting for csSend puts the thread inside the 60 s delay before the disconnect is requested.
    ASSERT_TRUE(WaitFor([this] { return seen_[csSend] > 0; }));
    thread_.RequestDisconnect();
    ASSERT_TRUE(WaitFor([this] { return seen_[csIdle] > 1; }))
        << "a delay waits for the line, not for a disconnect";
    // Nothing reached the master, so the delayed answer was dropped rather than sent late.
    EXPECT_TRUE(pty_.MasterQuiet());

    thread_.RequestConnect();
    ASSERT_TRUE(WaitFor([this] { return seen_[csReceive] > 1; }));
    const int sending = Seen(csSend);
    ASSERT_TRUE(Write(Request({0x51, 1})));
    ASSERT_TRUE(WaitFor([&] { return seen_[csSend] > sending; }));
    // Terminate is requested during a second long delay, and the thread must still stop within
    // Patience.
    thread_.Terminate();
    EXPECT_TRUE(thread_.WaitFor(Patience));
}

}  // namespace
}  // namespace qvs
