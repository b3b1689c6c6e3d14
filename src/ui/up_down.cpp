/*
 * Pairs two auto-repeating arrow buttons with a separate line edit that holds an integer limited
 * to [min, max]. The edit's text is the value: Position re-reads and clamps it on each call and
 * falls back to the last good number, while SetPosition writes the clamped value back. An event
 * filter on the edit makes the Up and Down keys step as well, and enabling or disabling the widget
 * does the same to the edit.
 */
#include "ui/up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace qvs {

// edit must not be null and must outlive this widget. min must not exceed max, as std::clamp
// requires.
TUpDown::TUpDown(QLineEdit* edit, int min, int max, QWidget* parent)
    : QWidget(parent), edit_(edit), min_(min), max_(max) {
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        // NoFocus keeps keyboard focus in the edit while the arrows are clicked.
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    edit_->installEventFilter(this);
    SetPosition(min_);
}

int TUpDown::Position() const {
    bool ok = false;
    const int typed = edit_->text().trimmed().toInt(&ok);
    // With a range of 0..10, "25" reads as 10, " 7 " reads as 7, and "abc" keeps the previous
    // value. position_ is mutable so that this const read can cache it.
    if (ok) position_ = std::clamp(typed, min_, max_);
    return position_;
}

void TUpDown::SetPosition(int value) {
    position_ = std::clamp(value, min_, max_);
    edit_->setText(QString::number(position_));
}

void TUpDown::resizeEvent(QResizeEvent*) {
    // For an odd height of 21, the up arrow gets 10 pixels and the down arrow 11.
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            // Returning true consumes the key, so the edit never sees Up or Down while enabled.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TUpDown::changeEvent(QEvent* event) {
    // Enabled together with its edit, as the one control they form.
    if (event->type() == QEvent::EnabledChange) edit_->setEnabled(isEnabled());
    QWidget::changeEvent(event);
}

void TUpDown::Step(int delta) { SetPosition(Position() + delta); }

}  // namespace qvs
