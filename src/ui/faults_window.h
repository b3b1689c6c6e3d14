#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "settings/fault_settings.h"

class QCheckBox;
class QLabel;
class QTableWidgetItem;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qvs {

// What the window reads and changes: the run's fault rules (the session's, in the program).
struct TFaultsAccess {
    std::function<TFaultSettings()> Settings;
    // The seed in use; none before any rule was set up.
    std::function<std::optional<std::uint64_t>()> Seed;
    // Checks, applies and saves; throws std::runtime_error for a bad rule or seed, changing nothing.
    std::function<void(const TFaultSettings&)> Apply;
    // How often each applied rule fired, in the settings' order.
    std::function<std::vector<std::uint64_t>()> Counts;
};

// "Greške linije": the line fault rules of the run in a table (each with its switch and the number of
// times it fired), the seed and the master switch. The session checks, applies and saves
// what "Primeni" hands it; a refused rule is shown in a message box and nothing changes.
class TFormFaults : public QWidget {
    Q_OBJECT
public:
    static constexpr int CountRefreshMs = 500;

    explicit TFormFaults(QWidget* parent = nullptr);

    // Shows the rules access reads; what it refers to must outlive the window's use of it.
    void FormShow(TFaultsAccess access);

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

    TFaultsAccess FAccess;
    QTimer FCountTimer;
};

}  // namespace qvs
