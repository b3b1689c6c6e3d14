#pragma once

#include <QDialog>

#include "device/value_table.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;

namespace qvs {

// "Promena": value, state, readiness and error of one simulated reading, modal.
class TFormEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFormEdit(QWidget* parent = nullptr);

    // Fills the dialog from entry, opens it with its top-left corner at topLeft and, when it is
    // accepted, writes the four fields back into entry (a copy the caller hands on). True when accepted.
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
