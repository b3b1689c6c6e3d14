/*
 * Chooses chart tick positions. TimeTicks and ValueTicks each pick the smallest step on their
 * ladder that spans the range in no more than `most` steps. TicksOf then lists the multiples of
 * that step inside [from, to]. TimeTickText prints a position as hours and minutes, with seconds
 * added for steps under a minute.
 */
#include "app/trend_axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qvs {

namespace {

TAxisTicks TicksOf(double from, double to, double step) {
    TAxisTicks ticks;
    ticks.Step = step;
    // A bad step or range gives no ticks, but the step is still reported.
    if (!(step > 0) || !std::isfinite(from) || !std::isfinite(to) || to < from) return ticks;
    // The small slack keeps a last multiple that rounding put just above `to`. For 7..23 with step
    // 5, the ticks are 10, 15 and 20.
    for (double n = std::ceil(from / step); n * step <= to + step * 1e-9; n += 1) ticks.At.push_back(n * step);
    return ticks;
}

}  // namespace

TAxisTicks TimeTicks(double from, double to, int most) {
    static const double steps[] = {1,    2,    5,    10,    15,    30,    60,    120,   300,   600,
                                   900,  1800, 3600, 7200,  10800, 21600, 43200, 86400, 172800};
    const double span = std::max(0.0, to - from);
    most = std::max(1, most);
    for (double step : steps) {
        // For a span of 3600 with most 8, the step 300 gives 12 and 600 gives 6, so 600 is chosen.
        if (span / step <= most) return TicksOf(from, to, step);
    }
    // Whole days beyond.
    return TicksOf(from, to, 86400 * std::ceil(span / most / 86400));
}

std::string TimeTickText(double seconds, double step) {
    const long long s = std::llround(seconds);
    const long long sign = s < 0 ? -1 : 1;
    // The sign is printed apart from the magnitude, so -90 with a step under a minute gives
    // "-0:01:30". Hours do not wrap at 24: 93600 gives "26:00".
    const long long a = s * sign;
    char text[48];
    if (step < 60) {
        std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", sign < 0 ? "-" : "", a / 3600, a / 60 % 60, a % 60);
    } else {
        std::snprintf(text, sizeof text, "%s%lld:%02lld", sign < 0 ? "-" : "", a / 3600, a / 60 % 60);
    }
    return text;
}

TAxisTicks ValueTicks(double from, double to, int most) {
    const double span = to - from;
    most = std::max(1, most);
    // An empty, reversed or infinite span falls back to step 1.
    if (!(span > 0) || !std::isfinite(span)) return TicksOf(from, to, 1);
    // Starts at the power of ten just below span/most and climbs. For a span of 37 with most 5,
    // steps 1, 2 and 5 give too many ticks, so the step is 10.
    double power = std::pow(10.0, std::floor(std::log10(span / most)));
    for (;; power *= 10) {
        for (double m : {1.0, 2.0, 5.0}) {
            if (span / (m * power) <= most) return TicksOf(from, to, m * power);
        }
    }
}

}  // namespace qvs
