/*
 * Drives the main window through a real session as a user would: layout, editing by mouse and
 * keys, lamps and status strip, the log panel, saving on exit and on close, the configuration, RF
 * and notes windows, the module bar and the value files. Open builds a fresh TFormQVS on a
 * settings file in a temporary folder. run_ outlives each window, so values written into
 * run_.Modules are drawn at the next TimerRefreshTimer call, and a second Open reads what the
 * first saved. Timers are out of reach, so nothing changes unless a test ticks it. OnNextModal
 * answers the next modal dialog of a type and reports whether one came.
 */
#include "ui/main_window.h"
#include "ui/ui_main.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <cerrno>
#include <cmath>
#include <memory>
#include <tuple>

#include "app/run_log.h"
#include "app/window_language.h"
#include "comm/fault_rules.h"
#include "device/rf_texts.h"
#include "device/value_table.h"
#include "settings/settings_records.h"
#include "ui/about_box.h"
#include "ui/communications_dialog.h"
#include "ui/edit_dialog.h"
#include "ui/kiln_run_menu.h"
#include "ui/konfig_dialog.h"
#include "ui/lamp.h"
#include "ui/module_add_dialog.h"
#include "ui/module_bar.h"
#include "ui/notes_window.h"
#include "ui/rf_data_window.h"
#include "ui/window_language.h"
#include "ui_test_support.h"
#include "device/module.h"

namespace qvs {
namespace {

using test::OnNextModal;

// Timers far beyond any test: the tests tick by hand.
TSessionOptions ManualTicks() {
    TSessionOptions options;
    options.RefreshIntervalMs = 10'000'000;
    options.RFCounterIntervalMs = 10'000'000;
    return options;
}

// Writes the four fields of one value slot; grid row r shows slot r − 1 of its panel, so row 2 of
// SGTemp is VTemp1 + 1.
void SetEntry(TModule& module, int slot, std::int16_t value, std::int32_t state, bool ready, bool error) {
    module.Values[slot].Value = value;
    module.Values[slot].State = state;
    module.Values[slot].Ready = ready;
    module.Values[slot].Error = error;
}

// Expected texts are written with a point: "25.0" becomes "25,0" where the system separator is a
// comma, so the checks hold in any locale.
QString Decimal(const char* text) {
    return QString(text).replace('.', QString::fromStdString(SystemDecimalSeparator()));
}

// Tests count these lines to tell whether a step logged anything.
QStringList PanelLines(const TFormQVS& form) { return form.MemoLog->toPlainText().split('\n'); }

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        ASSERT_TRUE(dir_.isValid());
    }
    // The window is destroyed here, while the settings folder still exists.
    void TearDown() override { form_.reset(); }

    QString ConfigPath() const { return dir_.filePath("qvs.cli"); }

    // A fresh main window with its child windows, started on the test folder's settings file.
    TFormQVS& Open(const TSessionOptions& options = ManualTicks()) {
        // The old window goes first, without the orderly exit, so the new one starts on the same
        // settings file and run_; the first-start test shows the new one finishing the old one's
        // working log.
        form_.reset();
        form_ = std::make_unique<TFormQVS>(run_);
        // The child windows are made before FormCreate.
        CreateChildWindows(*form_);
        form_->TimerLed.stop();
        // "-c" is joined to the path with no space; the result is kept in started_ for the tests
        // to assert.
        started_ = form_->FormCreate({"-c" + ConfigPath().toStdString()}, options);
        return *form_;
    }

    // Presses and double-clicks the value cell of a grid row, as the mouse does.
    static QPoint DoubleClickRow(TStringGrid* grid, int row) {
        // The press lands in the middle of the row's value cell, column 1.
        const QPoint local = grid->visualItemRect(grid->item(row, 1)).center();
        const QPoint global = grid->viewport()->mapToGlobal(local);
        // Press, release and double-click come in the order a real mouse sends them; the global
        // point is returned because the edit dialog is placed relative to it.
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &release);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &dbl);
        QCoreApplication::processEvents();  // a pending dialog action that found no dialog
        return global;
    }

    QTemporaryDir dir_;
    TRun run_{TComPacing{.IdleMs = 5, .RetryWaitMs = 5, .OpenMs = 1}};
    std::unique_ptr<TFormQVS> form_;
    bool started_ = false;
};

TEST_F(MainWindowTest, first_start_shows_the_layout_and_logs_every_step) {
    TFormQVS& form = Open();
    ASSERT_TRUE(started_);

    EXPECT_EQ(form.windowTitle(), "QVS");
    // At the design size Temp and EMC stack in the left column, 135 px each, and the wood panel
    // beside them takes their joint height of 270.
    EXPECT_EQ(form.GBTemp->geometry(), QRect(5, 40, 320, 135));
    EXPECT_EQ(form.GBEMC->geometry(), QRect(5, 175, 320, 135));
    EXPECT_EQ(form.GBDrvo->geometry(), QRect(325, 40, 320, 270));
    // Column 0 numbers the rows, so the wood grid's row 10 reads "10".
    EXPECT_EQ(form.SGDrvo->Cell(1, 0), "% ");
    EXPECT_EQ(form.SGDrvo->Cell(0, 10), "10");
    EXPECT_EQ(form.SGEMC->Cell(1, 0), "% EMC");
    EXPECT_FALSE(form.SGDTemp->isVisibleTo(&form));  // the default type 5 has no add-on
    EXPECT_FALSE(form.MViewRFData->isEnabled());
    EXPECT_FALSE(form.MemoLog->isVisibleTo(&form));
    EXPECT_EQ(form.BConnect->text(), "Konekt");
    EXPECT_EQ(form.LRx->text(), "QVS-T2_5.xx");
    EXPECT_EQ(form.LTx->text(), "COM1");

    const QStringList lines = PanelLines(form);
    // The first start logs eight lines: the session start, the working folder, the settings file,
    // then initialisation steps from the communication settings to the values.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_TRUE(lines[0].startsWith("Start session: "));
    EXPECT_EQ(lines[1], "WorkingDir : " + dir_.path());
    EXPECT_EQ(lines[2], "ConfigFile : " + ConfigPath());
    EXPECT_EQ(lines[3], "inicijalizacija - komunikacionih podešavanja");
    EXPECT_EQ(lines[7], "inicijalizacija - vrednosti");

    // The second run reads what the first one created.
    Open();
    // Reading the file the first run wrote gives nine lines, with reading steps where the
    // initialisation ones were and a last line for the first window's unfinished log.
    const QStringList again = PanelLines(*form_);
    ASSERT_EQ(again.size(), 9);
    EXPECT_EQ(again[4], "čitanje - dozvole komunikacionih podešavanja");
    EXPECT_EQ(again[7], "čitanje - vrednosti");
    // The first window went without its orderly exit: its working log is finished now.
    EXPECT_TRUE(again[8].startsWith("Log        : 1 log(s) of runs that did not end in order were finished: "))
        << again[8].toStdString();
}

// At the design size the panels sit where the layout puts them; a larger window shares its room
// among them, with the averages and the wood temperatures at their panels' right edge.
TEST_F(MainWindowTest, panels_grow_with_the_window) {
    TFormQVS& form = Open();
    form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.GBTemp->geometry(), QRect(5, 40, 320, 135));
    EXPECT_EQ(form.GBEMC->geometry(), QRect(5, 175, 320, 135));
    EXPECT_EQ(form.GBDrvo->geometry(), QRect(325, 40, 320, 270));
    // The wood temperature grid starts 224 px into its panel.
    EXPECT_EQ(form.SGDTemp->x(), 224);

    // A worked case: the extra 100 px of width and height go half to each column and half to each
    // stacked panel, so 320 becomes 370, 135 becomes 185, and the wood panel takes the whole 370
    // of height.
    form.resize(750, form.height() + 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.GBStatus->width(), 740);
    EXPECT_EQ(form.GBTemp->geometry(), QRect(5, 40, 370, 185));
    EXPECT_EQ(form.GBEMC->geometry(), QRect(5, 225, 370, 185));
    EXPECT_EQ(form.GBDrvo->geometry(), QRect(375, 40, 370, 370));
    // Right-aligned parts keep their gap to the panel's edge: 6 px for the average and 14 px for
    // the wood temperature grid.
    EXPECT_EQ(form.LTemp->geometry().right(), form.GBTemp->width() - 6);
    EXPECT_EQ(form.SGDTemp->geometry().right(), form.GBDrvo->width() - 14);
}

TEST_F(MainWindowTest, double_click_edits_the_row_entry_and_enter_accepts) {
    TFormQVS& form = Open();
    // Slot VTemp1 + 1 is row 2: 300 tenths, state 1, ready and in error, all of which the dialog
    // must show.
    SetEntry(run_.Modules[0], VTemp1 + 1, 300, 1, true, true);

    QPoint dialogAt;
    auto opened = OnNextModal<TFormEdit>([&](TFormEdit& edit) {
        dialogAt = edit.pos();
        // The comma swap keeps the check independent of the system's separator.
        EXPECT_EQ(edit.EditValue->text().replace(',', '.'), "30.0");
        EXPECT_EQ(edit.CBState->currentIndex(), 1);
        EXPECT_TRUE(edit.CBReady->isChecked());
        EXPECT_TRUE(edit.CBError->isChecked());
        edit.EditValue->setText("21.5");
        edit.CBState->setCurrentIndex(2);
        edit.CBError->setChecked(false);
        // Enter sent to the value field accepts the dialog as a user's key would.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(edit.EditValue, &enter);
    });
    const QPoint pressed = DoubleClickRow(form.SGTemp, 2);

    ASSERT_TRUE(*opened);
    // The dialog opens 30 px right of and below the point that was double-clicked.
    EXPECT_EQ(dialogAt, pressed + QPoint(30, 30));
    // "21.5" is stored as 215 tenths; state index 2 and the cleared error go back to the same
    // slot, and ready stays set.
    EXPECT_EQ(run_.Modules[0].Values[VTemp1 + 1].Value, 215);
    EXPECT_EQ(run_.Modules[0].Values[VTemp1 + 1].State, 2);
    EXPECT_FALSE(run_.Modules[0].Values[VTemp1 + 1].Error);
    EXPECT_TRUE(run_.Modules[0].Values[VTemp1 + 1].Ready);
}

TEST_F(MainWindowTest, rows_beyond_the_module_type_open_nothing) {
    TFormQVS& form = Open();
    struct Case {
        const char* name;
        std::uint8_t tipQVS;
        TStringGrid* grid;
        int row;
        bool opens;
    };
    // opens false marks a row beyond the sensors that type has: type 5 has no third temperature
    // row and no tenth wood row, while type 6 has both.
    const Case cases[] = {
        {"temp3_type5", 5, form.SGTemp, 3, false}, {"temp4_rf", 6, form.SGTemp, 4, true},
        {"emc2_type1", 1, form.SGEMC, 2, true},    {"emc3_type4", 4, form.SGEMC, 3, false},
        {"drvo8_type3", 3, form.SGDrvo, 8, true},  {"drvo10_type5", 5, form.SGDrvo, 10, false},
        {"drvo10_rf", 6, form.SGDrvo, 10, true},   {"dtemp4_type1", 1, form.SGDTemp, 4, true},
    };
    for (const Case& c : cases) {
        // The type is written straight into the module, and the double-click checks it at that
        // moment with no refresh in between.
        run_.Modules[0].DevType = c.tipQVS;
        c.grid->show();  // the wood temperature grid is shown only for one configuration
        // A dialog that does open is rejected, so no value changes between cases.
        auto opened = OnNextModal<TFormEdit>([](TFormEdit& edit) { edit.reject(); });
        DoubleClickRow(c.grid, c.row);
        EXPECT_EQ(*opened, c.opens) << c.name;
    }
}

TEST_F(MainWindowTest, follow_box_copies_sensor_one_and_restores_the_others) {
    TFormQVS& form = Open();
    // Wood 2 to 10 get 101 to 109, so each can be told apart after following and after restoring.
    for (int i = 1; i < 10; ++i) run_.Modules[0].Values[VWood1 + i].Value = static_cast<std::int16_t>(100 + i);

    // The follow box sets the module's DrvoFix flag; the copying itself happens at the next
    // refresh tick.
    form.CBDrvoAll->click();
    EXPECT_TRUE(run_.Modules[0].DrvoFix);
    run_.Modules[0].Values[VWood1].Value = 555;
    form.Session().TimerRefreshTimer();
    for (int i = 1; i < 8; ++i) EXPECT_EQ(run_.Modules[0].Values[VWood1 + i].Value, 555) << i;
    EXPECT_EQ(run_.Modules[0].Values[VWood1 + 8].Value, 108);  // Drvo9 never follows

    form.CBDrvoAll->click();
    EXPECT_FALSE(run_.Modules[0].DrvoFix);
    // Unchecking puts back the values the followers had before, 101 to 107, not sensor 1's 555.
    for (int i = 1; i < 8; ++i) EXPECT_EQ(run_.Modules[0].Values[VWood1 + i].Value, 100 + i) << i;
}

TEST_F(MainWindowTest, one_panel_is_rendered_per_tick_with_its_summary) {
    TFormQVS& form = Open();
    // The start draws every panel at once, before the first tick.
    for (TStringGrid* grid : {form.SGTemp, form.SGEMC, form.SGDrvo}) {
        // A panel counts as drawn when any value cell in its data rows has text.
        bool drawn = false;
        for (int row = 1; row <= grid->DataRows(); ++row) drawn = drawn || !grid->Cell(1, row).isEmpty();
        EXPECT_TRUE(drawn) << grid->objectName().toStdString();
    }
    const QString emcAtStart = form.LEMC->text();
    SetEntry(run_.Modules[0], VTemp1, 250, 2, true, false);
    SetEntry(run_.Modules[0], VTemp1 + 1, 205, 2, true, false);
    SetEntry(run_.Modules[0], VEMC1, 80, 2, true, false);

    form.Session().TimerRefreshTimer();
    EXPECT_EQ(form.SGTemp->Cell(1, 1), Decimal("25.0"));
    // The average of 25.0 and 20.5 is 22.75, and the label shows 22.7.
    EXPECT_EQ(form.LTemp->text(), Decimal("22.7°C"));
    EXPECT_EQ(form.SGEMC->Cell(1, 1), "");  // its turn is the next tick
    EXPECT_EQ(form.LEMC->text(), emcAtStart);

    form.Session().TimerRefreshTimer();
    EXPECT_EQ(form.SGEMC->Cell(1, 1), Decimal("8.0"));
    form.Session().TimerRefreshTimer();  // wood panel

    // Sensor 1 in error and sensor 2 in state 0: sensor 2's cell reads "---" and the average keeps
    // no number, only its unit.
    SetEntry(run_.Modules[0], VTemp1, 250, 2, true, true);
    SetEntry(run_.Modules[0], VTemp1 + 1, 0, 0, true, false);
    form.Session().TimerRefreshTimer();
    EXPECT_EQ(form.LTemp->text(), "°C");
    EXPECT_EQ(form.SGTemp->Cell(1, 2), "---");

    SetEntry(run_.Modules[0], VTemp1 + 1, 0, 2, true, true);
    // Three ticks, one per panel in turn, bring the temperature panel round again.
    for (int i = 0; i < 3; ++i) form.Session().TimerRefreshTimer();
    // With both sensors in error the average reads "xxx".
    EXPECT_EQ(form.LTemp->text(), "xxx°C");
}

TEST_F(MainWindowTest, lamps_show_reception_transmission_and_fault_for_one_tick) {
    TFormQVS& form = Open();
    auto report = [&](TComState state) {
        // DelayN and DelayR carry values, yet the hidden delay labels do not take them, as the
        // last check shows.
        const TComReport r{.State = state, .DelayN = 12, .DelayR = 7, .PortOpened = false, .Fault = {}};
        form.Session().HandleReport(r);
    };

    report(csAnswer);
    // A report lights its lamps at the next lamp tick: an answer lights receive red and leaves
    // transmit dark.
    form.TimerLedTimer();
    EXPECT_TRUE(form.LedRx->isEnabled());
    EXPECT_EQ(form.LedRx->Colour(), QColor(Qt::red));
    EXPECT_FALSE(form.LedTx->isEnabled());
    EXPECT_NE(form.LedTx->ShownColour(), form.LedTx->Colour());  // dimmed

    report(csSend);
    form.TimerLedTimer();
    EXPECT_FALSE(form.LedRx->isEnabled());
    EXPECT_TRUE(form.LedTx->isEnabled());
    // A send lights transmit in full green and darkens receive.
    EXPECT_EQ(form.LedTx->Colour(), QColor(0, 255, 0));

    // A fault lights both lamps yellow.
    report(csFault);
    form.TimerLedTimer();
    EXPECT_TRUE(form.LedRx->isEnabled());
    EXPECT_TRUE(form.LedTx->isEnabled());
    EXPECT_EQ(form.LedRx->Colour(), QColor(Qt::yellow));
    EXPECT_EQ(form.LedTx->Colour(), QColor(Qt::yellow));

    // A tick with no new report darkens both lamps, so each light lasts one tick.
    form.TimerLedTimer();
    EXPECT_FALSE(form.LedRx->isEnabled());
    EXPECT_FALSE(form.LedTx->isEnabled());
    // Hidden delay labels kept their first caption.
    EXPECT_EQ(form.LDelayR->text(), "D= ms");
}

TEST_F(MainWindowTest, lamp_tick_runs_only_while_a_report_lights_something) {
    TFormQVS& form = Open();
    auto report = [&](TComState state) {
        const TComReport r{.State = state, .DelayN = 100, .DelayR = 0, .PortOpened = false, .Fault = {}};
        form.Session().HandleReport(r);
    };
    // The empty reads of a silent line: nothing to light, so no tick wakes the window.
    report(csRxError);
    report(csReceive);
    EXPECT_FALSE(form.TimerLed.isActive());

    // An answer starts the lamp timer.
    report(csAnswer);
    EXPECT_TRUE(form.TimerLed.isActive());
    form.TimerLedTimer();  // lights the lamp
    form.TimerLedTimer();  // darkens it, then rests
    EXPECT_FALSE(form.LedRx->isEnabled());
    EXPECT_FALSE(form.TimerLed.isActive());
}

TEST_F(MainWindowTest, log_panel_grows_the_window_and_shows_the_delays) {
    TFormQVS& form = Open();
    const int height = form.height();

    // Showing the log adds 90 px to the window's height and shows the delay labels with no figures
    // yet.
    form.MShowLogClick();
    EXPECT_EQ(form.height(), height + 90);
    EXPECT_TRUE(form.MemoLog->isVisibleTo(&form));
    EXPECT_TRUE(form.MShowLog->isChecked());
    EXPECT_EQ(form.MShowLog->text(), "Sakrij log");
    EXPECT_TRUE(form.LDelayN->isVisibleTo(&form));
    EXPECT_EQ(form.LDelayN->text(), "D= ms");

    const TComReport answered{.State = csAnswer, .DelayN = 12, .DelayR = 7, .PortOpened = false, .Fault = {}};
    // While the labels show, a report's delay goes into them, so DelayR 7 reads "R= 7 ms".
    form.Session().HandleReport(answered);
    EXPECT_EQ(form.LDelayR->text(), "R= 7 ms");

    // Hiding the log takes the 90 px back and hides the delays again.
    form.MShowLogClick();
    EXPECT_EQ(form.height(), height);
    EXPECT_FALSE(form.MemoLog->isVisibleTo(&form));
    EXPECT_FALSE(form.MShowLog->isChecked());
    EXPECT_EQ(form.MShowLog->text(), "Prikaži log");
    EXPECT_FALSE(form.LDelayR->isVisibleTo(&form));
}

TEST_F(MainWindowTest, izlaz_saves_everything_and_the_next_start_shows_it_again) {
    TFormQVS& form = Open();
    bool closed = false;
    QObject::connect(&form, &TFormQVS::Closed, [&] { closed = true; });
    form.show();
    // Position, size, a value, a follow box and a typed log line: what the next start must bring
    // back or the log must keep.
    form.move(40, 50);
    form.resize(700, 400);
    run_.Modules[0].Values[VEMC1].Value = 123;
    form.CBTempAll->click();
    form.MemoLog->appendPlainText("typed by the user");

    // The menu's exit saves first; Closed fires and no error box is left open.
    form.MExitClick();
    ASSERT_TRUE(closed);
    EXPECT_EQ(form.ErrorBox(), nullptr);

    // One log file sits in the Log folder beside the settings file.
    const QStringList logs = QDir(dir_.filePath("Log")).entryList({"QVS_SIM_*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile log(dir_.filePath("Log/" + logs[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The log keeps the typed line, then the save steps, then the end of the session, with CRLF
    // line ends.
    EXPECT_TRUE(text.contains("typed by the user\r\nupis - komunikacionih podešavanja\r\n"));
    EXPECT_TRUE(text.contains("upis - vrednosti\r\nEnd session: "));

    // The value is zeroed so that the 123 seen after reopening can only come from the saved file.
    run_.Modules[0].Values[VEMC1].Value = 0;
    TFormQVS& next = Open();
    EXPECT_EQ(next.size(), QSize(700, 400));
    EXPECT_EQ(next.pos(), QPoint(40, 50));
    EXPECT_TRUE(next.CBTempAll->isChecked());
    EXPECT_EQ(run_.Modules[0].Values[VEMC1].Value, 123);
}

TEST_F(MainWindowTest, failing_save_shows_the_error_and_keeps_the_window_open) {
    TFormQVS& form = Open();
    bool closed = false;
    QObject::connect(&form, &TFormQVS::Closed, [&] { closed = true; });
    form.show();
    // A folder where the settings file should be cannot be replaced by a file.
    ASSERT_TRUE(QFile::remove(ConfigPath()));
    ASSERT_TRUE(QDir().mkdir(ConfigPath()));

    // The save fails, so the window stays, Closed does not fire, and the error box has text.
    form.MExitClick();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(form.isVisible());
    ASSERT_NE(form.ErrorBox(), nullptr);
    EXPECT_FALSE(form.ErrorBox()->text().isEmpty());
    form.ErrorBox()->close();

    // The user clears the way and tries again.
    ASSERT_TRUE(QDir().rmdir(ConfigPath()));
    // With the folder gone the save succeeds and the window closes.
    form.MExitClick();
    EXPECT_TRUE(closed);
}

// Closing by the title bar: nothing changed ends at once; a change asks, and only "Sačuvaj i izađi"
// writes the settings. The run log is finished whatever the answer, unless the close is cancelled.
TEST_F(MainWindowTest, closing_otherwise_asks_before_dropping_changes_and_finishes_the_log) {
    enum Change { None, Value, Counter };
    struct Case {
        const char* name;
        Change change;
        const char* answer;  // nullptr: no question is expected
        bool closes;
        bool settingsSaved;
    };
    // answer is the text of the button to click; settingsSaved says whether the file must change.
    const Case cases[] = {
        {"nothing_changed_closes_without_asking", None, nullptr, true, false},
        {"rf_counters_count_by_themselves_and_are_no_change", Counter, nullptr, true, false},
        {"exit_without_saving_keeps_the_file", Value, "Izađi bez čuvanja", true, false},
        {"save_and_exit_saves", Value, "Sačuvaj i izađi", true, true},
        {"cancel_keeps_the_window", Value, "Odustani", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFormQVS& form = Open();
        bool closed = false;
        QObject::connect(&form, &TFormQVS::Closed, [&] { closed = true; });
        QFile settings(ConfigPath());
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        const QByteArray before = settings.readAll();
        settings.close();
        form.show();
        QCoreApplication::processEvents();
        const QString logDir = dir_.filePath("Log");
        // The Log folder is emptied before each close, so the counts below see only this close's
        // files.
        QDir(logDir).removeRecursively();
        // A figure no earlier case saved.
        const auto value = static_cast<std::int16_t>(700 + (&c - cases));
        // 700 plus the case's place in the table gives 700 to 704.
        if (c.change == Value) run_.Modules[0].Values[VTemp1].Value = value;
        // The RF counters are bumped by 5; the case shows that this is no change to ask about.
        if (c.change == Counter)
            run_.Modules[0].RFSensors[0].Cnts = static_cast<std::uint16_t>(run_.Modules[0].RFSensors[0].Cnts + 5);

        QString asked;
        auto opened = OnNextModal<QMessageBox>([&](QMessageBox& box) {
            asked = box.objectName();
            for (QAbstractButton* button : box.buttons()) {
                // The button whose text matches the case's answer is clicked.
                if (button->text() == QString::fromUtf8(c.answer)) button->click();
            }
        });
        // close returns false when the user cancels, and Closed fires only for a close that went
        // through.
        EXPECT_EQ(form.close(), c.closes);
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(*opened, c.answer != nullptr);
        if (c.answer) {
            EXPECT_EQ(asked, "CloseQuestion");
        }
        if (!c.answer) QCoreApplication::processEvents();  // the check for a question that never came

        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        const QByteArray after = settings.readAll();
        settings.close();
        // Only "Sačuvaj i izađi" changes the file, where values are saved as raw tenths, for
        // example "Temp1=703" for the fourth case.
        EXPECT_EQ(after != before, c.settingsSaved);
        EXPECT_EQ(after.contains("Temp1=" + QByteArray::number(value)), c.settingsSaved);
        const QStringList logs = QDir(logDir).entryList({"*.log"}, QDir::Files);
        const QStringList parts = QDir(logDir).entryList({"*.part"}, QDir::Files);
        // A close that went through leaves exactly one finished log, and a cancelled one leaves
        // none, the folder having been emptied above.
        EXPECT_EQ(logs.size(), c.closes ? 1 : 0);
        if (c.closes) {
            EXPECT_TRUE(parts.isEmpty()) << "no working file left by an ordinary close";
        }
    }
}

// Closing the configuration dialog without a new type leaves the RF table as the user set it; a new
// type starts the device afresh. The dialog, the RF window and the CSV items name the module.
TEST_F(MainWindowTest, configuration_reinitialises_only_a_changed_type_and_names_the_module) {
    TSessionOptions options = ManualTicks();
    // Three more modules besides module 1; module 2 is the RF module at address 2.
    options.ExtraModules = {{.Address = 2, .Type = 6}, {.Address = 9, .Type = 1}, {.Address = 7, .Type = 5}};
    TFormQVS& form = Open(options);
    ASSERT_TRUE(started_);
    TSession& session = form.Session();
    form.SelectModule(2);
    // On module 2, which is selected, sensor row 1's battery cell is set to 3111, the value a kept
    // table must still show.
    ASSERT_TRUE(session.EditRFCell(1, rfcBat, "3111", 2));
    auto* rf = form.findChild<TFRFData*>();
    ASSERT_NE(rf, nullptr);
    EXPECT_EQ(rf->windowTitle(), "RF senzori \u2013 Adresa 2: QVS-RF_6.xx");

    struct Case {
        const char* name;
        int typeButton;  // -1: none clicked
        const char* bat;
    };
    // Button 5 is type 6, the module's own type; button 0 is another type.
    const Case cases[] = {
        {"escape_keeps_the_table", -1, "3111"},
        {"same_type_keeps_the_table", 5, "3111"},
        {"another_type_resets_the_device", 0, nullptr},
        {"back_to_rf_starts_a_fresh_table", 5, nullptr},
    };
    // The battery text of a fresh table, taken from a scratch module given type 6.
    const std::string fresh = [] {
        TModule scratch;
        InitDevice(scratch, 6);
        return RFCellText(scratch.RFSensors, 1, rfcBat);
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString title;
        auto opened = OnNextModal<TFormKonfig>([&](TFormKonfig& dialog) {
            title = dialog.windowTitle();
            // With -1 no type is clicked, so the dialog closes on the choice it opened with.
            if (c.typeButton >= 0)
                dialog.findChild<QRadioButton*>(QString("RGTip_%1").arg(c.typeButton))->click();
            // reject still takes the choice, as the configuration dialog's tests show.
            dialog.reject();
        });
        form.MKonfigClick();
        ASSERT_TRUE(*opened);
        EXPECT_TRUE(title.startsWith("Konfiguracija \u2013 Adresa 2: ")) << title.toStdString();
        // Button 0's type has no RF table, so only the other cases compare the battery cell.
        if (c.typeButton != 0) {
            EXPECT_EQ(session.RFCellText(2, 1, rfcBat), c.bat ? c.bat : fresh);
        }
    }
    // The last case leaves module 2 at type 6 again.
    EXPECT_EQ(session.Configuration(2).Type, 6);
}

// The RF window redraws the selected module's table on every refresh tick, also when its counters
// stop (disconnected) or start only later; a table added while connected counts at once.
TEST_F(MainWindowTest, rf_window_follows_the_selected_table_whenever_shown) {
    TSessionOptions options = ManualTicks();
    options.ExtraModules = {{.Address = 2, .Type = 6}};
    TFormQVS& form = Open(options);
    ASSERT_TRUE(started_);
    TSession& session = form.Session();
    form.SelectModule(2);
    form.show();
    form.MViewRFDataClick();
    auto* rf = form.findChild<TFRFData*>();
    ASSERT_TRUE(rf && rf->isVisible());

    // Connecting and disconnecting leaves the RF counter timer stopped, the case in which the
    // window must still follow.
    session.ConnectComm();
    session.DisconnectComm();
    ASSERT_FALSE(session.RFTimerRunning());
    // What a master or the HTTP interface writes shows at the next tick.
    run_.Modules[1].RFSensors[0].Bat = 2999;
    session.TimerRefreshTimer();
    EXPECT_EQ(rf->CellText(1, rfcBat), "2999");

    // With the only RF module gone, connecting starts no RF timer; adding an RF module while
    // connected starts it at once.
    session.RemoveModule(2);
    session.ConnectComm();
    ASSERT_FALSE(session.RFTimerRunning());
    const int added = session.AddModule({.Address = 3, .Type = 6});
    EXPECT_TRUE(session.RFTimerRunning());
    session.DisconnectComm();
    form.UpdateModuleBar();
    // Module number N sits at run_.Modules[N − 1], which is why the new one is written at added −
    // 1.
    form.SelectModule(added);
    // The RF window may have closed when module 2 went, so it is opened again for the new module.
    if (!rf->isVisible()) form.MViewRFDataClick();
    ASSERT_TRUE(rf->isVisible());
    run_.Modules[added - 1].RFSensors[0].Bat = 2888;
    session.TimerRefreshTimer();
    EXPECT_EQ(rf->CellText(1, rfcBat), "2888");
}

// Before the first request the lamps are dark, not yellow: the pause the line takes after a connect
// is no fault. Each lamp's tooltip names what it shows; a real fault still lights both yellow.
TEST_F(MainWindowTest, lamps_stay_dark_until_the_first_request_and_name_their_state) {
    TFormQVS& form = Open();
    TSession& session = form.Session();
    // Every report carries a fault on COM1 with ENOENT; only the state and the stage differ
    // between steps.
    auto report = [&](TComState state, TLineStage stage = TLineStage::None) {
        TComReport r{.State = state, .DelayN = 0, .DelayR = 0, .PortOpened = false, .Fault = {}};
        r.Fault.Stage = stage;
        r.Fault.Port = "COM1";
        r.Fault.Error = ENOENT;
        session.HandleReport(r);
    };
    // Before connecting, one tick gives the receive lamp its "line not open" tooltip.
    form.TimerLedTimer();
    EXPECT_EQ(form.LedRx->toolTip(), "Prijem: linija nije otvorena.");

    session.ConnectComm();
    struct Step {
        const char* name;
        std::vector<std::pair<TComState, TLineStage>> reports;
        bool yellow;
        const char* rxTip;  // nullptr: the fault's text
    };
    // The connect pause, even with a fault at no stage among its reports, stays dark; only a fault
    // at the read stage turns yellow, and its tooltip then gives the fault's text.
    const Step steps[] = {
        {"connect_pause_is_no_fault",
         {{csRetryWait, TLineStage::None}, {csFault, TLineStage::None}, {csRetryWait, TLineStage::None},
          {csOpen, TLineStage::None}, {csReceive, TLineStage::None}},
         false, "Prijem: čeka se prvi zahtev mastera."},
        {"silent_line_stays_dark", {{csRxError, TLineStage::None}, {csReceive, TLineStage::None}}, false,
         "Prijem: čeka se prvi zahtev mastera."},
        {"request_answered", {{csAnswer, TLineStage::None}, {csSend, TLineStage::None}}, false,
         "Prijem: crveno kad stigne zahtev."},
        {"read_error_is_a_fault", {{csFault, TLineStage::Read}}, true, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (const auto& [state, stage] : step.reports) report(state, stage);
        form.TimerLedTimer();
        // Yellow means lit and yellow; a dark lamp whose colour is yellow does not count.
        const bool yellow = form.LedRx->isEnabled() && form.LedRx->Colour() == QColor(Qt::yellow);
        EXPECT_EQ(yellow, step.yellow);
        if (step.rxTip) {
            EXPECT_EQ(form.LedRx->toolTip(), QString::fromUtf8(step.rxTip));
        } else {
            EXPECT_TRUE(form.LedRx->toolTip().startsWith("Greška linije (žuto): ")) << form.LedRx->toolTip().toStdString();
        }
        // A second tick darkens the lamps, so each step starts from dark.
        form.TimerLedTimer();
    }
    session.DisconnectComm();
}

// The averages read on a light and on a dark palette alike (contrast of large bold text, 3:1 at least).
TEST_F(MainWindowTest, averages_keep_their_contrast_in_a_dark_palette) {
    // WCAG relative luminance: each sRGB channel is linearised, then the channels are weighted
    // 0.2126, 0.7152 and 0.0722.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The WCAG contrast ratio, larger over smaller with 0.05 added to each; white on (53, 53, 53)
    // comes to about 12.3.
    const auto contrast = [&](const QColor& a, const QColor& b) {
        const double la = luminance(a) + 0.05;
        const double lb = luminance(b) + 0.05;
        return std::max(la, lb) / std::min(la, lb);
    };
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(35, 35, 35));
    dark.setColor(QPalette::Text, Qt::white);
    QPalette light;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    light.setColor(QPalette::WindowText, Qt::black);
    TFormQVS& form = Open();
    // Each palette is set on the window, and each average label is checked against the window's
    // background.
    for (const auto& [name, palette] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        SCOPED_TRACE(name);
        form.setPalette(palette);
        for (QLabel* label : {form.LTemp, form.LEMC, form.LDrvo}) {
            // The label draws no background of its own: the window's shows behind it.
            EXPECT_GE(contrast(label->palette().color(QPalette::WindowText), form.palette().color(QPalette::Window)),
                      3.0)
                << label->objectName().toStdString();
        }
    }
    // Which sensors an average takes is said where it shows.
    EXPECT_TRUE(form.LTemp->toolTip().contains("Temp 3 i 4 se ne računaju"));
    EXPECT_TRUE(form.LDrvo->toolTip().contains("Drvo 1 do 8"));
}

// Keys: Ctrl+Q exits saving, F1 opens the notes, Enter or F2 on a row edits it, Delete asks to remove
// the selected module; the menu titles have access keys; a module just added is the one shown.
TEST_F(MainWindowTest, keyboard_reaches_the_main_commands) {
    TFormQVS& form = Open();
    EXPECT_EQ(form.MExit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(form.MNapomene->shortcut(), QKeySequence(Qt::Key_F1));
    QStringList keys;
    int menus = 0;
    // Each menu title must carry an '&'; the letter after it is its access key, compared
    // lowercased.
    for (QAction* action : form.menuBar()->actions()) {
        if (!action->menu()) continue;
        ++menus;
        const QString title = action->menu()->title();
        const qsizetype amp = title.indexOf('&');
        ASSERT_GE(amp, 0) << title.toStdString();
        keys << title.mid(amp + 1, 1).toLower();
    }
    // Two menus sharing a key would collapse into one here and leave fewer keys than menus.
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), menus) << "one key a menu: " << keys.join(",").toStdString();

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_F2}) {
        SCOPED_TRACE(key);
        // Row 2 of the temperature grid is made current before each key, and OK closes the dialog.
        form.SGTemp->setCurrentCell(2, 1);
        auto opened = OnNextModal<TFormEdit>([](TFormEdit& edit) { edit.BJOK->click(); });
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(form.SGTemp, &press);
        EXPECT_TRUE(*opened);
    }

    // Accepting the add dialog as it opens adds a module at the address it proposes, and the new
    // module is the one selected.
    auto added = OnNextModal<TFormAddModule>([](TFormAddModule& dialog) { dialog.accept(); });
    form.BAddModuleClick();
    ASSERT_TRUE(*added);
    ASSERT_EQ(form.Session().ModuleList().size(), 2u);
    EXPECT_EQ(form.SelectedModule(), form.Session().ModuleList()[1].Number);

    // The Delete key is an action of its own, found by object name.
    auto* remove = form.findChild<QAction*>("MRemoveModuleKey");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->shortcut(), QKeySequence(QKeySequence::Delete));
    QString asked;
    auto question = OnNextModal<QMessageBox>([&](QMessageBox& box) {
        asked = box.objectName();
        // Rejecting the question keeps both modules.
        box.reject();
    });
    remove->trigger();
    EXPECT_TRUE(*question);
    EXPECT_EQ(asked, "RemoveModuleQuestion");
    EXPECT_EQ(form.Session().ModuleList().size(), 2u);
}

TEST_F(MainWindowTest, connect_button_asks_for_what_its_caption_says) {
    TFormQVS& form = Open();
    // Each click flips the caption and the session's request together.
    form.BConnect->click();
    EXPECT_EQ(form.BConnect->text(), "Diskonekt");
    EXPECT_TRUE(form.Session().ConnectRequested());
    form.BConnect->click();
    EXPECT_EQ(form.BConnect->text(), "Konekt");
    EXPECT_FALSE(form.Session().ConnectRequested());
}

TEST_F(MainWindowTest, status_labels_open_their_dialogs) {
    TFormQVS& form = Open();
    // A mouse release alone at (3, 3) inside the label opens its dialog.
    auto click = [](QLabel* label) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), label->mapToGlobal(QPointF(3, 3)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(label, &release);
    };

    auto comm = OnNextModal<TFormCommunications>([](TFormCommunications& dialog) { dialog.reject(); });
    click(form.LTx);
    EXPECT_TRUE(*comm);
    EXPECT_EQ(PanelLines(form).size(), 8);  // cancelled: no set-up line

    // The configuration dialog accepts however it closes; choosing the same type logs it.
    auto konfig = OnNextModal<TFormKonfig>([](TFormKonfig& dialog) { dialog.close(); });
    click(form.LRx);
    EXPECT_TRUE(*konfig);
    EXPECT_EQ(PanelLines(form).last(), "QVS: 5");
    EXPECT_EQ(form.LRx->text(), "QVS-T2_5.xx");
}

TEST_F(MainWindowTest, dialog_choices_reach_the_session_and_the_window_follows) {
    TFormQVS& form = Open();
    auto konfig = OnNextModal<TFormKonfig>([](TFormKonfig& dialog) {
        // Button 5 is type 6, as the log line below shows.
        dialog.findChild<QRadioButton*>("RGTip_5")->click();
        dialog.close();
    });
    form.MKonfigClick();
    EXPECT_TRUE(*konfig);
    EXPECT_EQ(PanelLines(form).last(), "QVS: 6");
    EXPECT_EQ(form.LRx->text(), "QVS-RF_6.xx");
    EXPECT_EQ(run_.CommSetup.Address.load(), 2);
    // Type 6 has the RF table, so its menu item comes on.
    EXPECT_TRUE(form.MViewRFData->isEnabled());

    // The RF table's edits and the communication dialog's OK go through the session too.
    form.MViewRFDataClick();
    auto* rf = form.findChild<TFRFData*>();
    ASSERT_NE(rf, nullptr);
    // An edit in row 1 of the RF grid reaches sensor 0 of module 1: row r is RFSensors[r − 1].
    EXPECT_TRUE(rf->SGRFDataEditingDone(1, rfcMode, "7"));
    EXPECT_EQ(run_.Modules[0].RFSensors[0].Mode.load(), 7);
    auto comm = OnNextModal<TFormCommunications>([](TFormCommunications& dialog) { dialog.accept(); });
    form.MCommunicationsClick();
    EXPECT_TRUE(*comm);
    // Accepting the communications dialog logs a line starting "Setup".
    EXPECT_TRUE(PanelLines(form).last().startsWith("Setup")) << PanelLines(form).last().toStdString();

    // Back to a type without wireless sensors: their window closes and its menu item goes grey.
    konfig = OnNextModal<TFormKonfig>([](TFormKonfig& dialog) {
        // Button 4 is type 5, which has no RF table.
        dialog.findChild<QRadioButton*>("RGTip_4")->click();
        dialog.close();
    });
    form.MKonfigClick();
    EXPECT_FALSE(rf->isVisible());
    EXPECT_FALSE(form.MViewRFData->isEnabled());
    EXPECT_FALSE(form.MViewRFData->isChecked());
}

TEST_F(MainWindowTest, notes_menu_item_follows_the_window) {
    TFormQVS& form = Open();
    // The menu item toggles the notes window, and its check mark follows.
    form.MNapomene->trigger();
    auto* notes = form.findChild<TFNapomene*>();
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->isVisible());
    EXPECT_TRUE(form.MNapomene->isChecked());
    // The notes file is Readme.txt in the settings file's folder.
    EXPECT_EQ(notes->FileName(), dir_.filePath("Readme.txt"));

    form.MNapomene->trigger();
    EXPECT_FALSE(notes->isVisible());
    EXPECT_FALSE(form.MNapomene->isChecked());

    form.MNapomene->trigger();
    // Closing the window itself also clears the menu's check.
    notes->close();  // its own close button
    EXPECT_FALSE(form.MNapomene->isChecked());
}

}  // namespace
}  // namespace qvs

namespace qvs {
namespace {

// True when the label's text, in the label's own font, is no wider than the label's contents.
bool TextFits(const QLabel* label) {
    return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
}

TEST_F(MainWindowTest, three_digit_averages_fit_their_labels) {
    TFormQVS& form = Open();
    for (int i = 0; i < 4; ++i) {
        // 9999 tenths is 999.9 and 1000 is 100.0, the widest averages this test shows.
        SetEntry(run_.Modules[0], VTemp1 + i, 9999, 2, true, false);
        SetEntry(run_.Modules[0], VEMC1 + i, 1000, 2, true, false);
    }
    // Two ticks draw the temperature panel, then EMC.
    form.Session().TimerRefreshTimer();
    form.Session().TimerRefreshTimer();
    EXPECT_EQ(form.LTemp->text(), Decimal("999.9°C"));
    EXPECT_EQ(form.LEMC->text(), Decimal("100.0%"));
    EXPECT_TRUE(TextFits(form.LTemp));
    EXPECT_TRUE(TextFits(form.LEMC));
    // A short text takes the full size again.
    SetEntry(run_.Modules[0], VTemp1, 50, 2, true, false);
    // 50 tenths on all four shows 5.0; three ticks bring the temperature panel round again.
    for (int i = 1; i < 4; ++i) SetEntry(run_.Modules[0], VTemp1 + i, 50, 2, true, false);
    for (int i = 0; i < 3; ++i) form.Session().TimerRefreshTimer();
    EXPECT_EQ(form.LTemp->font().pixelSize(), 67);
}

// Each average is drawn whole inside its panel's frame, clear of its grid, at the default size and in
// both languages, also at the widest texts the panels can show.
TEST_F(MainWindowTest, averages_are_drawn_whole_inside_their_panels) {
    for (const bool english : {false, true}) {
        // The empty name is the default language; English is installed for the second pass.
        ASSERT_TRUE(InstallWindowLanguage(english ? EnglishLanguage : ""));
        TFormQVS& form = Open();
        form.show();
        // Tenths: a usual value, three digits, a sign, four digits.
        for (const int value : {280, 1000, -1000, 12000}) {
            for (int i = 0; i < 4; ++i) {
                // All four Temp and EMC slots and all ten wood slots take the same value, so each
                // average equals it: 12000 reads 1200.0.
                SetEntry(run_.Modules[0], VTemp1 + i, static_cast<std::int16_t>(value), 2, true, false);
                SetEntry(run_.Modules[0], VEMC1 + i, static_cast<std::int16_t>(value), 2, true, false);
            }
            for (int i = 0; i < 10; ++i) SetEntry(run_.Modules[0], VWood1 + i, static_cast<std::int16_t>(value), 2, true, false);
            // Three ticks draw the three panels.
            for (int i = 0; i < 3; ++i) form.Session().TimerRefreshTimer();
            QCoreApplication::processEvents();
            const std::tuple<QLabel*, QGroupBox*, TStringGrid*> panels[] = {
                {form.LTemp, form.GBTemp, form.SGTemp}, {form.LEMC, form.GBEMC, form.SGEMC},
                {form.LDrvo, form.GBDrvo, form.SGDrvo}};
            for (const auto& [label, box, grid] : panels) {
                SCOPED_TRACE((english ? "en " : "sr ") + label->text().toStdString());
                const QFontMetrics metrics(label->font());
                const QRect contents = label->contentsRect();
                // Right-aligned: the text's advance ends at the contents' right edge.
                const int origin = contents.right() + 1 - metrics.horizontalAdvance(label->text());
                // The ink box can reach past the advance where a glyph overhangs, so both its ends
                // are checked against the contents.
                const QRect ink = metrics.boundingRect(label->text()).translated(origin, 0);
                EXPECT_LE(ink.right(), contents.right());
                EXPECT_GE(ink.left(), contents.left());
                // The label sits inside the frame with room to spare, and clear of the grid.
                const QRect placed = label->geometry();
                // In the box's coordinates the ink must end at least 4 px inside the right edge
                // and start right of the grid.
                EXPECT_LE(placed.left() + ink.right(), box->width() - 4);
                EXPECT_GT(placed.left() + ink.left(), grid->geometry().right());
            }
        }
    }
    // Later tests expect the default language's texts.
    InstallWindowLanguage("");
}

TEST_F(MainWindowTest, grids_never_scroll_sideways_and_show_one_selection) {
    TFormQVS& form = Open();
    form.show();
    for (auto [grid, row] :
         {std::pair{form.SGTemp, 3}, std::pair{form.SGEMC, 2}, std::pair{form.SGDrvo, 9}}) {
        // The dialog each double-click opens is rejected; the handle is dropped because this test
        // checks no count.
        OnNextModal<TFormEdit>([](TFormEdit& edit) { edit.reject(); });
        DoubleClickRow(grid, row);
        // Double-clicking a far row must not scroll the grid sideways.
        EXPECT_EQ(grid->horizontalScrollBar()->value(), 0) << grid->objectName().toStdString();
    }
    int selected = 0;
    for (TStringGrid* grid : {form.SGTemp, form.SGEMC, form.SGDrvo, form.SGDTemp}) {
        selected += grid->selectedItems().size();
    }
    // One selected item over all four grids: the last click, wood row 9, is the only one.
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(form.SGDrvo->currentRow(), 9);
}

TEST_F(MainWindowTest, log_panel_follows_the_newest_line_unless_scrolled_up) {
    TFormQVS& form = Open();
    form.show();
    form.MShowLogClick();
    QScrollBar* bar = form.MemoLog->verticalScrollBar();
    // Forty lines are more than the panel shows, so the bar gets a range and follows to the
    // bottom.
    for (int i = 0; i < 40; ++i) form.Session().AddLogLine("line " + std::to_string(i));
    QCoreApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scrolled to the top, a new line leaves the view where the user put it.
    bar->setValue(0);
    form.Session().AddLogLine("one more");
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
}

// In either language the strip shows each text whole, side by side, the port's name with at least
// twenty characters; the window cannot be made so small that the panels overlap.
TEST_F(MainWindowTest, strip_shows_every_text_whole_in_both_languages_and_the_window_has_a_floor) {
    for (const char* language : {"", EnglishLanguage}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(InstallWindowLanguage(language));
        TFormQVS& form = Open();
        form.show();
        // The captions are replaced with a long port name and the longer connect caption.
        TStatusCaptions captions = form.Session().StatusCaptions();
        captions.Port = "pty:/tmp/qvs-sim-port";
        captions.Connect = "Diskonekt";
        form.StatusCaptionsChanged(captions);
        // Any ellipsis is removed before counting, so at least twenty characters of the port's
        // name must show.
        EXPECT_GE(form.LTx->text().remove(QChar(0x2026)).size(), 20) << form.LTx->text().toStdString();
        EXPECT_GE(form.BConnect->width(), form.BConnect->sizeHint().width()) << form.BConnect->text().toStdString();
        // Lamps, labels and button must follow left to right without overlap.
        const QWidget* row[] = {form.LedTx, form.LTx, form.LedRx, form.LRx, form.BConnect};
        for (std::size_t i = 0; i + 1 < std::size(row); ++i) {
            EXPECT_LT(row[i]->geometry().right(), row[i + 1]->geometry().left()) << i;
        }
        EXPECT_LE(form.BConnect->geometry().right(), form.GBStatus->width());

        // A 200 × 100 request is held at a floor: the central area stays at least 650 wide and
        // tall enough for the EMC panel, and the wood panel stays right of Temp.
        form.resize(200, 100);
        QCoreApplication::processEvents();
        EXPECT_GE(form.centralWidget()->width(), 650);
        EXPECT_GT(form.GBDrvo->x(), form.GBTemp->geometry().right());
        EXPECT_GE(form.centralWidget()->height(), form.GBEMC->geometry().bottom());
    }
    InstallWindowLanguage("");
}

// While fault injection is on, the menu bar says so with the number of rules in force.
TEST_F(MainWindowTest, fault_injection_shows_its_mark) {
    TFormQVS& plain = Open();
    // Without rules the mark is hidden.
    EXPECT_FALSE(plain.LFaults->isVisibleTo(&plain));
    TSessionOptions options = ManualTicks();
    // Two rules, and the mark counts them.
    options.Faults.Rules = {"silent:p=0.5", "delay:ms=5"};
    TFormQVS& form = Open(options);
    ASSERT_TRUE(started_);
    EXPECT_TRUE(form.LFaults->isVisibleTo(&form));
    EXPECT_EQ(form.LFaults->text(), "Greške linije: 2");
    // The window is dropped before the language is reset.
    form_.reset();
    InstallWindowLanguage("");
}

TEST_F(MainWindowTest, status_strip_labels_never_overlap) {
    TFormQVS& form = Open();
    form.show();
    form.MShowLogClick();
    // Delays of 3161 ms with the log shown give the widest delay text this test uses.
    const TComReport slow{.State = csSent, .DelayN = 3161, .DelayR = 3161, .PortOpened = false, .Fault = {}};
    form.Session().HandleReport(slow);
    EXPECT_EQ(form.LDelayN->text(), "N= 3161 ms");
    EXPECT_LE(form.LDelayN->fontMetrics().horizontalAdvance(form.LDelayN->text()), form.LDelayN->width());
    EXPECT_FALSE(form.LDelayN->geometry().intersects(form.LDelayR->geometry()));

    TStatusCaptions captions = form.Session().StatusCaptions();
    // A device caption too long for its label: the label still fits its text, keeps clear of the
    // connect button and gives the whole caption as its tooltip.
    captions.Device = "QVS RF modul sa dugim imenom koje ne staje";
    form.StatusCaptionsChanged(captions);
    EXPECT_LE(form.LRx->fontMetrics().horizontalAdvance(form.LRx->text()), form.LRx->width());
    EXPECT_FALSE(form.LRx->geometry().intersects(form.BConnect->geometry()));
    EXPECT_EQ(form.LRx->toolTip(), QString::fromStdString(captions.Device));
}

}  // namespace
}  // namespace qvs

namespace qvs {
namespace {

QStringList ModuleButtonTexts(const TFormQVS& form) {
    QStringList texts;
    // The texts come in the order the button group holds the buttons.
    for (QAbstractButton* button : form.ModuleButtons->buttons()) texts << button->text();
    return texts;
}

// Answers the "−" button's question with the button of that text.
std::shared_ptr<bool> AnswerRemoval(const QString& answer) {
    return OnNextModal<QMessageBox>([answer](QMessageBox& box) {
        // Only a removal question is expected; when no button has the text, nothing is clicked.
        EXPECT_EQ(box.objectName(), "RemoveModuleQuestion");
        for (QAbstractButton* button : box.buttons()) {
            if (button->text() == answer) button->click();
        }
    });
}

TEST_F(MainWindowTest, module_bar_selects_the_module_the_panels_and_edits_act_on) {
    TFormQVS& one = Open();
    // With one module the bar is hidden and the panels start at y 40.
    const int oneModuleHeight = one.height();
    EXPECT_TRUE(one.ModuleBar->isHidden());
    EXPECT_EQ(one.GBTemp->y(), 40);

    TSessionOptions options = ManualTicks();
    options.ExtraModules = {{.Address = 9, .Type = 6, .AddOn = 0}};
    TFormQVS& form = Open(options);
    ASSERT_TRUE(started_);
    // Module 1's address comes from the settings file, so the test reads it instead of assuming
    // it.
    const int firstAddress = form.Session().ModuleList().front().Address;
    EXPECT_FALSE(form.ModuleBar->isHidden());
    // Named by bus address, not by place in the list.
    EXPECT_EQ(ModuleButtonTexts(form),
              (QStringList{QString("%1 · QVS-T2_5.xx").arg(firstAddress), "9 · QVS-RF_6.xx"}));
    // The bar adds ModuleBarHeight to the window and moves the panels down by the same amount.
    EXPECT_EQ(form.height(), oneModuleHeight + TFormQVS::ModuleBarHeight);
    EXPECT_EQ(form.GBTemp->y(), 40 + TFormQVS::ModuleBarHeight);
    // Remove is off while module 1 is selected.
    EXPECT_FALSE(form.BRemoveModule->isEnabled());

    TModule& second = run_.Modules[1];
    second.Values[VTemp1].Value = 222;
    second.Values[VTemp1].State = 2;
    second.Values[VTemp1].Ready = true;
    second.Values[VTemp1].Error = false;
    SetEntry(run_.Modules[0], VTemp1, 111, 2, true, false);
    // Button ids are module numbers: button 2 selects module 2, whose 222 tenths read 22.2.
    form.ModuleButtons->button(2)->click();
    EXPECT_EQ(form.SelectedModule(), 2);
    EXPECT_TRUE(form.BRemoveModule->isEnabled());
    EXPECT_EQ(form.SGTemp->Cell(1, 1), Decimal("22.2"));

    // Module 2 is the RF type: its table opens and its edits land in its own slots.
    ASSERT_TRUE(form.MViewRFData->isEnabled());
    form.MViewRFDataClick();
    auto* rf = form.findChild<TFRFData*>();
    ASSERT_NE(rf, nullptr);
    // Module 1's mode is kept to check that the edit does not reach it.
    const std::int32_t firstMode = run_.Modules[0].RFSensors[0].Mode.load();
    EXPECT_TRUE(rf->SGRFDataEditingDone(1, rfcMode, "7"));
    EXPECT_EQ(second.RFSensors[0].Mode.load(), 7);
    EXPECT_EQ(run_.Modules[0].RFSensors[0].Mode.load(), firstMode);
    // The grid redraws from module 2 and shows the edit.
    rf->RefreshRFGrid();
    EXPECT_EQ(rf->CellText(1, rfcMode), "7");

    // The edit dialog's path writes module 2 and leaves module 1 as it was.
    const std::int16_t firstBefore = run_.Modules[0].Values[VTemp1 + 1].Value;
    auto opened = OnNextModal<TFormEdit>([](TFormEdit& edit) {
        edit.EditValue->setText("21.5");
        edit.accept();
    });
    // Row 2 of the temperature grid is now slot VTemp1 + 1 of module 2.
    DoubleClickRow(form.SGTemp, 2);
    ASSERT_TRUE(*opened);
    EXPECT_EQ(second.Values[VTemp1 + 1].Value, 215);
    EXPECT_EQ(run_.Modules[0].Values[VTemp1 + 1].Value, firstBefore);

    // The follow boxes are the shown module's own.
    form.CBTempAll->setChecked(true);
    // Checking the box on module 2 leaves module 1's unchecked, which is what module 1 shows after
    // the switch below.
    EXPECT_TRUE(form.Session().FollowBox(2, TPanel::Temp));
    EXPECT_FALSE(form.Session().FollowBox(1, TPanel::Temp));
    form.ModuleButtons->button(1)->click();
    EXPECT_FALSE(form.CBTempAll->isChecked());
    // Module 1 has no wireless sensors: the table closes.
    EXPECT_FALSE(form.MViewRFData->isEnabled());
    EXPECT_FALSE(rf->isVisible());
    EXPECT_EQ(form.SGTemp->Cell(1, 1), Decimal("11.1"));
    form.ModuleButtons->button(2)->click();

    // "−" asks first; the answer "Odustani" keeps the module and its values.
    auto asked = AnswerRemoval("Odustani");
    form.BRemoveModule->click();
    ASSERT_TRUE(*asked);
    EXPECT_EQ(form.Session().ModuleList().size(), 2u);
    EXPECT_EQ(second.Values[VTemp1 + 1].Value, 215);

    // "Ukloni" removes module 2: the bar hides, module 1 is selected, and the window gets its
    // one-module height and panel position back.
    asked = AnswerRemoval("Ukloni");
    form.BRemoveModule->click();
    ASSERT_TRUE(*asked);
    EXPECT_TRUE(form.ModuleBar->isHidden());
    EXPECT_EQ(form.SelectedModule(), 1);
    EXPECT_EQ(form.Session().ModuleList().size(), 1u);
    EXPECT_EQ(form.height(), oneModuleHeight);
    EXPECT_EQ(form.GBTemp->y(), 40);
}

// Whatever the number of modules, at the default width every module can be told apart and chosen,
// and no label is cut: the bar drops type names, then turns into a drop-down list.
TEST_F(MainWindowTest, module_bar_fits_up_to_sixteen_modules_at_the_default_width) {
    struct Case {
        const char* name;
        std::vector<int> addresses;  // besides module 1
    };
    // Consecutive addresses, so run(2, 5) gives 2 to 6.
    const auto run = [](int first, int count) {
        std::vector<int> addresses;
        for (int i = 0; i < count; ++i) addresses.push_back(first + i);
        return addresses;
    };
    // The mask 0xA0 of a fresh settings file keeps these on bytes of their own.
    const Case cases[] = {
        {"two", {9}},
        {"the_issue_s_four_addresses", {2, 9, 7, 12}},
        {"six", run(2, 5)},
        {"ten", run(162, 9)},
        {"fifteen", run(2, 14)},
        {"sixteen_with_three_digit_addresses", run(162, 15)},
    };
    // The cases run from 2 to 16 modules counting module 1; fifteen extras plus module 1 make the
    // sixteen.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSessionOptions options = ManualTicks();
        for (int address : c.addresses)
            options.ExtraModules.push_back({.Address = static_cast<std::uint8_t>(address), .Type = 1});
        TFormQVS& form = Open(options);
        ASSERT_TRUE(started_);
        form.show();
        QCoreApplication::processEvents();
        const std::vector<TModuleInfo> modules = form.Session().ModuleList();
        ASSERT_EQ(modules.size(), c.addresses.size() + 1);
        // Every module must be running, so the bar shows modules that all work.
        for (const TModuleInfo& m : modules) ASSERT_TRUE(m.Running) << int(m.Address);
        TModuleBar& bar = *form.ModuleBar;
        const QRect plus = form.BAddModule->geometry();
        // The remove button ends inside the bar whatever the count.
        EXPECT_LE(form.BRemoveModule->geometry().right(), bar.width());

        // When the buttons cannot fit, a drop-down list shows instead: one item per module in list
        // order, each starting with the address and " · ", placed left of "+".
        if (bar.Fit() == TModuleBar::TFit::DropDown) {
            ASSERT_TRUE(bar.CBModules->isVisible());
            EXPECT_LT(bar.CBModules->geometry().right(), plus.left());
            ASSERT_EQ(bar.CBModules->count(), static_cast<int>(modules.size()));
            for (int i = 0; i < bar.CBModules->count(); ++i) {
                EXPECT_TRUE(bar.CBModules->itemText(i).startsWith(QString("%1 · ").arg(modules[i].Address)));
            }
            // Choosing from the list selects as a button does.
            bar.CBModules->activated(bar.CBModules->count() - 1);
            EXPECT_EQ(form.SelectedModule(), modules.back().Number);
            continue;
        }
        EXPECT_FALSE(bar.CBModules->isVisible());
        // Buttons must be visible, with text that is the bare address or "address · type", uncut
        // in the button's content area, placed strictly left to right, the last one ending before
        // "+".
        int left = -1;
        for (const TModuleInfo& m : modules) {
            QAbstractButton* button = form.ModuleButtons->button(m.Number);
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isVisible());
            EXPECT_TRUE(button->text() == QString::number(m.Address) ||
                        button->text().startsWith(QString("%1 · ").arg(m.Address)))
                << button->text().toStdString();
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), contents.width())
                << "cut: " << button->text().toStdString();
            EXPECT_GT(button->geometry().left(), left) << "buttons overlap";
            left = button->geometry().right();
        }
        EXPECT_LT(left, plus.left());
        // With two modules the type names fit.
        if (modules.size() == 2) {
            EXPECT_EQ(bar.Fit(), TModuleBar::TFit::Full) << "type names where they fit";
        }
    }
}

TEST_F(MainWindowTest, module_tooltips_give_address_line_byte_type_add_on_and_state) {
    TSessionOptions options = ManualTicks();
    // Two modules at address 7: the first runs, and the second, sharing its address, shows as not
    // running.
    options.ExtraModules = {{.Address = 7, .Type = 5, .AddOn = 2}, {.Address = 7, .Type = 1}};
    TFormQVS& form = Open(options);
    ASSERT_TRUE(started_);
    // The line byte is the address ORed with the mask, written in upper-case hex: with a mask of
    // 0xA0, 7 | 0xA0 gives 0xA7.
    const QString byte = QString("0x%1").arg(QString::number((7 | run_.CommSetup.MAddress) & 0xFF, 16).toUpper());
    const QString running = form.ModuleButtons->button(2)->toolTip();
    for (const QString& part : {QString("Adresa: 7 (%1 na liniji)").arg(byte), QString("QVS-T2_5.xx"),
                                QString("Dodatak: temp drveta"), QString("Stanje: radi"),
                                QString("Samo za ovo pokretanje")}) {
        EXPECT_TRUE(running.contains(part)) << part.toStdString() << " in " << running.toStdString();
    }
    const QString shadowed = form.ModuleButtons->button(3)->toolTip();
    EXPECT_TRUE(shadowed.contains("Dodatak: nema")) << shadowed.toStdString();
    EXPECT_TRUE(shadowed.contains("ne radi")) << shadowed.toStdString();
    // Module 1's button has a tooltip too.
    EXPECT_FALSE(form.ModuleButtons->button(1)->toolTip().isEmpty());
}

// The add dialog proposes the first free address and refuses what would make no working module.
TEST_F(MainWindowTest, add_dialog_proposes_a_free_address_and_refuses_bad_ones_with_a_reason) {
    TFormQVS& form = Open();
    ASSERT_TRUE(started_);
    const int first = form.Session().ModuleList().front().Address;
    // The mask is read from the running setup; ORing an address with it gives the byte on the
    // line.
    const int mask = run_.CommSetup.MAddress;
    // An address that the mask folds onto module 1's byte, when the mask allows one.
    const int alias = (first | mask) != first ? (first | mask) : -1;
    struct Case {
        const char* name;
        QString typed;
        QString reason;  // part of the message
    };
    // Each reason is a piece of the message, so the wording around it may change.
    const std::vector<Case> cases = {
        {"empty", "", "Upišite adresu"},
        {"letters", "abc", "nije broj"},
        {"sign", "+5", "nije broj"},
        {"zero", "0", "van opsega"},
        {"too_high", "256", "van opsega"},
        {"taken_by_module_1", QString::number(first), "već odgovara drugi modul"},
    };
    auto opened = OnNextModal<TFormAddModule>([&](TFormAddModule& dialog) {
        // The proposed address is the session's first free one, never module 1's.
        EXPECT_EQ(dialog.EAddress->text(), QString::number(form.Session().FirstFreeAddress()));
        EXPECT_NE(dialog.EAddress->text(), QString::number(first));
        std::vector<Case> all = cases;
        // The alias case is tried only when the mask changes module 1's address; -1 marks that it
        // does not.
        if (alias > 0) all.push_back({"same_byte_through_the_mask", QString::number(alias), "bajt 0x"});
        // Large letters, as on a 144 dpi screen: every line of a reason still shows.
        QFont large = dialog.font();
        large.setPixelSize(20);
        dialog.setFont(large);
        for (const Case& c : all) {
            dialog.EAddress->setText(c.typed);
            // accept with a bad address keeps the dialog open and shows the reason instead.
            dialog.accept();
            EXPECT_TRUE(dialog.isVisible()) << c.name << ": the dialog stays open";
            EXPECT_TRUE(dialog.LError->isVisibleTo(&dialog)) << c.name;
            EXPECT_TRUE(dialog.LError->text().contains(c.reason))
                << c.name << ": " << dialog.LError->text().toStdString();
            QCoreApplication::processEvents();
            // After layout the error label is as tall as its wrapped text needs at its width, and
            // it ends within the dialog.
            EXPECT_GE(dialog.LError->height(), dialog.LError->heightForWidth(dialog.LError->width())) << c.name;
            EXPECT_LE(dialog.LError->geometry().bottom(), dialog.height()) << c.name;
        }
        // Spaces around the number are accepted, and only this address adds a module.
        dialog.EAddress->setText(" 12 ");
        dialog.accept();
    });
    form.BAddModule->click();
    ASSERT_TRUE(*opened);
    const std::vector<TModuleInfo> modules = form.Session().ModuleList();
    ASSERT_EQ(modules.size(), 2u) << "only the accepted address made a module";
    EXPECT_EQ(modules[1].Address, 12);
    EXPECT_TRUE(modules[1].Running);
}

TEST_F(MainWindowTest, plus_with_sixteen_modules_says_why_before_any_dialog) {
    TSessionOptions options = ManualTicks();
    // MaxModules − 1 extras plus module 1 fill the list, and the last check expects 16.
    for (int i = 0; i < MaxModules - 1; ++i)
        options.ExtraModules.push_back({.Address = static_cast<std::uint8_t>(2 + i), .Type = 1});
    TFormQVS& form = Open(options);
    ASSERT_TRUE(started_);
    // A null action stands for the "+" button; the other pass uses the menu item.
    for (QAction* way : {static_cast<QAction*>(nullptr), form.MAddModule}) {
        auto opened = OnNextModal<TFormAddModule>([](TFormAddModule& dialog) { dialog.reject(); });
        if (way == nullptr) {
            form.BAddModule->click();
        } else {
            way->trigger();
        }
        // The event pass gives a pending dialog its chance, and none opens.
        QCoreApplication::processEvents();
        EXPECT_FALSE(*opened);
        ASSERT_NE(form.ErrorBox(), nullptr);
        // The error box names the limit of 16.
        EXPECT_TRUE(form.ErrorBox()->text().contains("16")) << form.ErrorBox()->text().toStdString();
        form.ErrorBox()->close();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(form.Session().ModuleList().size(), 16u);
}

// The strip's type label and the edit dialog say which module (and sensor) they are about; with one
// module the strip reads as it always did.
TEST_F(MainWindowTest, status_strip_and_edit_dialog_name_the_selected_module_and_sensor) {
    struct Case {
        const char* name;
        bool several;
        // A member pointer, so each case picks its grid from the window opened inside the loop.
        TStringGrid* TFormQVS::*grid;
        int row;
        QString strip;
        QStringList subject;
    };
    const Case cases[] = {
        {"one_module", false, &TFormQVS::SGTemp, 1, "QVS-T2_5.xx", {"Temp, senzor 1"}},
        {"second_module", true, &TFormQVS::SGEMC, 2, "Adresa 9: QVS-T1_1.20",
         {"Modul na adresi 9 (QVS-T1_1.20)", "EMC, senzor 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSessionOptions options = ManualTicks();
        // With a second module at address 9, type 1, the strip names the address.
        if (c.several) options.ExtraModules = {{.Address = 9, .Type = 1}};
        TFormQVS& form = Open(options);
        ASSERT_TRUE(started_);
        if (c.several) form.SelectModule(2);
        EXPECT_EQ(form.LRx->text(), c.strip);
        QString subject;
        auto opened = OnNextModal<TFormEdit>([&subject](TFormEdit& edit) {
            // The subject is empty when the subject label is hidden.
            subject = edit.LSubject->isVisibleTo(&edit) ? edit.LSubject->text() : QString();
            edit.reject();
        });
        DoubleClickRow(form.*c.grid, c.row);
        ASSERT_TRUE(*opened);
        // Several lines are joined with '\n': the module line first, then panel and sensor.
        EXPECT_EQ(subject, c.subject.join('\n'));
        if (c.several) {
            form.SelectModule(1);
            // Module 1 gets the same "Adresa N: " form once there are several modules.
            EXPECT_TRUE(form.LRx->text().startsWith("Adresa ")) << form.LRx->text().toStdString();
            EXPECT_TRUE(form.LRx->text().endsWith(": QVS-T2_5.xx"));
        }
    }
}

// With QVS_SCREENSHOT_DIR set, saves the window with five modules there (the README's picture).
TEST_F(MainWindowTest, ModuleBarScreenshot) {
    const QByteArray target = qgetenv("QVS_SCREENSHOT_DIR");
    if (target.isEmpty()) GTEST_SKIP() << "QVS_SCREENSHOT_DIR not set";
    TSessionOptions options = ManualTicks();
    options.ExtraModules = {{.Address = 2, .Type = 6}, {.Address = 9, .Type = 1}, {.Address = 7, .Type = 5},
                            {.Address = 12, .Type = 5, .AddOn = 2}};
    TFormQVS& form = Open(options);
    ASSERT_TRUE(started_);
    form.SelectModule(3);
    TSession& session = form.Session();
    for (int i = 1; i <= 2; ++i) {
        // SetValue takes module, panel, sensor from 1, value in tenths, state, ready and error;
        // 615 and 630 show as 61.5 and 63.0.
        session.SetValue(3, TPanel::Temp, i, static_cast<std::int16_t>(600 + 15 * i), 2, true, false);
        session.SetValue(3, TPanel::EMC, i, static_cast<std::int16_t>(80 + 5 * i), 2, true, false);
    }
    for (int i = 1; i <= 8; ++i)
        session.SetValue(3, TPanel::Wood, i, static_cast<std::int16_t>(450 - 30 * i), 2, true, false);
    // One tick per panel draws all three.
    for (int panel = 0; panel < 3; ++panel) session.TimerRefreshTimer();
    form.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.grab().save(QDir(QString::fromLocal8Bit(target)).filePath("module-bar.png")));
}

// With QVS_SCREENSHOT_DIR set, saves the main window as it starts, in the system's palette and in a dark
// one (the README's pictures).
TEST_F(MainWindowTest, MainWindowScreenshots) {
    const QByteArray target = qgetenv("QVS_SCREENSHOT_DIR");
    if (target.isEmpty()) GTEST_SKIP() << "QVS_SCREENSHOT_DIR not set";
    // The system palette is kept so it can be restored after the dark picture.
    const QPalette system = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(35, 35, 35));
    dark.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Mid, QColor(90, 90, 90));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    for (const auto& [file, palette] : {std::pair{"main-window.png", system}, std::pair{"main-window-dark.png", dark}}) {
        // The application palette is set before the window is made, so the new window starts in
        // it.
        QApplication::setPalette(palette);
        TFormQVS& form = Open();
        ASSERT_TRUE(started_);
        TSession& session = form.Session();
        const std::int16_t temps[] = {300, 400};
        const std::int16_t wood[] = {600, 500, 400, 300, 200, 100, 80, 60};
        for (int i = 1; i <= 2; ++i) {
            session.SetValue(1, TPanel::Temp, i, temps[i - 1], 2, true, false);
            session.SetValue(1, TPanel::EMC, i, 50, 2, true, false);
        }
        for (int i = 1; i <= 8; ++i) session.SetValue(1, TPanel::Wood, i, wood[i - 1], 2, true, false);
        for (int panel = 0; panel < 3; ++panel) session.TimerRefreshTimer();
        form.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(form.grab().save(QDir(QString::fromLocal8Bit(target)).filePath(file)));
        // Each picture comes from its own window, and this one goes before the next is opened.
        form_.reset();
    }
    QApplication::setPalette(system);
}

TEST_F(MainWindowTest, modules_menu_adds_a_second_module_and_the_value_files_follow_the_selection) {
    TFormQVS& form = Open();
    ASSERT_TRUE(form.ModuleBar->isHidden());
    QMenu* modules = nullptr;
    // Looks for the menu whose title reads "Moduli" once the access-key '&' is removed.
    for (QAction* top : form.menuBar()->actions()) {
        if (top->text().remove('&') == "Moduli") modules = top->menu();
    }
    ASSERT_NE(modules, nullptr);
    EXPECT_TRUE(modules->actions().contains(form.MAddModule));
    EXPECT_EQ(form.MAddModule->text(), QString::fromUtf8("Dodaj modul…"));
    ASSERT_TRUE(form.MAddModule->isEnabled());

    auto opened = OnNextModal<TFormAddModule>([](TFormAddModule& dialog) {
        dialog.EAddress->setText("5");
        // The type list holds the type number as item data, and type 5 is chosen by it.
        dialog.CBType->setCurrentIndex(dialog.CBType->findData(5));
        dialog.accept();
    });
    form.MAddModule->trigger();
    ASSERT_TRUE(*opened);
    EXPECT_FALSE(form.ModuleBar->isHidden());
    ASSERT_EQ(form.Session().ModuleList().size(), 2u);

    // The File menu's CSV items act on the module shown.
    form.SelectModule(2);
    // The session writes 222 to module 2 and 111 to module 1.
    form.Session().SetValue(2, TPanel::Temp, 1, 222, 2, true, false);
    form.Session().SetValue(1, TPanel::Temp, 1, 111, 2, true, false);
    const QString file = dir_.filePath("second.csv");
    // The export writes the selected module 2; the import with module 1 selected puts 222 into
    // module 1 and redraws its grid as 22.2.
    ASSERT_TRUE(form.KilnRunMenu().ExportValues(file));
    form.SelectModule(1);
    ASSERT_TRUE(form.KilnRunMenu().ImportValues(file));
    EXPECT_EQ(form.Session().ReadValue(1, TPanel::Temp, 1).Value.load(), 222);
    EXPECT_EQ(form.SGTemp->Cell(1, 1), Decimal("22.2"));
}

}  // namespace
}  // namespace qvs
