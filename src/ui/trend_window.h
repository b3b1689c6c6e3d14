#pragma once

// "Trendovi": one chart per value panel, every reading the master reads against the run's time,
// the set points dashed. Draws what the trend store holds; exports it as CSV.

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>

#include "app/trend_store.h"

class QChart;
class QLineSeries;
class QPushButton;
class QTabWidget;

namespace qvs {

class TFormTrend : public QWidget {
    Q_OBJECT

public:
    explicit TFormTrend(const TTrendStore& store, QWidget* parent = nullptr);

    // Redraws when the store has changed since the last time (cheap otherwise).
    void Redraw();
    // Writes the store as CSV to path; the error text, or empty.
    QString ExportTo(const QString& path) const;
    // Where errors go (the main window's error box).
    void SetErrorSink(std::function<void(const QString&)> sink) { showError_ = std::move(sink); }

    QTabWidget* Tabs() const { return tabs_; }
    QChart* Chart(TKilnPanel panel) const { return charts_[static_cast<int>(panel)]; }

private:
    void ExportClick();
    QLineSeries* SeriesFor(const TTrendKey& key);

    const TTrendStore& store_;
    std::uint64_t drawn_ = ~std::uint64_t{0};
    QTabWidget* tabs_;
    QPushButton* exportButton_;
    std::array<QChart*, KilnPanelCount> charts_{};
    std::map<TTrendKey, QLineSeries*> series_;
    std::function<void(const QString&)> showError_;
};

}  // namespace qvs
