/*
 * Drives the traffic window against a TTrafficLog filled with built exchanges, against trace files
 * on disk and, once, through the main form's Help menu. Exchange builds a one-word read from
 * module 0xA1 whose answer is present only when the result is OK. Tests add exchanges to the log
 * and call TimerRefreshTimer by hand to pull them into the grid, then read the model, the
 * counters, the detail pane and the log's shown rows. Pausing, or opening a file, holds live rows
 * back until the pause button resumes, and the filters narrow what the log reports as shown. Saved
 * files of both formats open again, with damaged lines skipped and named in a message box.
 */
#include "ui/traffic_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <cstdio>
#include <fstream>
#include <functional>

#include "comm/frame.h"
#include "ui/main_window.h"
#include "ui/ui_test_support.h"

namespace qvs {
namespace {

TExchange Exchange(std::uint64_t seq, int result) {
    TExchange e;
    e.Seq = seq;
    // Each exchange's TimeUs is 1000 above the one before, following its sequence number.
    e.TimeUs = static_cast<std::int64_t>(seq) * 1000;
    e.Module = 0xA1;
    // 0x51 read word 10, answered 0x0005.
    e.Request = std::string{SOH, '\xA1'} + EncodeByte(0x51) + EncodeByte(10) + EncodeByte(0x5B) + EOT;
    e.Result = result;
    // Only OK exchanges get an answer and a turnaround; the file test below relies on this, where
    // 30 exchanges with 3 checksum results show 27 answered.
    if (result == ceOK) {
        e.Answer = std::string{STX, '\xA1'} + EncodeByte(0x51) + EncodeByte(10) + EncodeByte(0) +
                   EncodeByte(5) + EncodeByte(0x5E) + ETX;
        e.TurnaroundMs = 0.3;
    }
    return e;
}

TEST(TrafficWindow, draws_the_log_follows_new_rows_filters_and_shows_the_detail) {
    test::TestApp();
    TTrafficLog log;
    TFormTraffic window(log);
    window.resize(900, 400);
    window.show();
    // Every 50th exchange is a checksum error, so seqs 50, 100, 150 and 200 are the four rows the
    // errors-only filter keeps later.
    for (std::uint64_t i = 1; i <= 200; ++i) log.Add(Exchange(i, i % 50 == 0 ? ceChecksum : ceOK));
    window.TimerRefreshTimer();
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 200);
    QScrollBar* bar = window.GridTraffic->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "follows the newest row";
    EXPECT_NE(window.LCounters->text().indexOf("Razmena: 200"), -1);

    // Scrolled up, the view stays where the user left it.
    bar->setValue(0);
    log.Add(Exchange(201, ceOK));
    window.TimerRefreshTimer();
    // Moving the bar off the bottom stops the following: the refresh added a row but the view
    // stays at the top.
    EXPECT_EQ(bar->value(), 0);

    window.CBErrorsOnly->setChecked(true);
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 4);
    window.GridTraffic->selectRow(0);
    EXPECT_NE(window.MemoDetail->toPlainText().indexOf("checksum error"), -1);
    EXPECT_NE(window.MemoDetail->toPlainText().indexOf("01 a1 35 31 30 3a 35 3b 04"), -1);

    // Paused, the refresh leaves the grid at its four rows although exchange 202 is a fault;
    // resuming brings it in, making five.
    window.BPause->click();
    EXPECT_EQ(window.BPause->text(), "Nastavi");
    log.Add(Exchange(202, ceChecksum));
    window.TimerRefreshTimer();
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 4);
    window.BPause->click();
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 5);
}

// A faulted exchange stands out (its own colour, the fault's kind in its result), is kept by
// "Samo greške", found by its kind and counted; the detail pane is empty with no row selected; the
// module filter offers the modules on the line and "other addresses"; "Obriši" resets it; the ms
// column is in sight at the default size; each counter line has its label.
TEST(TrafficWindow, faulted_rows_filters_labels_and_columns) {
    test::TestApp();
    TTrafficLog log;
    TFormTraffic window(log);
    window.SetModulesOnLine([] { return std::vector<int>{0xA1, 0xA2}; });
    window.show();
    // No answer, a turnaround of -1 and a fault text make an exchange whose result column joins
    // the ok result with the fault's kind.
    TExchange faulted = Exchange(2, ceOK);
    faulted.Answer.clear();
    faulted.TurnaroundMs = -1;
    faulted.Fault = "fault 1: silent:p=0.5";
    // 0xB7 is not among the modules SetModulesOnLine reports, so only the other-addresses entry
    // keeps it.
    TExchange stranger = Exchange(3, ceOK);
    stranger.Module = 0xB7;
    log.Add(Exchange(1, ceOK));
    log.Add(faulted);
    log.Add(stranger);
    window.TimerRefreshTimer();

    QAbstractItemModel* model = window.GridTraffic->model();
    ASSERT_EQ(model->rowCount(), 3);
    // Index of the result column in the grid's model.
    const int result = 4;
    EXPECT_EQ(model->index(1, result).data().toString(), "ok, ubačena greška silent");
    EXPECT_EQ(model->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), TFormTraffic::FaultedRowColour());
    EXPECT_FALSE(model->index(0, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_NE(window.LResults->text().indexOf("fault silent 1"), -1) << window.LResults->text().toStdString();
    for (const char* caption : {"LCountersCaption", "LResultsCaption", "LCommandsCaption"}) {
        auto* label = window.findChild<QLabel*>(caption);
        ASSERT_NE(label, nullptr) << caption;
        EXPECT_FALSE(label->text().isEmpty()) << caption;
    }
    EXPECT_TRUE(window.MemoDetail->toPlainText().isEmpty()) << "nothing selected, nothing shown";
    window.GridTraffic->selectRow(1);
    EXPECT_NE(window.MemoDetail->toPlainText().indexOf("silent"), -1);
    window.GridTraffic->clearSelection();
    EXPECT_TRUE(window.MemoDetail->toPlainText().isEmpty());

    // The ms column ends inside the table's viewport.
    QHeaderView* header = window.GridTraffic->horizontalHeader();
    // The last column holds the milliseconds; it must end inside the viewport and be at least as
    // wide as the text 00.00 in the window's font.
    const int ms = model->columnCount() - 1;
    EXPECT_LE(header->sectionViewportPosition(ms) + header->sectionSize(ms), window.GridTraffic->viewport()->width());
    EXPECT_GE(header->sectionSize(ms), window.fontMetrics().horizontalAdvance("00.00"));

    struct Filter {
        const char* name;
        std::function<void()> choose;
        std::vector<std::uint64_t> seqs;
    };
    const Filter filters[] = {
        {"errors_only_keeps_the_fault", [&] { window.CBErrorsOnly->setChecked(true); }, {2}},
        {"text_finds_the_fault_kind", [&] { window.EFind->setText("silent"); }, {2}},
        {"module_a2", [&] { window.CBModule->setCurrentIndex(window.CBModule->findData(0xA2)); }, {}},
        {"other_addresses", [&] { window.CBModule->setCurrentIndex(window.CBModule->count() - 1); }, {3}},
    };
    QStringList modules;
    for (int i = 0; i < window.CBModule->count(); ++i) modules << window.CBModule->itemText(i);
    // The combo lists all modules first, then each address from SetModulesOnLine, then other
    // addresses last, which the other_addresses case picks by count() - 1.
    EXPECT_EQ(modules, (QStringList{"Svi moduli", "0xA1", "0xA2", "Ostale adrese"}));
    // Each filter starts from no filter at all, and the result is read from the log's shown rows
    // rather than the grid; no exchange comes from 0xA2, so that filter keeps none.
    for (const Filter& f : filters) {
        window.CBErrorsOnly->setChecked(false);
        window.EFind->clear();
        window.CBModule->setCurrentIndex(0);
        f.choose();
        std::vector<std::uint64_t> seqs;
        for (std::size_t row = 0; row < log.ShownCount(); ++row) seqs.push_back(log.Shown(row).Seq);
        EXPECT_EQ(seqs, f.seqs) << f.name;
    }
    // Clearing empties the rows as well as resetting the filter, so the single exchange added
    // afterwards is the only row.
    window.BClear->click();
    EXPECT_EQ(window.CBModule->currentIndex(), 0) << "Obriši resets the module filter";
    log.Add(Exchange(4, ceOK));
    window.TimerRefreshTimer();
    EXPECT_EQ(model->rowCount(), 1);
}

// With QVS_SCREENSHOT_DIR set, saves the traffic window with a few faulted rows there (the README's
// picture).
TEST(TrafficWindow, Screenshot) {
    const QByteArray target = qgetenv("QVS_SCREENSHOT_DIR");
    if (target.isEmpty()) GTEST_SKIP() << "QVS_SCREENSHOT_DIR not set";
    test::TestApp();
    TTrafficLog log;
    TFormTraffic window(log);
    window.SetModulesOnLine([] { return std::vector<int>{0xA1}; });
    // Every 13th is a checksum error, every 7th is silent with no answer, and otherwise every 11th
    // has an 800.4 ms turnaround; the fixed base time keeps the time column the same between runs.
    for (std::uint64_t i = 1; i <= 40; ++i) {
        TExchange e = Exchange(i, i % 13 == 0 ? ceChecksum : ceOK);
        e.TimeUs = 1'700'000'000'000'000 + static_cast<std::int64_t>(i) * 250'000;
        if (i % 7 == 0) {
            e.Answer.clear();
            e.TurnaroundMs = -1;
            e.Fault = "fault 1: silent:p=0.2";
        } else if (i % 11 == 0) {
            e.Fault = "fault 2: delay:ms=800,p=0.1";
            e.TurnaroundMs = 800.4;
        }
        log.Add(e);
    }
    window.show();
    window.TimerRefreshTimer();
    // Selecting a row fills the detail pane; pending events are processed before grab so the
    // window is painted with the selection.
    window.GridTraffic->selectRow(34);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(target) + "/traffic-window.png"));
}

TEST(TrafficWindow, shows_a_saved_trace_file_with_the_same_filters_and_holds_the_line_meanwhile) {
    test::TestApp();
    const std::string path = testing::TempDir() + "traffic_window_open.jsonl";
    {
        TTrafficLog saved;
        // Every 10th is a checksum error, giving three faulted rows among 30 and 27 answered
        // exchanges in the counters line.
        for (std::uint64_t i = 1; i <= 30; ++i) saved.Add(Exchange(i, i % 10 == 0 ? ceChecksum : ceOK));
        saved.SaveShown(path, TTrafficFormat::JsonLines);
    }
    TTrafficLog log;
    log.Add(Exchange(500, ceOK));
    // The live log already holds exchange 500; opening the file replaces the grid's rows with the
    // file's 30 and holds the live view, as the pause button's text then shows.
    TFormTraffic window(log);
    window.show();
    window.OpenTraceFile(QString::fromStdString(path));
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 30);
    // A file is named in the title and its counters, with no live rate or drops.
    EXPECT_EQ(window.LCounters->text(), "Fajl traffic_window_open.jsonl \u2013 razmena: 30, odgovoreno: 27");
    EXPECT_EQ(window.windowTitle(), "Promet \u2013 fajl traffic_window_open.jsonl");
    EXPECT_EQ(window.BPause->text(), "Nastavi");

    window.CBErrorsOnly->setChecked(true);
    ASSERT_EQ(window.GridTraffic->model()->rowCount(), 3);
    window.GridTraffic->selectRow(0);
    // The first faulted row in the file is exchange 10.
    EXPECT_NE(window.MemoDetail->toPlainText().indexOf("#10"), -1);
    EXPECT_NE(window.MemoDetail->toPlainText().indexOf("checksum error"), -1);

    // The line goes on meanwhile: held, and shown after the file's rows once resumed.
    log.Add(Exchange(501, ceChecksum));
    window.TimerRefreshTimer();
    // Exchange 501 is a fault, so once resumed it joins the file's three errors-only rows as the
    // fourth, and the title loses the file name.
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 3);
    window.BPause->click();
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 4);
    EXPECT_EQ(window.windowTitle(), "Promet");
    std::remove(path.c_str());
}

// A trace torn by a kill opens with what it holds, and the window says which lines it left out.
TEST(TrafficWindow, a_trace_with_damaged_lines_opens_and_names_them) {
    test::TestApp();
    const std::string path = testing::TempDir() + "traffic_window_damaged.jsonl";
    {
        std::ofstream out(path, std::ios::binary);
        out << "{\"seq\":1,\"request\":\"01\"}\n{\"seq\":2,\"requ\n"
            << "{\"seq\":\"x\",\"request\":\"01\"}\n{\"seq\":4,\"request\":\"01\"}\n";
    }
    TTrafficLog log;
    TFormTraffic window(log);
    window.show();
    window.OpenTraceFile(QString::fromStdString(path));
    // The notice is found by object name among the window's children, so it has to be parented to
    // the window.
    auto* notice = window.findChild<QMessageBox*>("SkippedNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(notice->text().indexOf(": 2 (red 2, 3)"), -1) << notice->text().toStdString();
    notice->close();
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 2);
    std::remove(path.c_str());
}

// What "Sačuvaj kao" writes opens again, in either format; damaged rows are skipped and named.
TEST(TrafficWindow, opens_its_own_saves_and_skips_damaged_rows_with_their_count_and_lines) {
    test::TestApp();
    struct Case {
        const char* name;
        const char* file;
        bool csv;
    };
    // Each format is saved from a 12-exchange log with every 4th a checksum error, so shown row 3
    // is exchange 4 and must come back with that result.
    const Case cases[] = {{"json_lines", "traffic_own.jsonl", false}, {"csv_table", "traffic_own.csv", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testing::TempDir() + c.file;
        TTrafficLog saved;
        for (std::uint64_t i = 1; i <= 12; ++i) saved.Add(Exchange(i, i % 4 == 0 ? ceChecksum : ceOK));
        saved.SaveShown(path, c.csv ? TTrafficFormat::Csv : TTrafficFormat::JsonLines);
        TTrafficLog log;
        TFormTraffic window(log);
        window.OpenTraceFile(QString::fromStdString(path));
        // A clean file raises no skipped-rows notice.
        EXPECT_EQ(window.findChild<QMessageBox*>("SkippedNotice"), nullptr);
        ASSERT_EQ(log.ShownCount(), 12u);
        EXPECT_EQ(log.Shown(3).Result, ceChecksum);
        // Request, answer and module must survive the round trip byte for byte.
        EXPECT_EQ(log.Shown(0).Request, Exchange(1, ceOK).Request);
        EXPECT_EQ(log.Shown(0).Answer, Exchange(1, ceOK).Answer);
        EXPECT_EQ(log.Shown(0).Module, 0xA1);
        std::remove(path.c_str());
    }

    // A CSV row cut short by a kill and one of garbage: the others show, the notice names both lines.
    const std::string path = testing::TempDir() + "traffic_damaged.csv";
    {
        TTrafficLog saved;
        for (std::uint64_t i = 1; i <= 5; ++i) saved.Add(Exchange(i, ceOK));
        saved.SaveShown(path, TTrafficFormat::Csv);
        std::FILE* file = std::fopen(path.c_str(), "ab");
        ASSERT_NE(file, nullptr);
        // One garbage line and one row cut off with no line end; the expected notice numbers them
        // 7 and 8 in the file.
        std::fputs("garbage\n6,6000,00:00:00.006000,161,01 a1", file);
        std::fclose(file);
    }
    TTrafficLog log;
    TFormTraffic window(log);
    window.OpenTraceFile(QString::fromStdString(path));
    EXPECT_EQ(log.ShownCount(), 5u);
    auto* notice = window.findChild<QMessageBox*>("SkippedNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(notice->text().indexOf(": 2 (red 7, 8)"), -1) << notice->text().toStdString();
    notice->close();
    std::remove(path.c_str());
}

// The typed extension says the format; the filter fills one in only when none was typed.
TEST(TrafficWindow, save_as_follows_the_typed_extension) {
    struct Case {
        const char* typed;
        bool csvChosen;
        const char* written;
    };
    // A typed .csv, in either letter case, or .jsonl wins over the chosen filter; with no
    // extension the filter decides, and an unrecognised one such as .txt is kept with the filter's
    // extension added after it.
    const Case cases[] = {
        {"trace2.csv", false, "trace2.csv"},   {"trace2.CSV", false, "trace2.CSV"},
        {"trace2.jsonl", true, "trace2.jsonl"}, {"trace2", true, "trace2.csv"},
        {"trace2", false, "trace2.jsonl"},     {"trace2.txt", false, "trace2.txt.jsonl"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TFormTraffic::SavePathFor(c.typed, c.csvChosen), c.written) << c.typed;
    }
}

TEST(TrafficWindow, opens_from_the_help_menu_and_closes_on_its_own) {
    test::TestApp();
    TRun run;
    TFormQVS form(run);
    form.show();
    QAction* item = nullptr;
    for (QAction* menu : form.menuBar()->actions()) {
        // Menu titles may carry & mnemonic markers, removed before comparing.
        if (menu->text().remove('&') != "Pomoć") continue;
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == "Promet") item = action;
        }
    }
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(form.FormTraffic->isVisible());
    EXPECT_TRUE(form.FormTraffic->isWindow());
    // The module filter names a module by the address the user entered, and gives its byte.
    ASSERT_GE(form.FormTraffic->CBModule->count(), 3);
    // The entry after the all-modules one must be a decimal address followed by its byte as two
    // uppercase hex digits in parentheses.
    EXPECT_TRUE(form.FormTraffic->CBModule->itemText(1).contains(QRegularExpression("^\\d+ \\(0x[0-9A-F]{2}\\)$")))
        << form.FormTraffic->CBModule->itemText(1).toStdString();
    // The search box has room for a command name at the default size.
    EXPECT_GE(form.FormTraffic->EFind->width(), 100);
    // Closing the traffic window hides it but leaves the main form open.
    form.FormTraffic->close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.FormTraffic->isVisible());
}

}  // namespace
}  // namespace qvs
