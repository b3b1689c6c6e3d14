#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/relaxed.h"

namespace qvs {

// Word indexes of the device memory; the same for every module type.
enum : int {
    IxIdent = 0,
    IxVersion = 1,
    IxChanCfg0 = 18,
    IxChanCfg1 = 19,
    IxChanCfg2 = 20,
    IxChanCfg3 = 21,
    IxChanCfg4 = 22,
    IxEMCCoef = 25,
    IxWoodTempMode = 26,
    IxCfg27 = 27,
    IxCfg28 = 28,
    IxCfg29 = 29,
    IxCfg30 = 30,
    IxVersionAux = 31,
    IxEMC1 = 65,
    IxTemp1 = 66,
    IxEMC2 = 67,
    IxTemp2 = 68,
    IxAirReady = 69,
    IxAirError = 70,
    IxWood1 = 90,
    IxWood2 = 91,
    IxWood3 = 92,
    IxWood4 = 93,
    IxWood5 = 94,
    IxWood6 = 95,
    IxWood7 = 96,
    IxWood8 = 97,
    IxWoodReady = 98,
    IxWoodError = 99,
    IxWoodState0 = 100,
    IxWoodState1 = 101,
    IxWoodState2 = 102,
    IxWoodState3 = 103,
    IxWoodState4 = 104,
    IxWoodState5 = 105,
    IxWoodState6 = 106,
    IxWoodState7 = 107,
    IxWoodState8 = 108,
    IxWoodState9 = 109,
    IxCfg110 = 110,
    IxCfg139 = 139,
    IxCfg140 = 140,
    IxWoodType = 150,
    IxRFCfg151 = 151,
    IxRFCfg152 = 152,
    IxRFCfg153 = 153,
    IxRFCfg154 = 154,
    IxRFCfg155 = 155,
    IxAux200 = 200,
    IxEMC3 = 231,
    IxEMC4 = 232,
    IxExt1 = 233,
    IxExt2 = 234,
    IxExt3 = 235,
    IxExt4 = 236,
    IxExtReady = 240,
    IxExtError = 241,
    IxTemp3 = 247,
    IxTemp4 = 248,
    IxWood9 = 249,
    IxWood10 = 250,
};

constexpr int DevMemSize = 256;
constexpr int RFSensorCount = 14;
constexpr int RFRecordSize = 32;

// Sensor kinds of an RF slot.
enum : std::uint8_t {
    skMCU = 16,
    skMCD = 17,
    skSHT = 32,
    skEMC = 33,
};

// One wireless sensor slot. Every 16-bit field sits at an even offset, so the
// natural layout is the 32-byte record the master reads; each field is read and
// written whole by both threads.
struct TRFSensor {
    Relaxed<std::uint8_t> Head;
    Relaxed<std::uint8_t> Kind;
    Relaxed<std::uint8_t> Ver;
    std::array<Relaxed<std::uint8_t>, 4> SN;
    Relaxed<std::uint8_t> Mode;
    Relaxed<std::uint16_t> Cnts;
    Relaxed<std::uint16_t> Val1;
    Relaxed<std::uint16_t> Val2;
    Relaxed<std::uint16_t> Bat;
    Relaxed<std::uint16_t> Temp;
    Relaxed<std::uint16_t> Aux1;
    Relaxed<std::uint16_t> Aux2;
    Relaxed<std::uint16_t> Aux3;
    Relaxed<std::uint16_t> Aux4;
    Relaxed<std::int16_t> Rssi;
    Relaxed<std::uint8_t> Sts;
    Relaxed<std::uint8_t> Tail;
    Relaxed<std::uint16_t> Cntm;
};

static_assert(sizeof(TRFSensor) == RFRecordSize);
static_assert(offsetof(TRFSensor, Mode) == 7);
static_assert(offsetof(TRFSensor, Cnts) == 8);
static_assert(offsetof(TRFSensor, Rssi) == 26);
static_assert(offsetof(TRFSensor, Sts) == 28);
static_assert(offsetof(TRFSensor, Cntm) == 30);

// The type's initial words into memory (all zero for a type outside the profile table), and for the RF
// type the default sensor slots into sensors.
void InitDeviceMemory(std::uint8_t type, std::array<Relaxed<std::int16_t>, DevMemSize>& memory,
                      std::array<TRFSensor, RFSensorCount>& sensors);

// The 32 bytes of a slot as the master reads them, 16-bit fields low byte first.
std::array<std::uint8_t, RFRecordSize> RFSensorBytes(const TRFSensor& sensor);

}  // namespace qvs
