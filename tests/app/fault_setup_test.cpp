/*
 * Exercises TFaultSetup, which at start reads the [Faults] section of a settings file into a
 * shared TFaultRuleSet, lets command-line rules and seed replace it for the run, and checks,
 * applies and saves rules edited in the window, writing notices to a TRunLog. Each fixture test
 * works on a qvs.ini in its own temporary folder, removed afterwards. The last test checks how
 * ParseCommandLine reads --fault and --fault-seed.
 */
#include "app/fault_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/headless.h"
#include "app/run_log.h"
#include "comm/fault_rules.h"

namespace qvs {
namespace {

namespace fs = std::filesystem;

class FaultSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the array must be writable; a null return fails
        // the setup.
        char templ[] = "/tmp/qvs-faults-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        file_ = (dir_ / "qvs.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps the \r\n line ends exactly as written, so Read can compare byte for byte.
    void Write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    std::string Read() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Log() const {
        std::string all;
        for (const std::string& line : log_.Lines()) all += line + "\n";
        return all;
    }

    fs::path dir_;
    std::string file_;
    TRunLog log_;
    TFaultRuleSet rules_;
    // setup_ is declared after log_ and rules_, so the references it takes are to members already
    // built.
    TFaultSetup setup_{log_, rules_};
};

TEST_F(FaultSetupTest, NothingConfiguredChangesNothing) {
    Write("[Comm]\r\nAddress=1\r\n");
    // An empty command line leaves the file alone to decide.
    setup_.Start(file_, {});
    EXPECT_FALSE(setup_.Configured());
    EXPECT_FALSE(rules_.Enabled());
    EXPECT_TRUE(log_.Lines().empty());
    EXPECT_TRUE(setup_.CountLines().empty());
    EXPECT_EQ(setup_.RulesInForce(), 0);
    // With nothing configured, Start left the file byte for byte as written.
    EXPECT_EQ(Read(), "[Comm]\r\nAddress=1\r\n");

    // Rules first given in the window without a seed take a fresh one, not the unused zero.
    setup_.Apply(file_, TFaultSettings{.Enabled = true, .Seed = "", .Rules = {"repeat"}, .RuleEnabled = {}});
    EXPECT_NE(rules_.Seed(), 0u);
    EXPECT_EQ(setup_.RulesInForce(), 1);
}

TEST_F(FaultSetupTest, BadRuleFromTheFileIsLoggedLeftOutAndKept) {
    // Rule1 has p=2, which the rule parser refuses, while Rule2 is valid.
    const std::string text = "[Faults]\r\nEnabled=1\r\nSeed=77\r\nRule1=silent:p=2\r\nRule2=repeat\r\n";
    Write(text);
    setup_.Start(file_, {});
    EXPECT_NE(Log().find("Pravilo \"silent:p=2\": ključ \"p\""), std::string::npos) << Log();
    EXPECT_NE(Log().find("seme 77, pravila 1, izostavljeno 1"), std::string::npos) << Log();
    EXPECT_TRUE(rules_.Enabled());
    // RuleIndex 1 is Rule2's position counted from zero, so the left-out rule still holds its slot
    // and numbering matches the file.
    const auto choice = rules_.Choose(1, 0x51);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->Mark.RuleIndex, 1) << "rule numbers keep the file's";
    EXPECT_EQ(setup_.RulesInForce(), 1) << "the bad rule cannot fire";
    EXPECT_EQ(Read(), text);
    // CountLines lists each rule, the left-out one included, with how often it fired; the single
    // Choose above counts once.
    EXPECT_EQ(setup_.CountLines(),
              (std::vector<std::string>{"Greške linije: pravilo 1 \"silent:p=2\" izostavljeno",
                                        "Greške linije: pravilo 2 \"repeat\" primenjeno 1 puta"}));
}

TEST_F(FaultSetupTest, CommandLineRulesReplaceTheFilesForTheRunAndAFreshSeedIsShown) {
    Write("[Faults]\r\nEnabled=0\r\nRule1=repeat\r\n");
    // The command-line rule replaces Rule1 and turns faults on although the file says Enabled=0;
    // no seed is given, so a fresh one is drawn and logged.
    setup_.Start(file_, TFaultCommandLine{{"checksum:cmd=0x51"}, std::nullopt});
    EXPECT_TRUE(rules_.Enabled());
    ASSERT_EQ(rules_.Rules().size(), 1u);
    EXPECT_EQ(rules_.Rules()[0].Rule.Text, "checksum:cmd=0x51");
    EXPECT_EQ(setup_.RulesInForce(), 1);
    EXPECT_NE(Log().find("seme " + std::to_string(rules_.Seed())), std::string::npos) << Log();
    // The override lasts for the run only: the file keeps its own rules.
    EXPECT_EQ(Read(), "[Faults]\r\nEnabled=0\r\nRule1=repeat\r\n");
}

TEST_F(FaultSetupTest, WindowRulesAreCheckedThenAppliedAndSaved) {
    // Seed 5 comes from the command line, with no rules.
    setup_.Start(file_, TFaultCommandLine{{}, 5});
    TFaultSettings bad{.Enabled = true, .Seed = "9", .Rules = {"repeat", "noise:bytes=0"}, .RuleEnabled = {}};
    try {
        // Apply checks every rule before changing anything, so the refusal leaves no file written
        // and the start's seed in force.
        setup_.Apply(file_, bad);
        FAIL() << "a bad rule must be refused";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("\"bytes\""), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(rules_.Seed(), 5u);

    bad.Rules[1] = "noise:bytes=3";
    // With the second rule corrected the same settings pass: seed 9 takes over, both rules are in
    // force and are saved numbered from Rule1.
    setup_.Apply(file_, bad);
    EXPECT_EQ(rules_.Seed(), 9u);
    EXPECT_EQ(rules_.Rules().size(), 2u);
    EXPECT_NE(Read().find("Rule2=noise:bytes=3"), std::string::npos);
    // A seed that is not a number is refused the same way.
    EXPECT_THROW(
        setup_.Apply(file_, TFaultSettings{.Enabled = true, .Seed = "x", .Rules = {}, .RuleEnabled = {}}),
        std::runtime_error);
}

TEST(FaultCommandLine, RepeatableRulesSeedAndErrors) {
    // --fault may be repeated, as a separate word or with '='; arguments the fault options do not
    // take are passed on in StartArgs.
    const TCommandLine ok = ParseCommandLine(
        {"--fault", "silent:p=0.2", "--fault=delay:ms=5", "--fault-seed", "12", "-c", "x.ini"});
    EXPECT_TRUE(ok.Error.empty()) << ok.Error;
    EXPECT_EQ(ok.Faults.Rules, (std::vector<std::string>{"silent:p=0.2", "delay:ms=5"}));
    EXPECT_EQ(ok.Faults.Seed, 12u);
    EXPECT_EQ(ok.StartArgs, (std::vector<std::string>{"-c", "x.ini"}));

    // Rule text is checked while parsing, so a bad key fails here with the key named; a --fault
    // without a rule and a negative seed are errors too.
    EXPECT_NE(ParseCommandLine({"--fault", "truncate:at=0"}).Error.find("\"at\""), std::string::npos);
    EXPECT_FALSE(ParseCommandLine({"--fault"}).Error.empty());
    EXPECT_FALSE(ParseCommandLine({"--fault-seed=-3"}).Error.empty());
}

}  // namespace
}  // namespace qvs
