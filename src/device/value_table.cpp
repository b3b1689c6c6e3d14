#include "device/value_table.h"

#include <cstddef>

namespace qvs {

namespace {

constexpr int AirSensorCount = 4;
constexpr int FirstWoodSensorSlot = 4;

// Hundredths low byte first, then the ready and error bytes.
void PutValueGroup(const TSensorValue& v, std::uint8_t* group) {
    // Only the low 16 bits of the hundredths go out, as the device word would hold them.
    const auto hundredths = static_cast<std::uint16_t>(static_cast<std::int32_t>(v.Value) * 10);
    group[0] = static_cast<std::uint8_t>(hundredths & 0xFF);
    group[1] = static_cast<std::uint8_t>(hundredths >> 8);
    group[2] = v.Ready ? 1 : 0;
    group[3] = v.Error ? 1 : 0;
}

}  // namespace

void SetValueReady(TValueTable& values, int slot, bool ready) {
    if (slot < 0 || slot >= ValueCount) {
        return;
    }
    TSensorValue& v = values[slot];
    v.Ready = v.State != 0 && ready;
}

void GetRFValues(const TValueTable& values, int rfSlot, std::uint8_t (&buffer)[8]) {
    for (auto& b : buffer) {
        b = 0;
    }
    if (rfSlot < 0 || rfSlot >= RFIdCount) {
        return;
    }
    if (rfSlot < AirSensorCount) {
        PutValueGroup(values[VTemp1 + rfSlot], buffer);
        PutValueGroup(values[VEMC1 + rfSlot], buffer + 4);
    } else {
        PutValueGroup(values[VWood1 + rfSlot - FirstWoodSensorSlot], buffer);
    }
}

}  // namespace qvs
