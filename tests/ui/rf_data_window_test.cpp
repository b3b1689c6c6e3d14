/*
 * Drives the RF sensor grid window through real key events and checks what reaches module 1's
 * sensor slots. TTestWindow wires the grid's cell source and store to the global Modules table,
 * and records refusal messages instead of showing them. The fixture builds the application before
 * the window, initialises module 1 before each test and restores the default device after. Type
 * and Commit open a cell's editor, empty it and type one character at a time, then press Return
 * and pump events so the queued commit runs. Tests then read the slot, the cell text and the
 * recorded reports.
 */
#include "ui/rf_data_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

#include "device/device_memory.h"
#include "device/rf_texts.h"
#include "settings/settings_records.h"
#include "ui_test_support.h"
#include "device/module.h"

namespace qvs {
namespace {

// A run's module table for these tests; most work on module 1.
TModuleTable Modules;

// Records the invalid-number message instead of showing a box.
class TTestWindow : public TFRFData {
public:
    // The cells show and edit module 1's slots straight, as the session does.
    TTestWindow() {
        // Both lambdas index Modules[0] each time they are called, so a test that re-initialises
        // the module sees the grid follow it without rebuilding the window.
        SetCellSource([](int row, int column) { return RFCellText(Modules[0].RFSensors, row, column); });
        SetCellStore([](int row, int column, const std::string& text) {
            return StoreRFCellText(Modules[0].RFSensors, row, column, text);
        });
    }
    QStringList Reports;

protected:
    // Each refused entry appends one message, so tests compare the whole list to catch extra or
    // missing reports.
    void ReportRefused(const QString& message) override { Reports << message; }
};

class RFDataWindowTest : public ::testing::Test {
protected:
    // The application has to exist before the window member is built.
    struct TAppFirst {
        TAppFirst() { test::TestApp(); }
    } appFirst;

    void SetUp() override {
        // Every test starts from module 1 initialised with this same setting; the case loops below
        // call it again so one case's stored value cannot leak into the next.
        InitDevice(Modules[0], 6);
        grid = window.findChild<QTableWidget*>("SGRFData");
        ASSERT_NE(grid, nullptr);
    }
    // Puts the shared module back to the configured default so later tests in the run start from
    // it.
    void TearDown() override { InitDevice(Modules[0], ConfigDefault.TipQVS); }

    // The event is delivered synchronously; Type passes key 0 with a one-character text, which the
    // line edit inserts as typed input.
    void Key(QWidget* target, int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
    }

    // Opens the cell's editor and types text into it, as a user would; returns the editor.
    QLineEdit* Type(int row, int column, const QString& text) {
        window.show();
        // Editors closed before are deleted only now, so the new one is the only one found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Row and column are the window's CellText coordinates, where row 0 and column 0 are
        // headers, so the grid item sits one lower in each: Type(1, rfcKind, ...) edits grid item
        // (0, rfcKind - 1).
        QTableWidgetItem* cell = grid->item(row - 1, column - 1);
        grid->setCurrentItem(cell);
        grid->editItem(cell);
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        EXPECT_NE(editor, nullptr);
        if (!editor) return nullptr;
        // Selecting all and pressing Delete empties the editor, so the typed text replaces the
        // cell's old value instead of being added to it.
        editor->selectAll();
        Key(editor, Qt::Key_Delete);
        for (const QChar c : text) Key(editor, 0, QString(c));
        return editor;
    }
    // Return commits through a queued call, as in the running program.
    void Commit(QLineEdit* editor) {
        Key(editor, Qt::Key_Return);
        // Without processing events here, the commit queued by Return would not have run by the
        // time the test reads the slot or Editing().
        QApplication::processEvents();
    }
    void Enter(int row, int column, const QString& text) {
        if (QLineEdit* editor = Type(row, column, text)) Commit(editor);
    }

    TTestWindow window;
    QTableWidget* grid = nullptr;
};

TEST_F(RFDataWindowTest, grid_layout) {
    EXPECT_EQ(window.windowTitle(), "RF senzori");
    EXPECT_EQ(window.size(), QSize(555, 344));
    // The +1 counts the header row and column that CellText addresses at index 0, giving 14 sensor
    // rows and 12 data columns in the grid itself.
    EXPECT_EQ(grid->rowCount() + 1, 15);
    EXPECT_EQ(grid->columnCount() + 1, 13);
    const QStringList titles = {"",     "tip", "ver",  "SN",   "mod", "cnts", "val1",
                                "val2", "bat", "temp", "rssi", "sts", "cntm"};
    for (int c = 0; c < 13; ++c) EXPECT_EQ(window.CellText(0, c), titles[c]);
    const QStringList labels = {"1", "2", "3", "4", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    for (int r = 1; r <= 14; ++r) EXPECT_EQ(window.CellText(r, 0), labels[r - 1]);
    EXPECT_EQ(grid->verticalHeader()->width(), 20);
    // Grid column c-1 is CellText column c; only column 3, the SN column, is 80 wide and every
    // other one is 40.
    for (int c = 1; c < 13; ++c) EXPECT_EQ(grid->columnWidth(c - 1), c == 3 ? 80 : 40) << c;
}

TEST_F(RFDataWindowTest, typed_cells_reach_the_slots) {
    struct Case {
        const char* name;
        int row;
        int column;
        const char* text;
        std::function<bool()> stored;
    };
    const TRFSensor& air1 = Modules[0].RFSensors[0];  // an SHT sensor by default
    const TRFSensor& air2 = Modules[0].RFSensors[1];
    const TRFSensor& wood1 = Modules[0].RFSensors[4];
    const Case cases[] = {
        {"kind_by_name", 1, rfcKind, "EMC", [&] { return air1.Kind == skEMC; }},
        {"kind_names_are_case_sensitive", 2, rfcKind, "emc", [&] { return air2.Kind == 0; }},
        {"status_registers_without_serial", 3, rfcSts, "ok",
         [&] { return Modules[0].RFSensors[2].Sts == 1 && SerialToText(Modules[0].RFSensors, 3) == "0.0.0.0"; }},
        {"serial_registers", 5, rfcSN, "1.2.3.4",
         [&] { return SerialToText(Modules[0].RFSensors, 5) == "1.2.3.4" && wood1.Sts == 1; }},
        {"serial_with_zero_byte", 5, rfcSN, "1.2.0.4", [&] { return wood1.Sts == 0; }},
        {"version_byte", 1, rfcVer, "255", [&] { return Modules[0].RFSensors[0].Ver == 255; }},
        {"counter_16_bits", 1, rfcCnts, "65535", [&] { return Modules[0].RFSensors[0].Cnts == 65535; }},
        {"signed_rssi", 1, rfcRssi, "-71", [&] { return Modules[0].RFSensors[0].Rssi == -71; }},
        {"readings_store_nothing", 1, rfcVal1, "123", [&] { return Modules[0].RFSensors[0].Val1 != 123; }},
    };
    // Each case starts from a freshly initialised module, types, commits, and checks that editing
    // ended, the slot took the value and nothing was refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitDevice(Modules[0], 6);
        QLineEdit* editor = Type(c.row, c.column, c.text);
        EXPECT_TRUE(window.Editing());
        ASSERT_NE(editor, nullptr);
        Commit(editor);
        EXPECT_FALSE(window.Editing());
        EXPECT_TRUE(c.stored());
        EXPECT_TRUE(window.Reports.isEmpty());
    }
    // The next refresh shows what the slot holds.
    InitDevice(Modules[0], 6);
    // "emc" is accepted without a report but leaves Kind at 0, since kind names are
    // case-sensitive; the cell keeps the typed text until a refresh redraws it from the slot.
    Enter(2, rfcKind, "emc");
    EXPECT_EQ(window.CellText(2, rfcKind), "emc");
    window.RefreshRFGrid();
    EXPECT_EQ(window.CellText(2, rfcKind), "xxx");
}

TEST_F(RFDataWindowTest, text_that_is_not_a_number_is_refused) {
    // The battery value before the edit, so the check below shows the refused text left the slot
    // untouched.
    const auto bat = Modules[0].RFSensors[0].Bat.load();
    Enter(1, rfcBat, "12a");
    EXPECT_EQ(Modules[0].RFSensors[0].Bat.load(), bat);
    EXPECT_EQ(window.Reports, QStringList{"\"12a\" nije ispravan ceo broj."});
    // The table goes on refreshing: the stored figure comes back and later changes show.
    EXPECT_FALSE(window.Editing());
    // Changed behind the window's back; the refresh must show it, proving the refused edit did not
    // leave the cell stuck.
    Modules[0].RFSensors[0].Bat = 3300;
    window.RefreshRFGrid();
    EXPECT_EQ(window.CellText(1, rfcBat), "3300");

    Enter(1, rfcBat, "3500");
    EXPECT_EQ(Modules[0].RFSensors[0].Bat.load(), 3500);
    EXPECT_FALSE(window.Editing());
}

// A figure its field cannot hold is refused with the column's range, and the cell shows the slot again.
TEST_F(RFDataWindowTest, figures_outside_a_field_are_refused_with_its_range) {
    struct Case {
        const char* name;
        int column;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"battery_above_16_bits", rfcBat, "70000", "\"70000\" ne staje u kolonu bat: dozvoljeno je od 0 do 65535."},
        {"battery_below_zero", rfcBat, "-5", "\"-5\" ne staje u kolonu bat: dozvoljeno je od 0 do 65535."},
        {"temperature_above_signed_16_bits", rfcTemp, "40000",
         "\"40000\" ne staje u kolonu temp: dozvoljeno je od -32768 do 32767."},
        {"version_above_a_byte", rfcVer, "300", "\"300\" ne staje u kolonu ver: dozvoljeno je od 0 do 255."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitDevice(Modules[0], 6);
        // Reports pile up across cases on the same window, so they are cleared each time to
        // compare exactly one message.
        window.Reports.clear();
        window.show();
        window.RefreshRFGrid();
        // Captured after a refresh so it reflects the slot; after the refused entry both the cell
        // and RFCellText must still equal it.
        const QString before = window.CellText(1, c.column);
        Enter(1, c.column, c.text);
        EXPECT_EQ(window.Reports, QStringList{c.message});
        EXPECT_EQ(window.CellText(1, c.column), before);
        EXPECT_EQ(QString::fromStdString(RFCellText(Modules[0].RFSensors, 1, c.column)), before);
    }
}

TEST_F(RFDataWindowTest, abandoned_edit_ends_typing) {
    QLineEdit* editor = Type(1, rfcMode, "7");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(window.Editing());
    // Escape closes the editor without committing, so Editing() turns false and Mode never takes
    // the typed 7.
    Key(editor, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(window.Editing());
    EXPECT_NE(Modules[0].RFSensors[0].Mode.load(), 7);
}

TEST_F(RFDataWindowTest, counter_ticks_redraw_only_while_the_window_is_visible) {
    Modules[0].RFSensors[0].Cnts = 11;
    window.show();
    // While visible, a tick redraws the counter cells from the slots, so 11 appears.
    window.CountersTicked();
    EXPECT_EQ(window.CellText(1, rfcCnts), "11");

    window.hide();
    Modules[0].RFSensors[0].Cnts = 12;
    // Hidden, the tick leaves the cell at 11 even though the slot now holds 12.
    window.CountersTicked();
    EXPECT_EQ(window.CellText(1, rfcCnts), "11");
    EXPECT_EQ(window.findChild<QTimer*>(), nullptr) << "the session's tick is the only counter timer";
}

TEST_F(RFDataWindowTest, visibility_signal) {
    // A separate window, so the fixture's window plays no part; show must emit true and close must
    // emit false, in that order.
    TFRFData fresh;
    QList<bool> shown;
    QObject::connect(&fresh, &TFRFData::VisibilityChanged, [&](bool v) { shown << v; });
    fresh.show();
    fresh.close();
    EXPECT_EQ(shown, (QList<bool>{true, false}));
}

}  // namespace
}  // namespace qvs
