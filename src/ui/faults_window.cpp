#include "ui/faults_window.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/fault_setup.h"
#include "ui/app_text.h"
#include "ui/widget_helpers.h"

namespace qvs {

namespace {

enum Column { ColEnabled = 0, ColRule = 1, ColFired = 2 };

QPushButton* NewButton(QWidget* parent, QLayout* layout, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    layout->addWidget(button);
    return button;
}

}  // namespace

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
    top->addWidget(ESeed);
    layout->addLayout(top);

    TRules = new QTableWidget(0, 3, this);
    TRules->setObjectName("TRules");
    TRules->setHorizontalHeaderLabels({"", tr("Pravilo"), tr("Primenjeno")});
    TRules->horizontalHeader()->setSectionResizeMode(ColRule, QHeaderView::Stretch);
    TRules->setSelectionBehavior(QAbstractItemView::SelectRows);
    TRules->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(TRules);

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
    connect(&FCountTimer, &QTimer::timeout, this, [this] { RefreshCounts(); });
}

void TFormFaults::FormShow(TFaultSetup& setup, const std::string& configFile) {
    FSetup = &setup;
    FConfigFile = configFile;
    Fill(setup.Settings());
    // The seed in use, so that a run can be replayed even when none was given.
    ESeed->setText(QString::number(setup.Seed()));
    show();
    raise();
    RefreshCounts();
    FCountTimer.start(CountRefreshMs);
}

void TFormFaults::Fill(const TFaultSettings& settings) {
    CBEnabled->setChecked(settings.Enabled);
    TRules->setRowCount(0);
    for (std::size_t i = 0; i < settings.Rules.size(); ++i) {
        AddRow(Q(settings.Rules[i]), i >= settings.RuleEnabled.size() || settings.RuleEnabled[i]);
    }
}

void TFormFaults::AddRow(const QString& rule, bool enabled) {
    const int row = TRules->rowCount();
    TRules->insertRow(row);
    auto* check = new QTableWidgetItem;
    check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    check->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
    TRules->setItem(row, ColEnabled, check);
    TRules->setItem(row, ColRule, new QTableWidgetItem(rule));
    auto* fired = new QTableWidgetItem;
    fired->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    TRules->setItem(row, ColFired, fired);
}

void TFormFaults::BAddClick() {
    AddRow("silent:p=0.1", true);
    TRules->setCurrentCell(TRules->rowCount() - 1, ColRule);
    TRules->editItem(TRules->item(TRules->rowCount() - 1, ColRule));
}

void TFormFaults::BRemoveClick() {
    const int row = TRules->currentRow();
    if (row >= 0) TRules->removeRow(row);
}

void TFormFaults::SwapRows(int a, int b) {
    if (a < 0 || b < 0 || a >= TRules->rowCount() || b >= TRules->rowCount()) return;
    for (int column = 0; column < TRules->columnCount(); ++column) {
        QTableWidgetItem* first = TRules->takeItem(a, column);
        QTableWidgetItem* second = TRules->takeItem(b, column);
        TRules->setItem(a, column, second);
        TRules->setItem(b, column, first);
    }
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
        if (rule.isEmpty()) continue;
        settings.Rules.push_back(rule.toStdString());
        settings.RuleEnabled.push_back(TRules->item(row, ColEnabled)->checkState() == Qt::Checked);
    }
    return settings;
}

bool TFormFaults::BApplyClick() {
    if (FSetup == nullptr) return false;
    try {
        FSetup->Apply(FConfigFile, Collect());
    } catch (const std::exception& e) {
        QMessageBox::warning(this, windowTitle(), ShownText(e.what()));
        return false;
    }
    Fill(FSetup->Settings());
    RefreshCounts();
    return true;
}

void TFormFaults::RefreshCounts() {
    if (FSetup == nullptr) return;
    if (!isVisible()) {
        FCountTimer.stop();
        return;
    }
    // Counts belong to the applied rules; rows edited since show theirs only after "Primeni".
    const std::vector<std::uint64_t> counts = FSetup->FiredCounts();
    for (int row = 0; row < TRules->rowCount(); ++row) {
        const auto index = static_cast<std::size_t>(row);
        TRules->item(row, ColFired)
            ->setText(index < counts.size() ? QString::number(counts[index]) : QString());
    }
}

}  // namespace qvs
