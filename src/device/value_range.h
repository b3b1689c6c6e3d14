#pragma once

// The range a reading may take wherever it comes in from outside (the HTTP interface, a CSV file):
// what its type holds, tenths of the unit in a signed 16-bit word.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace qvs {

constexpr long ValueTenthsMin = std::numeric_limits<std::int16_t>::min();
constexpr long ValueTenthsMax = std::numeric_limits<std::int16_t>::max();

inline bool ValueTenthsFit(long tenths) { return tenths >= ValueTenthsMin && tenths <= ValueTenthsMax; }

// value in its unit, to the nearest tenth; none when that does not fit (or value is not a number).
inline std::optional<std::int16_t> ValueToTenths(double value) {
    const double tenths = std::nearbyint(value * 10.0);
    if (!(tenths >= ValueTenthsMin && tenths <= ValueTenthsMax)) return std::nullopt;
    return static_cast<std::int16_t>(tenths);
}

// "from -3276.8 to 3276.7", for the messages that refuse a value.
inline std::string ValueRangeText() { return "from -3276.8 to 3276.7"; }

}  // namespace qvs
