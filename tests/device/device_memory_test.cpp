/*
 * Checks that InitDevice writes each module type's initial word image into DevMem, lays default RF
 * sensor records for type 6 only, and that RFSensorBytes serializes a slot in record order. Every
 * test works on Modules[0] of the file-level table, so slot contents carry over from one test to
 * the next; the type 6 tests lay fresh defaults and the empty-slot test clears them first.
 * ScribbleOverMemory runs before InitDevice, so any word the initialization fails to write shows
 * up as 0x5A5A instead of passing as a zero.
 */
#include "device/device_memory.h"
#include "device/module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace qvs {
namespace {

// A run's module table for these tests; most work on module 1.
TModuleTable Modules;

using WordList = std::vector<std::pair<int, std::int16_t>>;

// Every word a type starts with that is not 0.
WordList NonZeroInitialWords(int type) {
    // Words shared by types 1 to 6. The type's own list is appended after them, so when expected
    // is filled in order, a later pair with the same index would win.
    WordList words = {{IxIdent, 22},     {IxCfg28, 1},      {IxWoodState0, 3}, {IxWoodState1, 3},
                      {IxWoodState2, 3}, {IxWoodState3, 3}, {IxWoodState4, 3}, {IxWoodState5, 3},
                      {IxWoodState6, 3}, {IxWoodState7, 3}, {IxWoodState9, 3}, {IxWoodType, 3}};
    // Indexed by type minus one, so row 0 is type 1 and row 5 is type 6. Rows 3 to 5 differ only
    // in their IxVersion word (313, 413, 513).
    const WordList byType[] = {
        {{IxVersion, 120}, {IxCfg29, 5}, {IxVersionAux, 16}},
        {{IxVersion, 216}, {IxEMCCoef, 71}, {IxWoodTempMode, 60}, {IxCfg27, 12}, {IxCfg29, 10}, {IxCfg30, 1}},
        {{IxVersion, 313},
         {IxChanCfg0, 8},
         {IxChanCfg1, 64},
         {IxChanCfg2, 8},
         {IxChanCfg3, 64},
         {IxChanCfg4, 16},
         {IxEMCCoef, 65},
         {IxCfg29, 10},
         {IxCfg30, 1},
         {IxVersionAux, 16},
         {IxCfg110, 1},
         {IxCfg139, 100},
         {IxCfg140, 100}},
        {{IxVersion, 413},
         {IxChanCfg0, 8},
         {IxChanCfg1, 64},
         {IxChanCfg2, 8},
         {IxChanCfg3, 64},
         {IxChanCfg4, 16},
         {IxEMCCoef, 65},
         {IxCfg29, 10},
         {IxCfg30, 1},
         {IxVersionAux, 16},
         {IxCfg110, 1},
         {IxCfg139, 100},
         {IxCfg140, 100}},
        {{IxVersion, 513},
         {IxChanCfg0, 8},
         {IxChanCfg1, 64},
         {IxChanCfg2, 8},
         {IxChanCfg3, 64},
         {IxChanCfg4, 16},
         {IxEMCCoef, 65},
         {IxCfg29, 10},
         {IxCfg30, 1},
         {IxVersionAux, 16},
         {IxCfg110, 1},
         {IxCfg139, 100},
         {IxCfg140, 100}},
        {{IxVersion, 605},
         {IxEMCCoef, 65},
         {IxWoodTempMode, 1},
         {IxCfg27, 2},
         {IxCfg29, 10},
         {IxVersionAux, 16},
         {IxCfg110, 2},
         {IxCfg139, 100},
         {IxCfg140, 100},
         {IxRFCfg151, 50},
         {IxRFCfg152, 210},
         {IxRFCfg153, 100}},
    };
    // Callers pass only 1 to 6; the unknown-type test checks for all zeros and never calls this
    // helper.
    const WordList& own = byType[type - 1];
    words.insert(words.end(), own.begin(), own.end());
    return words;
}

// 0x5A5A matches none of the expected values, so a word left unwritten fails both the zero checks
// and the non-zero checks.
void ScribbleOverMemory() {
    for (auto& word : Modules[0].DevMem) {
        word = 0x5A5A;
    }
}

// The empty-slot test shows that a default-constructed TRFSensor serializes to 32 zero bytes.
void ClearSensors() { Modules[0].RFSensors.fill(TRFSensor{}); }

TEST(InitDevice, WritesExactlyTheInitialImageOfEachType) {
    for (int type = 1; type <= 6; ++type) {
        SCOPED_TRACE(type);
        ScribbleOverMemory();
        InitDevice(Modules[0], static_cast<std::uint8_t>(type));
        EXPECT_EQ(Modules[0].DevType, type);

        // Starts all zero, so the loop below also proves that every word missing from the list is
        // cleared.
        std::array<std::int16_t, DevMemSize> expected{};
        for (const auto& [index, value] : NonZeroInitialWords(type)) {
            expected[index] = value;
        }
        for (int i = 0; i < DevMemSize; ++i) {
            EXPECT_EQ(Modules[0].DevMem[i], expected[i]) << "word " << i;
        }
    }
}

// For 0, 7 and 255, DevType still takes the raw value and DevMem is zeroed. InitDevice(6) runs
// first and Cnts is set afterwards, so the check at the end shows the unknown type left the slots
// alone; a type 6 init would have reset Cnts to 0.
TEST(InitDevice, UnknownTypeKeepsTheTypeAndClearsMemoryOnly) {
    for (int type : {0, 7, 255}) {
        SCOPED_TRACE(type);
        InitDevice(Modules[0], 6);
        Modules[0].RFSensors[3].Cnts = 77;
        ScribbleOverMemory();
        InitDevice(Modules[0], static_cast<std::uint8_t>(type));
        EXPECT_EQ(Modules[0].DevType, type);
        for (int i = 0; i < DevMemSize; ++i) {
            EXPECT_EQ(Modules[0].DevMem[i], 0) << "word " << i;
        }
        EXPECT_EQ(Modules[0].RFSensors[3].Cnts, 77);
    }
}

// Builds the 32-byte image of a default slot: head 1, version 1, temp 27, tail 10, with 16-bit
// fields stored low byte first. For example, rssi -65 becomes 0xFFBF and yields bytes 0xBF, 0xFF,
// and bat 3600 (0x0E10) yields 0x10, 0x0E.
std::array<std::uint8_t, RFRecordSize> DefaultRecord(std::uint8_t kind, std::uint16_t bat,
                                                     std::int16_t rssi) {
    const auto r = static_cast<std::uint16_t>(rssi);
    return {1,
            kind,
            1,
            0,
            0,
            0,
            0,
            0,  // head, kind, ver, SN, mode
            0,
            0,
            0,
            0,
            0,
            0,  // cnts, val1, val2
            static_cast<std::uint8_t>(bat & 0xFF),
            static_cast<std::uint8_t>(bat >> 8),
            27,
            0,  // temp
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,  // aux1..aux4
            static_cast<std::uint8_t>(r & 0xFF),
            static_cast<std::uint8_t>(r >> 8),
            0,
            10,
            0,
            0};  // sts, tail, cntm
}

// Expected defaults per slot: four air sensors first, then MCU wood sensors, with slots 4 to 8
// stepping their battery from 3690 down by 100.
TEST(InitDevice, RFTypeResetsEverySensorSlotToItsDefault) {
    struct Slot {
        std::uint8_t kind;
        std::uint16_t bat;
        std::int16_t rssi;
    };
    const Slot slots[RFSensorCount] = {
        {skSHT, 3600, -65}, {skEMC, 3600, -66}, {skEMC, 3600, -71}, {skSHT, 3600, -76}, {skMCU, 3690, -65},
        {skMCU, 3590, -65}, {skMCU, 3490, -65}, {skMCU, 3390, -65}, {skMCU, 3290, -65}, {skMCU, 3600, -65},
        {skMCU, 3600, -65}, {skMCU, 3600, -65}, {skMCU, 3600, -65}, {skMCU, 3600, -65},
    };
    // These fields are dirtied before the init so that the comparison proves type 6 resets SN,
    // Sts, Cnts and Mode rather than just happening to find them zero.
    for (auto& sensor : Modules[0].RFSensors) {
        sensor.SN[2] = 9;
        sensor.Sts = 1;
        sensor.Cnts = 500;
        sensor.Mode = 4;
    }
    InitDevice(Modules[0], 6);
    for (int i = 0; i < RFSensorCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RFSensorBytes(Modules[0].RFSensors[i]), DefaultRecord(slots[i].kind, slots[i].bat, slots[i].rssi));
    }
}

// Relies on the type 6 defaults laid at the start: after types 1 to 5 run, the hand-set SN byte,
// slot 8's battery of 3290 and slot 2's EMC kind all survive.
TEST(InitDevice, OtherTypesLeaveTheSensorSlotsAlone) {
    ClearSensors();
    InitDevice(Modules[0], 6);
    Modules[0].RFSensors[5].SN[0] = 12;
    for (int type = 1; type <= 5; ++type) {
        InitDevice(Modules[0], static_cast<std::uint8_t>(type));
    }
    EXPECT_EQ(Modules[0].RFSensors[5].SN[0], 12);
    EXPECT_EQ(Modules[0].RFSensors[8].Bat, 3290);
    EXPECT_EQ(Modules[0].RFSensors[2].Kind, skEMC);
}

// After ClearSensors, a type 3 init leaves every record at zero, so only type 6 lays defaults.
TEST(InitDevice, StartsWithEmptySlotsWhenNoRFTypeWasChosen) {
    ClearSensors();
    InitDevice(Modules[0], 3);
    for (const auto& sensor : Modules[0].RFSensors) {
        EXPECT_EQ(RFSensorBytes(sensor), (std::array<std::uint8_t, RFRecordSize>{}));
    }
}

// Each byte gets a distinct value 0x01 to 0x20, so the expected image reads 1 to 32 in order. Rssi
// -2 appears as 0xFE, 0xFF, and Sts and Tail take one byte each.
TEST(RFSensorBytes, LaysFieldsOutInRecordOrderLowByteFirst) {
    TRFSensor s;
    s.Head = 0x01;
    s.Kind = 0x02;
    s.Ver = 0x03;
    s.SN = {0x04, 0x05, 0x06, 0x07};
    s.Mode = 0x08;
    s.Cnts = 0x0A09;
    s.Val1 = 0x0C0B;
    s.Val2 = 0x0E0D;
    s.Bat = 0x100F;
    s.Temp = 0x1211;
    s.Aux1 = 0x1413;
    s.Aux2 = 0x1615;
    s.Aux3 = 0x1817;
    s.Aux4 = 0x1A19;
    s.Rssi = -2;
    s.Sts = 0x1D;
    s.Tail = 0x1E;
    s.Cntm = 0x201F;
    const std::array<std::uint8_t, RFRecordSize> expected = {
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
        0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0xFE, 0xFF, 0x1D, 0x1E, 0x1F, 0x20};
    EXPECT_EQ(RFSensorBytes(s), expected);
}

}  // namespace
}  // namespace qvs
