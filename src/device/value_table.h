#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/relaxed.h"

namespace qvs {

// One simulated reading, in tenths of its unit.
struct TSensorValue {
    Relaxed<std::int16_t> Value;
    Relaxed<bool> Ready;
    Relaxed<bool> Error;
    Relaxed<std::int32_t> State;  // 0 off, 1 passive, 2 active; others kept as they are
};

constexpr int ValueCount = 25;
constexpr int RFIdCount = 14;

// Slots of Values.
enum : int {
    VTemp1 = 0,  // air temperatures 1..4 at 0..3
    VTempSummary = 4,
    VEMC1 = 5,  // EMC 1..4 at 5..8
    VEMCSummary = 9,
    VWood1 = 10,  // wood moistures 1..10 at 10..19
    VWoodSummary = 20,
    VWoodTemp1 = 21,  // wood temperatures 1..4 at 21..24
};

using TValueTable = std::array<TSensorValue, ValueCount>;

void SetValueReady(TValueTable& values, int slot, bool ready);
// Two 4-byte groups (value x 10 low byte first, ready, error) for RF slot 0..13.
void GetRFValues(const TValueTable& values, int rfSlot, std::uint8_t (&buffer)[8]);

}  // namespace qvs
