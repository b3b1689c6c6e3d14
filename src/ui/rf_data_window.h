#pragma once

// The RF sensor window ("RF senzori"): all fourteen wireless sensor slots in a grid the user can
// edit, refreshed every second while shown, and the counter tick of the registered sensors.

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "device/rf_texts.h"

class QTableWidget;
class QTimer;

namespace qvs {

class TFRFData : public QWidget {
    Q_OBJECT

public:
    // Created hidden; the counter timer runs from here on until StopRFTimer.
    explicit TFRFData(QWidget* parent = nullptr);

    void StartRFTimer();
    void StopRFTimer();
    bool RFTimerActive() const;

    // Hands the counter timer to an owner that already runs one (the session): the window's own
    // timer stops for good, Start/StopRFTimer and RFTimerActive go to the owner, and the owner
    // calls CountersTicked after each of its ticks.
    struct TTimerControl {
        std::function<void()> Start;
        std::function<void()> Stop;
        std::function<bool()> Active;
    };
    void UseExternalTimer(TTimerControl control);
    // The counters advanced elsewhere: refreshes the grid when the window is shown.
    void CountersTicked();

    // Writes all fourteen rows from the slots, unless the user is typing into a cell.
    void RefreshRFGrid();
    // One timer period: advances the counters, then refreshes the grid when the window is shown.
    void TimerRefreshRFDataTimer();

    // A finished cell edit at grid row 1..14, column 1..12 (row 0 and column 0 are the titles):
    // stores the text into the slot. False, with the slot unchanged, the invalid-number message
    // shown and typing still under way, when a numeric column's text is not a whole number.
    bool SGRFDataEditingDone(int row, int column, const QString& text);
    // The user typed into a cell.
    void SGRFDataKeyPress() { FEditing = true; }
    // The user abandoned a cell edit.
    void SGRFDataEditingCancelled() { FEditing = false; }
    bool Editing() const { return FEditing; }

    // The text shown at grid row 0..14, column 0..12.
    QString CellText(int row, int column) const;

    TRFCounterTick& CounterTick() { return FCounter; }

signals:
    // Shown or hidden (also by the title-bar close): the menu's "RF data" check mark follows it.
    void VisibilityChanged(bool visible);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Tells the user that a cell text is not a whole number; tests override it.
    virtual void ReportInvalidNumber(const QString& text);

private:
    QTableWidget* SGRFData = nullptr;
    QTimer* TimerRefreshRFData = nullptr;
    TRFCounterTick FCounter;
    TTimerControl FExternalTimer;
    bool FEditing = false;
};

}  // namespace qvs
