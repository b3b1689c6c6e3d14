#include "ui/trend_window.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "settings/user_files.h"
#include "ui/app_text.h"
#include "ui/widget_helpers.h"

namespace qvs {

namespace {

constexpr double SecondsPerHour = 3600;

struct TPanelLook {
    const char* Tab;
    const char* Unit;
};

// The tabs in the order of the main window's panels.
constexpr std::array<TPanelLook, KilnPanelCount> Looks = {{
    {QT_TRANSLATE_NOOP("qvs::TFormTrend", "Temp"), "°C"},
    {QT_TRANSLATE_NOOP("qvs::TFormTrend", "EMC"), "%"},
    {QT_TRANSLATE_NOOP("qvs::TFormTrend", "Drvo"), "%"},
    {QT_TRANSLATE_NOOP("qvs::TFormTrend", "Temp drveta"), "°C"},
}};

// Sensors of a panel in distinct colours; the set point black and dashed.
QColor SensorColour(int index) {
    static const std::array<QColor, 10> colours = {
        QColor(200, 30, 30),  QColor(30, 90, 200), QColor(20, 140, 60), QColor(200, 120, 0),
        QColor(130, 40, 160), QColor(0, 150, 160), QColor(120, 80, 40), QColor(220, 60, 150),
        QColor(90, 90, 90),   QColor(150, 150, 0)};
    return colours[static_cast<std::size_t>(std::max(0, index - 1)) % colours.size()];
}

}  // namespace

TFormTrend::TFormTrend(const TTrendStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store) {
    setObjectName("FormTrend");
    setWindowTitle(tr("Trendovi"));
    resize(820, 520);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("TabsTrend");
    for (int p = 0; p < KilnPanelCount; ++p) {
        auto* chart = new QChart;
        chart->legend()->setAlignment(Qt::AlignRight);
        auto* x = new QValueAxis;
        x->setTitleText(tr("Vreme [h]"));
        x->setLabelFormat("%.1f");
        auto* y = new QValueAxis;
        y->setTitleText(Looks[p].Unit);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        auto* view = new QChartView(chart);
        view->setRenderHint(QPainter::Antialiasing);
        tabs_->addTab(view, tr(Looks[p].Tab));
        charts_[p] = chart;
    }
    exportButton_ = new QPushButton(tr("Izvoz u CSV..."), this);
    exportButton_->setObjectName("BExportTrend");
    connect(exportButton_, &QPushButton::clicked, this, &TFormTrend::ExportClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(exportButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
}

QLineSeries* TFormTrend::SeriesFor(const TTrendKey& key) {
    auto found = series_.find(key);
    if (found != series_.end()) return found->second;
    QChart* chart = charts_[static_cast<int>(key.Panel)];
    auto* series = new QLineSeries;
    QString name = Q(TrendSeriesName(key));
    // The store is ordered by address: with more than one module, each curve says whose it is.
    if (store_.Series().begin()->first.Address != store_.Series().rbegin()->first.Address) {
        name = QString("%1: %2").arg(key.Address).arg(name);
    }
    series->setName(key.SetPoint() ? tr("%1 zadato").arg(tr(Looks[static_cast<int>(key.Panel)].Tab)) : name);
    QPen pen(key.SetPoint() ? QColor(Qt::black) : SensorColour(key.Index));
    pen.setWidthF(key.SetPoint() ? 1.5 : 1.2);
    if (key.SetPoint()) pen.setStyle(Qt::DashLine);
    series->setPen(pen);
    chart->addSeries(series);
    for (QAbstractAxis* axis : chart->axes()) series->attachAxis(axis);
    series_.emplace(key, series);
    return series;
}

void TFormTrend::Redraw() {
    if (store_.Revision() == drawn_) return;
    drawn_ = store_.Revision();

    // Curves the store no longer has (a new run) go.
    for (auto it = series_.begin(); it != series_.end();) {
        if (store_.Series().contains(it->first)) {
            ++it;
            continue;
        }
        charts_[static_cast<int>(it->first.Panel)]->removeSeries(it->second);
        delete it->second;
        it = series_.erase(it);
    }

    struct TRange {
        double MinX = INFINITY, MaxX = -INFINITY, MinY = INFINITY, MaxY = -INFINITY;
    };
    std::array<TRange, KilnPanelCount> ranges{};
    for (const auto& [key, points] : store_.Series()) {
        QList<QPointF> list;
        list.reserve(static_cast<qsizetype>(points.Size()));
        TRange& r = ranges[static_cast<int>(key.Panel)];
        for (std::size_t i = 0; i < points.Size(); ++i) {
            const TTrendPoint& p = points.At(i);
            list.append(QPointF(p.Time / SecondsPerHour, p.Value));
            r.MinX = std::min(r.MinX, p.Time / SecondsPerHour);
            r.MaxX = std::max(r.MaxX, p.Time / SecondsPerHour);
            r.MinY = std::min(r.MinY, p.Value);
            r.MaxY = std::max(r.MaxY, p.Value);
        }
        SeriesFor(key)->replace(list);
    }
    for (int p = 0; p < KilnPanelCount; ++p) {
        const TRange& r = ranges[p];
        if (!(r.MinX <= r.MaxX)) continue;
        const QList<QAbstractAxis*> x = charts_[p]->axes(Qt::Horizontal);
        const QList<QAbstractAxis*> y = charts_[p]->axes(Qt::Vertical);
        // A little room above and below, and a time axis that never collapses to a point.
        const double pad = std::max(1.0, (r.MaxY - r.MinY) * 0.05);
        x.front()->setRange(r.MinX, std::max(r.MaxX, r.MinX + 0.1));
        y.front()->setRange(std::floor(r.MinY - pad), std::ceil(r.MaxY + pad));
    }
}

QString TFormTrend::ExportTo(const QString& path) const {
    const int code = ReplaceFile(path.toStdString(), store_.Csv());
    if (code == 0) return {};
    return tr("Ne mogu da upišem \"%1\": %2").arg(path, ShownText(FileErrorText(code)));
}

void TFormTrend::ExportClick() {
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Izvoz trendova"), tr("trendovi.csv"), "CSV (*.csv)");
    if (path.isEmpty()) return;
    const QString error = ExportTo(path);
    if (!error.isEmpty() && showError_) showError_(error);
}

}  // namespace qvs
