#pragma once

// "Trendovi": one chart per value panel, every reading the master reads against the run's time,
// the set points dashed. Draws what the trend store holds; exports it as CSV.

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/trend_store.h"

class QPushButton;
class QTabWidget;

namespace qvs {

class TTrendChart;

class TFormTrend : public QWidget {
    Q_OBJECT

public:
    explicit TFormTrend(const TTrendStore& store, QWidget* parent = nullptr);

    // Redraws when the store or the run's end has changed since the last time (cheap otherwise).
    // endedAt: the run time a holding run ended at, marked on every chart.
    void Redraw(std::optional<double> endedAt = {});
    // Writes the store as CSV to path (".csv" added when it has no extension); the error text, or
    // empty.
    QString ExportTo(const QString& path) const;
    // Where errors go (the main window's error box).
    void SetErrorSink(std::function<void(const QString&)> sink) { showError_ = std::move(sink); }
    // What the empty charts say: how to load a run.
    void SetEmptyHint(const QString& hint);

    QTabWidget* Tabs() const { return tabs_; }
    TTrendChart* Chart(TPanel panel) const { return charts_[static_cast<int>(panel)]; }

private:
    void ExportClick();

    const TTrendStore& store_;
    std::uint64_t drawn_ = ~std::uint64_t{0};
    std::optional<double> drawnEnd_;
    QTabWidget* tabs_;
    QPushButton* exportButton_;
    std::array<TTrendChart*, PanelCount> charts_{};
    std::function<void(const QString&)> showError_;
};

}  // namespace qvs
