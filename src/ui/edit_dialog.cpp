#include "ui/edit_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <cmath>

namespace qvs {

TFormEdit::TFormEdit(QWidget* parent) : QDialog(parent) {
    setObjectName("FormEdit");
    setWindowTitle(tr("Promena"));

    EditValue = new QDoubleSpinBox(this);
    EditValue->setObjectName("EditValue");
    EditValue->setDecimals(1);
    EditValue->setSingleStep(0.1);
    EditValue->setRange(-100.0, 1200.0);
    EditValue->setValue(0.0);
    EditValue->installEventFilter(this);

    CBState = new QComboBox(this);
    CBState->setObjectName("CBState");
    CBState->setEditable(true);
    CBState->setInsertPolicy(QComboBox::NoInsert);
    CBState->addItems({tr("isključen"), tr(" pasivna"), tr(" aktivna")});
    CBState->setCurrentIndex(0);

    CBReady = new QCheckBox(tr("spremno"), this);
    CBReady->setObjectName("CBReady");
    CBError = new QCheckBox(tr("error"), this);
    CBError->setObjectName("CBError");

    BOK = new QPushButton(tr("prihvati"), this);
    BOK->setObjectName("BOK");
    BJOK = new QPushButton(tr("odbaci"), this);
    BJOK->setObjectName("BJOK");
    // Only Enter in the value field accepts; elsewhere it must not press a button by default.
    BOK->setAutoDefault(false);
    BJOK->setAutoDefault(false);
    connect(BOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BJOK, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(EditValue, 0, 0);
    grid->addWidget(CBState, 0, 1);
    grid->addWidget(CBReady, 1, 0);
    grid->addWidget(CBError, 1, 1);
    grid->addWidget(BOK, 2, 0);
    grid->addWidget(BJOK, 2, 1);
}

bool TFormEdit::Execute(TSensorValue& entry, const QPoint& topLeft) {
    Fill(entry);
    move(topLeft);
    if (exec() != QDialog::Accepted) return false;
    Store(entry);
    return true;
}

int TFormEdit::SelectedState() const {
    const QString text = CBState->currentText();
    for (int i = 0; i < CBState->count(); ++i) {
        if (CBState->itemText(i) == text) return i;
    }
    return -1;
}

void TFormEdit::Fill(const TSensorValue& entry) {
    EditValue->setValue(entry.Value / 10.0);
    // A state outside the list shows no item, and accepting keeps it outside (-1).
    const int state = entry.State;
    CBState->setCurrentIndex(state >= 0 && state < CBState->count() ? state : -1);
    CBError->setChecked(entry.Error);
    CBReady->setChecked(entry.Ready);
}

void TFormEdit::Store(TSensorValue& entry) const {
    // lrint rounds to nearest with ties to even under the default rounding mode.
    entry.Value = static_cast<std::int16_t>(std::lrint(EditValue->value() * 10.0));
    entry.State = SelectedState();
    entry.Error = CBError->isChecked();
    entry.Ready = CBReady->isChecked();
}

void TFormEdit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    EditValue->setFocus();
    EditValue->selectAll();
}

bool TFormEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditValue && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            EditValue->interpretText();
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace qvs
