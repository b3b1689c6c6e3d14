/*
 * Holds each curve's latest points in a fixed-size ring, one ring per key in an ordered map,
 * created on the key's first Add. Every Add and Clear bumps the revision. Csv writes all points
 * curve by curve in key order.
 */
#include "app/trend_store.h"

#include <charconv>

namespace qvs {

namespace {

// The shortest text that reads back to the same number, with a point whatever the locale.
void AppendNumber(std::string& out, double value) {
    char text[32];
    // std::to_chars without a format gives the shortest round-trip text and ignores the locale.
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

}  // namespace

std::string TrendSeriesName(const TTrendKey& key) {
    const std::string panel = KilnPanelName(key.Panel);
    // Index 0 is the set point, so a Temp key gives "temp_setpoint", and index 1 gives "temp1".
    return key.SetPoint() ? panel + "_setpoint" : panel + std::to_string(key.Index);
}

void TTrendSeries::Add(TTrendPoint point) {
    // A capacity of zero keeps nothing.
    if (capacity_ == 0) return;
    if (points_.size() < capacity_) {
        points_.push_back(point);
        return;
    }
    // Once full, the oldest point is overwritten and start_ moves on. With capacity 3 after four
    // points, the buffer holds p4, p2, p3 with start_ 1, so At(0) is p2.
    points_[start_] = point;
    start_ = (start_ + 1) % capacity_;
}

std::vector<TTrendPoint> TTrendSeries::Points() const {
    std::vector<TTrendPoint> out;
    out.reserve(points_.size());
    for (std::size_t i = 0; i < points_.size(); ++i) out.push_back(At(i));
    return out;
}

void TTrendStore::Add(const TTrendKey& key, TTrendPoint point) {
    // try_emplace builds a series with the store's capacity only the first time a key is seen.
    series_.try_emplace(key, capacity_).first->second.Add(point);
    ++revision_;
}

void TTrendStore::Clear() {
    series_.clear();
    ++revision_;
}

std::string TTrendStore::Csv() const {
    std::string out = "module,series,time_s,value\r\n";
    for (const auto& [key, series] : series_) {
        // The address is written as a number, followed by the curve's name.
        const std::string prefix = std::to_string(key.Address) + "," + TrendSeriesName(key) + ",";
        for (std::size_t i = 0; i < series.Size(); ++i) {
            const TTrendPoint& p = series.At(i);
            out += prefix;
            AppendNumber(out, p.Time);
            out += ',';
            AppendNumber(out, p.Value);
            out += "\r\n";
        }
    }
    return out;
}

}  // namespace qvs
