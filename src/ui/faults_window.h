#pragma once

#include <QTimer>
#include <QWidget>

#include "settings/fault_settings.h"

class QCheckBox;
class QLabel;
class QTableWidgetItem;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qvs {

class TFaultSetup;

// "Greške linije": the line fault rules of the run in a table (each with its switch and the number of
// times it fired), the seed and the master switch. The session's fault setup checks, applies and saves
// what "Primeni" hands it; a refused rule is shown in a message box and nothing changes.
class TFormFaults : public QWidget {
    Q_OBJECT
public:
    static constexpr int CountRefreshMs = 500;

    explicit TFormFaults(QWidget* parent = nullptr);

    // Shows the rules setup holds; setup must outlive the window's use of it.
    void FormShow(TFaultSetup& setup, const std::string& configFile);

    // Button handlers.
    void BAddClick();
    void BRemoveClick();
    void BUpClick();
    void BDownClick();
    // True when the rules were applied.
    bool BApplyClick();

    // The table and switches as settings.
    TFaultSettings Collect() const;

    QCheckBox* CBEnabled;
    QLineEdit* ESeed;
    QTableWidget* TRules;
    QPushButton* BAdd;
    QPushButton* BRemove;
    QPushButton* BUp;
    QPushButton* BDown;
    QPushButton* BApply;
    QLabel* LHelp;

    // Whether the row's rule was refused by the parser (marked on the row, reason in its tooltip).
    bool RowMarkedBad(int row) const;

private:
    void Fill(const TFaultSettings& settings);
    // applied: the rule's place in the applied set, whose count it shows; -1 for a new row.
    void AddRow(const QString& rule, bool enabled, int applied = -1);
    void CheckRule(QTableWidgetItem* item);
    void SwapRows(int a, int b);
    void RefreshCounts();

    TFaultSetup* FSetup = nullptr;
    std::string FConfigFile;
    QTimer FCountTimer;
};

}  // namespace qvs
