#pragma once

#include <cstdint>

namespace qvs {

// A module's four groups of readings. The window shows them in three panels (the wood temperatures
// with the wood moistures); kiln runs, value CSV files and the HTTP interface name all four.
enum class TPanel : std::uint8_t { Temp, EMC, Wood, WoodTemp };

constexpr int PanelCount = 4;

}  // namespace qvs
