#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/refresh_tick.h"
#include "app/session.h"
#include "app/traffic_feed.h"
#include "app/traffic_log.h"
#include "ui/string_grid.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;

namespace qvs {

class TKilnRunMenu;
class TLanguageMenu;

class TFormAbout;
class TFormCommunications;
class TFormEdit;
class TFormFaults;
class TFormKonfig;
class TFNapomene;
class TFRFData;
class TFormTraffic;
class TLampButton;
class TModuleBar;

// The windows the main window opens; all exist before the start-up runs.
struct TChildWindows {
    TFormAbout* About = nullptr;
    TFormCommunications* Communications = nullptr;
    TFormKonfig* Konfig = nullptr;
    TFormEdit* Edit = nullptr;
    TFRFData* RFData = nullptr;
    TFNapomene* Napomene = nullptr;
    TFormFaults* Faults = nullptr;
};

// "QVS": value panels, status strip with the lamps, menu and log panel. It draws what the
// session decides and forwards the user's commands to it. Control prefixes (B, L, CB, SG, ...) and
// the Serbian words in names: docs/glossary.md.
class TFormQVS : public QMainWindow, public TSessionView {
    Q_OBJECT
public:
    // The settings file counts a 20-pixel menu bar in the window height, as the Windows build did;
    // the area below the menu keeps its height whatever this menu bar's own height is.
    static constexpr int StoredMenuHeight = 20;
    static constexpr int LogPanelHeight = 90;
    static constexpr int LampIntervalMs = 50;

    explicit TFormQVS(TRun& run, QWidget* parent = nullptr);
    ~TFormQVS() override;

    void SetWindows(const TChildWindows& windows);
    // Before FormCreate: decoded lines on standard output, JSON Lines appended to a file (empty: none).
    void SetTraceOptions(bool console, const std::string& traceFile);

    // The start-up. False when it failed; the error is then shown in an error box.
    bool FormCreate(const std::vector<std::string>& args, const TSessionOptions& options = {});
    TSession& Session() { return *session_; }
    TTrafficFeed& Traffic() { return traffic_; }
    TKilnRunMenu& KilnRunMenu() { return *kilnRun_; }

    // Menu and control handlers.
    void MExitClick();
    void MCommunicationsClick();
    void MKonfigClick();
    void MViewRFDataClick();
    void MFaultsClick();
    void MNapomeneClick();
    void MAboutClick();
    void MShowLogClick();
    void MTrafficClick();
    void BConnectClick();
    void TimerLedTimer();
    void SGXXXDblClick(TStringGrid* grid);
    // The module bar: add asks in a dialog (or says why not with sixteen modules), remove asks first
    // and takes the selected module (never module 1).
    void BAddModuleClick();
    void BRemoveModuleClick();
    // The panels, the edit and configuration dialogs act on this module.
    void SelectModule(int number);
    int SelectedModule() const { return selectedModule_; }
    // The bar follows the session's module list: one button per module, shown with more than one.
    void UpdateModuleBar();

    // The error or notice box shown last, while it is open.
    QMessageBox* ErrorBox() const;
    bool LogShown() const { return logShown_; }

    // What the session reports; the window draws it.
    void ApplyGeometry(const TView& view) override;
    std::optional<TWindowGeometry> CurrentGeometry() override;
    void ConfigApplied(bool woodTempVisible, bool rfDataEnabled) override;
    void FollowBoxesSet(bool temp, bool emc, bool drvo) override;
    void StatusCaptionsChanged(const TStatusCaptions& captions) override;
    void ThreadStateReported(const TComReport& report) override;
    void RefreshTicked(TPanel panel) override;
    void RFCounterTicked() override;
    void LogLineAdded(const std::string& line) override;

    static constexpr int ModuleBarHeight = 28;

    QGroupBox* GBStatus;
    TModuleBar* ModuleBar;
    QButtonGroup* ModuleButtons;
    QPushButton* BAddModule;
    QPushButton* BRemoveModule;
    QGroupBox* GBTemp;
    QGroupBox* GBEMC;
    QGroupBox* GBDrvo;
    TStringGrid* SGTemp;
    TStringGrid* SGEMC;
    TStringGrid* SGDrvo;
    TStringGrid* SGDTemp;
    QLabel* LTemp = nullptr;
    QLabel* LEMC = nullptr;
    QLabel* LDrvo = nullptr;
    QCheckBox* CBTempAll;
    QCheckBox* CBEMCAll;
    QCheckBox* CBDrvoAll;
    TLampButton* LedTx;
    TLampButton* LedRx;
    QLabel* LTx;
    QLabel* LRx;
    QPushButton* BConnect;
    QLabel* LDelayN;
    QLabel* LDelayR;
    QPlainTextEdit* MemoLog;
    QAction* MExit;
    QAction* MCommunications;
    QAction* MKonfig;
    QAction* MViewRFData;
    QAction* MFaults;
    QAction* MAddModule;
    QAction* MNapomene;
    QAction* MAbout;
    QAction* MShowLog;
    QAction* MTraffic;
    TFormTraffic* FormTraffic;
    // "Greške: N" at the menu bar's right while fault injection is on with N rules that can fire.
    QLabel* LFaults;
    QTimer TimerLed;

signals:
    // The main window was closed: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildMenu();
    void GiveMenusAccessKeys();
    void BuildStatusStrip(QWidget* central);
    void BuildPanels(QWidget* central);
    void BuildModuleBar(QWidget* central);
    void ShowFollowBoxes(bool temp, bool emc, bool drvo);
    void ShowSelectedModule();
    void ShowRFData(bool rfDataEnabled);
    int BarSpace() const { return barShown_ ? ModuleBarHeight : 0; }
    void ArrangeControls();
    void ArrangeDelayLabels();
    void RenderPanel(TPanel panel);
    void ShowError(const QString& text);
    void ShowMessage(int icon, const QString& title, const QString& text);
    // The type label of the status strip; with several modules it names the one shown.
    void ShowDeviceCaption();
    // "Adresa N: type" of the module shown, for titles; empty with a single module.
    QString ModuleSubject() const;
    // What the edit dialog says it edits: the sensor, and with several modules the module.
    QString EditSubject(TStringGrid* grid, int row) const;
    void ShowFaultMark();
    void ShowLampTips();
    void ColourSummaries();
    void SyncRunLogFromPanel();
    // The orderly exit's saving; false (with the error shown) when a save failed.
    bool SaveForExit();
    QPoint DialogPoint() const;

    std::unique_ptr<TSession> session_;
    TLanguageMenu* languageMenu_ = nullptr;
    TTrafficLog trafficLog_;
    TTrafficFeed traffic_;
    bool traceConsole_ = false;
    std::string traceFile_;
    TKilnRunMenu* kilnRun_ = nullptr;
    TChildWindows windows_;
    QWidget* central_ = nullptr;
    QPointer<QObject> errorBox_;
    std::string decimalSeparator_;
    bool logShown_ = false;
    bool syncingLog_ = false;
    // The close that follows "Izlaz" (or an answered question) asks nothing more.
    bool exiting_ = false;
    // A request has come in since the line was last asked to open.
    bool requestSeen_ = false;
    int selectedModule_ = 1;
    // Whether module 1 has an RF table, as its configuration last said.
    bool firstModuleRF_ = false;
    bool barShown_ = false;
    // The type name the session gives module 1 (it may hold a type the profiles do not know).
    QString firstDevice_;
    // Screen point of the last press on a value grid; the edit dialog opens beside it.
    int FEditX = 0;
    int FEditY = 0;
};

}  // namespace qvs
