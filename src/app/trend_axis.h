#pragma once

// Where the trend chart puts its ticks: time on whole minutes or hours, values on 1, 2 or 5 times
// a power of ten, so a reader can tell a time or a reading at a glance. Plain C++.

#include <string>
#include <vector>

namespace qvs {

struct TAxisTicks {
    double Step = 0;
    std::vector<double> At;  // inside [from, to], ascending
};

// Ticks on a time axis of simulated seconds, at most `most` of them (at least one step is always
// taken): steps of 1..30 s, whole minutes (1, 2, 5, 10, 15, 30) or whole hours (1, 2, 3, 6, 12, 24 and
// whole days beyond).
TAxisTicks TimeTicks(double from, double to, int most);
// "0:30", "26:00", "0:00:15" (seconds only when the step is under a minute).
std::string TimeTickText(double seconds, double step);

// Ticks on a value axis: steps of 1, 2 or 5 times a power of ten.
TAxisTicks ValueTicks(double from, double to, int most);

}  // namespace qvs
