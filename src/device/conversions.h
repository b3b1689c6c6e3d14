#pragma once

#include <array>
#include <cstdint>

namespace qvs {

// Conversions of simulated readings into the raw values that wireless sensors send.
// Moistures and EMC are hundredths of a percent unless a function says tenths.
// Table points are numbered from 1 as in the calibration sheets: point i is
// element [i - 1]; rows are numbered 1 (EMC sensor) and 2..5 (species groups 1..4).

constexpr int RawPointCount = 9;
constexpr int MoistureRowCount = 5;
constexpr int CorrPointCount = 8;
constexpr int EMCRow = 1;
constexpr int DefaultWoodGroup = 3;

constexpr std::array<std::int16_t, RawPointCount> RawAxis = {400, 500, 600, 700, 800, 900, 1000, 1100, 1200};

// Moisture at each point of RawAxis; every row falls as the raw value rises.
constexpr std::array<std::array<std::int16_t, RawPointCount>, MoistureRowCount> MoistureRows = {{
    {4200, 3500, 2800, 2100, 1700, 1350, 1080, 740, 200},    // EMC sensor
    {7620, 4120, 2090, 1570, 1250, 970, 740, 490, 0},        // species group 1
    {8720, 4770, 2490, 1900, 1540, 1220, 970, 680, 100},     // species group 2
    {9820, 5430, 2880, 2230, 1830, 1480, 1190, 880, 260},    // species group 3
    {10900, 6100, 3290, 2560, 2120, 1740, 1420, 1070, 370},  // species group 4
}};

// Wood temperature correction factor by moisture.
constexpr std::array<std::int16_t, CorrPointCount> CorrMoisture = {500,  1000, 1500, 2000,
                                                                   3000, 5000, 7000, 10000};
constexpr std::array<std::int16_t, CorrPointCount> CorrFactor = {1500, 1250, 1091, 1000, 915, 843, 812, 787};

// The line through (x0, y0) and (x1, y1) at x, the division truncating toward zero;
// y0 when x0 and x1 coincide.
std::int32_t Interpolate(std::int16_t x0, std::int16_t x1, std::int16_t y0, std::int16_t y1, std::int16_t x);

// Point i (2..9) such that the row values at i and i - 1 enclose v; values beyond the
// row's ends give the end segments, whose lines are extended. A row outside 1..5 is
// read as the default species group's row.
int FindSegment(std::int16_t v, int row);

// Moisture m as a sensor at temperature t would read it; t = 0 leaves it unchanged.
std::int16_t WoodTempCorrection(std::int16_t m, std::int16_t t);

// Raw reading of a wood sensor for moisture m at compensation temperature t (0 = none).
// A group outside 1..4 converts as the default group 3.
std::int16_t WoodToRaw(std::int16_t m, std::int16_t t, std::uint8_t group);

// Raw reading of an EMC sensor for EMC m at temperature t (whole degrees C) with the
// module's EMC temperature coefficient c.
std::int16_t EMCToRaw(std::int16_t m, std::int16_t t, std::int16_t c);

// Equilibrium moisture content (percent) of wood in air at tf degrees F and h percent
// relative humidity (Hailwood-Horrobin, Wood Handbook form).
double EMCFromClimate(double tf, double h);

// Relative humidity (percent, 0..100) at which the EMC at tf reaches target, searched
// in shrinking steps from start. A target no humidity reaches gives the nearer bound.
double RHFromEMC(double tf, double target, double start);

double CelsiusToFahrenheit(double c);

// Relative humidity in tenths of a percent for EMC m (tenths) at t (tenths of degrees C);
// previous (tenths) is where the search starts.
std::int16_t EMCToHumidity(std::int16_t m, std::int16_t t, std::int16_t previous);

}  // namespace qvs
