#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvs {

// Name of a simulated module type, as shown in the status strip.
std::string DeviceTypeName(int tipQVS);

// Display text of one simulated reading held in tenths: "---" when off, empty when not ready,
// "xxx" on error, otherwise the reading with one decimal ("p" before it when passive).
// `decimalSeparator` is the user's regional one (any UTF-8 text, usually "." or ",").
std::string FormatValue(std::int32_t state, bool ready, bool error, std::int32_t value,
                        std::string_view decimalSeparator);

}  // namespace qvs
