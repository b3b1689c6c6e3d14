/*
 * Tests two text helpers: DeviceTypeName, which names a device from its type number, and
 * FormatValue, which turns a state, the ready and error flags and a value in tenths into display
 * text. The first rule that applies wins: off, then not ready, then error, then the number with
 * one decimal.
 */
#include "settings/value_texts.h"

#include <gtest/gtest.h>

#include <climits>

#include "settings/settings_records.h"

namespace qvs {
namespace {

// Types 1 to 6 each have their own name; 0, 7, 255 and -1 all fall back to "QVS-xx".
TEST(DeviceTypeName, NamesEveryTypeAndAFallback) {
    const struct {
        int tipQVS;
        const char* name;
    } cases[] = {
        {1, "QVS-T1_1.20"}, {2, "QVS-T1_2.16"}, {3, "QVS-T2_3.xx"}, {4, "QVS-T2_4.xx"}, {5, "QVS-T2_5.xx"},
        {6, "QVS-RF_6.xx"}, {0, "QVS-xx"},      {7, "QVS-xx"},      {255, "QVS-xx"},    {-1, "QVS-xx"},
    };
    for (const auto& c : cases) {
        // Streaming tipQVS after the check labels a failing case with its number.
        EXPECT_EQ(DeviceTypeName(c.tipQVS), c.name) << c.tipQVS;
    }
}

// One row of the FormatValue table: the inputs, the separator placed before the last digit, and
// the expected text.
struct FormatCase {
    const char* name;
    std::int32_t state;
    bool ready;
    bool error;
    std::int32_t value;
    const char* separator;
    const char* text;
};

// State 0 gives "---" even when not ready and in error; 1 adds a "p" prefix; any other state
// formats like 2. For example, 455 in tenths becomes "45.5", and as passive "p45.5". INT_MIN and
// INT_MAX format without wrapping.
TEST(FormatValue, FirstApplyingRuleGivesTheText) {
    const FormatCase cases[] = {
        {"off_wins_over_not_ready_and_error", 0, false, true, 300, ".", "---"},
        {"not_ready_is_empty", 2, false, true, 300, ".", ""},
        {"error_when_ready", 2, true, true, 300, ".", "xxx"},
        {"passive_has_p", 1, true, false, 455, ".", "p45.5"},
        {"active", 2, true, false, 300, ".", "30.0"},
        {"unknown_state_as_active", 7, true, false, 300, ".", "30.0"},
        {"negative_below_one", 2, true, false, -5, ".", "-0.5"},
        {"passive_negative", 1, true, false, -123, ".", "p-12.3"},
        {"zero", 2, true, false, 0, ".", "0.0"},
        {"large", 2, true, false, 12000, ".", "1200.0"},
        {"comma_separator", 2, true, false, 300, ",", "30,0"},
        {"multibyte_separator", 2, true, false, 15, "\xd9\xab",
         "1\xd9\xab"
         "5"},
        {"smallest_int", 2, true, false, INT_MIN, ".", "-214748364.8"},
        {"largest_int", 2, true, false, INT_MAX, ".", "214748364.7"},
    };
    for (const auto& c : cases) {
        // The case name labels a failure, since several rows share their inputs.
        EXPECT_EQ(FormatValue(c.state, c.ready, c.error, c.value, c.separator), c.text) << c.name;
    }
}

}  // namespace
}  // namespace qvs
