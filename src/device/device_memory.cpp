/*
 * Builds a module's starting state and turns a sensor slot into its wire bytes. InitDevice records
 * the type and passes the module's memory and slots to InitDeviceMemory. That function zeroes all
 * 256 words and, for a type ValidModuleType accepts, copies that type's column of every
 * InitialWords entry. When the type's profile is RF, it also fills the slots from DefaultSensor.
 * RFSensorBytes stands apart from that path: it lays out one slot in its 32-byte order, which
 * matches the struct offsets the header asserts.
 */
#include "device/device_memory.h"

#include <cstddef>

#include "device/module.h"

namespace qvs {

namespace {

// A word's initial value for each module type, in type order. A value left out would silently start
// at 0, so a column per type is required.
using TypeColumn = std::array<std::int16_t, ModuleTypeCount>;
// Each argument is one type's value, in type order. The requires clause makes a row with too few
// or too many columns a compile error, and consteval keeps the table a compile-time constant.
template <typename... V>
    requires(sizeof...(V) == ModuleTypeCount)
consteval TypeColumn PerType(V... values) {
    return {static_cast<std::int16_t>(values)...};
}

struct InitialWord {
    int index;
    TypeColumn byType;
};

// Words not listed start at 0.
constexpr InitialWord InitialWords[] = {
    {IxIdent, PerType(22, 22, 22, 22, 22, 22)},
    {IxVersion, PerType(120, 216, 313, 413, 513, 605)},
    {IxChanCfg0, PerType(0, 0, 8, 8, 8, 0)},
    {IxChanCfg1, PerType(0, 0, 64, 64, 64, 0)},
    {IxChanCfg2, PerType(0, 0, 8, 8, 8, 0)},
    {IxChanCfg3, PerType(0, 0, 64, 64, 64, 0)},
    {IxChanCfg4, PerType(0, 0, 16, 16, 16, 0)},
    {IxEMCCoef, PerType(0, 71, 65, 65, 65, 65)},
    {IxWoodTempMode, PerType(0, 60, 0, 0, 0, 1)},
    {IxCfg27, PerType(0, 12, 0, 0, 0, 2)},
    {IxCfg28, PerType(1, 1, 1, 1, 1, 1)},
    {IxCfg29, PerType(5, 10, 10, 10, 10, 10)},
    {IxCfg30, PerType(0, 1, 1, 1, 1, 0)},
    {IxVersionAux, PerType(16, 0, 16, 16, 16, 16)},
    {IxWoodState0, PerType(3, 3, 3, 3, 3, 3)},
    {IxWoodState1, PerType(3, 3, 3, 3, 3, 3)},
    {IxWoodState2, PerType(3, 3, 3, 3, 3, 3)},
    {IxWoodState3, PerType(3, 3, 3, 3, 3, 3)},
    {IxWoodState4, PerType(3, 3, 3, 3, 3, 3)},
    {IxWoodState5, PerType(3, 3, 3, 3, 3, 3)},
    {IxWoodState6, PerType(3, 3, 3, 3, 3, 3)},
    {IxWoodState7, PerType(3, 3, 3, 3, 3, 3)},
    // IxWoodState8 starts at 0: it doubles as the common wood temperature.
    {IxWoodState9, PerType(3, 3, 3, 3, 3, 3)},
    {IxCfg110, PerType(0, 0, 1, 1, 1, 2)},
    {IxCfg139, PerType(0, 0, 100, 100, 100, 100)},
    {IxCfg140, PerType(0, 0, 100, 100, 100, 100)},
    {IxWoodType, PerType(3, 3, 3, 3, 3, 3)},
    {IxRFCfg151, PerType(0, 0, 0, 0, 0, 50)},
    {IxRFCfg152, PerType(0, 0, 0, 0, 0, 210)},
    {IxRFCfg153, PerType(0, 0, 0, 0, 0, 100)},
};

// Every default slot starts with version 1, battery 3600, temperature 27, RSSI -65 and tail 10;
// LoadDefaultSensors then overrides some of these per slot.
TRFSensor DefaultSensor(std::uint8_t kind) {
    TRFSensor s;
    s.Head = 1;
    s.Kind = kind;
    s.Ver = 1;
    s.Bat = 3600;
    s.Temp = 27;
    s.Rssi = -65;
    s.Tail = 10;
    return s;
}

// All 14 slots start as MCU sensors. Slots 0 and 3 then become SHT and slots 1 and 2 become EMC,
// each with its own RSSI. Slots 4 to 8 stay MCU but their batteries fall by 100, from 3690 to
// 3290, and slots 9 to 13 keep 3600.
void LoadDefaultSensors(std::array<TRFSensor, RFSensorCount>& RFSensors) {
    for (int slot = 0; slot < RFSensorCount; ++slot) {
        RFSensors[slot] = DefaultSensor(skMCU);
    }
    RFSensors[0] = DefaultSensor(skSHT);
    RFSensors[1] = DefaultSensor(skEMC);
    RFSensors[1].Rssi = -66;
    RFSensors[2] = DefaultSensor(skEMC);
    RFSensors[2].Rssi = -71;
    RFSensors[3] = DefaultSensor(skSHT);
    RFSensors[3].Rssi = -76;
    RFSensors[4].Bat = 3690;
    RFSensors[5].Bat = 3590;
    RFSensors[6].Bat = 3490;
    RFSensors[7].Bat = 3390;
    RFSensors[8].Bat = 3290;
}

// Low byte first: 3600 (0x0E10) goes out as 0x10, then 0x0E.
void PutLowHigh(std::array<std::uint8_t, RFRecordSize>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

void InitDeviceMemory(std::uint8_t type, std::array<Relaxed<std::int16_t>, DevMemSize>& memory,
                      std::array<TRFSensor, RFSensorCount>& sensors) {
    for (auto& word : memory) {
        word = 0;
    }
    // A type outside the profile table leaves memory all zero, so the type - FirstModuleType index
    // below stays inside each column.
    if (!ValidModuleType(type)) {
        return;
    }
    for (const InitialWord& w : InitialWords) {
        memory[w.index] = w.byType[type - FirstModuleType];
    }
    // Only RF types write the slots; for other types the sensors array is left as the caller
    // passed it.
    if (ProfileOf(type).RF) {
        LoadDefaultSensors(sensors);
    }
}

void InitDevice(TModule& module, std::uint8_t type) {
    module.DevType = type;
    InitDeviceMemory(type, module.DevMem, module.RFSensors);
}

std::array<std::uint8_t, RFRecordSize> RFSensorBytes(const TRFSensor& sensor) {
    std::array<std::uint8_t, RFRecordSize> out{};
    out[0] = sensor.Head;
    out[1] = sensor.Kind;
    out[2] = sensor.Ver;
    for (std::size_t i = 0; i < sensor.SN.size(); ++i) {
        out[3 + i] = sensor.SN[i];
    }
    out[7] = sensor.Mode;
    PutLowHigh(out, 8, sensor.Cnts);
    PutLowHigh(out, 10, sensor.Val1);
    PutLowHigh(out, 12, sensor.Val2);
    PutLowHigh(out, 14, sensor.Bat);
    PutLowHigh(out, 16, sensor.Temp);
    PutLowHigh(out, 18, sensor.Aux1);
    PutLowHigh(out, 20, sensor.Aux2);
    PutLowHigh(out, 22, sensor.Aux3);
    PutLowHigh(out, 24, sensor.Aux4);
    // The signed RSSI keeps its two's-complement bits: -65 becomes 0xFFBF and is sent as 0xBF,
    // 0xFF.
    PutLowHigh(out, 26, static_cast<std::uint16_t>(sensor.Rssi.load()));
    out[28] = sensor.Sts;
    out[29] = sensor.Tail;
    PutLowHigh(out, 30, sensor.Cntm);
    return out;
}

}  // namespace qvs
