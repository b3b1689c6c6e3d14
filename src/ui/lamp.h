#pragma once

#include <QAbstractButton>
#include <QColor>

namespace qvs {

// A small button showing a coloured square, used as a signal lamp: lit while enabled,
// dimmed in the same colour while disabled.
class TLampButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int ColourSquare = 16;
    static constexpr int BorderWidth = 1;

    explicit TLampButton(QWidget* parent = nullptr);

    void SetColour(const QColor& colour);
    QColor Colour() const { return colour_; }
    // What the square shows at the moment: the colour, or its dimmed form while disabled.
    QColor ShownColour() const;

    QSize sizeHint() const override { return {25, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_ = Qt::red;
};

}  // namespace qvs
