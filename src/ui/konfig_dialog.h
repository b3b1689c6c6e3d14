#pragma once

// The configuration dialog ("Konfiguracija"): chooses the simulated module type, the add-on of
// type 5 and the wood type of the RF type. Closing it in any way accepts the choice; Run then
// re-initialises the device and tells the main window what to adapt through its signals.

#include <QDialog>
#include <cstdint>

#include "settings/settings_records.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;

namespace qvs {

class TFRFData;

class TFormKonfig : public QDialog {
    Q_OBJECT

public:
    // The record edited; the program passes ConfigSetup.
    explicit TFormKonfig(QWidget* parent = nullptr, TConfig* config = &ConfigSetup);

    // The RF sensor window whose timer and visibility follow the type (may stay unset).
    void SetRFWindow(TFRFData* window) { FRFWindow = window; }

    // The menu command's work: places the dialog's top-left corner at topLeft, shows it modally
    // with the device's wood type, then applies the choice (ApplyConfiguration).
    void Run(const QPoint& topLeft);
    // What follows the dialog: InitDevice for the type, unit address 2 for RF else 1, the RF
    // serial numbers, wood type and timer, the log line "QVS: <type>", and the signals below.
    void ApplyConfiguration();

    // Handlers; public so the window's behaviour can be driven without a modal loop.
    void FormShow();
    void RGTipClick();
    void FormClose();

    // Wood type index shown in the list; set before the dialog opens, read back after.
    std::uint8_t FWoodType = 3;

    // Index of the checked item, -1 when none.
    int TypeIndex() const;
    int AddOnIndex() const;

    void done(int result) override;
    void reject() override;

signals:
    // The wood temperature grid of the main window is shown exactly for type 5 with add-on 2.
    void WoodTempsVisibleChanged(bool visible);
    // The "RF data" menu item: enabled for the RF type, checked while the RF window is shown.
    void RFDataMenuChanged(bool enabled, bool checked);
    // The choice has been applied; the status captions are to be renewed.
    void ConfigurationApplied();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TConfig* FConfig;
    TFRFData* FRFWindow = nullptr;

    QGroupBox* RGTip = nullptr;
    QButtonGroup* RGTipGroup = nullptr;
    QGroupBox* RGDodaci = nullptr;
    QButtonGroup* RGDodaciGroup = nullptr;
    QComboBox* CBTipDrva = nullptr;
};

}  // namespace qvs
