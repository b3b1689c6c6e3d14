#include "ui/rf_data_window.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/widget_helpers.h"

namespace qvs {

namespace {

constexpr int DataRows = RFSensorCount;    // grid rows 1..14 below the title row
constexpr int DataColumns = rfcCount - 1;  // grid columns 1..12 right of the label column
constexpr int LabelColumnWidth = 20;
constexpr int SerialColumnWidth = 80;
constexpr int ColumnWidth = 40;
constexpr int RowHeight = 20;

// Reports typing and finished edits of a cell to the window.
class TRFCellDelegate : public QStyledItemDelegate {
public:
    TRFCellDelegate(TFRFData* window) : QStyledItemDelegate(window), window_(window) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        connect(editor, &QLineEdit::textEdited, window_, [w = window_] { w->SGRFDataKeyPress(); });
        return editor;
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        const QString text = static_cast<QLineEdit*>(editor)->text();
        // The cell keeps what was typed until the next refresh shows what the slot holds.
        model->setData(index, text);
        window_->SGRFDataEditingDone(index.row() + 1, index.column() + 1, text);
    }

private:
    TFRFData* window_;
};

// The device's column titles, listed here so that the translation offers each of them.
[[maybe_unused]] constexpr const char* ColumnTitleTexts[] = {
    QT_TRANSLATE_NOOP("qvs::TFRFData", "tip"),  QT_TRANSLATE_NOOP("qvs::TFRFData", "ver"),
    QT_TRANSLATE_NOOP("qvs::TFRFData", "SN"),   QT_TRANSLATE_NOOP("qvs::TFRFData", "mod"),
    QT_TRANSLATE_NOOP("qvs::TFRFData", "cnts"), QT_TRANSLATE_NOOP("qvs::TFRFData", "val1"),
    QT_TRANSLATE_NOOP("qvs::TFRFData", "val2"), QT_TRANSLATE_NOOP("qvs::TFRFData", "bat"),
    QT_TRANSLATE_NOOP("qvs::TFRFData", "temp"), QT_TRANSLATE_NOOP("qvs::TFRFData", "rssi"),
    QT_TRANSLATE_NOOP("qvs::TFRFData", "sts"),  QT_TRANSLATE_NOOP("qvs::TFRFData", "cntm"),
};

}  // namespace

TFRFData::TFRFData(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("FRFData");
    setWindowTitle(tr("RF senzori"));
    resize(555, 344);

    SGRFData = new QTableWidget(DataRows, DataColumns, this);
    SGRFData->setObjectName("SGRFData");
    QStringList titles;
    for (int c = 1; c < rfcCount; ++c) titles << tr(std::string(RFColumnTitles[c]).c_str());
    SGRFData->setHorizontalHeaderLabels(titles);
    QStringList labels;
    for (int r = 1; r <= DataRows; ++r) labels << Q(RFRowLabel(r));
    SGRFData->setVerticalHeaderLabels(labels);

    QHeaderView* top = SGRFData->horizontalHeader();
    QHeaderView* side = SGRFData->verticalHeader();
    top->setSectionResizeMode(QHeaderView::Interactive);
    top->setMinimumSectionSize(10);
    top->setDefaultSectionSize(ColumnWidth);
    top->setFixedHeight(RowHeight);
    SGRFData->setColumnWidth(rfcSN - 1, SerialColumnWidth);
    side->setMinimumSectionSize(10);
    side->setDefaultSectionSize(RowHeight);
    side->setSectionResizeMode(QHeaderView::Fixed);
    side->setDefaultAlignment(Qt::AlignCenter);
    side->setFixedWidth(LabelColumnWidth);

    for (int r = 0; r < DataRows; ++r) {
        for (int c = 0; c < DataColumns; ++c) SGRFData->setItem(r, c, new QTableWidgetItem);
    }
    SGRFData->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SGRFData->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    auto* delegate = new TRFCellDelegate(this);
    SGRFData->setItemDelegate(delegate);
    connect(delegate, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                if (hint == QAbstractItemDelegate::RevertModelCache) SGRFDataEditingCancelled();
            });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SGRFData);
}

void TFRFData::CountersTicked() {
    if (isVisible()) RefreshRFGrid();
}

void TFRFData::RefreshRFGrid() {
    if (FEditing) return;
    SGRFData->setUpdatesEnabled(false);
    for (int r = 1; r <= DataRows; ++r) {
        for (int c = 1; c < rfcCount; ++c) {
            SGRFData->item(r - 1, c - 1)->setText(Q(FSource ? FSource(r, c) : std::string()));
        }
    }
    SGRFData->setUpdatesEnabled(true);
}

bool TFRFData::SGRFDataEditingDone(int row, int column, const QString& text) {
    // The editor has closed either way: a refused text is reported and the next refresh shows the
    // stored figure again, so the table never stops following the sensors.
    FEditing = false;
    if (!FStore || !FStore(row, column, text.toStdString())) {
        std::int32_t low = 0;
        std::int32_t high = 0;
        std::int32_t number = 0;
        const QString title = tr(std::string(RFColumnTitles[column]).c_str());
        if (ParseWholeNumber(text.toStdString(), number) && RFColumnRange(column, low, high)) {
            ReportRefused(tr("\"%1\" ne staje u kolonu %2: dozvoljeno je od %3 do %4.")
                              .arg(text, title)
                              .arg(low)
                              .arg(high));
        } else {
            ReportRefused(tr("\"%1\" nije ispravan ceo broj.").arg(text));
        }
        // The cell shows what the slot still holds, not the refused text.
        RefreshRFGrid();
        return false;
    }
    return true;
}

QString TFRFData::CellText(int row, int column) const {
    if (row < 0 || row > DataRows || column < 0 || column >= rfcCount) return {};
    if (row == 0) {
        return Q(RFColumnTitles[column]);
    }
    if (column == 0) return SGRFData->verticalHeaderItem(row - 1)->text();
    return SGRFData->item(row - 1, column - 1)->text();
}

void TFRFData::showEvent(QShowEvent* event) {
    // Fresh figures at once rather than after the next tick.
    RefreshRFGrid();
    QWidget::showEvent(event);
    emit VisibilityChanged(true);
}

void TFRFData::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit VisibilityChanged(false);
}

void TFRFData::ReportRefused(const QString& message) {
    // Shown after the editor has closed: a modal box inside the commit would commit once more.
    QTimer::singleShot(0, this, [this, message] { QMessageBox::critical(this, windowTitle(), message); });
}

void TFRFData::SetSubject(const QString& subject) {
    setWindowTitle(subject.isEmpty() ? tr("RF senzori") : tr("RF senzori") + " – " + subject);
}

}  // namespace qvs
