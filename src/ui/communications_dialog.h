#pragma once

// The communication settings dialog ("Podešavanje"): shows the panels CommSetupB allows (all of
// them after a double click on its surface), lists the machine's serial ports with their
// availability, and hands the edited values to whoever applies them when the user accepts.
// E, UD, CB and the other name prefixes: docs/glossary.md.

#include <QDialog>
#include <QString>
#include <array>
#include <functional>

#include "app/comm_settings_rules.h"
#include "settings/settings_records.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace qvs {

class TPortComboBox;
class TUpDown;

class TFormCommunications : public QDialog {
    Q_OBJECT

public:
    // The setup and panel flags shown; the program passes the session's.
    TFormCommunications(QWidget* parent, const TCommSetup* setup, const TCommSetupB* panels);
    ~TFormCommunications() override;

    // Shows the dialog modally with its top-left corner at topLeft. True when it ended with OK.
    bool ExecuteAt(const QPoint& topLeft);
    // What OK does with the values (the session's ApplyCommSettings); without it OK changes nothing.
    using TApply = std::function<TCommApplyResult(const TCommDialogValues&)>;
    void SetApply(TApply apply) { FApply = std::move(apply); }

    // Valid after an OK until the next opening.
    bool ParamsChanged() const { return FParamsChanged; }
    bool TimeoutsChanged() const { return FTimeoutsChanged; }

    // Replaces the port listing (tests).
    void SetPortListing(TPortListing listing);

    // Handlers; public so the window's behaviour can be driven without a modal loop.
    void FormShow();
    void FormDblClick();
    void RGTipClick();
    void CBRedirectClick();
    void ECOMDropDown();
    void ECOMSelect(int index);
    // Closing with ok: applies the values and takes the change flags. False (the dialog stays
    // open, the record untouched) when a mask text is not an integer.
    bool FormClose(bool ok);

    bool ShowAll() const { return FShowAll; }
    const QString& CurrentPort() const { return FCurrentPort; }
    // A port set for this run only (--virtual-port): shown instead of the stored one, not to be
    // changed here; the stored one is kept on accept. Empty for none.
    void SetRunPort(const QString& port) { FRunPort = port; }
    const TPortChoices& PortChoices() const { return FPorts; }
    // The values the controls hold now.
    TCommDialogValues ControlValues() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Tells the user that a field's text is not an integer; tests override it.
    virtual void ReportInvalidMask(const QString& fieldCaption, const QString& text);

private:
    void BuildControls();
    int InitialWidth() const;
    void ShowCurrentPort();
    void ApplyPanelVisibility();
    void ArrangePanels();
    void FormResize();

    const TCommSetup* FSetup;
    TApply FApply;
    const TCommSetupB* FPanelFlags;
    TPortListing FListing;

    bool FShowAll = false;
    bool FParamsChanged = false;
    bool FTimeoutsChanged = false;
    QString FCurrentPort;
    QString FRunPort;
    TPortChoices FPorts;

    QGroupBox* GBKomunikacija = nullptr;
    QWidget* RGTip = nullptr;
    QButtonGroup* RGTipGroup = nullptr;
    std::array<QWidget*, cpCount> FPanels{};

    TPortComboBox* ECOM = nullptr;
    QLineEdit* ETCPHost = nullptr;
    QLineEdit* ETCPort = nullptr;
    QLineEdit* EAdresa = nullptr;
    TUpDown* UDAdresa = nullptr;
    QLineEdit* EMAdresa = nullptr;
    QComboBox* EBaud = nullptr;
    QComboBox* EParity = nullptr;
    QComboBox* EDataB = nullptr;
    QComboBox* EStopB = nullptr;
    QLineEdit* ETimeout = nullptr;
    TUpDown* UDTimeOut = nullptr;
    QLineEdit* ERetrying = nullptr;
    TUpDown* UDRetrying = nullptr;
    QLineEdit* EWRec = nullptr;
    TUpDown* UDWRec = nullptr;
    QLineEdit* EWTrans = nullptr;
    TUpDown* UDWTrans = nullptr;
    QLineEdit* ERepWaitR = nullptr;
    TUpDown* UDRWR = nullptr;
    QLineEdit* EScan = nullptr;
    TUpDown* UDScan = nullptr;
    QCheckBox* CBRedirect = nullptr;
    QLineEdit* ERAdresa = nullptr;
    TUpDown* UDRAdresa = nullptr;
    QLabel* LRMAdresa = nullptr;
    QLineEdit* ERMAdresa = nullptr;
    QCheckBox* CBSimple = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
};

}  // namespace qvs
