/*
 * Edits the run's line fault rules in a table whose rows hold each rule's switch, its text and how
 * often it fired. FormShow takes the accessors and fills the table from the applied settings. The
 * buttons change rows only locally, and only BApplyClick hands the collected settings to Apply; on
 * success it refills the table from what was applied. Each rule item remembers its index in the
 * applied set, and RefreshCounts uses that index to show the rule's count. A timer drives
 * RefreshCounts while the window is visible. Rule text is checked by the parser on every edit and
 * marked on its row when refused.
 */
#include "ui/faults_window.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/fault_setup.h"
#include "ui/app_text.h"
#include "ui/widget_helpers.h"

namespace qvs {

namespace {

// The column order of TRules; AddRow, Collect and RefreshCounts address cells by these.
enum Column { ColEnabled = 0, ColRule = 1, ColFired = 2 };
// On a rule's item: its place in the applied set, so its count moves with it.
constexpr int AppliedRole = Qt::UserRole;
// On a rule's item: true when the parser refused its text. CheckRule sets it and RowMarkedBad
// reads it.
constexpr int BadRole = Qt::UserRole + 1;

QPushButton* NewButton(QWidget* parent, QLayout* layout, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    layout->addWidget(button);
    return button;
}

}  // namespace

// Qt::Window makes the widget a separate top-level window while the parent still owns it.
TFormFaults::TFormFaults(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("FormFaults");
    setWindowTitle(tr("Greške linije"));
    resize(520, 300);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    CBEnabled = new QCheckBox(tr("Uključeno"), this);
    CBEnabled->setObjectName("CBEnabled");
    top->addWidget(CBEnabled);
    top->addStretch();
    top->addWidget(new QLabel(tr("Seme:"), this));
    ESeed = new QLineEdit(this);
    ESeed->setObjectName("ESeed");
    ESeed->setPlaceholderText(tr("novo pri primeni"));
    top->addWidget(ESeed);
    layout->addLayout(top);

    TRules = new QTableWidget(0, 3, this);
    TRules->setObjectName("TRules");
    TRules->setHorizontalHeaderLabels({"", tr("Pravilo"), tr("Primenjeno")});
    TRules->horizontalHeader()->setSectionResizeMode(ColRule, QHeaderView::Stretch);
    TRules->setSelectionBehavior(QAbstractItemView::SelectRows);
    TRules->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(TRules);
    LHelp = new QLabel(tr("Pravilo: VRSTA[:ključ=vrednost,...]. Vrste: silent, delay (ms), checksum, garble, "
                          "truncate (at), split (ms), error (code), address, noise (bytes), repeat. Za svaku: "
                          "addr, cmd, p (0 do 1), every, count. Primer: checksum:cmd=0x51,p=0.2"),
                       this);
    LHelp->setObjectName("LHelp");
    LHelp->setWordWrap(true);
    LHelp->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(LHelp);

    auto* buttons = new QHBoxLayout;
    BAdd = NewButton(this, buttons, "BAdd", tr("Dodaj"));
    BRemove = NewButton(this, buttons, "BRemove", tr("Ukloni"));
    BUp = NewButton(this, buttons, "BUp", tr("Gore"));
    BDown = NewButton(this, buttons, "BDown", tr("Dole"));
    buttons->addStretch();
    BApply = NewButton(this, buttons, "BApply", tr("Primeni"));
    layout->addLayout(buttons);

    connect(BAdd, &QPushButton::clicked, this, [this] { BAddClick(); });
    connect(BRemove, &QPushButton::clicked, this, [this] { BRemoveClick(); });
    connect(BUp, &QPushButton::clicked, this, [this] { BUpClick(); });
    connect(BDown, &QPushButton::clicked, this, [this] { BDownClick(); });
    connect(BApply, &QPushButton::clicked, this, [this] { BApplyClick(); });
    // FormShow starts the timer, and RefreshCounts stops it once the window is hidden.
    connect(&FCountTimer, &QTimer::timeout, this, [this] { RefreshCounts(); });
    connect(TRules, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Only edits of the rule text are checked; toggling a switch also emits itemChanged but is
        // ignored.
        if (item->column() == ColRule) CheckRule(item);
    });
}

void TFormFaults::FormShow(TFaultsAccess access) {
    FAccess = std::move(access);
    Fill(FAccess.Settings());
    // The seed in use, so that a run can be replayed even when none was given; none before any rule
    // was set up (the placeholder says a fresh one comes with "Primeni").
    const std::optional<std::uint64_t> seed = FAccess.Seed();
    ESeed->setText(seed ? QString::number(*seed) : QString());
    // Shown before the first refresh, because RefreshCounts does nothing but stop the timer while
    // the window is hidden.
    show();
    raise();
    RefreshCounts();
    FCountTimer.start(CountRefreshMs);
}

void TFormFaults::Fill(const TFaultSettings& settings) {
    CBEnabled->setChecked(settings.Enabled);
    // Clearing first drops rows added, moved or edited since the last apply.
    TRules->setRowCount(0);
    for (std::size_t i = 0; i < settings.Rules.size(); ++i) {
        // A rule without a matching RuleEnabled entry counts as enabled; the index i ties the row
        // to its count.
        AddRow(Q(settings.Rules[i]), i >= settings.RuleEnabled.size() || settings.RuleEnabled[i],
               static_cast<int>(i));
    }
}

void TFormFaults::AddRow(const QString& rule, bool enabled, int applied) {
    const int row = TRules->rowCount();
    TRules->insertRow(row);
    auto* check = new QTableWidgetItem;
    // Without ItemIsEditable the switch can be toggled but has no text to edit.
    check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    check->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
    TRules->setItem(row, ColEnabled, check);
    auto* text = new QTableWidgetItem(rule);
    text->setData(AppliedRole, applied);
    TRules->setItem(row, ColRule, text);
    auto* fired = new QTableWidgetItem;
    // The count column is read-only; only RefreshCounts writes it.
    fired->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    TRules->setItem(row, ColFired, fired);
}

void TFormFaults::CheckRule(QTableWidgetItem* item) {
    const QString text = item->text().trimmed();
    // An empty row is never marked bad, and Collect skips it anyway. The parser gets this one rule
    // on its own.
    const std::string error = text.isEmpty() ? std::string() : FirstFaultRuleError({text.toStdString()});
    const bool bad = !error.empty();
    // setData and setBackground would emit itemChanged again and re-enter this method; the blocker
    // stops that.
    const QSignalBlocker quiet(TRules);
    item->setData(BadRole, bad);
    item->setBackground(bad ? QBrush(QColor(255, 200, 200)) : QBrush());
    item->setToolTip(bad ? ShownText(error) : QString());
}

bool TFormFaults::RowMarkedBad(int row) const {
    const QTableWidgetItem* item = TRules->item(row, ColRule);
    return item != nullptr && item->data(BadRole).toBool();
}

void TFormFaults::BAddClick() {
    AddRow("silent:p=0.1", true);
    TRules->setCurrentCell(TRules->rowCount() - 1, ColRule);
    // The new row has no applied index (-1), so its count stays blank until Apply. The editor
    // opens on it at once.
    TRules->editItem(TRules->item(TRules->rowCount() - 1, ColRule));
}

void TFormFaults::BRemoveClick() {
    const int row = TRules->currentRow();
    if (row >= 0) TRules->removeRow(row);
}

void TFormFaults::SwapRows(int a, int b) {
    // Covers the ends: Up on the first row (b = -1), Down on the last row, or no current row (a =
    // -1) do nothing.
    if (a < 0 || b < 0 || a >= TRules->rowCount() || b >= TRules->rowCount()) return;
    for (int column = 0; column < TRules->columnCount(); ++column) {
        // Items are moved rather than their texts, so each rule item's AppliedRole and BadRole go
        // with it.
        QTableWidgetItem* first = TRules->takeItem(a, column);
        QTableWidgetItem* second = TRules->takeItem(b, column);
        TRules->setItem(a, column, second);
        TRules->setItem(b, column, first);
    }
    // The selection follows the moved row, so pressing Up or Down again keeps moving the same
    // rule.
    TRules->setCurrentCell(b, ColRule);
}

void TFormFaults::BUpClick() { SwapRows(TRules->currentRow(), TRules->currentRow() - 1); }

void TFormFaults::BDownClick() { SwapRows(TRules->currentRow(), TRules->currentRow() + 1); }

TFaultSettings TFormFaults::Collect() const {
    TFaultSettings settings;
    settings.Enabled = CBEnabled->isChecked();
    settings.Seed = ESeed->text().trimmed().toStdString();
    for (int row = 0; row < TRules->rowCount(); ++row) {
        const QString rule = TRules->item(row, ColRule)->text().trimmed();
        // A blank row is skipped together with its switch, so Rules and RuleEnabled stay the same
        // length.
        if (rule.isEmpty()) continue;
        settings.Rules.push_back(rule.toStdString());
        settings.RuleEnabled.push_back(TRules->item(row, ColEnabled)->checkState() == Qt::Checked);
    }
    return settings;
}

bool TFormFaults::BApplyClick() {
    // Without an Apply accessor nothing can be applied.
    if (!FAccess.Apply) return false;
    try {
        FAccess.Apply(Collect());
    } catch (const std::exception& e) {
        // The exception names no row, so every row is rechecked to mark the ones the parser
        // refuses. The table stays as typed so it can be corrected.
        for (int row = 0; row < TRules->rowCount(); ++row) CheckRule(TRules->item(row, ColRule));
        QMessageBox::warning(this, windowTitle(), ShownText(e.what()));
        return false;
    }
    // Refilling from the applied settings gives every row its place as its applied index and drops
    // blank rows.
    Fill(FAccess.Settings());
    RefreshCounts();
    return true;
}

void TFormFaults::RefreshCounts() {
    if (!FAccess.Counts) return;
    if (!isVisible()) {
        // Polling stops while the window is hidden; FormShow restarts the timer.
        FCountTimer.stop();
        return;
    }
    // Counts belong to the applied rules and go with their rows when rows move; a new row, or one
    // whose text was changed since, shows its count only after "Primeni".
    const std::vector<std::uint64_t> counts = FAccess.Counts();
    const TFaultSettings settings = FAccess.Settings();
    const std::vector<std::string>& applied = settings.Rules;
    for (int row = 0; row < TRules->rowCount(); ++row) {
        const QTableWidgetItem* rule = TRules->item(row, ColRule);
        const int index = rule->data(AppliedRole).toInt();
        // Example: a rule applied at index 0 and moved to row 2 still shows counts[0]. If its text
        // is then edited, the texts differ and the cell goes blank.
        const bool same = index >= 0 && static_cast<std::size_t>(index) < counts.size() &&
                          static_cast<std::size_t>(index) < applied.size() && Q(applied[index]) == rule->text();
        const QString shown = same ? QString::number(counts[static_cast<std::size_t>(index)]) : QString();
        // Only changed cells are written, which avoids needless itemChanged signals and repaints
        // on each tick.
        if (TRules->item(row, ColFired)->text() != shown) TRules->item(row, ColFired)->setText(shown);
    }
}

}  // namespace qvs
