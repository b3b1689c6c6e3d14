#pragma once

// A line chart drawn with QPainter: curves against simulated time, a legend, ticks on round
// times and values, a hint while there is nothing to draw and a mark where a run ended.

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/trend_axis.h"

namespace qvs {

struct TTrendCurve {
    QString Name;
    QColor Colour;  // invalid: the palette's text colour, readable on a light and a dark base
    bool Dashed = false;
    std::vector<QPointF> Points;  // x: simulated seconds, y: the reading
};

class TTrendChart : public QWidget {
    Q_OBJECT

public:
    explicit TTrendChart(QWidget* parent = nullptr);

    void SetCurves(std::vector<TTrendCurve> curves);
    void SetUnit(const QString& unit);
    // Under the time axis's labels.
    void SetTimeTitle(const QString& title);
    const QString& TimeTitle() const { return timeTitle_; }
    // Shown in the middle while no curve has a point.
    void SetEmptyHint(const QString& hint);
    // A vertical mark at run time `at` (seconds) with its text; none takes it away.
    void SetEndMark(std::optional<double> at, const QString& text);

    const std::vector<TTrendCurve>& Curves() const { return curves_; }
    const QString& EmptyHint() const { return emptyHint_; }
    bool ShowsEmptyHint() const;
    const QString& EndMarkText() const { return endText_; }
    // The ticks of the time axis at the chart's present width.
    TAxisTicks TimeAxis() const;

    QSize sizeHint() const override { return {640, 360}; }
    QSize minimumSizeHint() const override { return {240, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct TRange {
        double MinX = 0, MaxX = 1, MinY = 0, MaxY = 1;
    };
    TRange DataRange() const;
    QRect PlotArea() const;
    int LegendWidth() const;

    std::vector<TTrendCurve> curves_;
    QString unit_;
    QString timeTitle_;
    QString emptyHint_;
    std::optional<double> endAt_;
    QString endText_;
};

}  // namespace qvs
