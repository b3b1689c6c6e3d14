#pragma once

// The configuration dialog ("Konfiguracija"): chooses the simulated module type, the add-on of
// type 5 and the wood type of the RF type. Closing it in any way accepts the choice, which the
// caller hands to the session. RG is a radio group, CB here a combo box (docs/glossary.md).

#include <QDialog>

#include "app/session.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;

namespace qvs {

class TFormKonfig : public QDialog {
    Q_OBJECT

public:
    explicit TFormKonfig(QWidget* parent = nullptr);

    // The menu command's work: places the dialog's top-left corner at topLeft, shows it modally
    // with current and returns what the user chose. subject names the module in the title.
    TConfigChoice Run(const QPoint& topLeft, const TConfigChoice& current, const QString& subject = {});

    // The choice shown on the next FormShow and taken back by FormClose.
    void SetChoice(const TConfigChoice& choice) { FChoice = choice; }
    const TConfigChoice& Choice() const { return FChoice; }

    // Handlers; public so the window's behaviour can be driven without a modal loop.
    void FormShow();
    void RGTipClick();
    void FormClose();

    // Index of the checked item, -1 when none.
    int TypeIndex() const;
    int AddOnIndex() const;

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TConfigChoice FChoice;

    QGroupBox* RGTip = nullptr;
    QButtonGroup* RGTipGroup = nullptr;
    QGroupBox* RGDodaci = nullptr;
    QButtonGroup* RGDodaciGroup = nullptr;
    QComboBox* CBTipDrva = nullptr;
};

}  // namespace qvs
