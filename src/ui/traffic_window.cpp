/*
 * Shows a traffic log as a live table with a detail pane and counters below it. TTrafficModel
 * turns the log's shown (filtered) exchanges into rows: Sync follows growth at the end and
 * shedding at the front by remembering the running number of the last row the view knows, while
 * Reset rebuilds everything. TFormTraffic builds the tool row, grid, detail pane and counter
 * labels, and runs a 100 ms timer only while visible; each tick syncs the model, keeps the newest
 * row in sight and refreshes counters and module choices. Every filter control funnels into
 * FilterChanged, which hands a new TTrafficFilter to the log and resets the model; saving and
 * opening go through the log's SaveShown and Load.
 */
#include "ui/traffic_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "app/headless.h"
#include "app/trace_file.h"
#include "app/traffic_format.h"
#include "device/exchange_decoder.h"
#include "ui/app_text.h"
#include "ui/widget_helpers.h"

namespace qvs {

namespace {

enum Column { ColSeq, ColTime, ColModule, ColCommand, ColResult, ColAnswer, ColMs, ColumnCount };

}  // namespace

int TTrafficModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TTrafficModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TTrafficModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the log as well as rows_, because the log can shrink between
    // timer ticks before Sync has told the view; such a cell just reads empty.
    if (!index.isValid() || index.row() >= rows_ ||
        static_cast<std::size_t>(index.row()) >= log_.ShownCount()) {
        return {};
    }
    const TExchange& exchange = log_.Shown(static_cast<std::size_t>(index.row()));
    const bool faulted = !exchange.Fault.empty();
    // Fault colouring is tested before the error colour, so a faulted row that is also an error
    // row is drawn black on the fault colour rather than red.
    if (role == Qt::BackgroundRole && faulted) return TFormTraffic::FaultedRowColour();
    if (role == Qt::ForegroundRole && faulted) return QColor(Qt::black);
    if (role == Qt::ForegroundRole && IsErrorExchange(exchange)) return QColor(Qt::red);
    if (role == Qt::ToolTipRole && faulted) return Q(exchange.Fault);
    if (role != Qt::DisplayRole) return {};
    // The sequence number needs no DescribeExchange call, so this column skips that text work.
    if (index.column() == ColSeq) return QString::number(exchange.Seq);
    const TExchangeText t = DescribeExchange(exchange);
    switch (index.column()) {
        case ColTime:
            return Q(t.Time);
        case ColModule:
            return Q(t.Module);
        case ColCommand:
            return Q(t.Command);
        case ColResult:
            if (faulted) {
                // With FaultKindOf returning "checksum" and a result of "ok", this reads "ok,
                // ubačena greška checksum", the sample string the constructor sizes this column
                // by.
                return QCoreApplication::translate("qvs::TFormTraffic", "%1, ubačena greška %2")
                    .arg(Q(t.Result), Q(FaultKindOf(exchange)));
            }
            return Q(t.Result);
        case ColAnswer:
            return Q(t.Answer);
        case ColMs:
            return Q(t.Ms);
        default:
            return {};
    }
}

QVariant TTrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // QT_TRANSLATE_NOOP only marks the titles for the translation tools; they are translated at
    // call time under the window's context, so they follow the same catalogue as its tr() texts.
    // "#" and "ms" stay as they are.
    static const char* const Titles[] = {"#",
                                         QT_TRANSLATE_NOOP("qvs::TFormTraffic", "Vreme"),
                                         QT_TRANSLATE_NOOP("qvs::TFormTraffic", "Modul"),
                                         QT_TRANSLATE_NOOP("qvs::TFormTraffic", "Komanda"),
                                         QT_TRANSLATE_NOOP("qvs::TFormTraffic", "Rezultat"),
                                         QT_TRANSLATE_NOOP("qvs::TFormTraffic", "Odgovor"),
                                         "ms"};
    return section >= 0 && section < ColumnCount
               ? QCoreApplication::translate("qvs::TFormTraffic", Titles[section])
               : QVariant();
}

void TTrafficModel::Sync() {
    // Rows the log shed at the front go first, then the new rows are added at the end.
    const int kept = rows_ == 0 ? 0 : static_cast<int>(log_.ShownUpTo(lastIndex_));
    if (kept < rows_) {
        beginRemoveRows({}, 0, rows_ - kept - 1);
        rows_ = kept;
        endRemoveRows();
    }
    const int now = static_cast<int>(log_.ShownCount());
    if (now > rows_) {
        beginInsertRows({}, rows_, now - 1);
        rows_ = now;
        endInsertRows();
    }
    // The running number, not a position, is remembered, because positions shift whenever the log
    // sheds its front.
    if (rows_ > 0) lastIndex_ = log_.ShownIndex(static_cast<std::size_t>(rows_ - 1));
}

void TTrafficModel::Reset() {
    beginResetModel();
    rows_ = static_cast<int>(log_.ShownCount());
    lastIndex_ = rows_ > 0 ? log_.ShownIndex(static_cast<std::size_t>(rows_ - 1)) : 0;
    endResetModel();
}

TFormTraffic::TFormTraffic(TTrafficLog& log, QWidget* parent)
    : QWidget(parent, Qt::Window), log_(log), model_(new TTrafficModel(log, this)) {
    setObjectName("FormTraffic");
    setWindowTitle(tr("Promet"));
    resize(900, 520);

    GridTraffic = new QTableView(this);
    GridTraffic->setObjectName("GridTraffic");
    GridTraffic->setModel(model_);
    GridTraffic->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridTraffic->setSelectionMode(QAbstractItemView::SingleSelection);
    GridTraffic->verticalHeader()->hide();
    // One line a row: the detail pane holds the whole text.
    GridTraffic->setWordWrap(false);
    // Six pixels above the font height give each single-line row a little air, and the height
    // follows the font.
    GridTraffic->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The answer takes what room is left, so the ms column stays in sight at any width.
    GridTraffic->horizontalHeader()->setStretchLastSection(false);
    // Widths derive from the font's digit width and sample strings, so they scale with the font;
    // only the command column has a fixed pixel width.
    const int digit = fontMetrics().horizontalAdvance('0');
    GridTraffic->setColumnWidth(ColSeq, 7 * digit);
    GridTraffic->setColumnWidth(ColTime, fontMetrics().horizontalAdvance("00:00:00.000000") + 2 * digit);
    GridTraffic->setColumnWidth(ColModule, fontMetrics().horizontalAdvance("0xA0") + 3 * digit);
    GridTraffic->setColumnWidth(ColCommand, 230);
    GridTraffic->setColumnWidth(ColResult, fontMetrics().horizontalAdvance("ok, ubačena greška checksum") + 2 * digit);
    GridTraffic->setColumnWidth(ColMs, 8 * digit);
    GridTraffic->horizontalHeader()->setSectionResizeMode(ColAnswer, QHeaderView::Stretch);

    BPause = new QPushButton(tr("Pauza"), this);
    BPause->setObjectName("BPause");
    BClear = new QPushButton(tr("Obriši"), this);
    BClear->setObjectName("BClear");
    BSave = new QPushButton(tr("Sačuvaj kao…"), this);
    BSave->setObjectName("BSave");
    BOpen = new QPushButton(tr("Otvori…"), this);
    BOpen->setObjectName("BOpen");
    CBModule = new QComboBox(this);
    CBModule->setObjectName("CBModule");
    // Item data -1 stands for any module and, below, for any command; FilterChanged passes these
    // values to the filter unchanged.
    CBModule->addItem(tr("Svi moduli"), -1);
    CBCommand = new QComboBox(this);
    CBCommand->setObjectName("CBCommand");
    CBCommand->addItem(tr("Sve komande"), -1);
    for (const auto& command : CommandTable()) {
        CBCommand->addItem(QString::asprintf("0x%02X ", command.Code) + command.Name, command.Code);
    }
    CBErrorsOnly = new QCheckBox(tr("Samo greške"), this);
    CBErrorsOnly->setObjectName("CBErrorsOnly");
    EFind = new QLineEdit(this);
    EFind->setObjectName("EFind");
    EFind->setPlaceholderText(tr("Traži"));
    EFind->setClearButtonEnabled(true);

    MemoDetail = new QPlainTextEdit(this);
    MemoDetail->setObjectName("MemoDetail");
    MemoDetail->setReadOnly(true);
    LCounters = new QLabel(this);
    LCounters->setObjectName("LCounters");
    LResults = new QLabel(this);
    LResults->setObjectName("LResults");
    LResults->setWordWrap(true);
    LCommands = new QLabel(this);
    LCommands->setObjectName("LCommands");
    LCommands->setWordWrap(true);

    auto* tools = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{BPause, BClear, BSave, BOpen, CBModule, CBCommand, CBErrorsOnly}) {
        tools->addWidget(w);
    }
    tools->addWidget(EFind, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(GridTraffic);
    split->addWidget(MemoDetail);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    auto* counters = new QFormLayout;
    counters->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    counters->addRow(Named(new QLabel(tr("Ukupno:"), this), "LCountersCaption"), LCounters);
    counters->addRow(Named(new QLabel(tr("Rezultati:"), this), "LResultsCaption"), LResults);
    counters->addRow(Named(new QLabel(tr("Komande:"), this), "LCommandsCaption"), LCommands);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(split, 1);
    layout->addLayout(counters);

    connect(BPause, &QPushButton::clicked, this, &TFormTraffic::BPauseClick);
    connect(BClear, &QPushButton::clicked, this, &TFormTraffic::BClearClick);
    connect(BSave, &QPushButton::clicked, this, &TFormTraffic::BSaveClick);
    connect(BOpen, &QPushButton::clicked, this, &TFormTraffic::BOpenClick);
    connect(CBModule, &QComboBox::currentIndexChanged, this, &TFormTraffic::FilterChanged);
    connect(CBCommand, &QComboBox::currentIndexChanged, this, &TFormTraffic::FilterChanged);
    connect(CBErrorsOnly, &QCheckBox::toggled, this, &TFormTraffic::FilterChanged);
    connect(EFind, &QLineEdit::textChanged, this, &TFormTraffic::FilterChanged);
    // The selection model only exists once setModel has run, so this connection must stay after
    // it.
    connect(GridTraffic->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFormTraffic::ShowDetail);
    timer_.setInterval(RefreshIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &TFormTraffic::TimerRefreshTimer);
    // Takes in whatever the log already holds when the window is created.
    model_->Reset();
}

void TFormTraffic::showEvent(QShowEvent* event) {
    // Refreshes at once so a reopened window does not show stale rows for the first interval; the
    // timer runs only while the window is shown.
    TimerRefreshTimer();
    timer_.start();
    QWidget::showEvent(event);
}

void TFormTraffic::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void TFormTraffic::TimerRefreshTimer() {
    // The newest row stays in sight unless the user scrolled up to read older ones.
    QScrollBar* bar = GridTraffic->verticalScrollBar();
    // Measured before Sync, because inserting rows raises the scroll bar's maximum and would make
    // a user at the bottom look as if they had scrolled up.
    const bool following = bar->value() >= bar->maximum();
    model_->Sync();
    if (following) GridTraffic->scrollToBottom();
    LCounters->setText(ShownText(log_.CountersText()));
    LResults->setText(Q(log_.ResultCountsText()));
    LCommands->setText(Q(log_.CommandCountsText()));
    UpdateModuleChoices();
}

QColor TFormTraffic::FaultedRowColour() { return QColor(255, 214, 150); }

void TFormTraffic::SetModulesOnLine(std::function<std::vector<int>()> modules) {
    modulesOnLine_ = std::move(modules);
    UpdateModuleChoices();
}

void TFormTraffic::UpdateModuleChoices() {
    std::vector<int> modules = modulesOnLine_ ? modulesOnLine_() : std::vector<int>{};
    std::sort(modules.begin(), modules.end());
    // Sorting and removing duplicates make the comparison below independent of the order and
    // repetitions the callback returns.
    modules.erase(std::unique(modules.begin(), modules.end()), modules.end());
    // The constructor leaves one entry, so the first call always builds the list, even for an
    // empty module set.
    if (modules == listed_ && CBModule->count() > 1) return;
    listed_ = modules;
    // The modules the simulator answers for, and one entry for whatever else a master polls.
    const QVariant chosen = CBModule->currentData();
    // Blocking signals keeps clear() and the refilling from firing FilterChanged with a passing
    // selection.
    const QSignalBlocker quiet(CBModule);
    CBModule->clear();
    CBModule->addItem(tr("Svi moduli"), -1);
    for (int module : modules) CBModule->addItem(QString::asprintf("0x%02X", module), module);
    CBModule->addItem(tr("Ostale adrese"), TTrafficFilter::OtherModules);
    const int again = CBModule->findData(chosen);
    CBModule->setCurrentIndex(again >= 0 ? again : 0);
    // The filter is reapplied when the chosen module is gone (the choice falls back to all
    // modules), or when the log's filter was made for another module set, since "other addresses"
    // depends on that set.
    if (again < 0 || log_.Filter().OnLine != listed_) FilterChanged();
}

void TFormTraffic::BPauseClick() {
    log_.SetPaused(!log_.Paused());
    // The label names what the next click does: "Nastavi" while paused, "Pauza" while running.
    BPause->setText(log_.Paused() ? tr("Nastavi") : tr("Pauza"));
    TimerRefreshTimer();
}

void TFormTraffic::BClearClick() {
    log_.Clear();
    {
        // The reset to all modules is silent so that the filter is applied once, by the call
        // below, and not twice.
        const QSignalBlocker quiet(CBModule);
        CBModule->setCurrentIndex(0);
    }
    FilterChanged();
    TimerRefreshTimer();
}

void TFormTraffic::FilterChanged() {
    TTrafficFilter filter;
    // -1 means any module or command; the last module entry carries TTrafficFilter::OtherModules.
    filter.Module = CBModule->currentData().toInt();
    filter.OnLine = listed_;
    filter.Command = CBCommand->currentData().toInt();
    filter.ErrorsOnly = CBErrorsOnly->isChecked();
    filter.Text = EFind->text().toStdString();
    log_.SetFilter(filter);
    // A new filter can change every shown row, so the model is reset; the selection is gone with
    // it, hence the cleared detail pane.
    model_->Reset();
    MemoDetail->clear();
    GridTraffic->scrollToBottom();
}

void TFormTraffic::ShowDetail() {
    const QModelIndexList selected = GridTraffic->selectionModel()->selectedRows();
    const int row = selected.isEmpty() ? -1 : selected.front().row();
    // Checked against the log too, for the same reason as in TTrafficModel::data.
    if (row < 0 || static_cast<std::size_t>(row) >= log_.ShownCount()) {
        MemoDetail->clear();
        return;
    }
    const TExchange& exchange = log_.Shown(static_cast<std::size_t>(row));
    const TExchangeText t = DescribeExchange(exchange);
    QString text = tr("#%1  %2  modul %3").arg(exchange.Seq).arg(Q(t.Time), Q(t.Module)) + "\n";
    // The continuation lines are indented by ten spaces so that the hex bytes line up under the
    // text after "Zahtev:   " and "Odgovor:  ".
    text += tr("Zahtev:   ") + Q(t.Command) + "\n          " + Q(HexBytes(exchange.Request)) + "\n";
    text += tr("Rezultat: ") + Q(t.Result) + "\n";
    text += tr("Odgovor:  ") + Q(t.Answer) + "\n          " + Q(HexBytes(exchange.Answer)) + "\n";
    text += "ms:       " + Q(t.Ms);
    if (!exchange.Fault.empty()) text += "\n" + tr("Greška ubačena: ") + Q(exchange.Fault);
    MemoDetail->setPlainText(text);
}

void TFormTraffic::BSaveClick() {
    QString filter;
    const QString path = QFileDialog::getSaveFileName(this, tr("Sačuvaj kao"), QString(),
                                                      "JSON Lines (*.jsonl);;CSV (*.csv)", &filter);
    if (path.isEmpty()) return;
    // The suffix follows the chosen filter when the typed name lacks it: "trag" with CSV becomes
    // "trag.csv", "trag.CSV" is kept, and "a.jsonl" with CSV becomes "a.jsonl.csv". SaveShownTo
    // then picks the format from the suffix, so file name and format agree.
    const bool csv = filter.startsWith("CSV");
    const QString suffix = csv ? ".csv" : ".jsonl";
    SaveShownTo(path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix);
}

void TFormTraffic::SaveShownTo(const QString& path) {
    // Only the rows the filter shows are saved; with none, the user is told and nothing is
    // written.
    if (log_.ShownCount() == 0) {
        QMessageBox::information(this, tr("Sačuvaj kao"), tr("Nema razmena za čuvanje: tabela je prazna."));
        return;
    }
    const auto format =
        path.endsWith(".csv", Qt::CaseInsensitive) ? TTrafficFormat::Csv : TTrafficFormat::JsonLines;
    try {
        log_.SaveShown(path.toStdString(), format);
    } catch (const TTrafficSaveError& error) {
        // The error carries the failing path and an errno-style code that strerror turns into
        // text; only TTrafficSaveError is caught here.
        QMessageBox::critical(this, tr("Greška"),
                              tr("Ne mogu da upišem \"%1\": %2")
                                  .arg(Q(error.Path), QString::fromLocal8Bit(std::strerror(error.Code))));
    }
}

void TFormTraffic::BOpenClick() {
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Otvori trag"), QString(), "JSON Lines (*.jsonl);;* (*)");
    if (!path.isEmpty()) OpenTraceFile(path);
}

void TFormTraffic::OpenTraceFile(const QString& path) {
    TTraceSkips skips;
    try {
        // ReadTraceFile records the damaged lines it skipped in skips; any std::exception from
        // reading or loading is reported and the view is left as it was.
        log_.Load(ReadTraceFile(path.toStdString(), &skips));
    } catch (const std::exception& error) {
        QMessageBox::critical(this, tr("Greška"), ShownText(error.what()));
        return;
    }
    // A trace torn by a kill or a full disk opens all the same; what was left out is said.
    if (skips.Count > 0) {
        QStringList lines;
        for (std::uint64_t line : skips.Lines) lines << QString::number(line);
        // skips.Lines can hold fewer line numbers than Count; "..." stands for the rest.
        if (skips.Count > skips.Lines.size()) lines << "...";
        QMessageBox::warning(
            this, tr("Otvori trag"),
            tr("Preskočeno oštećenih redova: %1 (redovi %2).").arg(skips.Count).arg(lines.join(", ")));
    }
    // The button's label offers resuming; the next click toggles the log's pause state and sets
    // the label from that.
    BPause->setText(tr("Nastavi"));
    model_->Reset();
    MemoDetail->clear();
    TimerRefreshTimer();
    GridTraffic->scrollToBottom();
}

}  // namespace qvs
