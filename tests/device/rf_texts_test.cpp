/*
 * Tests the texts that connect RF sensor slots to the user interface: dotted serial numbers, kind
 * and status names, per-column cell texts and their range-checked parsing back, the exchange of
 * identities with the module's RFId and RFcnt arrays, and the count scheduling of TRFCounterTick.
 * Rows are one-based, so row 5 is RFSensors[4]; rows 0 and 15 fall outside the 14 slots and get
 * false or an empty text. The fixture initializes type 6, so slots start from their defaults.
 */
#include "device/rf_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "device/device_memory.h"
#include "device/value_table.h"
#include "device/module.h"

namespace qvs {
namespace {

// A run's module table for these tests; most work on module 1.
TModuleTable Modules;

class RFTexts : public testing::Test {
protected:
    void SetUp() override { InitDevice(Modules[0], 6); }
};

TEST_F(RFTexts, SerialNumberRoundTrip) {
    // A serial containing a zero byte leaves Sts at 0, a serial with four non-zero bytes sets it
    // to 1, and an empty text clears the serial to 0.0.0.0.
    ASSERT_TRUE(SetSerialFromText(Modules[0].RFSensors, 5, "10.0.3.255"));
    EXPECT_EQ(SerialToText(Modules[0].RFSensors, 5), "10.0.3.255");
    EXPECT_EQ(Modules[0].RFSensors[4].Sts, 0);  // a zero byte: not registered

    ASSERT_TRUE(SetSerialFromText(Modules[0].RFSensors, 5, "1.2.3.4"));
    EXPECT_EQ(SerialToText(Modules[0].RFSensors, 5), "1.2.3.4");
    EXPECT_EQ(Modules[0].RFSensors[4].SN[3], 4);
    EXPECT_EQ(Modules[0].RFSensors[4].Sts, 1);

    ASSERT_TRUE(SetSerialFromText(Modules[0].RFSensors, 5, ""));
    EXPECT_EQ(SerialToText(Modules[0].RFSensors, 5), "0.0.0.0");
    EXPECT_EQ(Modules[0].RFSensors[4].Sts, 0);
}

TEST_F(RFTexts, SerialNumberOfARowThatDoesNotExist) {
    EXPECT_FALSE(SetSerialFromText(Modules[0].RFSensors, 0, "1.2.3.4"));
    EXPECT_FALSE(SetSerialFromText(Modules[0].RFSensors, 15, "1.2.3.4"));
    EXPECT_EQ(SerialToText(Modules[0].RFSensors, 0), "");
    EXPECT_EQ(SerialToText(Modules[0].RFSensors, 15), "");
}

// Fields are one-based and taken modulo 256, so "300" gives 44. A missing field, index 0 or an
// empty field gives 0. Characters are not checked as digits: 'a' counts as 'a' - '0' = 49, and "
// 1" gives (32 - 48) * 10 + 1 = -159, which is 97 as a byte.
TEST(ParseDottedField, ReadsEachFieldModulo256) {
    EXPECT_EQ(ParseDottedField(2, "12.300.7"), 44);
    EXPECT_EQ(ParseDottedField(3, "12.300.7"), 7);
    EXPECT_EQ(ParseDottedField(4, "1.2.3"), 0);
    EXPECT_EQ(ParseDottedField(1, "a"), 'a' - '0');
    EXPECT_EQ(ParseDottedField(1, " 1"), static_cast<std::uint8_t>((' ' - '0') * 10 + 1));
    EXPECT_EQ(ParseDottedField(0, "1.2"), 0);
    EXPECT_EQ(ParseDottedField(2, "1..2"), 0);
}

// In 300 dots followed by 5, field 4 is empty and gives 0. In 300 zeros followed by "...5", fields
// 2 and 3 are empty and field 4 is 5.
TEST(ParseDottedField, ReadsATextOfAnyLengthWhole) {
    const std::string text = std::string(1000, '0') + ".7" + std::string(5000, '.') + "9";
    EXPECT_EQ(ParseDottedField(2, text), 7);
    EXPECT_EQ(ParseDottedField(4, std::string(300, '.') + "5"), 0);
    EXPECT_EQ(ParseDottedField(4, std::string(300, '0') + "...5"), 5);
}

// Kind names match case- and space-sensitively, and anything unknown gives 0. Status 3 shows as "-
// -", which parses back as 0, so only 0 to 2 round-trip.
TEST(KindAndStatusTexts, RoundTripAndUnknownTexts) {
    for (std::uint8_t kind : {skMCU, skMCD, skSHT, skEMC}) {
        EXPECT_EQ(TextToKind(KindToText(kind)), kind);
    }
    EXPECT_EQ(KindToText(0), "xxx");
    EXPECT_EQ(KindToText(99), "xxx");
    EXPECT_EQ(TextToKind("emc"), 0);
    EXPECT_EQ(TextToKind("EMC "), 0);
    EXPECT_EQ(TextToKind(std::string(10000, 'E')), 0);

    for (std::uint8_t status : {0, 1, 2}) {
        EXPECT_EQ(TextToStatus(StatusToText(status)), status);
    }
    EXPECT_EQ(StatusToText(3), "- -");
    EXPECT_EQ(TextToStatus("- -"), 0);
    EXPECT_EQ(TextToStatus("OK"), 0);
}

// RestoreRFSerials sets the serial and Sts but not Cnts, while RestoreRFCounters keeps the low 16
// bits: 70000 becomes 4464 and -1 becomes 65535. StoreRFIdentities writes the truncated values
// back, which is why RFcnt[4] now reads 4464.
TEST_F(RFTexts, IdentitiesTravelBetweenSlotsAndValueTable) {
    for (int i = 0; i < RFIdCount; ++i) {
        Modules[0].RFId[i] = "0.0.0.0";
        Modules[0].RFcnt[i] = 0;
    }
    Modules[0].RFId[4] = "1.2.3.4";
    Modules[0].RFcnt[4] = 70000;
    Modules[0].RFcnt[13] = -1;
    RestoreRFSerials(Modules[0]);
    EXPECT_EQ(Modules[0].RFSensors[4].Sts, 1);
    EXPECT_EQ(Modules[0].RFSensors[4].Cnts, 0);  // counters come separately
    RestoreRFCounters(Modules[0]);
    EXPECT_EQ(Modules[0].RFSensors[4].Cnts, 70000 - 65536);
    EXPECT_EQ(Modules[0].RFSensors[13].Cnts, 65535);

    Modules[0].RFSensors[0].SN[0] = 9;
    Modules[0].RFSensors[0].Cnts = 12;
    StoreRFIdentities(Modules[0]);
    EXPECT_EQ(Modules[0].RFId[0], "9.0.0.0");
    EXPECT_EQ(Modules[0].RFcnt[0], 12);
    EXPECT_EQ(Modules[0].RFId[4], "1.2.3.4");
    EXPECT_EQ(Modules[0].RFcnt[4], 4464);
    EXPECT_EQ(Modules[0].RFcnt[13], 65535);
}

// Row labels restart at 5: rows 1 to 4 are labeled 1 to 4, and rows 5 to 14 are labeled 1 to 10.
// Sts 0 shows as "---", Val1 shows unsigned, and rfcCount, one past the last column, gives an
// empty text.
TEST_F(RFTexts, CellTextsShowTheSlotFields) {
    EXPECT_EQ(RFColumnTitles[rfcSN], "SN");
    EXPECT_EQ(RFColumnTitles[rfcCntm], "cntm");
    EXPECT_EQ(RFRowLabel(4), "4");
    EXPECT_EQ(RFRowLabel(5), "1");
    EXPECT_EQ(RFRowLabel(14), "10");
    EXPECT_EQ(RFCellText(Modules[0].RFSensors, 1, rfcKind), "SHT");
    EXPECT_EQ(RFCellText(Modules[0].RFSensors, 2, rfcRssi), "-66");
    EXPECT_EQ(RFCellText(Modules[0].RFSensors, 5, rfcBat), "3690");
    EXPECT_EQ(RFCellText(Modules[0].RFSensors, 5, rfcSts), "---");
    EXPECT_EQ(RFCellText(Modules[0].RFSensors, 5, rfcSN), "0.0.0.0");
    Modules[0].RFSensors[4].Val1 = 65535;
    EXPECT_EQ(RFCellText(Modules[0].RFSensors, 5, rfcVal1), "65535");
    EXPECT_EQ(RFCellText(Modules[0].RFSensors, 15, rfcKind), "");
    EXPECT_EQ(RFCellText(Modules[0].RFSensors, 1, rfcCount), "");
}

TEST_F(RFTexts, EditedCellsStoreIntoTheirFields) {
    // The kind column accepts an unknown name: "emc" returns true, stores kind 0 and shows as
    // "xxx".
    EXPECT_TRUE(StoreRFCellText(Modules[0].RFSensors, 2, rfcKind, "EMC"));
    EXPECT_EQ(Modules[0].RFSensors[1].Kind, skEMC);
    EXPECT_TRUE(StoreRFCellText(Modules[0].RFSensors, 2, rfcKind, "emc"));
    EXPECT_EQ(RFCellText(Modules[0].RFSensors, 2, rfcKind), "xxx");

    // Setting the serial registers the slot; both status texts are then accepted, and Sts ends at
    // 1.
    ASSERT_TRUE(StoreRFCellText(Modules[0].RFSensors, 6, rfcSN, "5.6.7.8"));
    ASSERT_TRUE(StoreRFCellText(Modules[0].RFSensors, 6, rfcSts, "---"));
    ASSERT_TRUE(StoreRFCellText(Modules[0].RFSensors, 6, rfcSts, "ok"));
    EXPECT_EQ(Modules[0].RFSensors[5].Sts, 1);
    EXPECT_EQ(SerialToText(Modules[0].RFSensors, 6), "5.6.7.8");

    // Surrounding spaces and a leading '+' are accepted, and temperature reads back signed.
    EXPECT_TRUE(StoreRFCellText(Modules[0].RFSensors, 3, rfcRssi, " -70 "));
    EXPECT_EQ(Modules[0].RFSensors[2].Rssi, -70);
    EXPECT_TRUE(StoreRFCellText(Modules[0].RFSensors, 3, rfcCnts, "65535"));
    EXPECT_EQ(Modules[0].RFSensors[2].Cnts, 65535);
    EXPECT_TRUE(StoreRFCellText(Modules[0].RFSensors, 3, rfcVer, "+255"));
    EXPECT_EQ(Modules[0].RFSensors[2].Ver, 255);
    EXPECT_TRUE(StoreRFCellText(Modules[0].RFSensors, 3, rfcTemp, "-1"));
    EXPECT_EQ(RFCellText(Modules[0].RFSensors, 3, rfcTemp), "-1");

    // Val1 and Val2 edits return true yet store nothing; Val1 keeps 11 even after "999".
    Modules[0].RFSensors[2].Val1 = 11;
    EXPECT_TRUE(StoreRFCellText(Modules[0].RFSensors, 3, rfcVal1, "999"));
    EXPECT_TRUE(StoreRFCellText(Modules[0].RFSensors, 3, rfcVal2, "abc"));
    EXPECT_EQ(Modules[0].RFSensors[2].Val1, 11);
}

// Editing a separate TRFSlots array changes only that array, and a later serial set on the module
// does not reach it.
TEST_F(RFTexts, TheSerialColumnOfGivenSlotsIsTheirsAlone) {
    TRFSlots other{};
    ASSERT_TRUE(StoreRFCellText(other, 6, rfcSN, "5.6.7.8"));
    EXPECT_EQ(RFCellText(other, 6, rfcSN), "5.6.7.8");
    EXPECT_EQ(other[5].Sts, stsRegistered);
    EXPECT_EQ(SerialToText(Modules[0].RFSensors, 6), "0.0.0.0");
    EXPECT_EQ(Modules[0].RFSensors[5].Sts, stsNone);

    ASSERT_TRUE(SetSerialFromText(Modules[0].RFSensors, 6, "9.9.9.9"));
    EXPECT_EQ(RFCellText(other, 6, rfcSN), "5.6.7.8");
    EXPECT_FALSE(StoreRFCellText(other, 15, rfcSN, "1.2.3.4"));
}

// Each of these texts is refused, and slot 4 keeps its default battery of 3690.
TEST_F(RFTexts, ATextThatIsNotAWholeNumberLeavesTheSlotUnchanged) {
    for (const char* text : {"", " ", "+", "-", "12x", "1.5", "0x10", "+-3", "99999999999", "2147483648"}) {
        EXPECT_FALSE(StoreRFCellText(Modules[0].RFSensors, 5, rfcBat, text)) << text;
        EXPECT_EQ(Modules[0].RFSensors[4].Bat, 3690) << text;
    }
    // Each column holds what its field can: a figure outside is refused, never wrapped.
    struct Edge {
        int column;
        const char* lowest;
        const char* highest;
        const char* below;
        const char* above;
    };
    const Edge edges[] = {
        {rfcVer, "0", "255", "-1", "256"},          {rfcMode, "0", "255", "-1", "256"},
        {rfcCnts, "0", "65535", "-1", "65536"},     {rfcBat, "0", "65535", "-5", "70000"},
        {rfcTemp, "-32768", "32767", "-32769", "40000"}, {rfcRssi, "-32768", "32767", "-32769", "32768"},
        {rfcCntm, "0", "65535", "-1", "65536"},
    };
    // The lowest and highest values are stored and shown unchanged. After both out-of-range texts
    // are refused, the cell still shows the highest value.
    for (const Edge& e : edges) {
        SCOPED_TRACE(RFColumnTitles[e.column]);
        EXPECT_TRUE(StoreRFCellText(Modules[0].RFSensors, 5, e.column, e.lowest));
        EXPECT_EQ(RFCellText(Modules[0].RFSensors, 5, e.column), e.lowest);
        EXPECT_TRUE(StoreRFCellText(Modules[0].RFSensors, 5, e.column, e.highest));
        EXPECT_EQ(RFCellText(Modules[0].RFSensors, 5, e.column), e.highest);
        EXPECT_FALSE(StoreRFCellText(Modules[0].RFSensors, 5, e.column, e.below));
        EXPECT_FALSE(StoreRFCellText(Modules[0].RFSensors, 5, e.column, e.above));
        EXPECT_EQ(RFCellText(Modules[0].RFSensors, 5, e.column), e.highest);
    }
    EXPECT_FALSE(StoreRFCellText(Modules[0].RFSensors, 0, rfcBat, "1"));
    EXPECT_FALSE(StoreRFCellText(Modules[0].RFSensors, 5, rfcCount, "1"));
}

// Seed 1 with every countdown forced to 0, so the first Tick counts at once. Only slots with Sts 1
// count; Cnts wraps from 65535 to 0 and Cntm follows it. Every row's countdown reloads, including
// unregistered rows 4 and 6: 35 for rows 1 to 4 and 45 for rows 5 to 14.
TEST_F(RFTexts, RegisteredSensorsCountWhenTheirCountdownRunsOut) {
    TRFCounterTick counter(1);
    for (int row = 1; row <= RFSensorCount; ++row) counter.SetCountdown(row, 0);
    Modules[0].RFSensors[0].Sts = 1;
    Modules[0].RFSensors[4].Sts = 1;
    Modules[0].RFSensors[4].Cnts = 65535;
    Modules[0].RFSensors[5].Sts = 2;

    counter.Tick(Modules[0].RFSensors);
    EXPECT_EQ(Modules[0].RFSensors[0].Cnts, 1);
    EXPECT_EQ(Modules[0].RFSensors[0].Cntm, 1);
    EXPECT_EQ(Modules[0].RFSensors[4].Cnts, 0);  // wraps
    EXPECT_EQ(Modules[0].RFSensors[4].Cntm, 0);
    EXPECT_EQ(Modules[0].RFSensors[5].Cnts, 0);  // not registered: never counts
    EXPECT_EQ(counter.Countdown(1), 35);
    EXPECT_EQ(counter.Countdown(4), 35);
    EXPECT_EQ(counter.Countdown(5), 45);
    EXPECT_EQ(counter.Countdown(6), 45);

    // The next count comes 36 ticks later for an air sensor, 46 for a wood sensor.
    for (int tick = 0; tick < 35; ++tick) counter.Tick(Modules[0].RFSensors);
    EXPECT_EQ(Modules[0].RFSensors[0].Cnts, 1);
    counter.Tick(Modules[0].RFSensors);
    EXPECT_EQ(Modules[0].RFSensors[0].Cnts, 2);
    for (int tick = 0; tick < 9; ++tick) counter.Tick(Modules[0].RFSensors);
    EXPECT_EQ(Modules[0].RFSensors[4].Cnts, 0);
    counter.Tick(Modules[0].RFSensors);
    EXPECT_EQ(Modules[0].RFSensors[4].Cnts, 1);
    EXPECT_EQ(Modules[0].RFSensors[4].Cntm, 1);
}

// For seeds 0 to 49, every starting countdown is at most one below the reload period of 35 or 45.
TEST(RFCounterTick, StartCountdownsStayWithinTheirPeriods) {
    for (std::uint32_t seed = 0; seed < 50; ++seed) {
        const TRFCounterTick counter(seed);
        for (int row = 1; row <= RFSensorCount; ++row) {
            EXPECT_LE(counter.Countdown(row), row <= 4 ? 34 : 44) << seed << " " << row;
        }
    }
}

}  // namespace
}  // namespace qvs
