/*
 * Shows a read-only two-column grid with one title row above the given rows: row 0 holds the title
 * in column 1, and column 0 numbers the rows from 1. Cell and SetCell take the column before the
 * row, the reverse of QTableWidget's item. A press emits Pressed with a screen point and selects
 * the row's value cell. A double-click, Return, Enter or F2 on a data row emits RowDoubleClicked,
 * and the keys also emit Pressed at the value cell's centre.
 */
#include "ui/string_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace qvs {

namespace {

constexpr int NumberColumnWidth = 20;
constexpr int ValueColumnWidth = 60;
constexpr int GridRowHeight = 22;

}  // namespace

TStringGrid::TStringGrid(const QString& name, int rows, const QString& title, QWidget* parent)
    : QTableWidget(rows + 1, 2, parent) {
    setObjectName(name);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(GridRowHeight);
    setColumnWidth(0, NumberColumnWidth);
    setColumnWidth(1, ValueColumnWidth);
    // The value column fills the grid, so no column reaches past its right edge.
    horizontalHeader()->setStretchLastSection(true);
    // Both scroll bars are off; scrollTo also pins the horizontal position to 0.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);

    // The title row and the number column take the button brush and no item flags, so they can be
    // neither selected nor focused.
    const QBrush fixed = palette().brush(QPalette::Button);
    for (int row = 0; row <= rows; ++row) {
        for (int column = 0; column < 2; ++column) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
            if (row == 0 || column == 0) {
                item->setFlags(Qt::NoItemFlags);
                item->setBackground(fixed);
                item->setForeground(palette().brush(QPalette::WindowText));
            } else {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            setItem(row, column, item);
        }
    }
    // Column 1, row 0.
    SetCell(1, 0, title);
    for (int row = 1; row <= rows; ++row) SetCell(0, row, QString::number(row));
}

QString TStringGrid::Cell(int column, int row) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}

void TStringGrid::SetCell(int column, int row, const QString& text) {
    // Writes only when the text differs, and cells outside the grid are ignored.
    if (QTableWidgetItem* cell = item(row, column); cell && cell->text() != text) cell->setText(text);
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
    // Pressed fires for every press, the title row included, before any selection.
    emit Pressed(event->globalPosition().toPoint());
    // The base handler is not called, so the only selection is the one setCurrentCell makes here.
    setFocus(Qt::MouseFocusReason);
    // The title row and the number column select nothing; a press elsewhere in a row selects it.
    if (const int row = rowAt(event->position().toPoint().y()); row >= 1) setCurrentCell(row, 1);
}

void TStringGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    QTableWidget::scrollTo(index, hint);
    // Keeps the view's left edge in place after any scroll.
    horizontalScrollBar()->setValue(0);
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint().y());
    if (row < 1) return;
    setCurrentCell(row, 1);
    emit RowDoubleClicked();
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Only acts on a data row; other keys, and these keys on the title row, go to the base
    // handler.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) && currentRow() >= 1) {
        // The dialog opens beside the row, as it does beside a click.
        const QRect cell = visualItemRect(item(currentRow(), 1));
        // The centre of the row's value cell, in screen coordinates.
        emit Pressed(viewport()->mapToGlobal(cell.center()));
        emit RowDoubleClicked();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

}  // namespace qvs
