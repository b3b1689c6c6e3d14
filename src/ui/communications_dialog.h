#pragma once

// The communication settings dialog ("Podešavanje"): shows the panels CommSetupB allows (all of
// them after a double click on its surface), lists the machine's serial ports with their
// availability, and copies the edited values into CommSetup when the user accepts.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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

class TComThread;
class TPortComboBox;
class TUpDown;

// ---- Rules of the dialog that need no widgets -------------------------------------------------

// Panels of the group box in their stacking order; cpTip is the connection type choice.
enum TCommPanel : int {
    cpTip,
    cpCom,
    cpTcp,
    cpAdresa,
    cpMAdresa,
    cpBaud,
    cpData,
    cpTimeOut,
    cpRetrying,
    cpWait,
    cpScanPer,
    cpRedir,
    cpSimple,
    cpCount,
};

// Where each panel stands inside the group box's client area (y may be negative for cpTip).
struct TCommPanelLayout {
    std::array<bool, cpCount> Visible{};
    std::array<int, cpCount> Top{};
    std::array<int, cpCount> Height{};
    bool RedirMaskVisible = false;  // the "R maska" row of the redirect panel
    int Bottom = 0;                 // running position below the last visible panel
};

// Visibility from the CommSetupB flags (or all panels with showAll) and the stacking rule.
TCommPanelLayout ArrangeCommPanels(const TCommSetupB& enabled, bool showAll);
// Client height of the dialog: group box top + panels + OK button + 33.
int CommDialogClientHeight(int groupBoxTop, const TCommPanelLayout& layout, int okButtonHeight);
// Left or width of a control for the dialog's client width: width x numerator / 190.
int CommDialogScaled(int clientWidth, int numerator);

// "disabled", "free", "used", "disconnected", anything else "---".
std::string PortStateText(std::uint8_t code);
// Width of the port drop-down: the widest item + 8, plus a scroll bar when there are more than 8
// items; the box's own width when the items fit into it.
int PortDropDownWidth(int widestItem, int boxWidth, int itemCount, int scrollBarWidth);

// The port listing the dialog reads; tests replace it with a fixed list.
struct TPortListing {
    std::function<bool()> Open;
    std::function<bool(std::uint32_t index, std::string& displayName, std::string& portName,
                       std::uint8_t& status)>
        Enum;
    std::function<bool()> Close;

    static TPortListing System();
};

// One port listing as the drop-down shows it; indexes match the box's items.
struct TPortChoices {
    QStringList DisplayTexts;
    QStringList PortNames;
    QStringList PortStates;
};
// Reads the listing (names trimmed of blanks and control characters); empty when it cannot be
// opened. The listing is always closed again.
TPortChoices ReadPortChoices(const TPortListing& listing);
// The port the dialog accepts after the user picks item index: its name when it is "free",
// otherwise (used, disabled, no entry for the index) the current one.
QString ChosenPort(const TPortChoices& choices, int index, const QString& currentPort);

// The dialog's editable values, as its controls hold them when the user accepts.
struct TCommDialogValues {
    std::int32_t TypeCom = 0;
    std::string COMPort;
    std::string TCPHost;
    std::string TCPPort;
    int Address = 0;
    std::string MAddress;  // the mask texts, converted on accept
    std::string Baud;
    int TimeOut = 0;
    int Retrying = 0;
    std::string Parity;
    std::string DataBits;
    std::string StopBits;
    int WaitBeforeReceive = 0;
    int WaitBeforeSend = 0;
    int RepeatWait = 0;
    int ScanPeriod = 0;
    bool EnableRedirect = false;
    int RedirectAddress = 0;
    std::string MRedirectAddress;
    bool SimplCom = false;
};

struct TCommChanges {
    bool Params = false;    // the connection must be reopened
    bool Timeouts = false;  // the time-outs must be re-applied
};

// Which requests the accepted values call for, compared with the record in use.
TCommChanges CompareCommValues(const TCommDialogValues& values, const TCommSetup& setup);

// Mask field captions, used to name a field whose text is not an integer.
inline constexpr const char* MaskFieldCaption = "Maska";
inline constexpr const char* RedirectMaskFieldCaption = "R maska";

// Copies the values into setup, numbers cut to their fields' widths. When a mask text is not an
// integer nothing is copied and the result names the field ("Maska" or "R maska").
std::optional<std::string> CopyCommValues(const TCommDialogValues& values, TCommSetup& setup);

// ---- The dialog -------------------------------------------------------------------------------

class TFormCommunications : public QDialog {
    Q_OBJECT

public:
    // The setup and panel flags edited and shown; the program passes CommSetup and CommSetupB.
    explicit TFormCommunications(QWidget* parent = nullptr, TCommSetup* setup = &CommSetup,
                                 const TCommSetupB* panels = &CommSetupB);
    ~TFormCommunications() override;

    // Shows the dialog modally with its top-left corner at topLeft. True when it ended with OK.
    bool ExecuteAt(const QPoint& topLeft);
    // The menu command's work short of the captions: runs the dialog and, on OK, sends the
    // requests the changes call for to thread (when given) and logs the set-up line.
    bool ExecuteAndApply(const QPoint& topLeft, TComThread* thread);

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
    // Closing with ok: checks, sets the change flags and copies. False (the dialog stays open, the
    // record untouched) when a mask text is not an integer.
    bool FormClose(bool ok);

    bool ShowAll() const { return FShowAll; }
    const QString& CurrentPort() const { return FCurrentPort; }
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

    TCommSetup* FSetup;
    const TCommSetupB* FPanelFlags;
    TPortListing FListing;

    bool FShowAll = false;
    bool FParamsChanged = false;
    bool FTimeoutsChanged = false;
    QString FCurrentPort;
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
