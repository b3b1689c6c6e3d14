#include "device/conversions.h"

#include <cmath>
#include <limits>

namespace qvs {

namespace {

constexpr std::int16_t MaxWord = std::numeric_limits<std::int16_t>::max();
constexpr int MaxHumiditySearchPasses = 1000;
constexpr double MinHumidity = 0.0;
constexpr double MaxHumidity = 100.0;

// Low 16 bits of an integer, as a 16-bit field keeps it.
std::int16_t Low16(std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Nearest integer, ties to even. A value no 64-bit integer holds (or NaN) gives the
// processor's "integer indefinite", whose low 16 bits are 0, instead of undefined behaviour.
std::int64_t Nearest(double x) {
    constexpr double Limit = 9223372036854775808.0;  // 2^63
    if (!(x >= -Limit && x < Limit)) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(std::nearbyint(x));
}

std::int16_t RowPoint(int row, int point) { return MoistureRows[row - 1][point - 1]; }
std::int16_t RawPoint(int point) { return RawAxis[point - 1]; }

// Raw value on the segment (i - 1, i) of a row at moisture v.
std::int16_t RawOnSegment(int row, std::int16_t v) {
    const int i = FindSegment(v, row);
    return Low16(Interpolate(RowPoint(row, i), RowPoint(row, i - 1), RawPoint(i), RawPoint(i - 1), v));
}

double HumidityStep(double diff) {
    if (diff > 30) return 15;
    if (diff > 20) return 10;
    if (diff > 10) return 5;
    if (diff > 5) return 3;
    if (diff > 1) return 0.5;
    if (diff > 0.5) return 0.3;
    if (diff > 0.1) return 0.05;
    if (diff > 0.05) return 0.03;
    if (diff > 0.03) return 0.01;
    return 0;  // also for NaN: nothing to search for
}

}  // namespace

std::int32_t Interpolate(std::int16_t x0, std::int16_t x1, std::int16_t y0, std::int16_t y1, std::int16_t x) {
    const std::int16_t d = Low16(static_cast<std::int32_t>(x1) - x0);
    if (d == 0) {
        return y0;
    }
    const std::int64_t rise = static_cast<std::int64_t>(y1) - y0;
    const std::int64_t run = static_cast<std::int64_t>(x) - x0;
    return static_cast<std::int32_t>(y0 + rise * run / d);
}

int FindSegment(std::int16_t v, int row) {
    if (row < 1 || row > MoistureRowCount) {
        row = DefaultWoodGroup + 1;
    }
    int i = RawPointCount;
    while (i > 2 && RowPoint(row, i - 1) < v) {
        --i;
    }
    return i;
}

std::int16_t WoodTempCorrection(std::int16_t m, std::int16_t t) {
    int i = 1;
    while (i < CorrPointCount && CorrMoisture[i - 1] < m) {
        ++i;
    }
    if (i == 1) {
        i = 2;
    }
    const std::int64_t f =
        Interpolate(CorrMoisture[i - 2], CorrMoisture[i - 1], CorrFactor[i - 2], CorrFactor[i - 1], m);
    const std::int64_t t64 = t;
    const std::int64_t scaled = m * (t64 * (4 * t64 - f) + 100000);
    return Low16(Nearest(static_cast<double>(scaled) / 100000.0));
}

std::int16_t WoodToRaw(std::int16_t m, std::int16_t t, std::uint8_t group) {
    if (group < 1 || group > 4) {
        group = DefaultWoodGroup;
    }
    const int row = group + 1;
    // The reported moisture is the smallest one the correction turns into m; a correction
    // that never reaches m (factor zero or negative) ends the search at the top of the range.
    std::int16_t d = m;
    if (t != 0) {
        while (d < MaxWord && WoodTempCorrection(d, t) < m) {
            ++d;
        }
    }
    // Kept within the word so the end segment goes on instead of jumping to the other end.
    const std::int16_t offset = static_cast<std::int16_t>(d > MaxWord - 5 ? MaxWord : d + 5);
    return RawOnSegment(row, offset);
}

std::int16_t EMCToRaw(std::int16_t m, std::int16_t t, std::int16_t c) {
    double x = 0;
    if (m != 0) {
        const std::int32_t tc = static_cast<std::int32_t>(t) * c;
        x = m / (1.0 - tc / 100000.0);
    }
    return RawOnSegment(EMCRow, Low16(Nearest(x)));
}

double EMCFromClimate(double tf, double h) {
    const double rh = h / 100;
    const double w = 330 + 0.452 * tf + 0.00415 * tf * tf;
    const double k = 0.791 + 0.000463 * tf - 0.000000844 * tf * tf;
    const double k1 = 6.34 + 0.000775 * tf - 0.0000935 * tf * tf;
    const double k2 = 1.09 + 0.0284 * tf - 0.0000904 * tf * tf;
    const double kh = k * rh;
    const double k1k2kh2 = k1 * k2 * kh * kh;
    return (1800 / w) * (kh / (1 - kh) + (k1 * kh + 2 * k1k2kh2) / (1 + k1 * kh + k1k2kh2));
}

double RHFromEMC(double tf, double target, double start) {
    // Humidity outside 0..100 % has no meaning and, past the equation's pole near 120 %,
    // would carry the search away from any high target for ever.
    double h = start;
    if (!(h >= MinHumidity)) {
        h = MinHumidity;
    } else if (h > MaxHumidity) {
        h = MaxHumidity;
    }
    for (int pass = 0; pass < MaxHumiditySearchPasses; ++pass) {
        const double e = EMCFromClimate(tf, h);
        const double step = HumidityStep(std::fabs(e - target));
        if (step == 0 || e == target) {
            return h;
        }
        double next = e > target ? h - step : h + step;
        if (next < MinHumidity) {
            if (h == MinHumidity) {
                return h;
            }
            next = MinHumidity;
        } else if (next > MaxHumidity) {
            if (h == MaxHumidity) {
                return h;
            }
            next = MaxHumidity;
        }
        h = next;
    }
    return h;
}

double CelsiusToFahrenheit(double c) { return 1.8 * c + 32; }

std::int16_t EMCToHumidity(std::int16_t m, std::int16_t t, std::int16_t previous) {
    const double rh = RHFromEMC(CelsiusToFahrenheit(t / 10.0), m / 10.0, previous / 10.0);
    return Low16(Nearest(10 * rh));
}

}  // namespace qvs
