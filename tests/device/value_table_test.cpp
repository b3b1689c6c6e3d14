/*
 * Checks two helpers on module 1's value slots: SetValueReady, which sets a slot's Ready flag, and
 * GetRFValues, which packs one RF slot into eight bytes. Each four-byte group is a little-endian
 * word of hundredths, then a ready byte and an error byte. In the cases shown, air slots 0 to 3
 * give temperature then EMC, wood slots 4 to 13 give one wood moisture followed by zeros, and
 * other slots give all zeros. All tests share the global table, so the fixture clears it before
 * each packing test.
 */
#include "device/value_table.h"
#include "device/module.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace qvs {
namespace {

// A run's module table for these tests; most work on module 1.
TModuleTable Modules;

using Bytes = std::array<std::uint8_t, 8>;

Bytes RFValues(int rfSlot) {
    std::uint8_t buffer[8];
    for (auto& b : buffer) {
        b = 0xEE;  // so that a byte left unwritten shows
    }
    GetRFValues(Modules[0].Values, rfSlot, buffer);
    Bytes out;
    std::copy(std::begin(buffer), std::end(buffer), out.begin());
    return out;
}

void Set(int slot, std::int16_t value, bool ready, bool error) {
    Modules[0].Values[slot].Value = value;
    Modules[0].Values[slot].Ready = ready;
    Modules[0].Values[slot].Error = error;
}

TEST(SetValueReady, FollowsTheFlagUnlessTheSensorIsOff) {
    struct Case {
        std::int32_t state;
        bool before;
        bool passed;
        bool after;
    };
    // Any nonzero state, even 7 or -1, copies the passed flag into Ready, while state 0 clears
    // Ready whatever is passed; State itself never changes.
    const Case cases[] = {
        {0, false, true, false}, {0, true, true, false},  {0, true, false, false},
        {1, false, true, true},  {1, true, false, false}, {2, false, true, true},
        {2, true, false, false}, {7, false, true, true},  {-1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " passed " << c.passed);
        Modules[0].Values[12].State = c.state;
        Modules[0].Values[12].Ready = c.before;
        SetValueReady(Modules[0].Values, 12, c.passed);
        EXPECT_EQ(Modules[0].Values[12].Ready, c.after);
        EXPECT_EQ(Modules[0].Values[12].State, c.state);
    }
}

// Has no expectations: it passes when the calls with slot -1 and ValueCount return.
TEST(SetValueReady, IgnoresASlotOutsideTheTable) {
    SetValueReady(Modules[0].Values, -1, true);
    SetValueReady(Modules[0].Values, ValueCount, true);
}

class RFValuesTest : public testing::Test {
protected:
    // Zeroes every slot so that values set by an earlier test do not show in the packed bytes.
    void SetUp() override { Modules[0].Values.fill(TSensorValue{}); }
};

TEST_F(RFValuesTest, AirSlotGivesTemperatureThenEMCOfTheSameNumber) {
    Set(VTemp1, 253, true, false);
    Set(VEMC1, 120, true, true);
    // 253 tenths become 2530 hundredths, 0x09E2, giving bytes 226 and 9, then ready 1 and error 0;
    // EMC 120 becomes 1200, 0x04B0, giving 176 and 4.
    EXPECT_EQ(RFValues(0), (Bytes{226, 9, 1, 0, 176, 4, 1, 1}));

    Set(VTemp1 + 3, 10, false, true);  // temperature 4
    Set(VEMC1 + 3, 20, true, false);   // EMC 4
    EXPECT_EQ(RFValues(3), (Bytes{100, 0, 0, 1, 200, 0, 1, 0}));
}

TEST_F(RFValuesTest, WoodSlotGivesItsMoistureAndFourZeroBytes) {
    Set(VWood1, 1, true, false);
    Set(VWood1 + 9, 305, true, true);  // wood moisture 10
    Set(VWoodTemp1, 999, true, true);  // must not leak into the second group
    EXPECT_EQ(RFValues(4), (Bytes{10, 0, 1, 0, 0, 0, 0, 0}));
    // RF slot 13 is wood moisture 10: 305 tenths become 3050 hundredths, 0x0BEA, followed by ready
    // 1 and error 1.
    EXPECT_EQ(RFValues(13), (Bytes{0xEA, 0x0B, 1, 1, 0, 0, 0, 0}));
}

TEST_F(RFValuesTest, KeepsOnlyTheLow16BitsOfTheHundredths) {
    const struct {
        std::int16_t tenths;
        std::uint8_t low;
        std::uint8_t high;
    } cases[] = {
        {4000, 64, 156},     // 40000
        {-253, 0x1E, 0xF6},  // -2530
        {3277, 0x02, 0x80},  // 32770 wraps to a negative word
        {-32768, 0x00, 0x00},
    };
    // For example, 4000 tenths give 40000, 0x9C40, so low is 64 and high is 156; -32768 gives
    // -327680, whose low 16 bits are zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tenths);
        Set(VWood1 + 4, c.tenths, false, false);
        EXPECT_EQ(RFValues(8), (Bytes{c.low, c.high, 0, 0, 0, 0, 0, 0}));
    }
}

TEST_F(RFValuesTest, SlotOutsideTheSensorsGivesZeros) {
    Set(VTemp1, 100, true, true);
    EXPECT_EQ(RFValues(14), Bytes{});
    EXPECT_EQ(RFValues(-1), Bytes{});
}

}  // namespace
}  // namespace qvs
