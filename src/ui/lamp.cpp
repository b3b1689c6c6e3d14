/*
 * Paints a lamp button: the style's bevelled push-button face, then a coloured square with an
 * outline centred on it. The square shows the set colour while enabled, and a blend of that colour
 * with the button face while disabled.
 */
#include "ui/lamp.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace qvs {

TLampButton::TLampButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

void TLampButton::SetColour(const QColor& colour) {
    // An unchanged colour skips the repaint.
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

QColor TLampButton::ShownColour() const {
    if (isEnabled()) return colour_;
    // Halfway to the button face keeps the hue readable while it is clearly not lit.
    const QColor face = palette().color(QPalette::Button);
    // Red (255,0,0) on a face of (240,240,240) shows as (247,120,120).
    return QColor((colour_.red() + face.red()) / 2, (colour_.green() + face.green()) / 2,
                  (colour_.blue() + face.blue()) / 2);
}

void TLampButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.features = QStyleOptionButton::None;
    if (isDown())
        option.state |= QStyle::State_Sunken;
    else
        option.state |= QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    // On the 25 by 20 hint size the 16-pixel square starts at (4,2).
    const QRect square(QPoint((width() - ColourSquare) / 2, (height() - ColourSquare) / 2),
                       QSize(ColourSquare, ColourSquare));
    painter.fillRect(square, ShownColour());
    painter.setPen(
        QPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText),
             BorderWidth));
    // A rectangle drawn with a one-pixel pen spans one pixel more than its size, so shrinking it
    // makes the outline cover exactly the filled square.
    painter.drawRect(square.adjusted(0, 0, -BorderWidth, -BorderWidth));
}

}  // namespace qvs
