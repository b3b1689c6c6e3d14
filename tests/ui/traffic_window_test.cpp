#include "ui/traffic_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <cstdio>

#include "comm/frame.h"
#include "ui/main_window.h"
#include "ui/ui_test_support.h"

namespace qvs {
namespace {

TExchange Exchange(std::uint64_t seq, int result) {
    TExchange e;
    e.Seq = seq;
    e.TimeUs = static_cast<std::int64_t>(seq) * 1000;
    e.Module = 0xA1;
    // 0x51 read word 10, answered 0x0005.
    e.Request = std::string{SOH, '\xA1'} + EncodeByte(0x51) + EncodeByte(10) + EncodeByte(0x5B) + EOT;
    e.Result = result;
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
    EXPECT_EQ(bar->value(), 0);

    window.CBErrorsOnly->setChecked(true);
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 4);
    window.GridTraffic->selectRow(0);
    EXPECT_NE(window.MemoDetail->toPlainText().indexOf("checksum error"), -1);
    EXPECT_NE(window.MemoDetail->toPlainText().indexOf("01 a1 35 31 30 3a 35 3b 04"), -1);

    window.BPause->click();
    EXPECT_EQ(window.BPause->text(), "Nastavi");
    log.Add(Exchange(202, ceChecksum));
    window.TimerRefreshTimer();
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 4);
    window.BPause->click();
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 5);
}

TEST(TrafficWindow, shows_a_saved_trace_file_with_the_same_filters_and_holds_the_line_meanwhile) {
    test::TestApp();
    const std::string path = testing::TempDir() + "traffic_window_open.jsonl";
    {
        TTrafficLog saved;
        for (std::uint64_t i = 1; i <= 30; ++i) saved.Add(Exchange(i, i % 10 == 0 ? ceChecksum : ceOK));
        saved.SaveShown(path, TTrafficFormat::JsonLines);
    }
    TTrafficLog log;
    log.Add(Exchange(500, ceOK));
    TFormTraffic window(log);
    window.show();
    window.OpenTraceFile(QString::fromStdString(path));
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 30);
    EXPECT_NE(window.LCounters->text().indexOf("Razmena: 30"), -1);
    EXPECT_EQ(window.BPause->text(), "Nastavi");

    window.CBErrorsOnly->setChecked(true);
    ASSERT_EQ(window.GridTraffic->model()->rowCount(), 3);
    window.GridTraffic->selectRow(0);
    EXPECT_NE(window.MemoDetail->toPlainText().indexOf("#10"), -1);
    EXPECT_NE(window.MemoDetail->toPlainText().indexOf("checksum error"), -1);

    // The line goes on meanwhile: held, and shown after the file's rows once resumed.
    log.Add(Exchange(501, ceChecksum));
    window.TimerRefreshTimer();
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 3);
    window.BPause->click();
    EXPECT_EQ(window.GridTraffic->model()->rowCount(), 4);
    std::remove(path.c_str());
}

TEST(TrafficWindow, opens_from_the_help_menu_and_closes_on_its_own) {
    test::TestApp();
    TFormQVS form;
    form.show();
    QAction* item = nullptr;
    for (QAction* menu : form.menuBar()->actions()) {
        if (menu->text() != "Pomoć") continue;
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == "Promet") item = action;
        }
    }
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(form.FormTraffic->isVisible());
    EXPECT_TRUE(form.FormTraffic->isWindow());
    form.FormTraffic->close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.FormTraffic->isVisible());
}

}  // namespace
}  // namespace qvs
