/*
 * Drives the loaders and savers of the Comm, CommView, View, Config and Value records against one
 * settings file. The records are globals that each test resets the way a start-up does. A load
 * returns true only when its section exists with a key. Each missing key gets its default in the
 * record and is appended to the end of its section in the file; a load that finds every key leaves
 * the file byte for byte as it was. kFirstRun, the file a first run writes, is the reference text
 * for defaults, round trips and failed writes. The last test checks that line settings are read
 * and copied as one whole set under concurrent writes.
 */
#include "settings/settings_records.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "device/module.h"
#include "settings/settings_test_util.h"

namespace qvs {
namespace {

using test::FileSizeLimit;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// The records a start-up loads and an exit saves, as a run holds them.
TCommSetup CommSetup;
TCommSetupB CommSetupB;
TView ViewSetup;
TConfig ConfigSetup;
// Module1 holds the value slots, the three Fix flags, and the RF id and counter arrays that
// LoadValues and SaveValues use.
TModule Module1;

// Default [Comm] keys in the order a save writes them, reused by tests that rebuild that section
// around other lines.
const std::string kCommKeys =
    "Connected=0\r\n"
    "Type=0\r\n"
    "COMPort=COM1\r\n"
    "TCPHost=localhost\r\n"
    "TCPPort=9099\r\n"
    "Address=1\r\n"
    "MAddress=160\r\n"
    "Baud=57600\r\n"
    "Parity=EVEN\r\n"
    "DataBits=8\r\n"
    "StopBits=1\r\n"
    "TimeOut=0\r\n"
    "Retrying=1\r\n"
    "WaitBeforeSend=0\r\n"
    "WaitBeforeReceive=0\r\n"
    "RepeatWait=0\r\n"
    "ScanPeriod=1000\r\n"
    "EnableRedirect=0\r\n"
    "RedirectAddress=1\r\n"
    "MRedirectAddress=64\r\n"
    "SimplCom=0\r\n";

// Remaining sections of the first-run file, each after one blank line. In [Value], the Temp, EMC
// and Drvo numbers are followed by their S state keys and a Fix flag. The DTemp entries have no
// state key. The 14 RF ids and 14 RF counters close the section.
const std::string kFirstRunRest =
    "\r\n"
    "[CommView]\r\n"
    "TypeComE=0\r\n"
    "COMPortE=1\r\n"
    "TCPHostE=0\r\n"
    "AddressE=1\r\n"
    "MAddressE=0\r\n"
    "BaudRateE=1\r\n"
    "PDS=0\r\n"
    "TimeOutE=1\r\n"
    "RetryingE=0\r\n"
    "WaitTimeE=0\r\n"
    "ScanPerE=0\r\n"
    "RedirectE=0\r\n"
    "SimplComE=0\r\n"
    "\r\n"
    "[View]\r\n"
    "Left=100\r\n"
    "Top=100\r\n"
    "Height=332\r\n"
    "Width=650\r\n"
    "FontSize=8\r\n"
    "\r\n"
    "[Config]\r\n"
    "TipQVS=5\r\n"
    "Dodaci=0\r\n"
    "\r\n"
    "[Value]\r\n"
    "Temp1=300\r\nTemp2=400\r\nTemp3=0\r\nTemp4=0\r\n"
    "Temp1S=2\r\nTemp2S=2\r\nTemp3S=0\r\nTemp4S=0\r\n"
    "TempFix=0\r\n"
    "EMC1=50\r\nEMC2=50\r\nEMC3=0\r\nEMC4=0\r\n"
    "EMC1S=2\r\nEMC2S=2\r\nEMC3S=0\r\nEMC4S=0\r\n"
    "EMCFix=0\r\n"
    "Drvo1=600\r\nDrvo2=500\r\nDrvo3=400\r\nDrvo4=300\r\nDrvo5=200\r\n"
    "Drvo6=100\r\nDrvo7=80\r\nDrvo8=60\r\nDrvo9=0\r\nDrvo10=0\r\n"
    "Drvo1S=2\r\nDrvo2S=2\r\nDrvo3S=2\r\nDrvo4S=2\r\nDrvo5S=2\r\n"
    "Drvo6S=2\r\nDrvo7S=2\r\nDrvo8S=2\r\nDrvo9S=0\r\nDrvo10S=0\r\n"
    "DrvoFix=0\r\n"
    "DTemp1=500\r\nDTemp2=500\r\nDTemp3=500\r\nDTemp4=500\r\n"
    "RF1=0.0.0.0\r\nRF2=0.0.0.0\r\nRF3=0.0.0.0\r\nRF4=0.0.0.0\r\nRF5=0.0.0.0\r\n"
    "RF6=0.0.0.0\r\nRF7=0.0.0.0\r\nRF8=0.0.0.0\r\nRF9=0.0.0.0\r\nRF10=0.0.0.0\r\n"
    "RF11=0.0.0.0\r\nRF12=0.0.0.0\r\nRF13=0.0.0.0\r\nRF14=0.0.0.0\r\n"
    "RFcnt1=0\r\nRFcnt2=0\r\nRFcnt3=0\r\nRFcnt4=0\r\nRFcnt5=0\r\n"
    "RFcnt6=0\r\nRFcnt7=0\r\nRFcnt8=0\r\nRFcnt9=0\r\nRFcnt10=0\r\n"
    "RFcnt11=0\r\nRFcnt12=0\r\nRFcnt13=0\r\nRFcnt14=0\r\n";

// The whole file a first run writes when none exists; tests build their inputs by replacing pieces
// of it.
const std::string kFirstRun = "[Comm]\r\n" + kCommKeys + kFirstRunRest;

// Replaces only the first match. It throws logic_error when the piece is absent, so an edit that
// no longer matches fails the test instead of silently testing the unchanged text.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) {
        throw std::logic_error("fixture text not found: " + from);
    }
    return text.replace(at, from.size(), to);
}

// The globals outlive each test, so every record, slot, flag and RF entry is set back to its
// default before use.
void ResetRecords() {
    CommSetup = TCommSetup{};
    CommSetupB = TCommSetupB{};
    ViewSetup = TView{};
    ConfigSetup = TConfig{};
    for (auto& v : Module1.Values) {
        v = TSensorValue{};
    }
    Module1.TempFix = false;
    Module1.EMCFix = false;
    Module1.DrvoFix = false;
    Module1.RFId.fill("");
    Module1.RFcnt.fill(0);
    // As the start-up does before loading.
    CommSetup.Section = "Comm";
    CommSetupB.Section = "CommView";
    ViewSetup.Section = "View";
    ConfigSetup.Section = "Config";
}

class SettingsRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRecords(); }

    // The five loads in start-up order.
    std::array<bool, 5> LoadAll(const std::string& file) {
        // A braced list is evaluated left to right, so the loads run, and append their missing
        // keys, in this section order.
        return {LoadCommSetup(file, CommSetup), LoadCommSetupB(file, CommSetupB), LoadView(file, ViewSetup),
                LoadConfig(file, ConfigSetup), LoadValues(file, "Value", Module1)};
    }

    // Every record, as the saves write it: equal texts mean equal records.
    std::string SavedText() {
        // Each call uses a fresh, numbered file, so the result shows the saves' own layout and not
        // the lines an earlier file held.
        const std::string file = folder_.File("compare-" + std::to_string(compareCount_++) + ".ini");
        SaveCommSetup(file, CommSetup);
        SaveCommSetupB(file, CommSetupB);
        SaveView(file, ViewSetup);
        SaveConfig(file, ConfigSetup);
        SaveValues(file, "Value", Module1);
        return ReadBytes(file);
    }

    TempFolder folder_;
    std::string file_ = folder_.File("settings.cli");
    int compareCount_ = 0;
};

// With neither the folders nor the file present, each load returns false, creates them and writes
// its defaults. The second run finds all five sections, returns true each time, rewrites nothing,
// and a save into a new file gives the same bytes.
TEST_F(SettingsRecordsTest, FirstRunWritesEverySectionAndTheNextRunReadsItUnchanged) {
    const std::string file = folder_.File("Documents/Maker/QVS Simulator/QVS Simulator.cli");
    EXPECT_EQ(LoadAll(file), (std::array<bool, 5>{false, false, false, false, false}));
    EXPECT_EQ(ReadBytes(file), kFirstRun);
    EXPECT_EQ(CommSetup.GetCOMPort(), "COM1");
    // Temp2=400 lands in the slot after VTemp1.
    EXPECT_EQ(Module1.Values[VTemp1 + 1].Value, 400);
    // Summary slots have no key in the file; the load sets their state to 2.
    EXPECT_EQ(Module1.Values[VWoodSummary].State, 2);

    ResetRecords();
    EXPECT_EQ(LoadAll(file), (std::array<bool, 5>{true, true, true, true, true}));
    EXPECT_EQ(ReadBytes(file), kFirstRun);
    EXPECT_EQ(SavedText(), kFirstRun);
}

// One edit of kFirstRun and the check to run on the Comm record loaded from it.
struct CommCase {
    const char* name;
    std::string from;
    std::string to;
    std::function<void(const TCommSetup&)> check;
};

TEST_F(SettingsRecordsTest, CommValuesReadByTheTextForms) {
    // Integers are parsed as ParseIniInteger does and then cut to the field's width. Address=300
    // becomes 300 - 256 = 44, MAddress=-1 becomes 255, and TimeOut=65537 becomes 65537 - 65536 =
    // 1. ScanPeriod=4294967296 does not fit 32 bits, so ScanPeriod keeps its default 1000.
    // Booleans are true only for a nonzero number, so yes and true read as false, and an empty
    // value keeps the default.
    const CommCase cases[] = {
        {"connected_one_is_true", "Connected=0", "Connected=1", [](auto& s) { EXPECT_TRUE(s.Connected); }},
        {"connected_yes_is_false", "Connected=0", "Connected=yes",
         [](auto& s) { EXPECT_FALSE(s.Connected); }},
        {"connected_true_is_false", "Connected=0", "Connected=true",
         [](auto& s) { EXPECT_FALSE(s.Connected); }},
        {"redirect_empty_is_default", "EnableRedirect=0",
         "EnableRedirect=", [](auto& s) { EXPECT_FALSE(s.EnableRedirect); }},
        {"address_0x_hex", "Address=1", "Address=0x10", [](auto& s) { EXPECT_EQ(s.Address, 16); }},
        {"address_letters_give_default", "Address=1", "Address=zz", [](auto& s) { EXPECT_EQ(s.Address, 1); }},
        {"address_cut_to_8_bits", "Address=1", "Address=300", [](auto& s) { EXPECT_EQ(s.Address, 44); }},
        {"mask_minus_one_is_255", "MAddress=160", "MAddress=-1", [](auto& s) { EXPECT_EQ(s.MAddress, 255); }},
        {"timeout_cut_to_16_bits", "TimeOut=0", "TimeOut=65537", [](auto& s) { EXPECT_EQ(s.TimeOut, 1); }},
        {"type_dollar_hex", "Type=0", "Type=$1", [](auto& s) { EXPECT_EQ(s.TypeCom, 1); }},
        {"scan_period_out_of_32_bits", "ScanPeriod=1000", "ScanPeriod=4294967296",
         [](auto& s) { EXPECT_EQ(s.ScanPeriod, 1000); }},
        {"port_in_quotes_with_blanks", "COMPort=COM1", "  comport = \"/dev/ttyUSB0\"  ",
         [](auto& s) { EXPECT_EQ(s.GetCOMPort(), "/dev/ttyUSB0"); }},
        {"line_texts_as_written", "Parity=EVEN", "Parity=odd",
         [](auto& s) {
             EXPECT_EQ(s.LineSettings(), (TLineSettings{"COM1", "57600", "odd", "8", "1"}));
         }},
        {"wait_keys_by_name_not_place", "WaitBeforeSend=0\r\nWaitBeforeReceive=0",
         "WaitBeforeSend=5\r\nWaitBeforeReceive=7",
         [](auto& s) {
             EXPECT_EQ(s.WaitBeforeSend, 5);
             EXPECT_EQ(s.WaitBeforeReceive, 7);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the first-run text and fresh records, so nothing from an earlier
        // case carries over.
        const std::string text = Replaced(kFirstRun, c.from, c.to);
        WriteBytes(file_, text);
        ResetRecords();
        EXPECT_TRUE(LoadCommSetup(file_, CommSetup));
        c.check(CommSetup);
        EXPECT_EQ(ReadBytes(file_), text) << "a load with every key present writes nothing";
    }
}

// A key missing from an existing section is written with its default after that section's last
// key, here after SimplCom.
TEST_F(SettingsRecordsTest, MissingKeyIsAppendedAtTheEndOfItsSection) {
    WriteBytes(file_, Replaced(kFirstRun, "ScanPeriod=1000\r\n", ""));
    EXPECT_TRUE(LoadCommSetup(file_, CommSetup));
    EXPECT_EQ(CommSetup.ScanPeriod, 1000);
    EXPECT_EQ(ReadBytes(file_), Replaced(Replaced(kFirstRun, "ScanPeriod=1000\r\n", ""), "SimplCom=0\r\n",
                                         "SimplCom=0\r\nScanPeriod=1000\r\n"));
}

// A header followed only by a comment and a blank line counts as no section. The load returns
// false, replaces the left-over port text with the default COM1, and puts every Comm key directly
// under the header, ahead of the comment.
TEST_F(SettingsRecordsTest, SectionLineWithoutKeysCountsAsMissing) {
    WriteBytes(file_, "[Comm]\r\n; port settings\r\n\r\n[View]\r\nLeft=1\r\n");
    CommSetup.SetCOMPort("left over");
    EXPECT_FALSE(LoadCommSetup(file_, CommSetup));
    EXPECT_EQ(CommSetup.GetCOMPort(), "COM1");
    EXPECT_EQ(ReadBytes(file_), "[Comm]\r\n" + kCommKeys + "; port settings\r\n\r\n[View]\r\nLeft=1\r\n");
}

TEST_F(SettingsRecordsTest, OtherSectionsReadTheirKeys) {
    std::string text = Replaced(kFirstRun, "PDS=0", "PDS=1");
    text = Replaced(text, "TipQVS=5", "TipQVS=262");
    text = Replaced(text, "Dodaci=0", "Dodaci=2");
    text = Replaced(text, "Left=100", "Left=-20");
    text = Replaced(text, "FontSize=8", "FontSize=$C");
    WriteBytes(file_, text);
    EXPECT_TRUE(LoadCommSetupB(file_, CommSetupB));
    EXPECT_TRUE(LoadView(file_, ViewSetup));
    EXPECT_TRUE(LoadConfig(file_, ConfigSetup));
    EXPECT_TRUE(CommSetupB.PDSE);
    // TipQVS=262 reads as 262 - 256 = 6, so the field keeps 8 bits.
    EXPECT_EQ(ConfigSetup.TipQVS, 6);
    EXPECT_EQ(ConfigSetup.Dodaci, 2);
    EXPECT_EQ(ViewSetup.Left, -20);
    // FontSize=$C is hex for 12.
    EXPECT_EQ(ViewSetup.FontSize, 12);
}

// An empty Language means none is chosen. A save writes Language after FontSize only while it is
// set and removes the line once it is cleared.
TEST_F(SettingsRecordsTest, LanguageIsWrittenOnlyOnceChosenAndRemovedWhenUnchosen) {
    WriteBytes(file_, kFirstRun);
    ASSERT_TRUE(LoadView(file_, ViewSetup));
    EXPECT_EQ(ViewSetup.Language, "");

    ViewSetup.Language = "en";
    SaveView(file_, ViewSetup);
    const std::string chosen = Replaced(kFirstRun, "FontSize=8\r\n", "FontSize=8\r\nLanguage=en\r\n");
    EXPECT_EQ(ReadBytes(file_), chosen);
    ViewSetup = TView{};
    ViewSetup.Section = "View";
    ASSERT_TRUE(LoadView(file_, ViewSetup));
    EXPECT_EQ(ViewSetup.Language, "en");

    // Back to the built-in texts: the file is the one that never chose.
    ViewSetup.Language.clear();
    SaveView(file_, ViewSetup);
    EXPECT_EQ(ReadBytes(file_), kFirstRun);
}

// While LinePacing is on, a save stores it as the text "wire" after SimplCom. A load of that key
// sets it to true, a save with it off deletes the line, and a load of a file without the key adds
// nothing.
TEST_F(SettingsRecordsTest, LinePacingIsWrittenOnlyWhenOnAndRemovedWhenOff) {
    WriteBytes(file_, kFirstRun);
    ASSERT_TRUE(LoadCommSetup(file_, CommSetup));
    EXPECT_FALSE(CommSetup.LinePacing);
    EXPECT_EQ(ReadBytes(file_), kFirstRun) << "a load adds no key for it";

    CommSetup.LinePacing = true;
    SaveCommSetup(file_, CommSetup);
    const std::string paced = Replaced(kFirstRun, "SimplCom=0\r\n", "SimplCom=0\r\nLinePacing=wire\r\n");
    EXPECT_EQ(ReadBytes(file_), paced);
    CommSetup.LinePacing = false;
    ASSERT_TRUE(LoadCommSetup(file_, CommSetup));
    EXPECT_TRUE(CommSetup.LinePacing);

    CommSetup.LinePacing = false;
    SaveCommSetup(file_, CommSetup);
    EXPECT_EQ(ReadBytes(file_), kFirstRun);
}

TEST_F(SettingsRecordsTest, ValuesLoadIntoTheirSlots) {
    std::string text = Replaced(kFirstRun, "Temp1=300", "Temp1=-5");
    text = Replaced(text, "Temp3S=0", "Temp3S=7");
    text = Replaced(text, "Drvo10=0", "Drvo10=40000");
    text = Replaced(text, "DrvoFix=0", "DrvoFix=1");
    text = Replaced(text, "RF14=0.0.0.0", "RF14=1.2.3.4");
    text = Replaced(text, "RFcnt2=0", "RFcnt2=-7");
    WriteBytes(file_, text);
    // Ready and Error are set before the load to show which flags the load keeps and which it
    // clears.
    Module1.Values[VTemp1].Ready = true;
    Module1.Values[VTempSummary].Ready = true;
    Module1.Values[VEMCSummary].Error = true;
    Module1.Values[VWoodTemp1].State = 1;

    EXPECT_TRUE(LoadValues(file_, "Value", Module1));
    EXPECT_EQ(Module1.Values[VTemp1].Value, -5);
    EXPECT_TRUE(Module1.Values[VTemp1].Ready) << "readiness of a reading is not stored";
    EXPECT_EQ(Module1.Values[VTemp1 + 2].State, 7);
    // Drvo10=40000 does not fit a signed 16-bit value and wraps to 40000 - 65536 = -25536.
    EXPECT_EQ(Module1.Values[VWood1 + 9].Value, static_cast<std::int16_t>(40000 - 65536));
    EXPECT_TRUE(Module1.DrvoFix);
    EXPECT_EQ(Module1.Values[VEMC1 + 1].Value, 50);
    EXPECT_EQ(Module1.Values[VWoodTemp1 + 3].Value, 500);
    EXPECT_EQ(Module1.Values[VWoodTemp1].State, 1) << "wood temperatures have no stored state";
    for (int slot : {VTempSummary, VEMCSummary, VWoodSummary}) {
        EXPECT_EQ(Module1.Values[slot].State, 2) << slot;
        EXPECT_FALSE(Module1.Values[slot].Ready) << slot;
        EXPECT_FALSE(Module1.Values[slot].Error) << slot;
    }
    EXPECT_EQ(Module1.RFId[13], "1.2.3.4");
    EXPECT_EQ(Module1.RFId[0], "0.0.0.0");
    EXPECT_EQ(Module1.RFcnt[1], -7);
}

// All 14 RFcnt lines are replaced by a comment. The load sets every counter to 0, overwriting the
// 9s, and appends the 14 keys after RF14, the last key. The comment therefore ends up after them.
TEST_F(SettingsRecordsTest, MissingRfCountersAreAppendedWithZero) {
    std::string counters;
    for (int i = 1; i <= 14; ++i) {
        counters += "RFcnt" + std::to_string(i) + "=0\r\n";
    }
    WriteBytes(file_, Replaced(kFirstRun, counters, "; end of values\r\n"));
    Module1.RFcnt.fill(9);
    EXPECT_TRUE(LoadValues(file_, "Value", Module1));
    EXPECT_EQ(Module1.RFcnt, (std::array<std::int32_t, 14>{}));
    EXPECT_EQ(ReadBytes(file_), kFirstRun + "; end of values\r\n");
}

// With TempFix and DrvoFix on, the save leaves Temp2 and Drvo2 to Drvo8 at the numbers already in
// the file and writes the rest. Here that changes Temp1 to 111, Temp3 and Temp4 to 113 and 114,
// Drvo1 to 10, and Drvo9 and Drvo10 to 18 and 19.
TEST_F(SettingsRecordsTest, FollowingValuesKeepTheirLastOwnValueInTheFile) {
    WriteBytes(file_, kFirstRun);
    LoadValues(file_, "Value", Module1);
    for (int i = 0; i < 4; ++i) {
        Module1.Values[VTemp1 + i].Value = static_cast<std::int16_t>(111 + i);
    }
    for (int i = 0; i < 10; ++i) {
        Module1.Values[VWood1 + i].Value = static_cast<std::int16_t>(10 + i);
    }
    Module1.TempFix = true;
    Module1.DrvoFix = true;
    EXPECT_TRUE(SaveValues(file_, "Value", Module1));

    std::string expected = Replaced(kFirstRun, "Temp1=300", "Temp1=111");
    expected = Replaced(expected, "Temp3=0\r\nTemp4=0", "Temp3=113\r\nTemp4=114");
    expected = Replaced(expected, "TempFix=0", "TempFix=1");
    expected = Replaced(expected, "Drvo1=600", "Drvo1=10");
    expected = Replaced(expected, "Drvo9=0\r\nDrvo10=0", "Drvo9=18\r\nDrvo10=19");
    expected = Replaced(expected, "DrvoFix=0", "DrvoFix=1");
    EXPECT_EQ(ReadBytes(file_), expected);
}

// The first-run file with every value changed: numbers (and texts of digits) to another number,
// flags flipped, other texts lengthened.
std::string EveryKeyChanged(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        std::string line = text.substr(at, end - at);
        at = end + 2;
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
            const std::string value = line.substr(eq + 1);
            std::string changed = value + "x";
            if (value.find_first_not_of("0123456789") == std::string::npos) {
                changed = value == "1" ? "0" : std::to_string(std::stoi(value) + 1);
            }
            line = line.substr(0, eq + 1) + changed;
        }
        out += line + "\r\n";
    }
    return out;
}

// Removes each key's whole line together with its CRLF. The search includes the CRLF before the
// key, so Temp2 does not match inside DTemp2.
std::string WithoutLines(std::string text, std::initializer_list<std::string> keys) {
    for (const auto& key : keys) {
        const auto at = text.find("\r\n" + key + "=");
        text.erase(at + 2, text.find("\r\n", at + 2) - at);
    }
    return text;
}

// A file whose every value differs from its default shows that each key is read into its own field
// and written back under its own name.
TEST_F(SettingsRecordsTest, EveryKeyAtAnotherValueRoundTripsByteForByte) {
    const std::string text = EveryKeyChanged(kFirstRun);
    ASSERT_NE(text.find("TipQVS=6\r\n"), std::string::npos);
    WriteBytes(file_, text);
    // Every key is present, so the loads write nothing.
    EXPECT_EQ(LoadAll(file_), (std::array<bool, 5>{true, true, true, true, true}));
    EXPECT_EQ(ReadBytes(file_), text);

    // Saved back over itself, the file is unchanged.
    SaveCommSetup(file_, CommSetup);
    SaveCommSetupB(file_, CommSetupB);
    SaveView(file_, ViewSetup);
    SaveConfig(file_, ConfigSetup);
    SaveValues(file_, "Value", Module1);
    EXPECT_EQ(ReadBytes(file_), text);

    // Saved into a new file, every field comes out with its own value under its own key; only the
    // numbers that follow number 1 are left out while their flag is set.
    EXPECT_EQ(SavedText(), WithoutLines(text, {"Temp2", "EMC2", "Drvo2", "Drvo3", "Drvo4", "Drvo5", "Drvo6",
                                               "Drvo7", "Drvo8"}));
}

// Each section holds only an unknown key. Every load still returns true, fills every field with
// its default, and appends every missing key after Other=1.
TEST_F(SettingsRecordsTest, EveryMissingKeyGetsItsDefault) {
    const std::string stub = "Other=1\r\n";
    WriteBytes(file_, "[Comm]\r\n" + stub + "\r\n[CommView]\r\n" + stub + "\r\n[View]\r\n" + stub +
                          "\r\n[Config]\r\n" + stub + "\r\n[Value]\r\n" + stub);
    EXPECT_EQ(LoadAll(file_), (std::array<bool, 5>{true, true, true, true, true}));
    // The records alone, saved into a new file, match the first-run text.
    EXPECT_EQ(SavedText(), kFirstRun);

    // Appended in reading order, which for the two waits is not the writing order.
    std::string expected = Replaced(kFirstRun, "WaitBeforeSend=0\r\nWaitBeforeReceive=0\r\n",
                                    "WaitBeforeReceive=0\r\nWaitBeforeSend=0\r\n");
    for (const char* section :
         {"[Comm]\r\n", "[CommView]\r\n", "[View]\r\n", "[Config]\r\n", "[Value]\r\n"}) {
        expected = Replaced(expected, section, section + stub);
    }
    EXPECT_EQ(ReadBytes(file_), expected);
}

// In a [ModuleN] section, a missing Address takes the default for the section's TipQVS type, here
// 2 for type 6. Missing keys are appended in the order Address, Dodaci, and a load of an absent
// section returns false.
TEST_F(SettingsRecordsTest, ModuleSectionMissingAddressTakesTheOneItsTypeGets) {
    WriteBytes(file_, "[Module2]\r\nTipQVS=6\r\n");
    TModuleConfig config;
    ASSERT_TRUE(LoadModuleConfig(file_, 2, config));
    EXPECT_EQ(config.TipQVS, 6);
    EXPECT_EQ(config.Address, 2) << "the RF receiver's address";
    EXPECT_EQ(config.Dodaci, 0);
    EXPECT_EQ(ReadBytes(file_), "[Module2]\r\nTipQVS=6\r\nAddress=2\r\nDodaci=0\r\n");
    EXPECT_FALSE(LoadModuleConfig(file_, 3, config));
}

// Every field is set away from its default, then saved, reset, loaded and saved again, and must
// give the same bytes. The loads must also leave the file unchanged.
TEST_F(SettingsRecordsTest, SavedRecordsLoadBackEqual) {
    CommSetup.Connected = true;
    CommSetup.TypeCom = 1;
    CommSetup.SetLineSettings({"/dev/pts/7", "115200", "NONE", "7", "1.5"});
    CommSetup.TCPHost = "host.example";
    CommSetup.TCPPort = "1234";
    CommSetup.Address = 200;
    CommSetup.MAddress = 0;
    CommSetup.TimeOut = 65535;
    CommSetup.Retrying = 3;
    CommSetup.WaitBeforeReceive = 11;
    CommSetup.WaitBeforeSend = 22;
    CommSetup.RepeatWait = 4;
    CommSetup.ScanPeriod = 5000;
    CommSetup.EnableRedirect = true;
    CommSetup.RedirectAddress = 9;
    CommSetup.MRedirectAddress = 128;
    CommSetup.SimplCom = true;
    // CommSetupBDefault with a few flags flipped, so the CommView section differs from its
    // defaults.
    CommSetupB = CommSetupBDefault;
    CommSetupB.TypeComE = true;
    CommSetupB.PDSE = true;
    CommSetupB.COMPortE = false;
    ViewSetup = TView{"View", -1, 2, 3000, 4, 10, ""};
    ConfigSetup = TConfig{"Config", 6, 1};
    for (int slot = 0; slot < ValueCount; ++slot) {
        // slot * 37 - 400 gives each slot its own number, and slot % 3 cycles the states through
        // 0, 1 and 2.
        Module1.Values[slot].Value = static_cast<std::int16_t>(slot * 37 - 400);
        Module1.Values[slot].State = slot % 3;
    }
    // Summaries are not stored and wood temperatures have no state: as a load leaves them.
    for (int slot : {VTempSummary, VEMCSummary, VWoodSummary}) {
        Module1.Values[slot].State = 2;
    }
    for (int slot = VWoodTemp1; slot < VWoodTemp1 + 4; ++slot) {
        Module1.Values[slot].State = 0;
    }
    for (int i = 0; i < RFIdCount; ++i) {
        Module1.RFId[i] = "10.0.0." + std::to_string(i);
        Module1.RFcnt[i] = i * 1000 - 3;
    }
    const std::string saved = SavedText();
    WriteBytes(file_, saved);

    ResetRecords();
    EXPECT_EQ(LoadAll(file_), (std::array<bool, 5>{true, true, true, true, true}));
    EXPECT_EQ(SavedText(), saved);
    EXPECT_EQ(ReadBytes(file_), saved);

    // A following value keeps the number it had on its own.
    Module1.EMCFix = true;
    Module1.Values[VEMC1 + 1].Value = 1;
    SaveValues(file_, "Value", Module1);
    ResetRecords();
    EXPECT_TRUE(LoadValues(file_, "Value", Module1));
    EXPECT_TRUE(Module1.EMCFix);
    // With EMCFix off, EMC2 was saved as the formula's number 6 * 37 - 400 = -178. With EMCFix on,
    // the save leaves that line alone, so the load returns -178 and not the 1 set in memory.
    EXPECT_EQ(Module1.Values[VEMC1 + 1].Value, 6 * 37 - 400);
}

TEST_F(SettingsRecordsTest, HostileFileLoadsEveryFieldAndKeepsItsComments) {
    // Address takes the first of its two lines (5), and Baud is found in the later [comm] section.
    // The 100000-digit Left is no 32-bit number and leaves 100. The absent CommView and Config
    // sections make those loads return false, and the sectionless Connected=1 leaves Connected
    // false.
    const std::string hostile = std::string("Connected=1\n")  // before any section: belongs to none
                                + "\xff\xfe garbage \x01\n" + "[Comm]\n" + "; first comment\n" +
                                "Address=5\n" + "Address=7\n" + "COMPort=\xc3\x28\n" +
                                std::string("nul\0key=1\n", 10) + "[View]\n" +
                                "Left=" + std::string(100000, '9') + "\n" + "; view comment\n" + "[comm]\n" +
                                "Baud=1200\n" + "[Value]\n" + "Temp1=12";  // no last line end
    WriteBytes(file_, hostile);
    EXPECT_EQ(LoadAll(file_), (std::array<bool, 5>{true, false, true, false, true}));
    EXPECT_FALSE(CommSetup.Connected);
    EXPECT_EQ(CommSetup.Address, 5);
    EXPECT_EQ(CommSetup.GetCOMPort(), "\xc3\x28");
    EXPECT_EQ(CommSetup.GetBaud(), "1200");
    EXPECT_EQ(CommSetup.GetParity(), "EVEN");
    EXPECT_EQ(ViewSetup.Left, 100);
    EXPECT_EQ(ViewSetup.Width, 650);
    EXPECT_EQ(ConfigSetup.TipQVS, 5);
    EXPECT_EQ(Module1.Values[VTemp1].Value, 12);
    EXPECT_EQ(Module1.RFId[13], "0.0.0.0");

    // The save rewrites only the first Address line and keeps the duplicate, both comments and the
    // sectionless line at the top.
    CommSetup.Address = 9;
    SaveCommSetup(file_, CommSetup);
    const std::string after = ReadBytes(file_);
    const auto first = after.find("; first comment\r\nAddress=9\r\nAddress=7\r\n");
    const auto second = after.find("; view comment\r\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(after.find("Connected=1\r\n"), 0u);

    // Loading the rewritten file, which now holds every section, gives the same records as before.
    const std::string before = SavedText();
    ResetRecords();
    EXPECT_EQ(LoadAll(file_), (std::array<bool, 5>{true, true, true, true, true}));
    EXPECT_EQ(SavedText(), before);
}

// The file's folder is a regular file, so the load cannot write its defaults. It throws with the
// path and the system's "Not a directory" text in the message.
TEST_F(SettingsRecordsTest, UnwritableFolderGivesAnErrorNamingTheFile) {
    WriteBytes(folder_.File("not-a-folder"), "");
    const std::string file = folder_.File("not-a-folder/settings.cli");
    try {
        LoadCommSetup(file, CommSetup);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Not a directory"), std::string::npos) << e.what();
    }
}

TEST_F(SettingsRecordsTest, FailedSaveLeavesThePreviousFileWhole) {
    WriteBytes(file_, kFirstRun);
    LoadValues(file_, "Value", Module1);
    Module1.Values[VTemp1].Value = 1;
    {
        FileSizeLimit limit(100);
        // While the cap of 100 is alive, the save must fail, and the file must keep the whole
        // first-run text and no part of the new one.
        EXPECT_THROW(SaveValues(file_, "Value", Module1), std::runtime_error);
    }
    EXPECT_EQ(ReadBytes(file_), kFirstRun);
}

// One thread reads the line settings while the main thread switches between two sets and copies
// the record back and forth. A read that mixes fields of a and b counts as torn, and none may
// occur.
TEST(CommSetupLineTexts, ReaderAlwaysSeesOneWholeSet) {
    const TLineSettings a{"COM1", "57600", "EVEN", "8", "1"};
    const TLineSettings b{"/dev/serial/by-id/usb-some-long-adapter-name-port0", "115200", "NONE", "7", "2"};
    TCommSetup setup;
    setup.SetLineSettings(a);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const TLineSettings seen = setup.LineSettings();
            if (seen != a && seen != b) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 20000; ++i) {
        setup.SetLineSettings(i % 2 ? a : b);
        TCommSetup copy = setup;  // copies go through the same lock
        setup = copy;
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace qvs
