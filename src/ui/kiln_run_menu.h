#pragma once

// The main window's kiln-run controls: the "Sušenje" menu (open a run, play, pause, stop, speed,
// trends), the run's time in the status strip, and the value table's CSV items in the File menu.
// It draws and forwards; the rules are the session's kiln driver.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QActionGroup;
class QGroupBox;
class QLabel;
class QMainWindow;
class QMenu;

namespace qvs {

class TFormTrend;
class TSession;

class TKilnRunMenu : public QObject {
    Q_OBJECT

public:
    struct TWindowHooks {
        std::function<void(const QString&)> ShowError;
        // The value table changed wholesale: redraw the panels and the follow boxes.
        std::function<void()> ValuesReplaced;
        // The module the CSV items act on; module 1 without one.
        std::function<int()> SelectedModule;
        // Names that module in the file dialogs' titles; empty with a single module.
        std::function<QString()> Subject;
    };

    // exitAction: the File menu's exit item, the CSV items go above it.
    TKilnRunMenu(QMainWindow* window, TSession& session, QAction* exitAction, QGroupBox* statusStrip,
                 TWindowHooks hooks);

    // Loads and plays a run (the command line's --run); false with the error shown.
    bool OpenAndPlay(const QString& path, std::optional<double> speed);
    bool Open(const QString& path);
    bool ExportValues(const QString& path);
    bool ImportValues(const QString& path);

    // After each refresh tick.
    void Ticked();

    TFormTrend* TrendWindow() const { return trend_; }
    QLabel* TimeLabel() const { return timeLabel_; }

    QMenu* MKilnMenu;
    QAction* MKilnOpen;
    QAction* MKilnPlay;
    QAction* MKilnPause;
    QAction* MKilnStop;
    QAction* MKilnTrends;
    QAction* MValuesExport;
    QAction* MValuesImport;

private:
    void SetSpeed(std::optional<double> speed);
    int SelectedModule() const;
    QString WithSubject(const QString& title) const;
    void ShowState();
    void PlaceTimeLabel(const QString& text);
    bool Try(const std::function<void()>& action);

    QMainWindow* window_;
    TSession& session_;
    TWindowHooks hooks_;
    QLabel* timeLabel_;
    QActionGroup* speeds_;
    TFormTrend* trend_;
    // The window's own title, which the status joins when the strip has no room for it.
    QString title_;
};

}  // namespace qvs
