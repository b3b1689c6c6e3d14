#include "ui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <algorithm>

#include "app/module_access.h"
#include "app/paths.h"
#include "app/run_log.h"
#include "device/value_table.h"
#include "settings/settings_records.h"
#include "settings/value_texts.h"
#include "ui/about_box.h"
#include "ui/app_text.h"
#include "ui/communications_dialog.h"
#include "ui/edit_dialog.h"
#include "ui/faults_window.h"
#include "ui/kiln_run_menu.h"
#include "ui/konfig_dialog.h"
#include "ui/lamp.h"
#include "ui/language_menu.h"
#include "ui/module_add_dialog.h"
#include "ui/module_bar.h"
#include "ui/notes_window.h"
#include "ui/rf_data_window.h"
#include "ui/traffic_window.h"
#include "ui/widget_helpers.h"

namespace qvs {

namespace {

constexpr int SummaryCharHeight = 67;
// Where the strip's controls sit when their texts fit the places they were given.
constexpr int DeviceLabelWidth = 74;
constexpr int ConnectButtonLeft = 192;
constexpr int DelayNLeft = 330;
// Offset of the dialogs opened from the menu, from the main window's top-left corner.
constexpr int DialogOffset = 20;
constexpr int EditDialogOffset = 30;
constexpr int RFWindowDrop = 60;

// Top of a group box's client area: the design places children below the caption.
int ClientTop(QGroupBox* box) {
    box->ensurePolished();
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.textAlignment = Qt::AlignLeft;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, box).top();
}

void PlaceInGroup(QGroupBox* box, QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, ClientTop(box) + top, width, height);
}

QGroupBox* NewGroup(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    return box;
}

QLabel* NewSummaryLabel(QGroupBox* box, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, box);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont font = label->font();
    // A face with Arial's proportions keeps "100.0°C" inside the 220-pixel label.
    font.setFamilies({"Liberation Sans", "Arial", "Nimbus Sans", "Helvetica", font.family()});
    font.setBold(true);
    font.setPixelSize(SummaryCharHeight);
    label->setFont(font);
    PlaceInGroup(box, label, 95, 0, 220, 90);
    return label;
}

QCheckBox* NewFollowBox(QGroupBox* box, const char* name, const QString& hint) {
    auto* check = new QCheckBox(box);
    check->setObjectName(name);
    check->setToolTip(hint);
    PlaceInGroup(box, check, 10, 1, 16, 19);
    check->raise();
    return check;
}

QLabel* NewStatusLabel(QGroupBox* box, const char* name, const QString& caption, int left, int width) {
    auto* label = new QLabel(caption, box);
    label->setObjectName(name);
    label->setGeometry(left, 13, width, 20);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QColor LampColour(TLampColour colour) {
    switch (colour) {
        case TLampColour::Red:
            return Qt::red;
        case TLampColour::Lime:
            return QColor(0, 255, 0);
        case TLampColour::Yellow:
            break;
    }
    return Qt::yellow;
}

void PaintLamp(TLampButton* button, const TLamp& lamp) {
    button->SetColour(LampColour(lamp.Colour));
    button->setEnabled(lamp.Lit);
}

}  // namespace

// ---- TFormQVS: construction -------------------------------------------------------------------

TFormQVS::TFormQVS(TRun& run, QWidget* parent)
    : QMainWindow(parent), decimalSeparator_(SystemDecimalSeparator()) {
    setObjectName("FormQVS");
    setWindowTitle("QVS");
    central_ = new QWidget(this);
    // Captions on the frame line, so a 35-pixel strip has room for its lamps and button; the
    // client area starts just below the caption.
    const int caption = central_->fontMetrics().height();
    central_->setStyleSheet(
        QString("QGroupBox { border: 1px solid palette(mid); border-radius: 3px; margin-top: %1px;"
                " padding-top: %2px; }"
                "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 7px;"
                " padding: 0 2px; }")
            .arg(caption / 2)
            .arg(caption - caption / 2));
    setCentralWidget(central_);
    central_->installEventFilter(this);

    BuildMenu();
    FormTraffic = new TFormTraffic(trafficLog_, this);
    // The module filter offers the address bytes the simulator answers to.
    FormTraffic->SetModulesOnLine([this] {
        std::vector<int> bytes;
        if (!session_) return bytes;  // asked once before the session exists
        for (const TModuleInfo& module : session_->ModuleList())
            bytes.push_back((module.Address | session_->AddressMask()) & 0xFF);
        return bytes;
    });
    FormTraffic->SetModuleLabel([this](int byte) {
        QStringList addresses;
        if (session_) {
            for (const TModuleInfo& module : session_->ModuleList()) {
                if (((module.Address | session_->AddressMask()) & 0xFF) == byte)
                    addresses << QString::number(module.Address);
            }
        }
        return addresses.isEmpty() ? QString() : addresses.join(", ") + QString::asprintf(" (0x%02X)", byte);
    });
    BuildStatusStrip(central_);
    BuildPanels(central_);
    BuildModuleBar(central_);

    MemoLog = new QPlainTextEdit(central_);
    MemoLog->setObjectName("MemoLog");
    MemoLog->hide();

    resize(650, 312 + menuBar()->sizeHint().height());

    session_ = std::make_unique<TSession>(static_cast<TSessionView&>(*this), run);
    kilnRun_ = new TKilnRunMenu(
        this, *session_, MExit, GBStatus,
        {[this](const QString& text) { ShowError(text); },
         [this] {
             ShowFollowBoxes(session_->FollowBox(selectedModule_, TPanel::Temp),
                             session_->FollowBox(selectedModule_, TPanel::EMC),
                             session_->FollowBox(selectedModule_, TPanel::Wood));
             for (TPanel panel : {TPanel::Temp, TPanel::EMC, TPanel::Wood})
                 RenderPanel(panel);
         },
         [this] { return selectedModule_; },
         [this] { return ModuleSubject(); }});

    // Last in the menu bar, after the kiln run's menu.
    languageMenu_ = new TLanguageMenu(this, *session_);
    GiveMenusAccessKeys();

    session_->SetCycleTimeShown(false);
    TimerLed.setInterval(LampIntervalMs);
    connect(&TimerLed, &QTimer::timeout, this, &TFormQVS::TimerLedTimer);
    TimerLed.start();
}

TFormQVS::~TFormQVS() {
    // The session calls back into the window; it goes while the widgets still exist.
    session_.reset();
    // It draws the traffic log, which goes before the child widgets would.
    delete FormTraffic;
}

void TFormQVS::BuildMenu() {
    auto add = [this](QMenu* menu, const char* name, const QString& caption, bool checkable,
                      void (TFormQVS::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        action->setCheckable(checkable);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    QMenu* file = menuBar()->addMenu(tr("File"));
    MExit = add(file, "MExit", tr("Izlaz"), false, &TFormQVS::MExitClick);
    MExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu* settings = menuBar()->addMenu(tr("Podešavanja"));
    MCommunications =
        add(settings, "MCommunications", tr("Komunikacija"), false, &TFormQVS::MCommunicationsClick);
    MKonfig = add(settings, "MKonfig", tr("Konfiguracija"), false, &TFormQVS::MKonfigClick);
    MViewRFData = add(settings, "MViewRFData", tr("RF data"), true, &TFormQVS::MViewRFDataClick);
    MViewRFData->setEnabled(false);  // until the configuration says RF
    MFaults = add(settings, "MFaults", tr("Greške linije"), false, &TFormQVS::MFaultsClick);
    // The bar's "+" shows only with two modules or more: this is the way to the second.
    QMenu* modules = menuBar()->addMenu(tr("Moduli"));
    modules->setObjectName("MModules");
    MAddModule = add(modules, "MAddModule", tr("Dodaj modul…"), false, &TFormQVS::BAddModuleClick);
    QMenu* help = menuBar()->addMenu(tr("Pomoć"));
    MNapomene = add(help, "MNapomene", tr("Napomene"), true, &TFormQVS::MNapomeneClick);
    MNapomene->setShortcut(QKeySequence(Qt::Key_F1));
    MAbout = add(help, "MAbout", tr("O programu"), false, &TFormQVS::MAboutClick);
    MShowLog = add(help, "MShowLog", tr("Prikaži log"), true, &TFormQVS::MShowLogClick);
    MTraffic = add(help, "MTraffic", tr("Promet"), false, &TFormQVS::MTrafficClick);

    // In the menu bar's corner: in sight whatever the panels show, and clear of their fixed layout.
    LFaults = Named(new QLabel(menuBar()), "LFaults");
    LFaults->setStyleSheet("QLabel { color: white; background: #c05000; border-radius: 3px; padding: 0 6px; }");
    LFaults->setCursor(Qt::PointingHandCursor);
    LFaults->installEventFilter(this);
    menuBar()->setCornerWidget(LFaults, Qt::TopRightCorner);
    LFaults->hide();
}

void TFormQVS::GiveMenusAccessKeys() {
    // Alt and a letter opens a menu: each title takes its first letter no other title took, in the
    // language shown.
    QString taken;
    for (QAction* action : menuBar()->actions()) {
        QMenu* menu = action->menu();
        if (!menu || menu->title().contains('&')) continue;
        const QString title = menu->title();
        for (qsizetype i = 0; i < title.size(); ++i) {
            const QChar letter = title[i].toLower();
            if (!letter.isLetter() || taken.contains(letter)) continue;
            taken += letter;
            menu->setTitle(title.left(i) + '&' + title.mid(i));
            break;
        }
    }
    // Delete removes the selected module, after asking; text fields keep the key for themselves.
    auto* remove = new QAction(this);
    remove->setObjectName("MRemoveModuleKey");
    remove->setShortcut(QKeySequence::Delete);
    remove->setShortcutContext(Qt::WindowShortcut);
    connect(remove, &QAction::triggered, this, &TFormQVS::BRemoveModuleClick);
    addAction(remove);
}

void TFormQVS::ShowFaultMark() {
    const int rules = session_ ? session_->FaultRulesInForce() : 0;
    const QString text = tr("Greške linije: %1").arg(rules);
    if (LFaults->text() != text) {
        LFaults->setText(text);
        LFaults->setToolTip(tr("Ubacivanje grešaka je uključeno; pravila u primeni: %1.").arg(rules));
    }
    if (LFaults->isVisibleTo(this) != (rules > 0)) {
        LFaults->setVisible(rules > 0);
        menuBar()->adjustSize();
    }
}

void TFormQVS::BuildStatusStrip(QWidget* central) {
    GBStatus = NewGroup(central, "GBStatus", tr("Status"), QRect(5, 5, 640, 35));
    LedTx = new TLampButton(GBStatus);
    LedTx->setObjectName("LedTx");
    LedTx->setGeometry(5, 13, 25, 20);
    LedTx->SetColour(LampColour(TLampColour::Lime));
    // The label starts just clear of its lamp.
    LTx = NewStatusLabel(GBStatus, "LTx", "COM", 32, 54);
    LedRx = new TLampButton(GBStatus);
    LedRx->setObjectName("LedRx");
    LedRx->setGeometry(88, 13, 25, 20);
    LedRx->SetColour(LampColour(TLampColour::Red));
    LRx = NewStatusLabel(GBStatus, "LRx", "QVS", 116, DeviceLabelWidth);
    BConnect = new QPushButton(ShownText(ConnectCaption), GBStatus);
    BConnect->setObjectName("BConnect");
    BConnect->setGeometry(ConnectButtonLeft, 9, 65, 25);
    connect(BConnect, &QPushButton::clicked, this, &TFormQVS::BConnectClick);
    LDelayN = NewStatusLabel(GBStatus, "LDelayN", DelayCaptionInitial, DelayNLeft, 68);
    LDelayR = NewStatusLabel(GBStatus, "LDelayR", DelayCaptionInitial, 400, 68);
    LDelayN->hide();
    LDelayR->hide();
    for (QLabel* label : {LTx, LRx}) {
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
    }
}

void TFormQVS::BuildPanels(QWidget* central) {
    GBTemp = NewGroup(central, "GBTemp", tr("Temp"), QRect(5, 40, 320, 135));
    GBEMC = NewGroup(central, "GBEMC", tr("EMC"), QRect(5, 175, 320, 135));
    GBDrvo = NewGroup(central, "GBDrvo", tr("Drvo"), QRect(325, 40, 320, 270));

    SGTemp = new TStringGrid("SGTemp", 4, "° C", GBTemp);
    PlaceInGroup(GBTemp, SGTemp, 5, 0, 83, 114);
    SGEMC = new TStringGrid("SGEMC", 4, "% EMC", GBEMC);
    PlaceInGroup(GBEMC, SGEMC, 5, 0, 83, 114);
    SGDrvo = new TStringGrid("SGDrvo", 10, "% ", GBDrvo);
    PlaceInGroup(GBDrvo, SGDrvo, 5, 0, 83, 246);
    SGDTemp = new TStringGrid("SGDTemp", 4, "° C", GBDrvo);
    PlaceInGroup(GBDrvo, SGDTemp, 224, 128, 83, 114);
    SGDTemp->hide();

    LTemp = NewSummaryLabel(GBTemp, "LTemp", "0.0°C");
    LEMC = NewSummaryLabel(GBEMC, "LEMC", "0.0%");
    LDrvo = NewSummaryLabel(GBDrvo, "LDrvo", "0.0%");
    ColourSummaries();
    // Which sensors an average takes is fixed whatever the module type: said where the figure is.
    LTemp->setToolTip(tr("Prosek senzora Temp 1 i 2 koji su uključeni (aktivni) i spremni. "
                         "Temp 3 i 4 se ne računaju, ni kod RF tipa."));
    LEMC->setToolTip(tr("Prosek senzora EMC 1 i 2 koji su uključeni (aktivni) i spremni. "
                        "EMC 3 i 4 se ne računaju, ni kod RF tipa."));
    LDrvo->setToolTip(tr("Prosek senzora Drvo 1 do 8 koji su uključeni (aktivni) i spremni. "
                         "Drvo 9 i 10 se ne računaju, ni kod RF tipa."));

    CBTempAll = NewFollowBox(GBTemp, "CBTempAll", tr("Svi kao 1"));
    CBEMCAll = NewFollowBox(GBEMC, "CBEMCAll", tr("Svi kao 1"));
    CBDrvoAll = NewFollowBox(GBDrvo, "CBDrvoAll", tr("Sci kao 1"));
    const std::pair<QCheckBox*, TPanel> boxes[] = {
        {CBTempAll, TPanel::Temp}, {CBEMCAll, TPanel::EMC}, {CBDrvoAll, TPanel::Wood}};
    for (const auto& [box, panel] : boxes) {
        connect(box, &QCheckBox::toggled, this, [this, panel](bool checked) {
            session_->SetFollowBox(selectedModule_, panel, checked);
        });
    }

    for (TStringGrid* grid : {SGTemp, SGEMC, SGDrvo, SGDTemp}) {
        connect(grid, &TStringGrid::Pressed, this, [this, grid](const QPoint& at) {
            FEditX = at.x();
            FEditY = at.y();
            // One selected row in the whole window: the one just pressed.
            for (TStringGrid* other : {SGTemp, SGEMC, SGDrvo, SGDTemp}) {
                if (other != grid) other->clearSelection();
            }
        });
        connect(grid, &TStringGrid::RowDoubleClicked, this, [this, grid] { SGXXXDblClick(grid); });
    }
}

void TFormQVS::BuildModuleBar(QWidget* central) {
    static_assert(ModuleBarHeight == TModuleBar::Height);
    ModuleBar = new TModuleBar(central);
    ModuleBar->setGeometry(5, 40, 640, ModuleBarHeight);
    ModuleButtons = ModuleBar->Buttons;
    BAddModule = ModuleBar->BAdd;
    BRemoveModule = ModuleBar->BRemove;
    connect(ModuleBar, &TModuleBar::ModuleChosen, this, &TFormQVS::SelectModule);
    connect(BAddModule, &QPushButton::clicked, this, &TFormQVS::BAddModuleClick);
    connect(BRemoveModule, &QPushButton::clicked, this, &TFormQVS::BRemoveModuleClick);
    ModuleBar->hide();
}

void TFormQVS::SetWindows(const TChildWindows& windows) {
    windows_ = windows;
    if (TFRFData* rf = windows_.RFData) {
        rf->SetCellStore([this](int row, int column, const std::string& text) {
            return session_->EditRFCell(row, column, text, selectedModule_);
        });
        rf->SetCellSource(
            [this](int row, int column) { return session_->RFCellText(selectedModule_, row, column); });
        connect(rf, &TFRFData::VisibilityChanged, MViewRFData, &QAction::setChecked);
    }
    if (TFormCommunications* comm = windows_.Communications) {
        comm->SetApply(
            [this](const TCommDialogValues& values) { return session_->ApplyCommSettings(values); });
    }
}

void TFormQVS::ColourSummaries() {
    // Red, blue and maroon on a light window, as designed; lighter shades of them on a dark one, where
    // the dark ones would not read.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    const std::pair<QLabel*, QColor> looks[] = {
        {LTemp, dark ? QColor(255, 110, 110) : QColor(Qt::red)},
        {LEMC, dark ? QColor(110, 170, 255) : QColor(Qt::blue)},
        {LDrvo, dark ? QColor(235, 150, 110) : QColor(128, 0, 0)},
    };
    for (const auto& [label, colour] : looks) {
        QPalette shades = label->palette();
        shades.setColor(QPalette::WindowText, colour);
        label->setPalette(shades);
    }
}

void TFormQVS::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && LTemp) ColourSummaries();
    QMainWindow::changeEvent(event);
}

// ---- Layout -----------------------------------------------------------------------------------

bool TFormQVS::eventFilter(QObject* watched, QEvent* event) {
    if (watched == central_ && event->type() == QEvent::Resize) {
        ArrangeControls();
    } else if ((watched == LTx || watched == LRx || watched == LFaults) &&
               event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == LTx) {
            MCommunicationsClick();
        } else if (watched == LFaults) {
            MFaultsClick();
        } else {
            MKonfigClick();
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormQVS::ArrangeControls() {
    // Below this the wood panel would slide over the other two, or the panels under the log.
    const int logSpace = logShown_ ? LogPanelHeight : 0;
    central_->setMinimumSize(650, 312 + BarSpace() + logSpace);
    const int width = central_->width();
    GBStatus->setGeometry(5, 5, width - 10, 35);
    ModuleBar->setGeometry(5, 40, width - 10, ModuleBarHeight);
    // The bar, when shown, pushes the panels down by its height. Room beyond the design size is shared
    // by the panels: half the width each side, the height between Temp and EMC on the left.
    const int top = 40 + BarSpace();
    const int wider = std::max(0, width - 650);
    const int taller = std::max(0, central_->height() - 312 - BarSpace() - logSpace);
    const int leftWidth = 320 + wider / 2;
    const int rightWidth = 320 + wider - wider / 2;
    const int tempHeight = 135 + taller / 2;
    GBTemp->setGeometry(5, top, leftWidth, tempHeight);
    GBEMC->setGeometry(5, top + tempHeight, leftWidth, 135 + taller - taller / 2);
    GBDrvo->setGeometry(5 + leftWidth, top, rightWidth, 270 + taller);
    // The averages stay right-aligned beside their grids and centred in the height they have.
    for (QLabel* label : {LTemp, LEMC, LDrvo}) {
        auto* box = static_cast<QGroupBox*>(label->parentWidget());
        const int client = ClientTop(box);
        const int room = label == LDrvo ? 90 : std::max(90, box->height() - client - 45);
        label->setGeometry(95, client + (label == LDrvo ? 0 : (room - 90) / 2), box->width() - 100, 90);
    }
    SGDTemp->move(GBDrvo->width() - 96, SGDTemp->y());
    MemoLog->setGeometry(0, central_->height() - LogPanelHeight, width, LogPanelHeight);
}

void TFormQVS::ApplyGeometry(const TView& view) {
    move(view.Left, view.Top);
    resize(view.Width, view.Height - StoredMenuHeight + menuBar()->sizeHint().height() + BarSpace());
}

std::optional<TWindowGeometry> TFormQVS::CurrentGeometry() {
    return TWindowGeometry{
        .Left = x(),
        .Top = y(),
        .Width = width(),
        .Height = height() - menuBar()->sizeHint().height() + StoredMenuHeight - BarSpace()};
}

// ---- Start and end ----------------------------------------------------------------------------

void TFormQVS::SetTraceOptions(bool console, const std::string& traceFile) {
    traceConsole_ = console;
    traceFile_ = traceFile;
}

bool TFormQVS::FormCreate(const std::vector<std::string>& args, const TSessionOptions& options) {
    MemoLog->clear();
    // The line is watched from the start, before the thread may connect.
    std::string traceError;
    if (!traceFile_.empty()) {
        try {
            traffic_.OpenTraceFile(traceFile_);
        } catch (const std::exception& error) {
            traceError = error.what();
        }
    }
    if (traceConsole_) traffic_.SetConsole(nullptr);
    traffic_.AddListener([this](const TExchange& exchange) { trafficLog_.Add(exchange); });
    traffic_.DrainAfterActivity();
    session_->StartTrafficFeed(traffic_);
    try {
        if (!traceError.empty()) ShowError(ShownText(traceError));
        TSessionOptions withTrace = options;
        withTrace.ExitLines = [this] { return traffic_.ExitLines(); };
        session_->Start(args, withTrace);
        // The stored choice is known only now.
        languageMenu_->ShowStoredChoice();
        for (const std::string& note : traffic_.StartNotes()) session_->AddLogLine(note);
        UpdateModuleBar();
        // The panels show the loaded values now, not after the refresh has come round to them.
        for (TPanel panel : {TPanel::Temp, TPanel::EMC, TPanel::Wood}) RenderPanel(panel);
        ShowFaultMark();
        return true;
    } catch (const std::exception& error) {
        ShowError(ShownText(error.what()));
        UpdateModuleBar();
        return false;
    }
}

bool TFormQVS::SaveForExit() {
    // A start-up that failed loaded nothing that could be saved.
    if (!session_->Started()) return true;
    try {
        SyncRunLogFromPanel();
        session_->Shutdown();
    } catch (const std::exception& error) {
        ShowError(ShownText(error.what()));
        return false;
    }
    return true;
}

void TFormQVS::MExitClick() {
    if (!SaveForExit()) return;
    exiting_ = true;
    close();
}

void TFormQVS::closeEvent(QCloseEvent* event) {
    // "Izlaz" has saved already. Any other close keeps the settings file as it is, but never drops
    // the user's changes without asking, and always finishes the run log.
    if (!exiting_ && session_->Started()) {
        bool saved = false;
        bool changed = true;  // a comparison that fails asks rather than drops
        try {
            changed = session_->UnsavedChanges();
        } catch (const std::exception&) {
        }
        if (changed) {
            QMessageBox question(QMessageBox::Question, tr("Izlaz"),
                                 tr("Vrednosti, moduli ili podešavanja su promenjeni posle poslednjeg čuvanja."),
                                 QMessageBox::NoButton, this);
            question.setObjectName("CloseQuestion");
            question.setInformativeText(tr("Sačuvati ih pre izlaza?"));
            QPushButton* save = question.addButton(tr("Sačuvaj i izađi"), QMessageBox::AcceptRole);
            QPushButton* discard = question.addButton(tr("Izađi bez čuvanja"), QMessageBox::DestructiveRole);
            QPushButton* cancel = question.addButton(tr("Odustani"), QMessageBox::RejectRole);
            question.setDefaultButton(save);
            question.setEscapeButton(cancel);
            question.exec();
            if (question.clickedButton() == save) {
                if (!SaveForExit()) {
                    event->ignore();
                    return;
                }
                saved = true;
            } else if (question.clickedButton() != discard) {
                event->ignore();
                return;
            }
        }
        if (!saved) {
            try {
                SyncRunLogFromPanel();
                session_->FinishWithoutSaving();
            } catch (const std::exception& error) {
                // The program ends anyway; the working file stays, as after a crash.
                QMessageBox::critical(this, tr("Greška"), AsSentence(ShownText(error.what())));
            }
        }
    }
    exiting_ = true;
    session_->StopThread();
    event->accept();
    emit Closed();
}

void TFormQVS::ShowError(const QString& text) {
    ShowMessage(QMessageBox::Critical, tr("Greška"), AsSentence(text));
}

void TFormQVS::ShowMessage(int icon, const QString& title, const QString& text) {
    auto* box = new QMessageBox(static_cast<QMessageBox::Icon>(icon), title, text, QMessageBox::Ok, this);
    box->setObjectName("ErrorBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    errorBox_ = box;
    box->open();
}

QMessageBox* TFormQVS::ErrorBox() const { return qobject_cast<QMessageBox*>(errorBox_.data()); }

void TFormQVS::SyncRunLogFromPanel() {
    // The panel is editable and what the user typed belongs to the log file.
    std::string logged;
    for (const std::string& line : session_->LogLines()) logged += (logged.empty() ? "" : "\n") + line;
    const QString shown = MemoLog->toPlainText();
    if (shown == Q(logged)) return;
    syncingLog_ = true;
    std::vector<std::string> lines;
    if (!shown.isEmpty()) {
        for (const QString& line : shown.split('\n')) lines.push_back(line.toStdString());
    }
    session_->ReplaceLogLines(lines);
    syncingLog_ = false;
}

// ---- Status strip and menu --------------------------------------------------------------------

void TFormQVS::BConnectClick() { session_->BConnectClick(); }

void TFormQVS::TimerLedTimer() {
    session_->LampTick();
    const TLineActivity& activity = session_->LineActivity();
    PaintLamp(LedRx, activity.RxLamp());
    PaintLamp(LedTx, activity.TxLamp());
    // Dark lamps and nothing to show: the tick sleeps until the next report, so an idle window stays idle.
    if (!activity.RxFlag() && !activity.TxFlag() && !activity.FaultFlag() && !activity.RxLamp().Lit &&
        !activity.TxLamp().Lit) {
        TimerLed.stop();
    }
}

QPoint TFormQVS::DialogPoint() const { return pos() + QPoint(DialogOffset, DialogOffset); }

void TFormQVS::MCommunicationsClick() {
    if (!windows_.Communications) return;
    windows_.Communications->SetRunPort(Q(session_->PortForRun()));
    windows_.Communications->ExecuteAt(DialogPoint());
    // A new line address or mask may start or stop modules, and changes the bytes the tooltips give.
    UpdateModuleBar();
}

void TFormQVS::MKonfigClick() {
    if (!windows_.Konfig) return;
    const int module = selectedModule_;
    try {
        session_->ApplyConfiguration(
            module, windows_.Konfig->Run(DialogPoint(), session_->Configuration(module), ModuleSubject()));
    } catch (const std::exception& error) {
        ShowError(ShownText(error.what()));
    }
    // The type may have changed: the button's text and, for another module, the panels follow.
    UpdateModuleBar();
    if (module != 1) ShowSelectedModule();
}

void TFormQVS::MViewRFDataClick() {
    TFRFData* rf = windows_.RFData;
    if (!rf) return;
    if (rf->isVisible()) {
        MViewRFData->setChecked(false);
        rf->close();
        return;
    }
    MViewRFData->setChecked(true);
    rf->move(x() + GBDrvo->x() + SGDrvo->x() + SGDrvo->width(),
             y() + GBDrvo->y() + RFWindowDrop + LDrvo->y() + LDrvo->height());
    rf->show();
}

void TFormQVS::MFaultsClick() {
    if (windows_.Faults) {
        windows_.Faults->FormShow({
            .Settings = [this] { return session_->FaultSettings(); },
            .Seed = [this]() -> std::optional<std::uint64_t> {
                if (!session_->FaultsConfigured()) return std::nullopt;
                return session_->FaultSeed();
            },
            .Apply = [this](const TFaultSettings& settings) { session_->ApplyFaultSettings(settings); },
            .Counts = [this] { return session_->FaultCounts(); },
        });
    }
}

void TFormQVS::MNapomeneClick() {
    TFNapomene* notes = windows_.Napomene;
    if (!notes) return;
    if (notes->isVisible()) {
        notes->close();
        MNapomene->setChecked(false);
        return;
    }
    notes->SetFileName(Q(JoinPath(session_->WorkingDir(), "Readme.txt")));
    notes->FormShow(MNapomene);
    MNapomene->setChecked(true);
}

void TFormQVS::MAboutClick() {
    if (windows_.About) windows_.About->ShowCentredOn(this);
}

void TFormQVS::MTrafficClick() {
    FormTraffic->show();
    FormTraffic->raise();
    FormTraffic->activateWindow();
}

void TFormQVS::MShowLogClick() {
    logShown_ = !logShown_;
    MemoLog->setVisible(logShown_);
    MShowLog->setChecked(logShown_);
    MShowLog->setText(logShown_ ? tr("Sakrij log") : tr("Prikaži log"));
    resize(width(), height() + (logShown_ ? LogPanelHeight : -LogPanelHeight));
    LDelayN->setVisible(logShown_);
    LDelayR->setVisible(logShown_);
    session_->SetCycleTimeShown(logShown_);
    ArrangeControls();
}

// ---- Value panels -----------------------------------------------------------------------------

void TFormQVS::SGXXXDblClick(TStringGrid* grid) {
    const TPanel kind = grid == SGTemp   ? TPanel::Temp
                            : grid == SGEMC  ? TPanel::EMC
                            : grid == SGDrvo ? TPanel::Wood
                                             : TPanel::WoodTemp;
    std::optional<TSensorValue> entry = session_->EditableValue(selectedModule_, kind, grid->currentRow());
    if (!entry || !windows_.Edit) return;
    if (windows_.Edit->Execute(*entry, QPoint(FEditX + EditDialogOffset, FEditY + EditDialogOffset),
                               EditSubject(grid, grid->currentRow()))) {
        session_->EditValue(selectedModule_, kind, grid->currentRow(), *entry);
    }
}

QString TFormQVS::EditSubject(TStringGrid* grid, int row) const {
    const QString panel = grid == SGTemp   ? GBTemp->title()
                          : grid == SGEMC  ? GBEMC->title()
                          : grid == SGDrvo ? GBDrvo->title()
                                           : tr("Temp drveta");
    const QString sensor = tr("%1, senzor %2").arg(panel).arg(row);
    const std::vector<TModuleInfo> modules = session_->ModuleList();
    if (modules.size() < 2) return sensor;
    for (const TModuleInfo& module : modules) {
        if (module.Number != selectedModule_) continue;
        const QString type = module.Number == 1 ? firstDevice_ : Q(DeviceTypeName(module.Type));
        return tr("Modul na adresi %1 (%2)").arg(module.Address).arg(type) + "\n" + sensor;
    }
    return sensor;
}

void TFormQVS::RenderPanel(TPanel panel) {
    const std::pair<TPanel, TStringGrid*> grids[] = {{TPanel::Temp, SGTemp},
                                                         {TPanel::EMC, SGEMC},
                                                         {TPanel::Wood, SGDrvo},
                                                         {TPanel::WoodTemp, SGDTemp}};
    for (TPanel kind : PanelGrids(panel)) {
        for (const auto& [gridKind, grid] : grids) {
            if (gridKind != kind) continue;
            const std::vector<std::string> texts = session_->GridCellTexts(selectedModule_, kind, decimalSeparator_);
            for (std::size_t i = 0; i < texts.size(); ++i)
                grid->SetCell(1, static_cast<int>(i) + 1, Q(texts[i]));
        }
    }
    QLabel* label = panel == TPanel::Temp ? LTemp : panel == TPanel::EMC ? LEMC : LDrvo;
    label->setText(Q(session_->SummaryText(selectedModule_, panel, decimalSeparator_)));
    FitFontToWidth(label, SummaryCharHeight);
}

// ---- Module bar -------------------------------------------------------------------------------

void TFormQVS::UpdateModuleBar() {
    const std::vector<TModuleInfo> modules = session_->ModuleList();
    const bool known = std::any_of(modules.begin(), modules.end(),
                                   [this](const TModuleInfo& m) { return m.Number == selectedModule_; });
    if (!known) selectedModule_ = 1;

    ModuleBar->SetModules(modules, selectedModule_, session_->AddressMask());

    const bool show = modules.size() > 1;
    if (show != barShown_) {
        barShown_ = show;
        ModuleBar->setVisible(show);
        resize(width(), height() + (show ? ModuleBarHeight : -ModuleBarHeight));
        ArrangeControls();
    }
    if (!known) ShowSelectedModule();
    ShowDeviceCaption();
}

void TFormQVS::SelectModule(int number) {
    if (!session_->HasModuleNumber(number)) return;
    selectedModule_ = number;
    ModuleBar->Select(number);
    ShowSelectedModule();
    ShowDeviceCaption();
}

void TFormQVS::ShowSelectedModule() {
    const TConfigChoice config = session_->Configuration(selectedModule_);
    SGDTemp->setVisible(ProfileOf(config.Type).AddOns && config.AddOn == AddOnWoodTemp);
    // Module 1 may hold a type the profiles do not know; its configuration's word stands.
    ShowRFData(selectedModule_ == 1 ? firstModuleRF_ : ProfileOf(config.Type).RF);
    if (windows_.RFData && windows_.RFData->isVisible()) windows_.RFData->RefreshRFGrid();
    ShowFollowBoxes(session_->FollowBox(selectedModule_, TPanel::Temp),
                    session_->FollowBox(selectedModule_, TPanel::EMC),
                    session_->FollowBox(selectedModule_, TPanel::Wood));
    for (TPanel panel : {TPanel::Temp, TPanel::EMC, TPanel::Wood}) RenderPanel(panel);
}

void TFormQVS::BAddModuleClick() {
    if (session_->ModuleList().size() >= static_cast<std::size_t>(MaxModules)) {
        ShowMessage(QMessageBox::Information, tr("Dodaj modul"),
                    tr("Na liniji je već %1 modula, koliko ih simulator najviše drži. Uklonite jedan da biste "
                       "dodali drugi.")
                        .arg(MaxModules));
        return;
    }
    TFormAddModule dialog(*session_, this);
    const std::optional<TModuleSpec> spec = dialog.Run();
    if (!spec) return;
    int number = 0;
    try {
        number = session_->AddModule(*spec);
    } catch (const std::exception& error) {
        ShowError(ShownText(error.what()));
        return;
    }
    UpdateModuleBar();
    // The user added it to work on it.
    SelectModule(number);
}

void TFormQVS::BRemoveModuleClick() {
    if (selectedModule_ == 1) return;
    const std::vector<TModuleInfo> modules = session_->ModuleList();
    const auto shown = std::find_if(modules.begin(), modules.end(),
                                    [this](const TModuleInfo& m) { return m.Number == selectedModule_; });
    if (shown == modules.end()) return;
    QMessageBox question(QMessageBox::Question, tr("Ukloni modul"),
                         tr("Ukloniti modul na adresi %1 (%2) i sve njegove vrednosti?")
                             .arg(shown->Address)
                             .arg(Q(DeviceTypeName(shown->Type))),
                         QMessageBox::NoButton, this);
    question.setObjectName("RemoveModuleQuestion");
    QPushButton* remove = question.addButton(tr("Ukloni"), QMessageBox::AcceptRole);
    question.setDefaultButton(question.addButton(tr("Odustani"), QMessageBox::RejectRole));
    question.exec();
    if (question.clickedButton() != remove) return;
    try {
        session_->RemoveModule(selectedModule_);
    } catch (const std::exception& error) {
        ShowError(ShownText(error.what()));
    }
    UpdateModuleBar();
}

// ---- Session hooks ----------------------------------------------------------------------------

void TFormQVS::ConfigApplied(bool woodTempVisible, bool rfDataEnabled) {
    // About module 1: the wood temperature grid and the RF table wait until module 1 is the one shown.
    firstModuleRF_ = rfDataEnabled;
    if (selectedModule_ != 1) return;
    SGDTemp->setVisible(woodTempVisible);
    ShowRFData(rfDataEnabled);
}

void TFormQVS::ShowRFData(bool rfDataEnabled) {
    MViewRFData->setEnabled(rfDataEnabled);
    TFRFData* rf = windows_.RFData;
    // A type without wireless sensors has no table to show; the check mark follows the window.
    if (rf && !rfDataEnabled) rf->hide();
    MViewRFData->setChecked(rfDataEnabled && rf && rf->isVisible());
}

void TFormQVS::FollowBoxesSet(bool temp, bool emc, bool drvo) {
    // Module 1's boxes; another module shown keeps its own.
    if (selectedModule_ == 1) ShowFollowBoxes(temp, emc, drvo);
}

void TFormQVS::ShowFollowBoxes(bool temp, bool emc, bool drvo) {
    // The session has already taken the backups; the boxes only show the flags.
    const std::pair<QCheckBox*, bool> boxes[] = {{CBTempAll, temp}, {CBEMCAll, emc}, {CBDrvoAll, drvo}};
    for (const auto& [box, checked] : boxes) {
        const QSignalBlocker blocker(box);
        box->setChecked(checked);
    }
}

void TFormQVS::StatusCaptionsChanged(const TStatusCaptions& captions) {
    const QString port = Q(captions.Port);
    // At least twenty characters of the port's name before it is shortened (a path under /dev or a
    // virtual port's path tells little by its first few); the lamp and labels right of it move along.
    const int portWidth = std::clamp(LTx->fontMetrics().horizontalAdvance(port) + 2, 54,
                                     LTx->fontMetrics().horizontalAdvance(QString(20, '0')));
    LTx->resize(portWidth, LTx->height());
    LedRx->move(std::max(88, LTx->geometry().right() + 3), LedRx->y());
    LRx->move(LedRx->geometry().right() + 4, LRx->y());
    LTx->setText(LTx->fontMetrics().elidedText(port, Qt::ElideMiddle, LTx->width()));
    // While the line fails, the reason is one hover away on the port label and both lamps.
    LTx->setToolTip(captions.Fault.empty() ? port : port + "\n" + ShownText(captions.Fault));
    if (!session_ || !session_->ConnectRequested()) requestSeen_ = false;
    ShowLampTips();
    BConnect->setText(ShownText(captions.Connect));
    firstDevice_ = Q(captions.Device);
    ShowDeviceCaption();
}

QString TFormQVS::ModuleSubject() const {
    const std::vector<TModuleInfo> modules = session_ ? session_->ModuleList() : std::vector<TModuleInfo>{};
    if (modules.size() < 2) return {};
    for (const TModuleInfo& module : modules) {
        if (module.Number != selectedModule_) continue;
        return tr("Adresa %1: %2").arg(module.Address).arg(module.Number == 1 ? firstDevice_
                                                                              : Q(DeviceTypeName(module.Type)));
    }
    return {};
}

void TFormQVS::ShowDeviceCaption() {
    const QString subject = ModuleSubject();
    const QString device = subject.isEmpty() ? firstDevice_ : subject;
    if (windows_.RFData) windows_.RFData->SetSubject(subject);
    // The label takes the room its type name needs, up to a limit past which the name is shortened.
    constexpr int DeviceLabelMaxWidth = 180;
    LRx->setText(device);
    LRx->resize(std::clamp(LRx->sizeHint().width(), DeviceLabelWidth, DeviceLabelMaxWidth), LRx->height());
    LRx->setText(LRx->fontMetrics().elidedText(device, Qt::ElideRight, LRx->width()));
    LRx->setToolTip(device);
    ArrangeDelayLabels();
}

void TFormQVS::ShowLampTips() {
    // Each lamp names the state it shows, so a dark or yellow lamp is never a riddle.
    const TStatusCaptions& captions = session_->StatusCaptions();
    QString rx, tx;
    if (!captions.Fault.empty()) {
        rx = tx = tr("Greška linije (žuto): %1").arg(ShownText(captions.Fault));
    } else if (!session_->ConnectRequested()) {
        rx = tr("Prijem: linija nije otvorena.");
        tx = tr("Slanje: linija nije otvorena.");
    } else if (!requestSeen_) {
        rx = tr("Prijem: čeka se prvi zahtev mastera.");
        tx = tr("Slanje: odgovor ide tek na zahtev.");
    } else {
        rx = tr("Prijem: crveno kad stigne zahtev.");
        tx = tr("Slanje: zeleno kad ode odgovor.");
    }
    if (LedRx->toolTip() != rx) LedRx->setToolTip(rx);
    if (LedTx->toolTip() != tx) LedTx->setToolTip(tx);
}

void TFormQVS::ThreadStateReported(const TComReport& report) {
    if (report.State == csAnswer && !requestSeen_) {
        requestSeen_ = true;
        ShowLampTips();
    }
    traffic_.ActivityReported();
    const TLineActivity& activity = session_->LineActivity();
    // An empty read on a silent line lights nothing: the lamp tick would only find them dark.
    if (!TimerLed.isActive() && (activity.RxFlag() || activity.TxFlag() || activity.FaultFlag()))
        TimerLed.start();
    LDelayN->setText(Q(activity.DelayN()));
    LDelayR->setText(Q(activity.DelayR()));
    ArrangeDelayLabels();
}

void TFormQVS::ArrangeDelayLabels() {
    // Left to right, each control starts where the one before it ends: the connect button after the
    // type name, the delay labels after the button, each as wide as its text.
    constexpr int MinWidth = 68;
    constexpr int Gap = 4;
    // The button takes the room its caption needs in the window's language ("Disconnect").
    BConnect->resize(std::max(65, BConnect->sizeHint().width()), BConnect->height());
    BConnect->move(std::max(ConnectButtonLeft, LRx->geometry().right() + 1 + Gap), BConnect->y());
    LDelayN->move(std::max(DelayNLeft, BConnect->geometry().right() + 1 + Gap), LDelayN->y());
    LDelayN->resize(std::max(MinWidth, LDelayN->sizeHint().width()), LDelayN->height());
    LDelayR->move(LDelayN->geometry().right() + 1 + Gap, LDelayR->y());
    LDelayR->resize(std::max(MinWidth, LDelayR->sizeHint().width()), LDelayR->height());
}

void TFormQVS::RefreshTicked(TPanel panel) {
    RenderPanel(panel);
    // The table follows the slots while shown, whether or not their counters run (they stop while
    // disconnected, and a master still writes them).
    if (windows_.RFData && windows_.RFData->isVisible()) windows_.RFData->RefreshRFGrid();
    ShowFaultMark();
    kilnRun_->Ticked();
}

void TFormQVS::RFCounterTicked() {
    if (windows_.RFData) windows_.RFData->CountersTicked();
}

void TFormQVS::LogLineAdded(const std::string& line) {
    if (syncingLog_) return;
    // The newest line stays in sight unless the user scrolled up to read older ones.
    QScrollBar* bar = MemoLog->verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    MemoLog->appendPlainText(Q(line));
    if (following) bar->setValue(bar->maximum());
}

}  // namespace qvs
