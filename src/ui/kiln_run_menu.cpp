/*
 * Adds the kiln-run controls to a main window. These are CSV value export and import in the File
 * menu, a "Sušenje" menu to load, play, pause, stop and pace a run, a trend window, and a time
 * label on the status strip. Every session call goes through Try. Try reports exceptions through
 * the ShowError hook and then calls ShowState, so the menu enablement, the checked speed and the
 * time label follow the session. Ticked repeats that refresh and redraws the trend window when it
 * is open.
 */
#include "ui/kiln_run_menu.h"

#include <QActionGroup>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <array>

#include "app/session.h"
#include "ui/app_text.h"
#include "ui/trend_window.h"
#include "ui/widget_helpers.h"

namespace qvs {

namespace {

// The multipliers offered in the speed submenu; each is shown as "N×" and stored as its action's
// data.
constexpr std::array<double, 5> Speeds = {1, 10, 60, 600, 3600};

}  // namespace

TKilnRunMenu::TKilnRunMenu(QMainWindow* window, TSession& session, QAction* exitAction,
                           QGroupBox* statusStrip, TWindowHooks hooks)
    : QObject(window), window_(window), session_(session), hooks_(std::move(hooks)), title_(window->windowTitle()) {
    auto add = [this](QMenu* menu, const char* name, const QString& caption, auto handler) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    // The new items go into the menu that owns the exit action, just above that action.
    auto* file = qobject_cast<QMenu*>(exitAction->parent());
    MValuesExport = new QAction(tr("Izvoz vrednosti u CSV..."), file);
    MValuesExport->setObjectName("MValuesExport");
    MValuesImport = new QAction(tr("Uvoz vrednosti iz CSV..."), file);
    MValuesImport->setObjectName("MValuesImport");
    file->insertActions(exitAction, {MValuesExport, MValuesImport});
    // After the two inserts, this separator lands between them and the exit action.
    file->insertSeparator(exitAction);
    connect(MValuesExport, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(window_, WithSubject(tr("Izvoz vrednosti")),
                                                          tr("vrednosti.csv"), "CSV (*.csv)");
        if (!path.isEmpty()) ExportValues(WithExtension(path, "csv"));
    });
    connect(MValuesImport, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(window_, WithSubject(tr("Uvoz vrednosti")), {},
                                                          "CSV (*.csv);;* (*)");
        if (!path.isEmpty()) ImportValues(path);
    });

    // Beside "Podešavanja", before "Pomoć".
    MKilnMenu = new QMenu(tr("Sušenje"), window->menuBar());
    MKilnMenu->setObjectName("MKilnMenu");
    const QList<QAction*> top = window->menuBar()->actions();
    // Inserting before the last top-level menu places this one second to last; an empty menu bar
    // gets it appended.
    window->menuBar()->insertMenu(top.isEmpty() ? nullptr : top.back(), MKilnMenu);
    MKilnOpen = add(MKilnMenu, "MKilnOpen", tr("Otvori program sušenja..."), [this] {
        const QString path =
            QFileDialog::getOpenFileName(window_, tr("Program sušenja"), {}, "TOML (*.toml);;* (*)");
        if (!path.isEmpty()) Open(path);
    });
    MKilnMenu->addSeparator();
    // Each transport action goes through Try, so a refused call is reported and the enablement is
    // refreshed either way.
    MKilnPlay =
        add(MKilnMenu, "MKilnPlay", tr("Pusti"), [this] { Try([this] { session_.PlayKilnRun(); }); });
    MKilnPause =
        add(MKilnMenu, "MKilnPause", tr("Pauza"), [this] { Try([this] { session_.PauseKilnRun(); }); });
    MKilnStop =
        add(MKilnMenu, "MKilnStop", tr("Stop"), [this] { Try([this] { session_.StopKilnRun(); }); });
    QMenu* speedMenu = MKilnMenu->addMenu(tr("Brzina"));
    speeds_ = new QActionGroup(this);
    // The action group is exclusive, so only one speed is checked. "Iz fajla" carries no data,
    // which is how ShowState recognizes it.
    QAction* own = speedMenu->addAction(tr("Iz fajla"));
    own->setCheckable(true);
    own->setChecked(true);
    speeds_->addAction(own);
    connect(own, &QAction::triggered, this, [this] { SetSpeed(std::nullopt); });
    for (double speed : Speeds) {
        QAction* action = speedMenu->addAction(QString("%1×").arg(speed));
        action->setCheckable(true);
        action->setData(speed);
        speeds_->addAction(action);
        connect(action, &QAction::triggered, this, [this, speed] { SetSpeed(speed); });
    }
    MKilnMenu->addSeparator();
    trend_ = new TFormTrend(session_.Trends(), window);
    trend_->SetErrorSink(hooks_.ShowError);
    // The hint is built from the live menu and action captions, so it names them exactly as they
    // are shown.
    trend_->SetEmptyHint(tr("Još nema zapisa. Otvorite program sušenja (%1 → %2) i pustite ga (%1 → %3); "
                            "trendovi se beleže dok traje.")
                             .arg(MKilnMenu->title(), MKilnOpen->text(), MKilnPlay->text()));
    MKilnTrends = add(MKilnMenu, "MKilnTrends", tr("Trendovi"), [this] {
        // Redrawn up to the run's end time before showing, so the window opens current.
        trend_->Redraw(session_.KilnRunStatus().EndedAt);
        trend_->show();
        trend_->raise();
    });

    // Right of the delay captions, shown only with a run loaded.
    timeLabel_ = new QLabel(statusStrip);
    timeLabel_->setObjectName("LKilnTime");
    timeLabel_->setGeometry(472, 14, 163, 17);
    timeLabel_->hide();
    // Brings the enablement and the label in line with the session before any user action.
    ShowState();
}

bool TKilnRunMenu::Try(const std::function<void()>& action) {
    bool ok = true;
    try {
        action();
    } catch (const std::exception& e) {
        // Only std::exception is caught. Without a ShowError hook the failure shows only in the
        // false result.
        if (hooks_.ShowError) hooks_.ShowError(ShownText(e.what()));
        ok = false;
    }
    // Runs on success and on failure alike, so the display is refreshed after every attempt.
    ShowState();
    return ok;
}

bool TKilnRunMenu::Open(const QString& path) {
    return Try([&] { session_.LoadKilnRun(path.toStdString()); });
}

bool TKilnRunMenu::OpenAndPlay(const QString& path, std::optional<double> speed) {
    // A failed load stops here. The speed is set before Play, so the run starts at it.
    if (!Open(path)) return false;
    SetSpeed(speed);
    return Try([this] { session_.PlayKilnRun(); });
}

void TKilnRunMenu::SetSpeed(std::optional<double> speed) {
    // A refused speed is reported by Try but not returned, so OpenAndPlay goes on to play.
    Try([&] { session_.SetKilnSpeed(speed); });
}

QString TKilnRunMenu::WithSubject(const QString& title) const {
    const QString subject = hooks_.Subject ? hooks_.Subject() : QString();
    // Example: the title "Izvoz vrednosti" and the subject "A" give "Izvoz vrednosti – A". Without
    // a subject the title stays bare.
    return subject.isEmpty() ? title : title + " \u2013 " + subject;
}

// Module 1 is used when no hook says which module is selected.
int TKilnRunMenu::SelectedModule() const { return hooks_.SelectedModule ? hooks_.SelectedModule() : 1; }

bool TKilnRunMenu::ExportValues(const QString& path) {
    return Try([&] { session_.ExportValueFile(SelectedModule(), path.toStdString()); });
}

bool TKilnRunMenu::ImportValues(const QString& path) {
    const bool ok = Try([&] { session_.ImportValueFile(SelectedModule(), path.toStdString()); });
    // The hook runs only after a successful import, so views reload only when the values were
    // replaced.
    if (ok && hooks_.ValuesReplaced) hooks_.ValuesReplaced();
    return ok;
}

void TKilnRunMenu::ShowState() {
    const TKilnRunStatus status = session_.KilnRunStatus();
    // Play stays enabled while paused, which lets it resume; Stop covers both playing and paused.
    MKilnPlay->setEnabled(status.Loaded && !status.Playing);
    MKilnPause->setEnabled(status.Playing);
    MKilnStop->setEnabled(status.Playing || status.Paused);
    for (QAction* action : speeds_->actions()) {
        // A set speed checks the action with equal data. No speed checks the data-less "Iz fajla".
        const bool mine = status.Speed
                              ? action->data().isValid() && action->data().toDouble() == *status.Speed
                              : !action->data().isValid();
        if (mine) action->setChecked(true);
    }
    const QString text = ShownText(KilnRunStatusText(status));
    // With no status text, the tooltip shows the file path alone.
    timeLabel_->setToolTip(text.isEmpty() ? Q(status.File) : text + "\n" + Q(status.File));
    timeLabel_->setVisible(status.Loaded);
    PlaceTimeLabel(text);
}

void TKilnRunMenu::PlaceTimeLabel(const QString& text) {
    // From the strip's last other control to its right edge, the whole text in the largest font up
    // to the strip's own that fits there.
    auto* strip = timeLabel_->parentWidget();
    int left = 0;
    for (QWidget* other : strip->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Hidden siblings take no room. geometry().right() is inclusive, hence the +1.
        if (other != timeLabel_ && other->isVisibleTo(strip)) left = std::max(left, other->geometry().right() + 1);
    }
    constexpr int Gap = 8;
    const int right = strip->width() - 5;
    const int wanted = QFontMetrics(strip->font()).horizontalAdvance(text) + 2;
    // Example: a strip 640 wide gives right = 635. A 150 px text wants 152, so right - wanted =
    // 483. If the last control ends at 470, the floor is 479, and the label spans 483 to 635. When
    // the floor wins, the label is narrower than the text and the font shrinks.
    left = std::max(left + Gap, right - wanted);
    timeLabel_->setGeometry(left, 14, std::max(0, right - left), 17);
    timeLabel_->setText(text);
    // The font may shrink to fit but never grows past the strip's own pixel size.
    FitFontToWidth(timeLabel_, QFontInfo(strip->font()).pixelSize());
    // Too crowded a strip (several modules, the delays shown) would leave letters nobody reads: the
    // status moves to the window's title instead, whole.
    constexpr int SmallestReadable = 9;
    const bool fits = QFontMetrics(timeLabel_->font()).horizontalAdvance(text) <= timeLabel_->contentsRect().width();
    // isVisibleTo is false when ShowState has hidden the label because no run is loaded; the title
    // then shows no status.
    const bool inTitle = timeLabel_->isVisibleTo(strip) && !text.isEmpty() &&
                         (timeLabel_->font().pixelSize() < SmallestReadable || !fits);
    if (inTitle) timeLabel_->hide();
    // In both cases the title is rebuilt from title_, so a status moved there is removed once it
    // fits in the label again.
    window_->setWindowTitle(inTitle ? title_ + " \u2013 " + text : title_);
}

void TKilnRunMenu::Ticked() {
    ShowState();
    // Only an open trend window is redrawn; a closed one is redrawn when it is opened from the
    // menu.
    if (trend_->isVisible()) trend_->Redraw(session_.KilnRunStatus().EndedAt);
}

}  // namespace qvs
