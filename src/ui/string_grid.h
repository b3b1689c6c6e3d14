#pragma once

#include <QTableWidget>

namespace qvs {

// A value grid: a title row and a row-number column that cannot be selected, one value column,
// no scroll bars and no in-place editing. Row r of the grid is table row r (row 0 is the title).
class TStringGrid : public QTableWidget {
    Q_OBJECT
public:
    TStringGrid(const QString& name, int rows, const QString& title, QWidget* parent);

    int DataRows() const { return rowCount() - 1; }
    QString Cell(int column, int row) const;
    void SetCell(int column, int row, const QString& text);

signals:
    // A mouse press anywhere on the grid, at this screen point.
    void Pressed(const QPoint& globalPos);
    // A double click on a value row, or Enter or F2 on the selected one; currentRow() is that row.
    void RowDoubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Every column is always in view: bringing a cell into view never scrolls sideways.
    void scrollTo(const QModelIndex& index, ScrollHint hint) override;
};

}  // namespace qvs
