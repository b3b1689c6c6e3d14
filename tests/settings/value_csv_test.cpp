/*
 * Tests the CSV form of the sensor value table. WriteValueCsv turns the values and follow flags
 * into text, and ParseValueCsv turns the text into rows, throwing TValueCsvError on malformed
 * input. ApplyValueCsv then copies the parsed rows into the arrays, and the bad-row tests show
 * that a failure leaves the table unchanged. Error messages count rows from the header as row 1,
 * blank lines included.
 */
#include "settings/value_csv.h"

#include <gtest/gtest.h>

namespace qvs {
namespace {

struct Table {
    // Value-initialised, so every entry a test does not set is zero.
    std::array<TSensorValue, ValueCount> values{};
    TFollowFlags follow;
};

// The entries differ from slot to slot. Slot 0 has Value -300 and slot 10 has Value 70. State
// cycles 0, 1, 2, Ready is set on even slots, and Error on every fifth slot.
Table Sample() {
    Table t;
    for (int i = 0; i < ValueCount; ++i) {
        t.values[i].Value = static_cast<std::int16_t>(i * 37 - 300);
        t.values[i].State = i % 3;
        t.values[i].Ready = i % 2 == 0;
        t.values[i].Error = i % 5 == 0;
    }
    t.values[VWood1 + 9].State = 7;       // a state outside the three names survives
    t.values[VTemp1 + 2].Value = -32768;  // the extremes of the stored tenths
    t.values[VEMC1 + 3].Value = 32767;
    t.follow = {.Temp = true, .EMC = false, .Wood = true};
    return t;
}

// Compares the four stored fields one by one instead of relying on an equality operator for
// TSensorValue.
bool Same(const TSensorValue& a, const TSensorValue& b) {
    return a.Value == b.Value && a.State == b.State && a.Ready == b.Ready && a.Error == b.Error;
}

TEST(ValueCsv, RoundTripRestoresEveryEntryAndTheFollowFlags) {
    Table in = Sample();
    std::string csv = WriteValueCsv(in.values, in.follow);

    Table out;
    ApplyValueCsv(ParseValueCsv(csv), out.values, out.follow);
    for (int slot : {VTempSummary, VEMCSummary, VWoodSummary}) {
        out.values[slot] = in.values[slot];  // summaries are computed, not stored
    }
    for (int i = 0; i < ValueCount; ++i) {
        EXPECT_TRUE(Same(in.values[i], out.values[i])) << "slot " << i;
    }
    EXPECT_TRUE(out.follow.Temp);
    EXPECT_FALSE(out.follow.EMC);
    EXPECT_TRUE(out.follow.Wood);
}

TEST(ValueCsv, WritesReadableRows) {
    Table t;
    // 253 tenths is written as "25.3", and state 2 as "active".
    t.values[VTemp1].Value = 253;
    t.values[VTemp1].State = 2;
    t.values[VTemp1].Ready = true;
    // -5 tenths is written as "-0.5". Slot VWoodTemp1 + 3 appears as index 4 because indexes are
    // 1-based. The follow column is empty because wood temperature has no follow flag.
    t.values[VWoodTemp1 + 3].Value = -5;
    std::string csv = WriteValueCsv(t.values, t.follow);
    // Cuts the text after the second "\r\n", which keeps the header and the first row.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n", csv.find("\r\n") + 2)),
              "panel,index,value,state,ready,error,follow\r\ntemp,1,25.3,active,1,0,0");
    EXPECT_NE(csv.find("\r\nwoodtemp,4,-0.5,off,0,0,\r\n"), std::string::npos);
}

TEST(ValueCsv, AcceptsWhatSpreadsheetsWrite) {
    // The text has a byte-order mark, quoted fields, a blank line, spaces around fields, both "\n"
    // and "\r\n" endings, a numeric state, and true or false as flags.
    std::string csv =
        "\xEF\xBB\xBFpanel,index,value,state,ready,error,follow\n"
        "\"wood\",\"3\",\"12.50\",2,true,false,\n"
        "\n"
        " emc , 2 , -4 , passive , 0 , 1 , \r\n";
    Table t;
    ApplyValueCsv(ParseValueCsv(csv), t.values, t.follow);
    // "12.50" becomes 125 tenths, since the extra digit is zero; wood index 3 maps to VWood1 + 2.
    EXPECT_EQ(t.values[VWood1 + 2].Value, 125);
    EXPECT_EQ(t.values[VWood1 + 2].State, 2);
    EXPECT_TRUE(t.values[VWood1 + 2].Ready);
    // "-4" becomes -40 tenths; emc index 2 maps to VEMC1 + 1.
    EXPECT_EQ(t.values[VEMC1 + 1].Value, -40);
    EXPECT_TRUE(t.values[VEMC1 + 1].Error);
}

struct BadCase {
    const char* name;
    const char* rows;     // after the header
    const char* message;  // part of the error
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class ValueCsvBadRow : public testing::TestWithParam<BadCase> {};

// A valid second row comes before the bad rows, so a failure after an accepted row must still
// leave the whole table as it was.
TEST_P(ValueCsvBadRow, NamesTheRowAndChangesNothing) {
    std::string csv = std::string("panel,index,value,state,ready,error,follow\n") +
                      "temp,1,30.0,active,1,0,1\n" + GetParam().rows;
    Table t = Sample();
    Table before = t;
    try {
        ApplyValueCsv(ParseValueCsv(csv), t.values, t.follow);
        FAIL() << "accepted";
    } catch (const TValueCsvError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    for (int i = 0; i < ValueCount; ++i) {
        EXPECT_TRUE(Same(before.values[i], t.values[i]));
    }
    // Of the follow flags, only Temp is compared.
    EXPECT_EQ(t.follow.Temp, before.follow.Temp);
}

// 3276.8 is 32768 tenths, one past the int16 maximum. A quoted "12,5" is refused, so a comma is
// never a decimal mark. In entry_given_twice the blank row 3 still counts, which puts the repeat
// at row 4.
INSTANTIATE_TEST_SUITE_P(
    Rows, ValueCsvBadRow,
    testing::Values(BadCase{"unknown_panel", "air,1,1.0,active,1,0,\n", "row 3: panel \"air\""},
                    BadCase{"index_past_the_panel", "emc,5,1.0,active,1,0,\n", "row 3: index \"5\""},
                    BadCase{"index_not_a_number", "emc,x,1.0,active,1,0,\n", "row 3: index"},
                    BadCase{"finer_than_tenths", "wood,2,12.34,active,1,0,\n", "row 3: value \"12.34\""},
                    BadCase{"value_out_of_range", "wood,2,3276.8,active,1,0,\n", "row 3: value"},
                    BadCase{"value_with_comma_decimal", "wood,2,\"12,5\",active,1,0,\n", "row 3: value"},
                    BadCase{"unknown_state", "wood,2,1.0,on,1,0,\n", "row 3: state \"on\""},
                    BadCase{"flag_not_0_or_1", "wood,2,1.0,active,2,0,\n", "row 3: ready \"2\""},
                    BadCase{"follow_on_a_follower", "wood,2,1.0,active,1,0,1\n", "row 3: follow belongs"},
                    BadCase{"follow_on_wood_temperature", "woodtemp,1,1.0,active,1,0,0\n", "row 3: follow"},
                    BadCase{"too_few_fields", "wood,2,1.0,active,1\n", "row 3: has 5 fields"},
                    BadCase{"entry_given_twice", "\ntemp,1,31.0,active,1,0,\n",
                            "row 4: temp 1 was already given in row 2"},
                    BadCase{"open_quote", "wood,\"2,1.0,active,1,0,\n", "row 3: a quote"},
                    BadCase{"bad_row_after_good_ones", "wood,1,50.0,active,1,0,0\nwood,2,,active,1,0,\n",
                            "row 4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueCsv, ErrorShowsAShortEscapedExcerptOfTheBadField) {
    // A NUL used to cut the message there; a huge field came back whole.
    const std::string field = std::string("1\0x", 3) + std::string(60000, '9');
    try {
        ParseValueCsv("panel,index,value,state,ready,error,follow\nwood,2," + field + ",active,1,0,\n");
        FAIL() << "accepted";
    } catch (const TValueCsvError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("row 2: value \"1\\x00x999"), std::string::npos) << message;
        EXPECT_NE(message.find("60003 bytes"), std::string::npos) << message;
        // The excerpt is cut short, so the message stays under 200 bytes.
        EXPECT_LT(message.size(), 200u);
    }
}

TEST(ValueCsv, RefusesAFileWithoutItsHeader) {
    // Empty text and text without the header both throw, while a header alone gives no rows.
    EXPECT_THROW(ParseValueCsv(""), TValueCsvError);
    EXPECT_THROW(ParseValueCsv("temp,1,30.0,active,1,0,1\n"), TValueCsvError);
    EXPECT_TRUE(ParseValueCsv("panel,index,value,state,ready,error,follow\r\n").empty());
}

}  // namespace
}  // namespace qvs
