#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/value_table.h"

namespace qvs {

// The three "follow sensor 1" flags of a value table.
struct TFollowFlags {
    bool Temp = false;
    bool EMC = false;
    bool Wood = false;
};

// A value CSV file that cannot be imported; the message names the row.
class TValueCsvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One checked row: the entry it sets and what it sets there.
struct TValueCsvRow {
    int Slot = 0;  // index into the value table
    std::int16_t Value = 0;
    std::int32_t State = 0;
    bool Ready = false;
    bool Error = false;
    std::optional<bool> Follow;  // only on sensor 1 of temp, emc and wood
};

// Header "panel,index,value,state,ready,error,follow", then one row per entry the user can set
// (the summaries are computed, so they are left out): value in the panel's unit with one
// decimal, state off/passive/active (another number as it stands), flags 0 or 1.
std::string WriteValueCsv(std::span<const TSensorValue, ValueCount> values, TFollowFlags follow);

// Checks every row; throws TValueCsvError naming the first bad one. Rows may come in any order
// and any subset; an entry given twice is an error.
std::vector<TValueCsvRow> ParseValueCsv(std::string_view text);

// Sets what checked rows say; cannot fail.
void ApplyValueCsv(const std::vector<TValueCsvRow>& rows, std::span<TSensorValue, ValueCount> values,
                   TFollowFlags& follow);

}  // namespace qvs
