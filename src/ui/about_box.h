#pragma once

#include <QWidget>

class QLabel;

namespace qvs {

// "O programu": name, version, maker and the two legal texts of the program, refreshed from
// the version strings every time the box is shown; it stays on top and is not modal.
class TFormAbout : public QWidget {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* parent = nullptr);

    // Shows the box centred on owner (when given), or brings the open box to the front.
    void ShowCentredOn(const QWidget* owner);

    QLabel* LabelName;
    QLabel* LabelVerzija;
    QLabel* LabelProizvodjac;
    QLabel* LabelAutorskoPravo;
    QLabel* LabelZastitniZnak;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace qvs
