/*
 * Builds a standalone window with one tab per value panel, each holding a chart, plus a button
 * that exports to CSV. Redraw turns every series in the trend store into a named, coloured curve
 * and gives each chart its panel's curves and an optional end-of-run mark. It does nothing when
 * neither the store's revision nor the end time has changed since the last draw. CurveColour picks
 * colours from a fixed palette: by sensor when one module is shown, and by module hue with shades
 * when there are several. ExportClick asks for a path, ExportTo writes the store's CSV there, and
 * any error text goes to the sink set from outside.
 */
#include "ui/trend_window.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/trend_axis.h"
#include "app/user_text_file.h"
#include "ui/app_text.h"
#include "ui/trend_chart.h"
#include "ui/widget_helpers.h"

namespace qvs {

namespace {

// Tab is only marked for translation by QT_TRANSLATE_NOOP and is translated with tr() where it is
// shown. Unit is UTF-8 text for the chart's value axis.
struct TPanelLook {
    const char* Tab;
    const char* Unit;
};

// The tabs in the order of the main window's panels.
constexpr std::array<TPanelLook, PanelCount> Looks = {{
    {QT_TRANSLATE_NOOP("qvs::TFormTrend", "Temp"), "°C"},
    {QT_TRANSLATE_NOOP("qvs::TFormTrend", "EMC"), "%"},
    {QT_TRANSLATE_NOOP("qvs::TFormTrend", "Drvo"), "%"},
    {QT_TRANSLATE_NOOP("qvs::TFormTrend", "Temp drveta"), "°C"},
}};

// Ten colours. Indexes wrap modulo 10, so the eleventh sensor (or module) gets the first colour
// again.
const std::array<QColor, 10> Palette = {QColor(200, 30, 30),  QColor(30, 90, 200),  QColor(20, 140, 60),
                                        QColor(200, 120, 0),  QColor(130, 40, 160), QColor(0, 150, 160),
                                        QColor(120, 80, 40),  QColor(220, 60, 150), QColor(90, 90, 90),
                                        QColor(150, 150, 0)};

// One module: its sensors in distinct colours, the set point in the text colour (black on a light base,
// light on a dark one). Several: each module its own
// hue, its sensors lighter or darker shades of it and its set point the darkest, so a curve tells
// its module at a glance.
QColor CurveColour(std::size_t moduleOrder, std::size_t modules, const TTrendKey& key) {
    // Covers both zero and one distinct module.
    if (modules <= 1) {
        // A default-constructed, invalid QColor stands for the set point instead of a palette
        // entry.
        if (key.SetPoint()) return QColor();
        // Index 1 takes the first colour, index 2 the second, and index 11 wraps back to the
        // first.
        return Palette[static_cast<std::size_t>(key.Index - 1) % Palette.size()];
    }
    // The module's place among distinct addresses chooses its hue, so the third module shown uses
    // the third palette colour.
    const QColor base = Palette[moduleOrder % Palette.size()];
    if (key.SetPoint()) return base.darker(170);
    // The shade cycles every five sensors. Index 1 gives the base colour, 2 gives lighter(118), 3
    // gives darker(128), 4 gives lighter(154), and 6 gives the base colour again.
    const int step = (key.Index - 1) % 5;
    return step == 0 ? base : (key.Index % 2 == 0 ? base.lighter(100 + 18 * step) : base.darker(100 + 14 * step));
}

}  // namespace

// The Qt::Window flag makes this a top-level window even though it has a parent. The store is held
// by reference, so it must outlive the form.
TFormTrend::TFormTrend(const TTrendStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store) {
    setObjectName("FormTrend");
    setWindowTitle(tr("Trendovi"));
    resize(820, 520);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("TabsTrend");
    // Tabs are added in Looks order, so tab p, charts_[p] and panel index p all name the same
    // panel. Chart() and Redraw depend on this.
    for (int p = 0; p < PanelCount; ++p) {
        auto* chart = new TTrendChart;
        chart->setObjectName(QString("Chart%1").arg(p));
        chart->SetUnit(QString::fromUtf8(Looks[p].Unit));
        chart->SetTimeTitle(tr("vreme od početka programa sušenja (h:mm)"));
        tabs_->addTab(chart, tr(Looks[p].Tab));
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

void TFormTrend::SetEmptyHint(const QString& hint) {
    for (TTrendChart* chart : charts_) chart->SetEmptyHint(hint);
}

void TFormTrend::Redraw(std::optional<double> endedAt) {
    // drawn_ starts at the largest 64-bit value, so the first call draws unless the store's
    // revision equals it. Passing no end time twice also counts as unchanged.
    if (store_.Revision() == drawn_ && endedAt == drawnEnd_) return;
    drawn_ = store_.Revision();
    drawnEnd_ = endedAt;

    std::map<int, std::size_t> moduleOrder;
    // emplace keeps an address already present and its argument is evaluated before insertion.
    // Addresses 5, 5, 3 in series order therefore map to 5→0 and 3→1.
    for (const auto& entry : store_.Series()) moduleOrder.emplace(entry.first.Address, moduleOrder.size());
    std::array<std::vector<TTrendCurve>, PanelCount> curves;
    for (const auto& [key, points] : store_.Series()) {
        TTrendCurve curve;
        // The panel's tab text is used only in set-point names. Sensor curves are named by their
        // series instead.
        const QString panel = tr(Looks[static_cast<int>(key.Panel)].Tab);
        curve.Name = key.SetPoint() ? tr("%1 zadato, modul %2").arg(panel).arg(key.Address)
                                    : tr("%1, modul %2").arg(Q(TrendSeriesName(key))).arg(key.Address);
        // The map's size is the number of distinct modules, and a count of one switches
        // CurveColour to per-sensor colours.
        curve.Colour = CurveColour(moduleOrder[key.Address], moduleOrder.size(), key);
        curve.Dashed = key.SetPoint();
        curve.Points.reserve(points.Size());
        for (std::size_t i = 0; i < points.Size(); ++i) {
            const TTrendPoint& p = points.At(i);
            curve.Points.emplace_back(p.Time, p.Value);
        }
        // Curves are grouped by panel and keep the store's series order within each panel.
        curves[static_cast<int>(key.Panel)].push_back(std::move(curve));
    }
    // Without an end time the text stays empty, and every chart receives the empty optional.
    const QString endText =
        endedAt ? tr("kraj programa u %1; vrednosti se drže, zapis se nastavlja")
                      .arg(Q(TimeTickText(*endedAt, 60)))
                : QString();
    for (int p = 0; p < PanelCount; ++p) {
        // Each panel's vector is moved out exactly once, so the emptied vectors are never read
        // again.
        charts_[p]->SetCurves(std::move(curves[p]));
        charts_[p]->SetEndMark(endedAt, endText);
    }
}

QString TFormTrend::ExportTo(const QString& path) const {
    // With nothing recorded, no file is created and the message is returned as the error.
    if (store_.Series().empty()) return tr("Nema trendova za izvoz: nijedan program sušenja još nije zabeležen.");
    const QString file = WithExtension(path, "csv");
    // An empty reason means the file was written, and the empty QString returned signals success.
    const std::string reason = ReplaceUserTextFile(file.toStdString(), store_.Csv());
    if (reason.empty()) return {};
    return tr("Ne mogu da upišem \"%1\": %2").arg(file, ShownText(reason));
}

void TFormTrend::ExportClick() {
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Izvoz trendova"), tr("trendovi.csv"), "CSV (*.csv)");
    // The path is empty when the dialog is cancelled.
    if (path.isEmpty()) return;
    const QString error = ExportTo(path);
    // Without a sink set, the error text is dropped.
    if (!error.isEmpty() && showError_) showError_(error);
}

}  // namespace qvs
