#pragma once

// The RF sensor window ("RF senzori"): all fourteen wireless sensor slots in a grid the user can
// edit, redrawn on every counter tick while shown.

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "device/rf_texts.h"

class QTableWidget;

namespace qvs {

class TFRFData : public QWidget {
    Q_OBJECT

public:
    // Created hidden. The counters advance elsewhere (the session's RF counter tick).
    explicit TFRFData(QWidget* parent = nullptr);

    // Where a finished cell edit goes: stores the text into the slot, false for a numeric
    // column's text that is not a whole number.
    using TCellStore = std::function<bool(int row, int column, const std::string& text)>;
    void SetCellStore(TCellStore store) { FStore = std::move(store); }
    // Where the cells' texts come from; module 1's slots without one.
    using TCellSource = std::function<std::string(int row, int column)>;
    void SetCellSource(TCellSource source) { FSource = std::move(source); }

    // The counters advanced: refreshes the grid when the window is shown.
    void CountersTicked();

    // Writes all fourteen rows from the slots, unless the user is typing into a cell.
    void RefreshRFGrid();

    // A finished cell edit at grid row 1..14, column 1..12 (row 0 and column 0 are the titles):
    // stores the text into the slot. False, with the slot unchanged, the cell showing it again and a
    // message naming the column's range, when a numeric column's text is not a whole number its
    // field holds.
    bool SGRFDataEditingDone(int row, int column, const QString& text);
    // The user typed into a cell.
    void SGRFDataKeyPress() { FEditing = true; }
    // The user abandoned a cell edit.
    void SGRFDataEditingCancelled() { FEditing = false; }
    bool Editing() const { return FEditing; }

    // The text shown at grid row 0..14, column 0..12.
    QString CellText(int row, int column) const;

    // Which module's table is shown, for the title ("" with a single module).
    void SetSubject(const QString& subject);

signals:
    // Shown or hidden (also by the title-bar close): the menu's "RF data" check mark follows it.
    void VisibilityChanged(bool visible);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Tells the user why a cell text was refused; tests override it.
    virtual void ReportRefused(const QString& message);

private:
    QTableWidget* SGRFData = nullptr;
    TCellStore FStore;
    TCellSource FSource;
    bool FEditing = false;
};

}  // namespace qvs
