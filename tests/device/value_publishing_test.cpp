/*
 * Tests how measured values reach the device words and the RF slots. SetTemp, SetEMC and SetWood
 * each write a word and derive the matching slot's Val1 or Val2. PublishValues copies a
 * TValueTable into the words of the module type and writes six flag words, PackFlags builds those
 * flag bytes, and AverageOf fills summary entries. Table values are in tenths and words in
 * hundredths, as the factor of 10 in the publishing checks shows.
 */
#include "device/value_publishing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/conversions.h"
#include "device/device_memory.h"
#include "device/module.h"

namespace qvs {
namespace {

// A run's module table for these tests; most work on module 1.
TModuleTable Modules;

// The default state 2 is one AverageOf counts; the averaging tests treat state 1 as passive and
// state 0 as off.
void Put(TValueTable& values, int entry, std::int16_t tenths, bool ready = false, bool error = false,
         std::int32_t state = 2) {
    values[entry].Value = tenths;
    values[entry].Ready = ready;
    values[entry].Error = error;
    values[entry].State = state;
}

class ValuePublishing : public testing::Test {
protected:
    void SetUp() override { InitDevice(Modules[0], ModuleTypeRF); }
    TValueTable values{};
};

// Temperature n lands in slot n-1 as tenths: 2530 becomes 253, and -505 becomes -50 because the
// division truncates toward zero.
TEST_F(ValuePublishing, TemperatureGoesToItsWordAndToTheAirSensorInTenths) {
    SetTemp(Modules[0], 1, 2530);
    EXPECT_EQ(Modules[0].DevMem[IxTemp1], 2530);
    EXPECT_EQ(Modules[0].RFSensors[0].Val1, 253);
    SetTemp(Modules[0], 4, -505);
    EXPECT_EQ(Modules[0].DevMem[IxTemp4], -505);
    EXPECT_EQ(static_cast<std::int16_t>(Modules[0].RFSensors[3].Val1.load()), -50);  // truncated toward zero
}

// SetEMC reads the temperature word at the moment it is called, so call order changes the result:
// 949 when the temperature comes first, 956 when it follows.
TEST_F(ValuePublishing, EMCSensorUsesTheTemperaturePublishedBeforeIt) {
    SetTemp(Modules[0], 2, 2500);
    SetEMC(Modules[0], 2, 1200);
    EXPECT_EQ(Modules[0].DevMem[IxEMC2], 1200);
    EXPECT_EQ(Modules[0].RFSensors[1].Val2, 949);

    // In the other order the EMC sees the previous temperature (0 after set-up).
    InitDevice(Modules[0], ModuleTypeRF);
    SetEMC(Modules[0], 2, 1200);
    SetTemp(Modules[0], 2, 2500);
    EXPECT_EQ(Modules[0].RFSensors[1].Val2, 956);
}

TEST_F(ValuePublishing, EMCSensorReadsATemperatureBelowZeroAsNegative) {
    SetTemp(Modules[0], 3, -500);
    SetEMC(Modules[0], 3, 1200);
    // -500 hundredths reaches EMCToRaw as -5 with its sign kept.
    EXPECT_EQ(Modules[0].RFSensors[2].Val2, static_cast<std::uint16_t>(EMCToRaw(1200, -5, 65)));
}

TEST_F(ValuePublishing, HumiditySensorReportsRelativeHumidityInTenths) {
    Put(values, VTemp1, 250);
    Put(values, VEMC1, 108);
    PublishValues(Modules[0], ModuleTypeRF, values, {});
    // 250 tenths of temperature and 108 tenths of EMC give 596; the second call gives the same
    // value, so no state builds up between refreshes.
    EXPECT_EQ(Modules[0].RFSensors[0].Val2, 596);
    PublishValues(Modules[0], ModuleTypeRF, values, {});
    EXPECT_EQ(Modules[0].RFSensors[0].Val2, 596);
}

TEST_F(ValuePublishing, AirSensorOfAnotherKindReportsZero) {
    Modules[0].RFSensors[0].Kind = skMCU;
    Modules[0].RFSensors[0].Val2 = 77;
    SetEMC(Modules[0], 1, 1200);
    EXPECT_EQ(Modules[0].RFSensors[0].Val2, 0);
}

// Wood n maps to slot n+3. Mode 1, the type 6 initial value, uses slot 4's own temperature of 27
// with species 3. Mode 127 uses IxWoodState8 instead, which is 0 after init and gives 893, and
// then 60 once set.
TEST_F(ValuePublishing, WoodSensorCompensationTemperatureFollowsTheMode) {
    Modules[0].RFSensors[4].Temp = 27;
    // RF default mode 1: each sensor's own temperature.
    SetWood(Modules[0], 1, 1500);
    EXPECT_EQ(Modules[0].DevMem[IxWood1], 1500);
    EXPECT_EQ(Modules[0].RFSensors[4].Val1, static_cast<std::uint16_t>(WoodToRaw(1500, 27, 3)));
    EXPECT_NE(Modules[0].RFSensors[4].Val1, 893);

    Modules[0].DevMem[IxWoodTempMode] = 127;  // the common temperature word, 0 here
    SetWood(Modules[0], 1, 1500);
    EXPECT_EQ(Modules[0].RFSensors[4].Val1, 893);
    Modules[0].DevMem[IxWoodState8] = 60;
    SetWood(Modules[0], 1, 1500);
    EXPECT_EQ(Modules[0].RFSensors[4].Val1, static_cast<std::uint16_t>(WoodToRaw(1500, 60, 3)));

    // Mode 0 with species 1 gives 721 for wood 10 in slot 13.
    Modules[0].DevMem[IxWoodTempMode] = 0;
    Modules[0].DevMem[IxWoodType] = 1;
    SetWood(Modules[0], 10, 1500);
    EXPECT_EQ(Modules[0].DevMem[IxWood10], 1500);
    EXPECT_EQ(Modules[0].RFSensors[13].Val1, 721);
}

// A non-wood kind zeroes the slot's value, though the word is still written.
TEST_F(ValuePublishing, WoodSlotOfAnotherKindReportsZero) {
    Modules[0].RFSensors[5].Kind = skSHT;
    Modules[0].RFSensors[5].Val1 = 77;
    SetWood(Modules[0], 2, 1500);
    EXPECT_EQ(Modules[0].DevMem[IxWood2], 1500);
    EXPECT_EQ(Modules[0].RFSensors[5].Val1, 0);
}

// SetWoodType stores 1 to 4 as given and stores 3 for anything else. On a type 1 module,
// GetWoodType returns 3 even with 2 in the word.
TEST_F(ValuePublishing, WoodSpeciesGroup) {
    for (std::uint8_t t : {0, 5, 200}) {
        SetWoodType(Modules[0], t);
        EXPECT_EQ(Modules[0].DevMem[IxWoodType], 3) << int(t);
    }
    for (std::uint8_t t = 1; t <= 4; ++t) {
        SetWoodType(Modules[0], t);
        EXPECT_EQ(GetWoodType(Modules[0]), t);
    }
    InitDevice(Modules[0], 1);
    Modules[0].DevMem[IxWoodType] = 2;
    EXPECT_EQ(GetWoodType(Modules[0]), 3);
}

// Tenths times 10, keeping the low 16 bits: 4000 gives 40000 - 65536 = -25536, while -3276 gives
// -32760, which fits. PublishValues writes words the same way.
TEST_F(ValuePublishing, HundredthsKeepTheLow16Bits) {
    TSensorValue v;
    v.Value = 4000;
    EXPECT_EQ(Hundredths(v), -25536);
    v.Value = -3276;
    EXPECT_EQ(Hundredths(v), -32760);
    Put(values, VTemp1, 4000);
    PublishValues(Modules[0], 1, values, {});
    EXPECT_EQ(Modules[0].DevMem[IxTemp1], -25536);
}

// Which value words a refresh writes for each module type.
struct TypeCase {
    std::string name;
    int type;
    std::vector<int> published;
    std::vector<int> untouched;
};

// Test names and failure messages show the case by its name.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class PublishingTable : public testing::TestWithParam<TypeCase> {};

// Entry e holds 100+e tenths, so its word must hold (100+e)*10. Untouched words carry the sentinel
// -7, and flag bytes 1 to 6 must land in the six flag words unchanged.
TEST_P(PublishingTable, PublishesOnlyTheChannelsOfTheType) {
    const TypeCase& c = GetParam();
    InitDevice(Modules[0], static_cast<std::uint8_t>(c.type));
    TValueTable values{};
    for (int entry = 0; entry < ValueCount; ++entry) {
        Put(values, entry, static_cast<std::int16_t>(100 + entry));
    }
    constexpr std::int16_t Sentinel = -7;
    for (int word : c.untouched) Modules[0].DevMem[word] = Sentinel;
    const TFlagBytes flags{1, 2, 3, 4, 5, 6};
    PublishValues(Modules[0], c.type, values, flags);

    // Maps each checked word to the table entry whose value it must carry.
    const std::pair<int, int> source[] = {
        {IxTemp1, VTemp1},    {IxTemp2, VTemp1 + 1},    {IxTemp3, VTemp1 + 2},    {IxTemp4, VTemp1 + 3},
        {IxEMC1, VEMC1},      {IxEMC2, VEMC1 + 1},      {IxEMC3, VEMC1 + 2},      {IxEMC4, VEMC1 + 3},
        {IxExt1, VWoodTemp1}, {IxExt2, VWoodTemp1 + 1}, {IxExt3, VWoodTemp1 + 2}, {IxExt4, VWoodTemp1 + 3},
        {IxWood1, VWood1},    {IxWood8, VWood1 + 7},    {IxWood9, VWood1 + 8},    {IxWood10, VWood1 + 9},
    };
    for (int word : c.published) {
        bool found = false;
        for (auto [w, entry] : source) {
            if (w == word) {
                EXPECT_EQ(Modules[0].DevMem[word], (100 + entry) * 10) << "word " << word;
                found = true;
            }
        }
        EXPECT_TRUE(found) << "word " << word;
    }
    for (int word : c.untouched) EXPECT_EQ(Modules[0].DevMem[word], Sentinel) << "word " << word;
    EXPECT_EQ(Modules[0].DevMem[IxAirReady], 1);
    EXPECT_EQ(Modules[0].DevMem[IxAirError], 2);
    EXPECT_EQ(Modules[0].DevMem[IxExtReady], 3);
    EXPECT_EQ(Modules[0].DevMem[IxExtError], 4);
    EXPECT_EQ(Modules[0].DevMem[IxWoodReady], 5);
    EXPECT_EQ(Modules[0].DevMem[IxWoodError], 6);
}

INSTANTIATE_TEST_SUITE_P(
    ValuePublishing, PublishingTable,
    testing::Values(TypeCase{"basic_type",
                             1,
                             {IxTemp1, IxTemp2, IxEMC1, IxEMC2, IxWood1, IxWood8},
                             {IxTemp3, IxTemp4, IxEMC3, IxEMC4, IxExt1, IxExt4, IxWood9, IxWood10}},
                    TypeCase{"type5_with_add_on",
                             5,
                             {IxTemp1, IxEMC2, IxEMC3, IxEMC4, IxExt1, IxExt2, IxExt3, IxExt4, IxWood8},
                             {IxTemp3, IxTemp4, IxWood9, IxWood10}},
                    TypeCase{"rf_type",
                             6,
                             {IxTemp1, IxTemp3, IxTemp4, IxEMC3, IxEMC4, IxWood1, IxWood9, IxWood10},
                             {IxExt1, IxExt2, IxExt3, IxExt4}}),
    [](const testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

// Type 1 packs 4 air ready bits and type 6 packs 8; only type 5 packs ext bits, six of them. In
// the error set, VTemp1 gives air bit 1 and VEMC1+3 gives air bit 5 for 0x22, while on type 5 the
// same EMC and the third wood temperature give ext bits 1 and 4 for 0x12.
TEST(PackFlags, BitsFollowTheFlagWordLayouts) {
    TValueTable values{};
    for (auto& v : values) {
        v.Ready = true;
    }
    EXPECT_EQ(PackFlags(values, 1).AirReady, 0x0F);
    EXPECT_EQ(PackFlags(values, 6).AirReady, 0xFF);
    EXPECT_EQ(PackFlags(values, 4).ExtReady, 0);
    EXPECT_EQ(PackFlags(values, 5).ExtReady, 0x3F);
    EXPECT_EQ(PackFlags(values, 6).ExtReady, 0);
    EXPECT_EQ(PackFlags(values, 1).WoodReady, 0xFF);
    EXPECT_EQ(PackFlags(values, 1).AirError, 0);

    TValueTable one{};
    one[VTemp1].Error = true;          // air bit 1
    one[VEMC1 + 3].Error = true;       // air bit 5, ext bit 1
    one[VWoodTemp1 + 2].Error = true;  // ext bit 4
    one[VWood1 + 7].Error = true;      // wood bit 7
    one[VWood1 + 8].Error = true;      // wood 9 has no bit
    one[VTemp1].State = 0;             // taken whatever the state
    const TFlagBytes rf = PackFlags(one, 6);
    EXPECT_EQ(rf.AirError, 0x22);
    EXPECT_EQ(rf.WoodError, 0x80);
    EXPECT_EQ(rf.AirReady, 0);
    EXPECT_EQ(PackFlags(one, 5).ExtError, 0x12);
}

TEST(AverageOf, SummaryOfActiveReadyValues) {
    TValueTable values{};
    Put(values, VTemp1, 250, true);
    Put(values, VTemp1 + 1, 205, true);
    // (250 + 205) / 2 = 227.5, truncated to 227.
    AverageOf(values, 0, 1, VTempSummary);
    EXPECT_EQ(values[VTempSummary].Value, 227);
    EXPECT_TRUE(values[VTempSummary].Ready);
    EXPECT_FALSE(values[VTempSummary].Error);

    // With the second entry passive, only -15 counts, so the average is -15.
    Put(values, VTemp1 + 1, 205, true, false, 1);  // passive values do not count
    Put(values, VTemp1, -15, true);
    AverageOf(values, 0, 1, VTempSummary);
    EXPECT_EQ(values[VTempSummary].Value, -15);
}

TEST(AverageOf, ErrorOnlyWhenEveryEntryIsInError) {
    TValueTable values{};
    Put(values, VTemp1, 250, true, true);
    Put(values, VTemp1 + 1, 205, true, true);
    AverageOf(values, 0, 1, VTempSummary);
    EXPECT_TRUE(values[VTempSummary].Error);
    EXPECT_TRUE(values[VTempSummary].Ready);

    // The summary loses Ready once the only other entry is off, even though the first is still
    // ready and in error.
    Put(values, VTemp1 + 1, 205, true, false, 0);  // one in error, the other off
    values[VTempSummary].Error = false;
    AverageOf(values, 0, 1, VTempSummary);
    EXPECT_FALSE(values[VTempSummary].Ready);
}

// A range past the table, a reversed range or a target outside the table leaves the summary
// untouched, so Ready stays true.
TEST(AverageOf, IgnoresARangeOutsideTheTable) {
    TValueTable values{};
    values[VTempSummary].Ready = true;
    AverageOf(values, 20, 30, VTempSummary);
    AverageOf(values, 1, 0, VTempSummary);
    AverageOf(values, 0, 1, 25);
    EXPECT_TRUE(values[VTempSummary].Ready);
}

}  // namespace
}  // namespace qvs
