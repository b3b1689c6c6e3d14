#pragma once

#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/trace_file.h"
#include "app/traffic_log.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace qvs {

// The rows of a traffic log; follows the log as it grows and sheds its oldest rows.
class TTrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TTrafficModel(TTrafficLog& log, QObject* parent = nullptr)
        : QAbstractTableModel(parent), log_(log) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Tells the view what changed in the log since the last call.
    void Sync();
    // After a new filter or a clear: every row may have changed.
    void Reset();

private:
    TTrafficLog& log_;
    int rows_ = 0;
    std::uint64_t lastIndex_ = 0;  // running number of the last row the view knows
};

// "Promet": every exchange on the line, newest at the bottom. Draws the traffic log and forwards the
// user's choices to it; closes on its own, whatever the main window does.
class TFormTraffic : public QWidget {
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 100;

    explicit TFormTraffic(TTrafficLog& log, QWidget* parent = nullptr);

    // Takes in what the log gained; the window's timer calls it while the window is shown.
    void TimerRefreshTimer();
    void BPauseClick();
    void BClearClick();
    void BSaveClick();
    void BOpenClick();
    void FilterChanged();
    void SaveShownTo(const QString& path);
    // Shows a saved trace file (a run's, the master's monitor's, or one saved here) in place of the line.
    void OpenTraceFile(const QString& path);
    // The file "Sačuvaj kao" writes for a typed name and the chosen filter.
    static QString SavePathFor(const QString& typed, bool csvChosen);

    QTableView* GridTraffic;
    QPushButton* BPause;
    QPushButton* BClear;
    QPushButton* BSave;
    QPushButton* BOpen;
    QComboBox* CBModule;
    QComboBox* CBCommand;
    QCheckBox* CBErrorsOnly;
    QLineEdit* EFind;
    QPlainTextEdit* MemoDetail;
    QLabel* LCounters;
    QLabel* LResults;
    QLabel* LCommands;

    // The address bytes of the modules on the line, for the module filter's choices.
    void SetModulesOnLine(std::function<std::vector<int>()> modules);
    // How the filter names an address byte: the addresses users entered, with the byte ("1 (0xA1)").
    // Without one, the byte alone.
    void SetModuleLabel(std::function<QString(int byte)> label) { moduleLabel_ = std::move(label); }
    // Colours of faulted and of refused rows (the table's and the README's).
    static QColor FaultedRowColour();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowDetail();
    void UpdateModuleChoices();
    // Says how many damaged lines a file had and where; the good records are shown.
    void ShowSkippedLines(const TTraceSkips& skips);

    std::function<std::vector<int>()> modulesOnLine_;
    std::function<QString(int byte)> moduleLabel_;
    std::vector<int> listed_;  // the modules the filter's choices were made for
    TTrafficLog& log_;
    TTrafficModel* model_;
    QTimer timer_;
    // The file shown in place of the line; empty while the line is shown.
    QString fileShown_;
};

}  // namespace qvs
