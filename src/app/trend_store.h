#pragma once

// What a kiln run made the readings do, kept for the trend window and its CSV export. Plain C++:
// the window only draws what is here.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kiln/kiln_run.h"

namespace qvs {

// One curve: a sensor of a module's panel, or (Index 0) the panel's set point.
struct TTrendKey {
    int Address = 1;
    TPanel Panel = TPanel::Temp;
    int Index = 0;

    bool SetPoint() const { return Index == 0; }
    auto operator<=>(const TTrendKey&) const = default;
};

// "temp1", "wood10", "temp_setpoint".
std::string TrendSeriesName(const TTrendKey& key);

struct TTrendPoint {
    double Time = 0;  // simulated seconds since the run was started
    double Value = 0;

    bool operator==(const TTrendPoint&) const = default;
};

// The last `capacity` points of a curve, oldest first; older ones make room.
class TTrendSeries {
public:
    explicit TTrendSeries(std::size_t capacity) : capacity_(capacity) {}

    void Add(TTrendPoint point);
    std::size_t Size() const { return points_.size(); }
    const TTrendPoint& At(std::size_t i) const { return points_[(start_ + i) % points_.size()]; }
    std::vector<TTrendPoint> Points() const;

private:
    std::size_t capacity_;
    std::vector<TTrendPoint> points_;
    std::size_t start_ = 0;  // the oldest point once the buffer is full
};

class TTrendStore {
public:
    static constexpr std::size_t DefaultCapacity = 100000;

    explicit TTrendStore(std::size_t capacity = DefaultCapacity) : capacity_(capacity) {}

    void Add(const TTrendKey& key, TTrendPoint point);
    void Clear();
    const std::map<TTrendKey, TTrendSeries>& Series() const { return series_; }
    // Grows with every change, so a window redraws only when there is something new.
    std::uint64_t Revision() const { return revision_; }

    // "module,series,time_s,value", one row per point, curve after curve, CR LF line ends.
    std::string Csv() const;

private:
    std::size_t capacity_;
    std::map<TTrendKey, TTrendSeries> series_;
    std::uint64_t revision_ = 0;
};

}  // namespace qvs
