#pragma once

#include <QDialog>

#include "app/refresh_tick.h"
#include "device/value_table.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;

namespace qvs {

// The entry of Values that row 1.. of a value grid edits, or -1 when the row opens nothing:
// rows past the module type's highest editable entry (types below RF keep Temp3/4, EMC3/4
// and Drvo9/10 out of reach) and rows the grid does not have.
int EditableEntry(TValueGrid grid, int row, int tipQVS);

// "Promena": value, state, readiness and error of one simulated reading, modal.
class TFormEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFormEdit(QWidget* parent = nullptr);

    // Fills the dialog from entry, opens it with its top-left corner at topLeft and, when it is
    // accepted, writes the four fields back. True when accepted.
    bool Execute(TSensorValue& entry, const QPoint& topLeft);

    // The state the dialog would store: the index of the item its text matches exactly, else -1.
    int SelectedState() const;

    QDoubleSpinBox* EditValue;
    QComboBox* CBState;
    QCheckBox* CBReady;
    QCheckBox* CBError;
    QPushButton* BOK;
    QPushButton* BJOK;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill(const TSensorValue& entry);
    void Store(TSensorValue& entry) const;
};

}  // namespace qvs
