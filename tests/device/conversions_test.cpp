/*
 * Checks the integer and floating-point conversions between moisture, temperature, humidity and
 * the device's raw values, pinning each one with worked values and edge cases. WoodToRaw rests on
 * segment lookup and truncating interpolation, and is tested together with its temperature
 * correction and the inverse search over it. EMCToRaw is tested including a zero divisor, and the
 * climate formulas together with their inverse. Sweeps of extreme 16-bit inputs check that
 * out-of-range groups behave as group 3 and that humidity stays within 0 to 1000.
 */
#include "device/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qvs {
namespace {

// One WoodToRaw case: moisture and temperature as the function takes them, the species group, and
// the expected raw value.
struct RawCase {
    std::string name;
    std::int16_t moisture;
    std::int16_t temperature;
    std::uint8_t group;
    std::int16_t raw;
};

// Test names and failure messages show the case by its name.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class WoodToRawCases : public testing::TestWithParam<RawCase> {};

TEST_P(WoodToRawCases, GivesTheCalibratedRawValue) {
    const RawCase& c = GetParam();
    EXPECT_EQ(WoodToRaw(c.moisture, c.temperature, c.group), c.raw);
}

// The three cases around 1825 show interpolation on both sides of a table point and at the point
// itself. Groups outside 1 to 4 convert as group 3.
INSTANTIATE_TEST_SUITE_P(Conversions, WoodToRawCases,
                         testing::Values(RawCase{"group1_at_15_percent", 1500, 0, 1, 721},
                                         RawCase{"group2_at_15_percent", 1500, 0, 2, 811},
                                         RawCase{"group3_at_15_percent", 1500, 0, 3, 893},
                                         RawCase{"group4_at_15_percent", 1500, 0, 4, 974},
                                         RawCase{"below_table_point", 1815, 0, 3, 803},
                                         RawCase{"at_table_point", 1825, 0, 3, 800},
                                         RawCase{"above_table_point", 1835, 0, 3, 798},
                                         RawCase{"dry_wood_extends_last_segment", 0, 0, 1, 1199},
                                         RawCase{"group0_converts_as_group3", 1500, 0, 0, 893},
                                         RawCase{"group5_converts_as_group3", 1500, 0, 5, 893},
                                         RawCase{"group200_converts_as_group3", 1500, 0, 200, 893}),
                         [](const testing::TestParamInfo<RawCase>& info) { return info.param.name; });

TEST(Conversions, InterpolateTruncatesTowardZero) {
    // 1480 to 1830 maps onto 900 to 800, so 1505 gives 900 + 25 x -100 / 350 = 900 - 7.14,
    // truncated to 893.
    EXPECT_EQ(Interpolate(1480, 1830, 900, 800, 1505), 893);
    EXPECT_EQ(Interpolate(0, 3, 0, -10, 1), -3);  // -3.33 truncates up, not down to -4
    // Equal x ends would divide by zero; the first y value is returned instead.
    EXPECT_EQ(Interpolate(500, 500, 7, 9, 1234), 7);
}

TEST(Conversions, FindSegmentCoversTheRowAndItsEnds) {
    EXPECT_EQ(FindSegment(1505, 4), 6);   // between 1830 and 1480
    EXPECT_EQ(FindSegment(1830, 4), 6);   // a table point belongs to the segment below it
    EXPECT_EQ(FindSegment(20000, 4), 2);  // wetter than the table: first segment extended
    EXPECT_EQ(FindSegment(-100, 4), 9);   // drier than the table: last segment extended
    EXPECT_EQ(FindSegment(1505, 0), FindSegment(1505, 4));
}

TEST(Conversions, EMCToRawUsesTheTemperatureCoefficient) {
    // At the same EMC a lower temperature gives a higher raw value, 956 at 0 against 949 at 25.
    EXPECT_EQ(EMCToRaw(1200, 25, 65), 949);
    EXPECT_EQ(EMCToRaw(1200, 0, 65), 956);
    EXPECT_EQ(EMCToRaw(0, 25, 65), 1237);
}

TEST(Conversions, EMCToRawSurvivesADivisionByZero) {
    // 1000 x 100 / 100000 cancels the denominator: the quotient has no integer value.
    EXPECT_EQ(EMCToRaw(1200, 1000, 100), EMCToRaw(0, 0, 0));
}

TEST(Conversions, WoodTempCorrection) {
    // At 0 degrees the correction returns the moisture unchanged, even at the int16 bound.
    for (std::int16_t m : {-500, 0, 300, 1500, 9999, 32767}) {
        EXPECT_EQ(WoodTempCorrection(m, 0), m) << m;
    }
    // 20 % at 27 degrees: factor 1000, 27 x (108 - 1000) = -24084, so 2000 x 0.75916.
    EXPECT_EQ(WoodTempCorrection(2000, 27), 1518);
}

TEST(Conversions, WoodToRawReportsTheMoistureTheCorrectionTurnsIntoTheValue) {
    const std::int16_t m = 1500;
    const std::int16_t t = 27;
    // Steps d up from m to the smallest moisture whose corrected value reaches m. WoodToRaw at
    // temperature t must then match WoodToRaw of that moisture at 0 degrees.
    std::int16_t d = m;
    while (WoodTempCorrection(d, t) < m) ++d;
    EXPECT_GT(d, m);
    EXPECT_EQ(WoodToRaw(m, t, 3), WoodToRaw(static_cast<std::int16_t>(d), 0, 3));
}

TEST(Conversions, WoodToRawSearchStopsAtTheTopOfTheRange) {
    // At 27 degrees no moisture corrects up to 327.67 %: the search ends at the bound.
    EXPECT_EQ(WoodToRaw(32767, 27, 3), WoodToRaw(32767, 0, 3));
    EXPECT_EQ(WoodToRaw(32767, 0, 3), -122);  // first segment extended, no wrap to the other end
}

TEST(Conversions, WoodToRawAcceptsEveryExtremeInput) {
    // Every pair of these values is tried with groups 0, 5 and 255, and each must match group 3,
    // including the int16 minimum.
    const std::int16_t extremes[] = {std::numeric_limits<std::int16_t>::min(), -1, 0, 1, 187, 1500, 32767};
    for (std::int16_t m : extremes) {
        for (std::int16_t t : extremes) {
            const std::int16_t group3 = WoodToRaw(m, t, 3);
            for (std::uint8_t g : {0, 5, 255}) {
                EXPECT_EQ(WoodToRaw(m, t, g), group3) << m << " " << t << " " << int(g);
            }
        }
    }
}

TEST(Conversions, HailwoodHorrobinAndItsInverse) {
    // 60 % humidity gives about 10.84 % EMC, and the inverse started from 0 lands near 59.84 and
    // converts back to within 0.03.
    const double emc = EMCFromClimate(77, 60);
    EXPECT_NEAR(emc, 10.84, 0.01);
    const double rh = RHFromEMC(77, emc, 0);
    EXPECT_NEAR(EMCFromClimate(77, rh), emc, 0.03);
    EXPECT_NEAR(rh, 59.84, 0.02);
    // Starting the inverse at the exact humidity returns that humidity unchanged.
    EXPECT_DOUBLE_EQ(RHFromEMC(77, EMCFromClimate(77, 43.5), 43.5), 43.5);
    EXPECT_DOUBLE_EQ(CelsiusToFahrenheit(100), 212);
}

TEST(Conversions, RHFromEMCStaysWithinZeroToHundredPercent) {
    // The result is clamped to the range: an EMC of 1200 gives 100 and -5 gives 0, whatever the
    // start, NaN included.
    EXPECT_DOUBLE_EQ(RHFromEMC(77, 1200, 0), 100);
    EXPECT_DOUBLE_EQ(RHFromEMC(77, 1200, 99.9), 100);
    EXPECT_DOUBLE_EQ(RHFromEMC(77, -5, 50), 0);
    EXPECT_DOUBLE_EQ(RHFromEMC(77, -5, std::nan("")), 0);
    // A start beyond the pole (about 120 %) is brought back into range first.
    EXPECT_NEAR(RHFromEMC(77, EMCFromClimate(77, 60), 150), 60, 0.2);
}

TEST(Conversions, EMCToHumidity) {
    // The last argument is a starting humidity; starting from it or from 0 gives the same 596
    // here, on a 0 to 1000 scale.
    EXPECT_EQ(EMCToHumidity(108, 250, 0), 596);
    EXPECT_EQ(EMCToHumidity(108, 250, 596), 596);
    EXPECT_EQ(EMCToHumidity(12000, 250, 0), 1000);
    EXPECT_EQ(EMCToHumidity(-100, 250, 500), 0);
}

TEST(Conversions, EMCToHumidityAcceptsEveryExtremeInput) {
    const std::int16_t extremes[] = {
        std::numeric_limits<std::int16_t>::min(), -250, 0, 108, 250, 12000, 32767};
    // All 343 combinations of moisture, temperature and starting value must stay within 0 to 1000.
    for (std::int16_t m : extremes) {
        for (std::int16_t t : extremes) {
            for (std::int16_t previous : extremes) {
                const std::int16_t rh = EMCToHumidity(m, t, previous);
                EXPECT_GE(rh, 0);
                EXPECT_LE(rh, 1000);
            }
        }
    }
}

}  // namespace
}  // namespace qvs
