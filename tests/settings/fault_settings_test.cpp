/*
 * Checks how the fault settings record is read from and written to a [Faults] section of an INI
 * file. A load without that section returns false and changes neither the record nor the file. A
 * save appends the section after the sections already there. The seed is kept as text and parsed
 * on its own as an unsigned 64-bit decimal number.
 */
#include "settings/fault_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/settings_test_util.h"

namespace qvs {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

TEST(FaultSettings, AFileWithoutTheSectionReadsNothingAndIsNotWritten) {
    TempFolder folder;
    const std::string file = folder.File("qvs.ini");
    const std::string text = "[Comm]\r\nAddress=1\r\n";
    WriteBytes(file, text);
    TFaultSettings settings;
    settings.Rules = {"kept"};
    EXPECT_FALSE(LoadFaultSettings(file, settings));
    EXPECT_EQ(settings.Rules, std::vector<std::string>{"kept"});
    // A failed load must not add the section or any defaults to the file.
    EXPECT_EQ(ReadBytes(file), text);
    EXPECT_FALSE(LoadFaultSettings(folder.File("missing.ini"), settings));
    // A load of a file that does not exist must not create it.
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing.ini")));
}

TEST(FaultSettings, SavesAndLoadsRulesInOrderWithTheirSwitches) {
    TempFolder folder;
    const std::string file = folder.File("qvs.ini");
    WriteBytes(file, "[Comm]\r\nAddress=1\r\n");
    const TFaultSettings saved{.Enabled = true,
                               .Seed = "18446744073709551615",
                               .Rules = {"silent:p=0.2", "not a rule", "delay:ms=5"},
                               .RuleEnabled = {true, true, false}};
    SaveFaultSettings(file, saved);
    // Rules are numbered from 1 in vector order, and only the switched-off third rule gets a
    // RuleNEnabled key. The text "not a rule" is stored exactly as written.
    EXPECT_EQ(ReadBytes(file),
              "[Comm]\r\nAddress=1\r\n\r\n[Faults]\r\nEnabled=1\r\nSeed=18446744073709551615\r\n"
              "Rule1=silent:p=0.2\r\nRule2=not a rule\r\nRule3=delay:ms=5\r\nRule3Enabled=0\r\n");
    TFaultSettings loaded;
    ASSERT_TRUE(LoadFaultSettings(file, loaded));
    EXPECT_EQ(loaded, saved);
    // The seed is the largest unsigned 64-bit value, 2^64 - 1, so the parse reaches the very top
    // of its range.
    EXPECT_EQ(ParseFaultSeed(loaded.Seed), 18446744073709551615u);

    // Fewer rules: the ones past the end are emptied and read as gone.
    SaveFaultSettings(
        file, TFaultSettings{.Enabled = false, .Seed = {}, .Rules = {"repeat"}, .RuleEnabled = {true}});
    // The save with one rule must leave no Rule2 or Rule3 that a load would still read back.
    ASSERT_TRUE(LoadFaultSettings(file, loaded));
    EXPECT_EQ(loaded.Rules, std::vector<std::string>{"repeat"});
    EXPECT_EQ(loaded.RuleEnabled, std::vector<bool>{true});
    EXPECT_FALSE(loaded.Enabled);
}

TEST(FaultSettings, SeedTexts) {
    EXPECT_EQ(ParseFaultSeed("0"), 0u);
    EXPECT_EQ(ParseFaultSeed("42"), 42u);
    // Rejected texts: empty, a minus sign, a 0x prefix, 2^64 (one past the range), an inner blank
    // and a leading blank.
    for (const char* bad : {"", "-1", "0x10", "18446744073709551616", "4 2", " 42"}) {
        EXPECT_FALSE(ParseFaultSeed(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace qvs
