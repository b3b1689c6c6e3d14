#pragma once

#include <QDialog>

#include "device/value_table.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qvs {

// "Promena": value, state, readiness and error of one simulated reading, modal. CBState is a combo
// box, CBReady and CBError are check boxes (docs/glossary.md).
class TFormEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFormEdit(QWidget* parent = nullptr);

    // Fills the dialog from entry, opens it with its top-left corner at topLeft and, when it is
    // accepted, writes the four fields back into entry (a copy the caller hands on). True when accepted.
    // subject, shown above the fields, names the reading (empty: nothing shown).
    bool Execute(TSensorValue& entry, const QPoint& topLeft, const QString& subject = {});

    // The state the dialog would store: the index of the item its text names (blanks and letter case
    // aside), else -1; with no item shown and nothing typed, the state it was filled with.
    int SelectedState() const;

    // Free text, read only when the dialog is accepted: a spin box would drop the keystrokes that do
    // not fit its range or its locale and so store another number without a word.
    QLineEdit* EditValue;
    // Which module and sensor the dialog edits.
    QLabel* LSubject;
    QComboBox* CBState;
    QCheckBox* CBReady;
    QCheckBox* CBError;
    QPushButton* BOK;
    QPushButton* BJOK;
    // Why the typed value was refused; hidden while there is nothing to say.
    QLabel* LError;

    // Accepts when the value field holds a value in range, else says why and stays open.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill(const TSensorValue& entry);
    void Store(TSensorValue& entry) const;
    void Step(int tenths);

    std::int16_t accepted_ = 0;
    // The entry's state as filled in: kept when the list shows no item and nothing was typed.
    std::int32_t filledState_ = 0;
};

}  // namespace qvs
