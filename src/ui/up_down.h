#pragma once

#include <QWidget>

class QEvent;
class QLineEdit;
class QResizeEvent;
class QToolButton;

namespace qvs {

// Up and down arrows beside an edit. The number is the edit's text, limited to the range; a text
// that is not a number leaves the number shown before.
class TUpDown : public QWidget {
public:
    TUpDown(QLineEdit* edit, int min, int max, QWidget* parent);

    int Position() const;
    void SetPosition(int value);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Step(int delta);

    QLineEdit* edit_;
    QToolButton* up_;
    QToolButton* down_;
    int min_;
    int max_;
    mutable int position_ = 0;
};

}  // namespace qvs
