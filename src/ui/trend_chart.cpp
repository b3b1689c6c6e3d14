/*
 * Draws curves against simulated time in a widget painted entirely by hand. The setters only store
 * a value and call update(), so all drawing happens in paintEvent. DataRange finds padded bounds
 * over every curve's points, PlotArea reserves room around the plot for value labels, unit, end
 * mark text, time labels, time title and legend, and paintEvent maps data to pixels with both. It
 * then draws grid and ticks, thinned curves, the end mark and the legend in that order; TimeAxis
 * exposes the same time ticks the painter uses.
 */
#include "ui/trend_chart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace qvs {

namespace {

constexpr int Margin = 8;
constexpr int SampleLength = 22;  // the legend's line sample
constexpr int MaxLegendWidth = 260;

}  // namespace

TTrendChart::TTrendChart(QWidget* parent) : QWidget(parent) {
    // paintEvent always fills the whole rectangle first, so Qt can skip erasing the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackgroundRole(QPalette::Base);
}

void TTrendChart::SetCurves(std::vector<TTrendCurve> curves) {
    curves_ = std::move(curves);
    update();
}

void TTrendChart::SetUnit(const QString& unit) {
    unit_ = unit;
    update();
}

void TTrendChart::SetTimeTitle(const QString& title) {
    timeTitle_ = title;
    update();
}

void TTrendChart::SetEmptyHint(const QString& hint) {
    emptyHint_ = hint;
    update();
}

void TTrendChart::SetEndMark(std::optional<double> at, const QString& text) {
    endAt_ = at;
    // The text is dropped along with the mark, so EndMarkText reads empty whenever no mark is set.
    endText_ = at ? text : QString();
    update();
}

bool TTrendChart::ShowsEmptyHint() const {
    return std::all_of(curves_.begin(), curves_.end(), [](const TTrendCurve& c) { return c.Points.empty(); });
}

TTrendChart::TRange TTrendChart::DataRange() const {
    // Starting from infinities means that with no points at all MinX stays above MaxX; the test
    // below catches that (and NaN) and falls back to the default 0..1 range.
    TRange r{INFINITY, -INFINITY, INFINITY, -INFINITY};
    for (const TTrendCurve& curve : curves_) {
        for (const QPointF& p : curve.Points) {
            r.MinX = std::min(r.MinX, p.x());
            r.MaxX = std::max(r.MaxX, p.x());
            r.MinY = std::min(r.MinY, p.y());
            r.MaxY = std::max(r.MaxY, p.y());
        }
    }
    if (!(r.MinX <= r.MaxX)) return {};
    if (endAt_) r.MaxX = std::max(r.MaxX, *endAt_);
    // A time axis that never collapses to a point, and a little room above and below.
    r.MaxX = std::max(r.MaxX, r.MinX + 60);
    const double pad = std::max(1.0, (r.MaxY - r.MinY) * 0.05);
    r.MinY = std::floor(r.MinY - pad);
    r.MaxY = std::ceil(r.MaxY + pad);
    return r;
}

int TTrendChart::LegendWidth() const {
    int widest = 0;
    for (const TTrendCurve& curve : curves_) widest = std::max(widest, fontMetrics().horizontalAdvance(curve.Name));
    // With no named curve the legend takes no room and the plot reaches the right margin.
    if (widest == 0) return 0;
    return std::min(MaxLegendWidth, widest + SampleLength + 3 * Margin);
}

QRect TTrendChart::PlotArea() const {
    const QFontMetrics fm = fontMetrics();
    // Room on the left for a value label as wide as "-0000.0".
    const int left = fm.horizontalAdvance(QStringLiteral("-0000.0")) + 2 * Margin;
    // Above: the unit and the end mark's text, clear of the top value label; below: tick labels and title.
    const int top = 2 * fm.height() + Margin;
    const int bottom = (timeTitle_.isEmpty() ? 1 : 2) * fm.height() + 2 * Margin;
    return QRect(QPoint(left, top), QPoint(width() - LegendWidth() - Margin, height() - bottom));
}

TAxisTicks TTrendChart::TimeAxis() const {
    const TRange r = DataRange();
    // Allows one tick per twice the width of "000:00": a 600 px plot with a 36 px sample gets at
    // most 600 / 72 = 8 ticks, and never fewer than one.
    const int most = std::max(1, PlotArea().width() / std::max(1, fontMetrics().horizontalAdvance("000:00") * 2));
    return TimeTicks(r.MinX, r.MaxX, most);
}

void TTrendChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QFontMetrics fm = fontMetrics();
    const QColor text = palette().text().color();

    if (ShowsEmptyHint()) {
        painter.setPen(palette().placeholderText().color());
        painter.drawText(rect().adjusted(Margin, Margin, -Margin, -Margin), Qt::AlignCenter | Qt::TextWordWrap,
                         emptyHint_);
        return;
    }

    const TRange r = DataRange();
    const QRect plot = PlotArea();
    // Too small a widget leaves no sensible plot, so only the background is drawn.
    if (plot.width() < 10 || plot.height() < 10) return;
    auto toX = [&](double x) { return plot.left() + (x - r.MinX) / (r.MaxX - r.MinX) * plot.width(); };
    auto toY = [&](double y) { return plot.bottom() - (y - r.MinY) / (r.MaxY - r.MinY) * plot.height(); };

    // Grid and tick labels.
    const QColor grid = palette().mid().color();
    const TAxisTicks times = TimeAxis();
    for (double t : times.At) {
        const double x = toX(t);
        painter.setPen(QPen(grid, 0, Qt::DotLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(text);
        const QString label = QString::fromStdString(TimeTickText(t, times.Step));
        // Each time label gets a 100 px box centred on its tick, just under the plot.
        painter.drawText(QRectF(x - 50, plot.bottom() + Margin / 2, 100, fm.height()), Qt::AlignHCenter, label);
    }
    // At most one value tick per two text lines of height, and at least two.
    const int mostY = std::max(2, plot.height() / (fm.height() * 2));
    const TAxisTicks values = ValueTicks(r.MinY, r.MaxY, mostY);
    for (double v : values.At) {
        const double y = toY(v);
        painter.setPen(QPen(grid, 0, Qt::DotLine));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(text);
        painter.drawText(QRectF(0, y - fm.height() / 2.0, plot.left() - Margin, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'g', 6));
    }
    painter.setPen(text);
    painter.drawRect(plot);
    painter.drawText(QRect(0, 0, plot.left() - Margin, fm.height() + Margin / 2), Qt::AlignRight | Qt::AlignBottom,
                     unit_);
    if (!timeTitle_.isEmpty()) {
        painter.drawText(QRect(plot.left(), plot.bottom() + Margin / 2 + fm.height(), plot.width(), fm.height()),
                         Qt::AlignHCenter | Qt::AlignVCenter, timeTitle_);
    }

    // Curves, thinned to about two points a pixel so that long runs stay quick to draw.
    painter.setRenderHint(QPainter::Antialiasing);
    // Clipping keeps curve segments inside the frame.
    painter.setClipRect(plot);
    for (const TTrendCurve& curve : curves_) {
        if (curve.Points.empty()) continue;
        QPen pen(curve.Colour.isValid() ? curve.Colour : text, curve.Dashed ? 1.5 : 1.2);
        if (curve.Dashed) pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        // Example: 5000 points on a 400 px plot give stride 5000 / 800 = 6, so indices 0, 6, …,
        // 4998 are drawn; 4999 % 6 is 1, so the last point is added below and the line always ends
        // at the newest reading.
        const std::size_t stride = std::max<std::size_t>(1, curve.Points.size() / (2 * std::max(1, plot.width())));
        QPolygonF line;
        for (std::size_t i = 0; i < curve.Points.size(); i += stride)
            line << QPointF(toX(curve.Points[i].x()), toY(curve.Points[i].y()));
        if ((curve.Points.size() - 1) % stride != 0) line << QPointF(toX(curve.Points.back().x()), toY(curve.Points.back().y()));
        painter.drawPolyline(line);
    }
    painter.setClipping(false);

    if (endAt_) {
        const double x = toX(*endAt_);
        painter.setPen(QPen(text, 1.5, Qt::DashDotLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        const int w = fm.horizontalAdvance(endText_);
        // The mark's text is centred on the mark but kept inside the widget, pinned to its left or
        // right edge near the ends.
        const double left = std::clamp(x - w / 2.0, 0.0, double(std::max(0, width() - w)));
        painter.drawText(QPointF(left, plot.top() - fm.descent() - 2), endText_);
    }

    // Legend, right of the plot.
    painter.setRenderHint(QPainter::Antialiasing, false);
    int y = plot.top();
    const int x = plot.right() + 2 * Margin;
    for (const TTrendCurve& curve : curves_) {
        // Curves that no longer fit below the plot's top are left out of the legend.
        if (y + fm.height() > height()) break;
        QPen pen(curve.Colour.isValid() ? curve.Colour : text, 2);
        if (curve.Dashed) pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(x, y + fm.height() / 2, x + SampleLength, y + fm.height() / 2);
        painter.setPen(text);
        painter.drawText(QRect(x + SampleLength + Margin / 2, y, width() - x - SampleLength - Margin, fm.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         fm.elidedText(curve.Name, Qt::ElideRight, width() - x - SampleLength - Margin));
        y += fm.height() + 2;
    }
}

}  // namespace qvs
