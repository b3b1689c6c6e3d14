/*
 * Tests the trend chart's tick placement. TimeTicks picks a round time step and puts ticks on its
 * multiples within the span, and TimeTickText formats them. ValueTicks picks a step of one, two or
 * five times a power of ten.
 */
#include "app/trend_axis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvs {
namespace {

TEST(TrendAxis, time_ticks_fall_on_round_minutes_and_hours) {
    struct Case {
        const char* name;
        double from, to;
        int most;
        double step;
        double first;
        std::size_t count;
    };
    // With odd_start, the first whole hour after 1234 s is 3600, and ticks run to 18000, five in
    // all. An empty span still gives one tick, with step 1.
    const Case cases[] = {
        {"thirty_hours", 0, 30 * 3600, 8, 6 * 3600, 0, 6},
        {"odd_start", 1234, 1234 + 5 * 3600, 6, 3600, 3600, 5},
        {"twenty_minutes", 90, 90 + 1200, 6, 300, 300, 4},
        {"a_few_seconds", 0, 40, 5, 10, 0, 5},
        {"empty_span", 600, 600, 5, 1, 600, 1},
        {"a_month", 0, 30 * 86400.0, 5, 6 * 86400, 0, 6},
    };
    for (const Case& c : cases) {
        const TAxisTicks ticks = TimeTicks(c.from, c.to, c.most);
        EXPECT_DOUBLE_EQ(ticks.Step, c.step) << c.name;
        ASSERT_EQ(ticks.At.size(), c.count) << c.name;
        EXPECT_DOUBLE_EQ(ticks.At.front(), c.first) << c.name;
        for (double t : ticks.At) {
            // Every tick lies on a multiple of the step and inside the span.
            EXPECT_DOUBLE_EQ(std::fmod(t, ticks.Step), 0.0) << c.name;
            EXPECT_GE(t, c.from) << c.name;
            EXPECT_LE(t, c.to) << c.name;
        }
    }
    // Hours keep counting past 24, and seconds appear only when the step is under a minute.
    EXPECT_EQ(TimeTickText(26 * 3600, 3600), "26:00");
    EXPECT_EQ(TimeTickText(1800, 300), "0:30");
    EXPECT_EQ(TimeTickText(75, 15), "0:01:15");
}

TEST(TrendAxis, value_ticks_step_by_one_two_or_five) {
    // A span of 66 with at most eight ticks gives step 10.
    EXPECT_DOUBLE_EQ(ValueTicks(17, 83, 8).Step, 10);
    EXPECT_DOUBLE_EQ(ValueTicks(0, 1.3, 5).Step, 0.5);
    EXPECT_DOUBLE_EQ(ValueTicks(-3, 3, 4).Step, 2);
    EXPECT_EQ(ValueTicks(-3, 3, 4).At, (std::vector<double>{-2, 0, 2}));
    // An empty span gives a single tick at its value.
    EXPECT_EQ(ValueTicks(5, 5, 4).At, (std::vector<double>{5}));
}

}  // namespace
}  // namespace qvs
