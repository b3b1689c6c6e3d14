/*
 * Edits one simulated reading in a modal dialog. Execute fills the controls from the entry and
 * runs the dialog, and it writes back only after accept has turned the typed value into tenths and
 * matched the state text. The value is held as text with the system decimal separator and parsed
 * by ParseEditedValue. The state combo takes typed names, which are matched against its items. Key
 * presses in the value field are filtered, so Enter accepts and the arrow keys step the number by
 * a tenth.
 */
#include "ui/edit_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "app/refresh_tick.h"
#include "app/value_edit.h"

namespace qvs {

namespace {

// The separator the value grids show, so the field reads like the panel the user clicked.
QChar DecimalSeparator() {
    const QString separator = QString::fromStdString(SystemDecimalSeparator());
    // An empty system separator falls back to a point, so the field always has one to show and
    // parse.
    return separator.isEmpty() ? QChar('.') : separator.front();
}

QString TenthsText(int tenths) {
    // Converts a count of tenths to one-decimal text: 235 gives "23.5", shown as "23,5" when the
    // system separator is a comma, and -5 gives "-0.5".
    return QString::number(tenths / 10.0, 'f', 1).replace('.', DecimalSeparator());
}

}  // namespace

TFormEdit::TFormEdit(QWidget* parent) : QDialog(parent) {
    setObjectName("FormEdit");
    setWindowTitle(tr("Promena"));

    EditValue = new QLineEdit(this);
    EditValue->setObjectName("EditValue");
    EditValue->setText(TenthsText(0));
    // Routes Enter and the arrow keys through eventFilter below.
    EditValue->installEventFilter(this);

    CBState = new QComboBox(this);
    CBState->setObjectName("CBState");
    CBState->setEditable(true);
    // Typed text never becomes a new item; SelectedState only matches it against the three items.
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
    // The buttons therefore react only to clicks; Enter is handled for the value field alone by
    // the filter.
    BJOK->setAutoDefault(false);
    connect(BOK, &QPushButton::clicked, this, &TFormEdit::accept);
    connect(BJOK, &QPushButton::clicked, this, &QDialog::reject);

    LSubject = new QLabel(this);
    LSubject->setObjectName("LSubject");
    LSubject->hide();

    auto* grid = new QGridLayout(this);
    grid->addWidget(LSubject, 0, 0, 1, 2);
    grid->addWidget(EditValue, 1, 0);
    grid->addWidget(CBState, 1, 1);
    grid->addWidget(CBReady, 2, 0);
    grid->addWidget(CBError, 2, 1);
    grid->addWidget(BOK, 3, 0);
    grid->addWidget(BJOK, 3, 1);
    LError = new QLabel(this);
    LError->setObjectName("LError");
    LError->setWordWrap(true);
    LError->setStyleSheet("color: #b00000");
    LError->hide();
    grid->addWidget(LError, 4, 0, 1, 2);
    // Any edit hides an earlier refusal, so the message never outlives the text it was about.
    connect(EditValue, &QLineEdit::textEdited, LError, &QLabel::hide);
    connect(CBState, &QComboBox::editTextChanged, LError, &QLabel::hide);
}

void TFormEdit::accept() {
    // Typed text that names no state is refused; a state outside the list that nobody touched stays.
    if (SelectedState() < 0 && !CBState->currentText().trimmed().isEmpty()) {
        // Reached only for typed text that matches no item; the message lists the three item names
        // trimmed.
        LError->setText(tr("\"%1\" nije stanje senzora: izaberite %2, %3 ili %4.")
                            .arg(CBState->currentText().trimmed(), CBState->itemText(0).trimmed(),
                                 CBState->itemText(1).trimmed(), CBState->itemText(2).trimmed()));
        LError->show();
        CBState->setFocus();
        return;
    }
    const TEditedValue value = ParseEditedValue(EditValue->text(), DecimalSeparator());
    if (value.Tenths) {
        // accepted_ is what Store writes, so Store is only meaningful after this branch has run.
        accepted_ = *value.Tenths;
        QDialog::accept();
        return;
    }
    if (value.Error == TEditError::OutOfRange) {
        // EditMinimum and EditMaximum are in whole units here; Step scales them by ten to compare
        // with tenths.
        LError->setText(tr("%1 je van opsega: vrednost je od %2 do %3.")
                            .arg(EditValue->text().trimmed())
                            .arg(EditMinimum)
                            .arg(EditMaximum));
    } else {
        LError->setText(tr("\"%1\" nije broj sa najviše jednom decimalom.").arg(EditValue->text().trimmed()));
    }
    LError->show();
    EditValue->setFocus();
    EditValue->selectAll();
}

void TFormEdit::Step(int tenths) {
    const TEditedValue value = ParseEditedValue(EditValue->text(), DecimalSeparator());
    // Text that does not parse is left alone, so an arrow key never overwrites what the user is
    // typing. Example: "12,3" with Up gives "12,4", and at the upper limit the value stays put.
    if (!value.Tenths) return;
    const int next = std::clamp(*value.Tenths + tenths, EditMinimum * 10, EditMaximum * 10);
    EditValue->setText(TenthsText(next));
    LError->hide();
}

bool TFormEdit::Execute(TSensorValue& entry, const QPoint& topLeft, const QString& subject) {
    LSubject->setText(subject);
    LSubject->setVisible(!subject.isEmpty());
    // Fill runs before exec, so every opening starts from the entry and not from text left by an
    // earlier opening.
    Fill(entry);
    move(topLeft);
    if (exec() != QDialog::Accepted) return false;
    // Store runs only after acceptance, so a cancelled dialog leaves entry untouched.
    Store(entry);
    return true;
}

int TFormEdit::SelectedState() const {
    // The items begin with a blank that nobody types: blanks and letter case do not count.
    const QString text = CBState->currentText().trimmed();
    // Fill's index -1 leaves no item shown, so this is the path that keeps an untouched
    // out-of-list state.
    if (text.isEmpty() && CBState->currentIndex() < 0) return filledState_;
    for (int i = 0; i < CBState->count(); ++i) {
        // Example: typed "Pasivna" matches the item " pasivna" and yields 1.
        if (CBState->itemText(i).trimmed().compare(text, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

void TFormEdit::Fill(const TSensorValue& entry) {
    EditValue->setText(TenthsText(entry.Value));
    LError->hide();
    // A state outside the list shows no item, and accepting keeps it outside (-1).
    const int state = entry.State;
    // Kept for SelectedState: a state of, say, 7 shows no item and is stored back as 7 if nothing
    // is typed.
    filledState_ = state;
    CBState->setCurrentIndex(state >= 0 && state < CBState->count() ? state : -1);
    CBError->setChecked(entry.Error);
    CBReady->setChecked(entry.Ready);
}

void TFormEdit::Store(TSensorValue& entry) const {
    entry.Value = accepted_;
    entry.State = SelectedState();
    entry.Error = CBError->isChecked();
    entry.Ready = CBReady->isChecked();
}

void TFormEdit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    EditValue->setFocus();
    // Selecting the text lets the first keystroke replace the value.
    EditValue->selectAll();
}

bool TFormEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditValue && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The key is consumed, so the dialog's own Enter handling does not run as well.
            accept();
            return true;
        }
        // The arrow keys step by a tenth, as a spin box would.
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace qvs
