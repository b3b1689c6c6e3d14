/*
 * Modal dialog that edits the communication setup. It reads a TCommSetup on each programmatic
 * show, lets the user change the values, and on OK passes a TCommDialogValues snapshot to the
 * FApply callback. The controls are grouped into panels indexed by TCommPanel. ArrangeCommPanels
 * decides from the panel flags and FShowAll which panels are visible and where they sit.
 * FormResize then places every control by proportions of the current width. Closing goes through
 * done, which keeps the dialog open when the apply step names a bad mask field. The port box lists
 * system ports only when it drops down, using FListing, and the port choices in FPorts are dropped
 * again on show and on close.
 */
#include "ui/communications_dialog.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>

#include "ui/app_text.h"
#include "ui/port_combo_box.h"
#include "ui/up_down.h"
#include "ui/widget_helpers.h"

namespace qvs {

namespace {

// Starting height only; the first show calls ArrangePanels, which resizes the dialog to fit the
// visible panels.
constexpr int DesignHeight = 580;
constexpr int RowHeight = 25;

// Loaded into the editable combo boxes on every show; because the boxes are editable, a stored or
// typed value that is not in a list is still shown and returned.
const QStringList BaudItems = {"x",     "1200",  "2400",  "4800",   "9600",   "14400", "19200",
                               "28800", "38400", "57600", "115200", "230400", "user"};
const QStringList ParityItems = {"NONE", "ODD", "EVEN"};
const QStringList DataBitsItems = {"7", "8"};
const QStringList StopBitsItems = {"1", "2"};

constexpr int GroupBoxTop = 2;
constexpr int GroupBoxLeft = 2;
constexpr int LabelLeft = 6;
constexpr int ButtonHeight = 25;
constexpr int ButtonLeft = 8;
constexpr int ButtonBottomGap = 6;
constexpr int ControlGap = 1;  // above and below a control in its row
// With RowHeight 25 each control is 23 pixels tall and sits 1 pixel below the top of its row.
constexpr int ControlHeight = RowHeight - 2 * ControlGap;

// adjustSize gives the label the width of its caption, then the height is set to a full row so
// AlignVCenter centres the text in the row; for example row 2 starts at y=50.
QLabel* AddLabel(QWidget* panel, const QString& caption, int row, const char* name = nullptr) {
    auto* label = new QLabel(caption, panel);
    label->adjustSize();
    label->setGeometry(LabelLeft, row * RowHeight, label->width(), RowHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (name) label->setObjectName(name);
    return label;
}

}  // namespace

// BuildControls must run before InitialWidth, which measures the labels and check boxes it
// creates; FListing defaults to the system listing until SetPortListing replaces it.
TFormCommunications::TFormCommunications(QWidget* parent, const TCommSetup* setup, const TCommSetupB* panels)
    : QDialog(parent), FSetup(setup), FPanelFlags(panels), FListing(TPortListing::System()) {
    setObjectName("FormCommunications");
    setWindowTitle(tr("Podešavanje"));
    BuildControls();
    resize(InitialWidth(), DesignHeight);
}

int TFormCommunications::InitialWidth() const {
    // The design width fits a small font; wider type widens the dialog until every caption fits
    // left of the controls, which start at 100/190 of the width.
    int widest = 0;
    // findChildren searches recursively, so labels in panels that are hidden at first are measured
    // too, and the width does not change when a double click reveals them.
    for (const QLabel* label : GBKomunikacija->findChildren<QLabel*>()) {
        widest = std::max(widest, label->sizeHint().width());
    }
    // Check box captions are not QLabels, so they are measured separately.
    for (const QCheckBox* box : {CBRedirect, CBSimple}) widest = std::max(widest, box->sizeHint().width());
    const int captionRoom = GroupBoxLeft + 1 + LabelLeft + widest + 4;
    return std::max(CommDialogDesignWidth, (captionRoom * CommDialogDesignWidth + 99) / 100);
}

TFormCommunications::~TFormCommunications() = default;

// Used only when the port box next drops down, because ECOMDropDown reads FListing each time.
void TFormCommunications::SetPortListing(TPortListing listing) { FListing = std::move(listing); }

void TFormCommunications::BuildControls() {
    GBKomunikacija = Named(new QGroupBox(tr("Komunikacija"), this), "GBKomunikacija");

    // Stores each panel under its TCommPanel index; ApplyPanelVisibility and FormResize go through
    // FPanels by that index, so every value from 0 to cpCount-1 must get a panel here.
    auto panel = [this](TCommPanel which, const char* name) {
        auto* p = Named(new QWidget(GBKomunikacija), name);
        FPanels[which] = p;
        return p;
    };
    // A row's caption stands at its left; a null caption leaves the row to a label made apart.
    auto lineEdit = [](QWidget* p, int row, const QString& caption, const char* name) {
        if (!caption.isNull()) AddLabel(p, caption, row);
        auto* e = Named(new QLineEdit(p), name);
        // x and width are placeholders that FormResize replaces; only y and height are final, e.g.
        // row 1 gives y=26 and height 23.
        e->setGeometry(0, row * RowHeight + ControlGap, e->width(), ControlHeight);
        return e;
    };
    auto upDown = [](QWidget* p, QLineEdit* edit, int min, int max, const char* name) {
        return Named(new TUpDown(edit, min, max, p), name);
    };
    auto comboBox = [](QWidget* p, int row, const QString& caption, const char* name) {
        AddLabel(p, caption, row);
        auto* c = Named(new QComboBox(p), name);
        // NoInsert stops typed text from becoming a new list item; ControlValues reads
        // currentText, which returns the typed text.
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setGeometry(0, row * RowHeight + ControlGap, c->width(), ControlHeight);
        return c;
    };

    // The connection type has no frame of its own: its items stand in the lower part, so that at
    // its place 20 pixels above the client area it leaves the group box's caption visible.
    RGTip = panel(cpTip, "RGTip");
    RGTipGroup = new QButtonGroup(RGTip);
    const QString tipItems[] = {tr("COM Port"), tr("TCP server")};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QRadioButton(tipItems[i], RGTip);
        b->setObjectName(i == 0 ? "RGTipCOM" : "RGTipTCP");
        // The buttons sit at y 20 and 37 inside the panel.
        b->move(LabelLeft, 20 + i * 17);
        RGTipGroup->addButton(b, i);
    }
    connect(RGTipGroup, &QButtonGroup::idClicked, this, [this](int) { RGTipClick(); });

    QWidget* p = panel(cpCom, "PCom");
    AddLabel(p, tr("COM Port"), 0);
    ECOM = Named(new TPortComboBox([this] { ECOMDropDown(); }, p), "ECOM");
    ECOM->setEditable(true);
    ECOM->setInsertPolicy(QComboBox::NoInsert);
    ECOM->setMaxVisibleItems(MaxVisiblePorts);
    // The delegate keeps a pointer to a member of this dialog; FPorts is replaced by assignment,
    // never moved, so the pointer stays valid for the dialog's lifetime.
    ECOM->setItemDelegate(new TPortItemDelegate(&FPorts.PortStates, ECOM));
    ECOM->setGeometry(0, ControlGap, ECOM->width(), ControlHeight);
    // activated fires only on a user's choice, not when the list is refilled programmatically.
    connect(ECOM, &QComboBox::activated, this, [this](int index) { ECOMSelect(index); });

    p = panel(cpTcp, "PTcp");
    ETCPHost = lineEdit(p, 0, tr("TCP Adresa"), "ETCPHost");
    ETCPort = lineEdit(p, 1, tr("TCP Port"), "ETCPort");

    p = panel(cpAdresa, "PAdresa");
    EAdresa = lineEdit(p, 0, tr("Adresa"), "EAdresa");
    UDAdresa = upDown(p, EAdresa, 1, 64, "UDAdresa");

    p = panel(cpMAdresa, "PMAdresa");
    // The caption comes from MaskFieldCaption, the same constant FormClose compares against the
    // apply result's BadField, so the caption and the error report always name the same field.
    EMAdresa = lineEdit(p, 0, ShownText(MaskFieldCaption), "EMAdresa");

    p = panel(cpBaud, "PBaud");
    EBaud = comboBox(p, 0, tr("Baud"), "EBaud");

    p = panel(cpData, "PData");
    EParity = comboBox(p, 0, tr("Parity"), "EParity");
    EDataB = comboBox(p, 1, tr("Data bits"), "EDataB");
    EStopB = comboBox(p, 2, tr("Stop bits"), "EStopB");

    p = panel(cpTimeOut, "PTimeOut");
    ETimeout = lineEdit(p, 0, tr("Time out"), "ETimeout");
    UDTimeOut = upDown(p, ETimeout, 0, 1000, "UDTimeOut");

    p = panel(cpRetrying, "PRetrying");
    ERetrying = lineEdit(p, 0, tr("Retrying"), "ERetrying");
    UDRetrying = upDown(p, ERetrying, 1, 10, "UDRetrying");

    p = panel(cpWait, "PWait");
    EWRec = lineEdit(p, 0, tr("Wait receive"), "EWRec");
    UDWRec = upDown(p, EWRec, 0, 1000, "UDWRec");
    EWTrans = lineEdit(p, 1, tr("Wait transmit"), "EWTrans");
    UDWTrans = upDown(p, EWTrans, 0, 1000, "UDWTrans");
    ERepWaitR = lineEdit(p, 2, tr("Repeat wait rec"), "ERepWaitR");
    UDRWR = upDown(p, ERepWaitR, 0, 100, "UDRWR");

    p = panel(cpScanPer, "PScanPer");
    EScan = lineEdit(p, 0, tr("Scan period"), "EScan");
    UDScan = upDown(p, EScan, 0, 32000, "UDScan");

    p = panel(cpRedir, "PRedir");
    CBRedirect = Named(new QCheckBox(tr("Redirect          "), p), "CBRedirect");
    ERAdresa = lineEdit(p, 1, tr("Redirect adresa"), "ERAdresa");
    UDRAdresa = upDown(p, ERAdresa, 1, 64, "UDRAdresa");
    // The redirect mask caption is made apart from its edit (lineEdit gets a null caption) so that
    // ApplyPanelVisibility can hide the pair while the rest of the redirect panel stays visible.
    LRMAdresa = AddLabel(p, ShownText(RedirectMaskFieldCaption), 2, "LRMAdresa");
    ERMAdresa = lineEdit(p, 2, QString(), "ERMAdresa");

    p = panel(cpSimple, "PSimple");
    CBSimple = Named(new QCheckBox(tr("Simple            "), p), "CBSimple");

    // The captions stand left of their boxes.
    for (QCheckBox* box : {CBRedirect, CBSimple}) {
        // Right-to-left puts the caption before the box; adjustSize then sizes the box to the
        // caption plus indicator.
        box->setLayoutDirection(Qt::RightToLeft);
        box->adjustSize();
        box->setGeometry(LabelLeft, 0, box->width(), RowHeight);
        connect(box, &QCheckBox::clicked, this, [this] { CBRedirectClick(); });
    }

    ButtonOK = Named(new QPushButton(tr("prihvati"), this), "ButtonOK");
    ButtonCancel = Named(new QPushButton(tr("odbaci"), this), "ButtonCancel");
    ButtonOK->setDefault(true);
    // OK and Cancel both end in done(), which runs FormClose before the dialog actually closes.
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns true only when the dialog closes with OK and FormClose accepted the values.
bool TFormCommunications::ExecuteAt(const QPoint& topLeft) {
    move(topLeft);
    return exec() == QDialog::Accepted;
}

void TFormCommunications::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; reloading only on programmatic shows keeps the user's unsaved edits.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

void TFormCommunications::FormShow() {
    const TCommSetup& s = *FSetup;
    const TLineSettings line = s.LineSettings();
    // The change flags are cleared so that a cancelled session reports no changes; only FormClose
    // sets them.
    FTimeoutsChanged = false;
    FParamsChanged = false;

    // A type other than the two items shows no choice, and then is kept on accept.
    const int type = s.TypeCom;
    SelectItem(RGTipGroup, type);
    RGTipClick();
    // The type is shown but cannot be changed here; RGTipClick above has already set which fields
    // are enabled for it.
    RGTip->setEnabled(false);

    FCurrentPort = Q(line.COMPort);
    ShowCurrentPort();
    // The port can be changed only while disconnected, with the serial type selected, and when no
    // run port is set.
    ECOM->setEnabled(!s.Connected && type == 0 && FRunPort.isEmpty());
    // A greyed port box says why.
    if (!FRunPort.isEmpty()) {
        ECOM->setEditText(FRunPort);
        ECOM->setToolTip(tr("Port %1 je zadat samo za ovo pokretanje (--virtual-port); sačuvani port %2 "
                            "ostaje u podešavanjima.")
                             .arg(FRunPort, FCurrentPort));
    } else if (s.Connected) {
        ECOM->setToolTip(tr("Port se menja dok veza nije uspostavljena: prvo Diskonekt."));
    } else {
        ECOM->setToolTip(QString());
    }

    ETCPHost->setText(Q(s.TCPHost));
    ETCPort->setText(Q(s.TCPPort));
    // Disabled after RGTipClick has run, so the TCP fields stay read-only whatever the type is.
    ETCPHost->setEnabled(false);
    ETCPort->setEnabled(false);

    UDAdresa->SetPosition(s.Address);
    EMAdresa->setText(QString::number(s.MAddress.load()));

    const std::pair<QComboBox*, std::pair<const QStringList*, std::string>> lists[] = {
        {EBaud, {&BaudItems, line.Baud}},
        {EParity, {&ParityItems, line.Parity}},
        {EDataB, {&DataBitsItems, line.DataBits}},
        {EStopB, {&StopBitsItems, line.StopBits}},
    };
    // clear() also empties the edit text, so the stored value is written back after the items are
    // loaded.
    for (const auto& [box, content] : lists) {
        box->clear();
        box->addItems(*content.first);
        box->setEditText(Q(content.second));
    }

    UDTimeOut->SetPosition(s.TimeOut);
    UDRetrying->SetPosition(s.Retrying);
    UDWRec->SetPosition(s.WaitBeforeReceive);
    UDWTrans->SetPosition(s.WaitBeforeSend);
    UDRWR->SetPosition(s.RepeatWait);
    UDScan->SetPosition(s.ScanPeriod);

    CBRedirect->setChecked(s.EnableRedirect);
    CBRedirectClick();

    UDRAdresa->SetPosition(s.RedirectAddress);
    ERMAdresa->setText(QString::number(s.MRedirectAddress.load()));
    CBSimple->setChecked(s.SimplCom);

    // Every show starts with the reduced set of panels, even if the last session had switched to
    // showing all of them.
    FShowAll = false;
    ApplyPanelVisibility();
    ArrangePanels();

    // Port choices are listed again on the next drop-down; until then ECOMSelect works with an
    // empty choice list.
    FPorts = {};
}

void TFormCommunications::ApplyPanelVisibility() {
    const TCommPanelLayout layout = ArrangeCommPanels(*FPanelFlags, FShowAll);
    for (int i = 0; i < cpCount; ++i) {
        FPanels[i]->setVisible(layout.Visible[i]);
    }
    LRMAdresa->setVisible(layout.RedirMaskVisible);
    ERMAdresa->setVisible(layout.RedirMaskVisible);
}

void TFormCommunications::ArrangePanels() {
    const TCommPanelLayout layout = ArrangeCommPanels(*FPanelFlags, FShowAll);
    // FormResize is also called directly because resizing to the current size sends no resize
    // event, and panel positions can change without the height changing.
    resize(width(), CommDialogClientHeight(GroupBoxTop, layout, ButtonHeight));
    FormResize();
}

void TFormCommunications::mouseDoubleClickEvent(QMouseEvent* event) {
    QDialog::mouseDoubleClickEvent(event);
    // Only the dialog's own surface is the switch, not the controls and group box upon it.
    if (!childAt(event->position().toPoint())) FormDblClick();
}

void TFormCommunications::FormDblClick() {
    // Toggles between the flagged panels and all panels, then recomputes which panels are visible
    // and their layout.
    FShowAll = !FShowAll;
    ApplyPanelVisibility();
    ArrangePanels();
}

void TFormCommunications::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FormResize();
}

void TFormCommunications::FormResize() {
    const int w = width();
    const int h = height();
    const int left = CommDialogScaled(w, 100);

    // Clamped at 0 so a very short window does not give the group box a negative height.
    GBKomunikacija->setGeometry(GroupBoxLeft, GroupBoxTop, w - 2 * GroupBoxLeft,
                                std::max(0, h - GroupBoxTop - ButtonHeight - ButtonBottomGap - 4));
    // Panel positions count from the top of the group box's client area, below its caption.
    const int clientTop = GBKomunikacija->contentsRect().top();
    const TCommPanelLayout layout = ArrangeCommPanels(*FPanelFlags, FShowAll);
    for (int i = 0; i < cpCount; ++i) {
        FPanels[i]->setGeometry(1, clientTop + layout.Top[i], GBKomunikacija->width() - 2, layout.Height[i]);
    }

    for (QWidget* wide : std::initializer_list<QWidget*>{ECOM, ETCPHost, ETCPort, EMAdresa, EBaud, EParity,
                                                         EDataB, EStopB, ERMAdresa}) {
        // Only x and width change; y and height keep what BuildControls set for each row.
        wide->setGeometry(left, wide->y(), CommDialogScaled(w, 80), wide->height());
    }
    const std::pair<QLineEdit*, TUpDown*> spins[] = {
        {EAdresa, UDAdresa}, {ETimeout, UDTimeOut}, {ERetrying, UDRetrying}, {EWRec, UDWRec},
        {EWTrans, UDWTrans}, {ERepWaitR, UDRWR},    {EScan, UDScan},         {ERAdresa, UDRAdresa},
    };
    for (const auto& [edit, arrows] : spins) {
        edit->setGeometry(left, edit->y(), CommDialogScaled(w, 65), edit->height());
        // The arrows are attached directly to the right edge of their edit, so edit plus arrows
        // span 80 of the same scale as the wide controls.
        arrows->setGeometry(edit->x() + edit->width(), edit->y(), CommDialogScaled(w, 15), edit->height());
    }

    // The buttons stay pinned to the bottom edge whatever the height.
    const int buttonTop = h - ButtonHeight - ButtonBottomGap;
    ButtonOK->setGeometry(ButtonLeft, buttonTop, CommDialogScaled(w, 60), ButtonHeight);
    ButtonCancel->setGeometry(CommDialogScaled(w, 125), buttonTop, CommDialogScaled(w, 60), ButtonHeight);
}

void TFormCommunications::RGTipClick() {
    // checkedId is -1 when no button is checked, for example when the stored type is neither item;
    // that counts as not serial.
    const bool serial = RGTipGroup->checkedId() == 0;
    ECOM->setEnabled(serial && FRunPort.isEmpty());
    ETCPHost->setEnabled(!serial);
    ETCPort->setEnabled(!serial);
}

void TFormCommunications::CBRedirectClick() {
    const bool on = CBRedirect->isChecked();
    UDRAdresa->setEnabled(on);
    ERAdresa->setEnabled(on);
    ERMAdresa->setEnabled(on);
}

void TFormCommunications::ECOMDropDown() {
    FPorts = ReadPortChoices(FListing);
    QStringList texts;
    // Port names stay as the system gives them; the virtual port's entry is the window's own words.
    for (const std::string& text : FPorts.DisplayTexts) texts << (text == VirtualPortChoiceText ? ShownText(text) : Q(text));
    // Clearing the list also clears the edit text, so ShowCurrentPort puts the current port back
    // afterwards.
    ECOM->clear();
    ECOM->addItems(texts);
    ShowCurrentPort();

    const QFontMetrics metrics(ECOM->font());
    int widest = 0;
    for (const QString& text : texts) {
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    const int scrollBar = ECOM->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ECOM);
    // Only the popup is widened, so long port names fit in the list without widening the box in
    // the dialog.
    ECOM->view()->setMinimumWidth(PortDropDownWidth(widest, ECOM->width(), ECOM->count(), scrollBar));
}

void TFormCommunications::ECOMSelect(int index) {
    FCurrentPort = Q(ChosenPort(FPorts, index, S(FCurrentPort)));
    // The chosen entry's text is replaced by the resolved port so the list and the edit agree; the
    // bounds check covers an index outside the list.
    if (index >= 0 && index < ECOM->count()) ECOM->setItemText(index, FCurrentPort);
    ShowCurrentPort();
}

void TFormCommunications::ShowCurrentPort() {
    ECOM->setEditText(FCurrentPort);
    ECOM->lineEdit()->setCursorPosition(0);  // a long path shows its beginning
}

TCommDialogValues TFormCommunications::ControlValues() const {
    TCommDialogValues v;
    const int type = RGTipGroup->checkedId();
    // A type that selected neither button comes back unchanged from the setup rather than as -1.
    v.TypeCom = type >= 0 ? type : FSetup->TypeCom.load();
    // With a run port set, the edit shows FRunPort, so the saved port FCurrentPort is returned
    // instead and the one-run port never replaces it.
    v.COMPort = FRunPort.isEmpty() ? S(ECOM->currentText()) : S(FCurrentPort);
    v.TCPHost = S(ETCPHost->text());
    v.TCPPort = S(ETCPort->text());
    v.Address = UDAdresa->Position();
    v.MAddress = S(EMAdresa->text());
    v.Baud = S(EBaud->currentText());
    v.TimeOut = UDTimeOut->Position();
    v.Retrying = UDRetrying->Position();
    v.Parity = S(EParity->currentText());
    v.DataBits = S(EDataB->currentText());
    v.StopBits = S(EStopB->currentText());
    v.WaitBeforeReceive = UDWRec->Position();
    v.WaitBeforeSend = UDWTrans->Position();
    v.RepeatWait = UDRWR->Position();
    v.ScanPeriod = UDScan->Position();
    v.EnableRedirect = CBRedirect->isChecked();
    v.RedirectAddress = UDRAdresa->Position();
    v.MRedirectAddress = S(ERMAdresa->text());
    v.SimplCom = CBSimple->isChecked();
    return v;
}

bool TFormCommunications::FormClose(bool ok) {
    if (ok) {
        // With no FApply set, the default result carries no bad field and no changes, so OK simply
        // closes.
        const TCommApplyResult applied = FApply ? FApply(ControlValues()) : TCommApplyResult{};
        if (const auto& badField = applied.BadField) {
            // Any bad field other than the main mask is taken to be the redirect mask.
            const bool mask = *badField == MaskFieldCaption;
            QLineEdit* edit = mask ? EMAdresa : ERMAdresa;
            ReportInvalidMask(ShownText(*badField), edit->text());
            // Focus moves to the bad field only when the user can reach it; a hidden or disabled
            // edit still gets the message box.
            if (edit->isVisible() && edit->isEnabled()) edit->setFocus();
            // Returning false makes done() keep the dialog open with the user's values intact.
            return false;
        }
        FParamsChanged = applied.Changes.Params;
        FTimeoutsChanged = applied.Changes.Timeouts;
    }
    FPorts = {};
    return true;
}

void TFormCommunications::done(int result) {
    // Every way of closing, including Escape and the title bar, passes through here; Cancel always
    // closes because FormClose returns true when ok is false.
    if (!FormClose(result == QDialog::Accepted)) return;
    QDialog::done(result);
}

// The caption arrives already translated, and text is the raw edit content, shown in quotes so
// empty or space-only input is visible.
void TFormCommunications::ReportInvalidMask(const QString& fieldCaption, const QString& text) {
    QMessageBox::warning(this, windowTitle(),
                         tr("%1: \"%2\" nije ispravan ceo broj.").arg(fieldCaption, text));
}

}  // namespace qvs
