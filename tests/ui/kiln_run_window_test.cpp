/*
 * Exercises the kiln-run side of the program: the run menu on the main window, the trend window
 * fed by a kiln driver, and the value files. The first test starts a full main window on a
 * settings file in a temporary folder, with timers set so far out that a refresh happens only when
 * the test calls TimerRefreshTimer or Ticked. The trend tests skip the window and drive a
 * TKilnDriver themselves. They use a clock whose time the test sets and a TRefreshTick whose Tick
 * runs the driver's ApplyDue and KeepFlags, then call RecordTrends after each tick to add the
 * point the charts draw.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPushButton>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "app/kiln_driver.h"
#include "device/device_memory.h"
#include "device/value_publishing.h"
#include "device/value_table.h"
#include "settings/settings_records.h"
#include "ui/kiln_run_menu.h"
#include "ui/main_window.h"
#include "ui/trend_chart.h"
#include "ui/trend_window.h"
#include "ui_test_support.h"
#include "device/module.h"

namespace qvs {
namespace {

const QString Examples = QStringLiteral(QVS_SOURCE_DIR "/examples/");

// Ten million milliseconds is close to three hours, so neither timer fires during a test and the
// session refreshes only when a test calls it.
TSessionOptions ManualTicks() {
    TSessionOptions options;
    options.RefreshIntervalMs = 10'000'000;
    options.RFCounterIntervalMs = 10'000'000;
    return options;
}

// Gives an empty string when no box is open, so a failed expectation prints a comparison instead
// of dereferencing null.
QString ErrorText(TFormQVS& form) {
    auto* box = qobject_cast<QMessageBox*>(form.ErrorBox());
    return box != nullptr ? box->text() : QString();
}

// The event pass after closing lets the box go before the next step checks ErrorBox or opens
// another box.
void CloseErrorBox(TFormQVS& form) {
    if (auto* box = qobject_cast<QMessageBox*>(form.ErrorBox())) box->close();
    QCoreApplication::processEvents();
}

TEST(KilnRunWindow, MenuPlaysARunShowsItsTimeAndForwardsTheValueFiles) {
    test::TestApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TRun run{TComPacing{.IdleMs = 5, .RetryWaitMs = 5, .OpenMs = 1}};
    TFormQVS form(run);
    // With the lamp timer stopped, no lamp tick runs between the test's own steps.
    form.TimerLed.stop();
    ASSERT_TRUE(form.FormCreate({"-c" + dir.filePath("qvs.cli").toStdString()}, ManualTicks()));
    TKilnRunMenu& menu = form.KilnRunMenu();
    EXPECT_EQ(menu.MKilnOpen->text(), "Otvori program sušenja...");
    EXPECT_FALSE(menu.MKilnPlay->isEnabled());
    EXPECT_FALSE(menu.TimeLabel()->isVisibleTo(&form));

    // A bad file: its line and key in the error box, in the window's language; nothing loaded.
    const QString bad = dir.filePath("bad.toml");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The unknown key speed sits on the file's third line, which is why the expected message
    // carries ":3:".
    file.write("[[module]]\naddress = 1\nspeed = 3\n");
    file.close();
    EXPECT_FALSE(menu.Open(bad));
    EXPECT_EQ(ErrorText(form), bad + ":3: module[1].speed: nepoznat ključ");
    CloseErrorBox(form);
    EXPECT_FALSE(form.Session().KilnRunStatus().Loaded);

    // The second argument is the speed factor that the status later shows as "×3600".
    ASSERT_TRUE(menu.OpenAndPlay(Examples + "softwood-schedule.toml", 3600));
    run.Modules[0].Values[VTemp1].State = 2;  // the run sets values; a sensor on and ready is the user's
    run.Modules[0].Values[VTemp1].Ready = true;
    form.Session().TimerRefreshTimer();
    EXPECT_TRUE(menu.TimeLabel()->isVisibleTo(&form));
    EXPECT_TRUE(menu.TimeLabel()->text().startsWith("Sušenje 0:")) << menu.TimeLabel()->text().toStdString();
    // Values are kept in tenths: 180 is drawn as 18, the system's decimal separator, then 0, so
    // "18,0" where the separator is a comma.
    EXPECT_EQ(run.Modules[0].Values[VTemp1].Value, 180);  // the schedule's start
    EXPECT_EQ(form.SGTemp->Cell(1, 1),
              QString("18") + QString::fromStdString(SystemDecimalSeparator()) + "0");
    EXPECT_TRUE(menu.MKilnPause->isEnabled());
    menu.MKilnPause->trigger();
    EXPECT_TRUE(menu.TimeLabel()->text().endsWith("(pauza)"));
    // The whole status, speed and state included, inside the strip at the default width.
    form.show();
    // Ticked runs after show, so the label is measured at the laid-out width of the visible
    // window.
    menu.Ticked();
    const QLabel* time = menu.TimeLabel();
    EXPECT_TRUE(time->text().contains("×3600")) << time->text().toStdString();
    // The text must fit the label, stay at 9 px or more, end inside the status box and start right
    // of the connect button.
    EXPECT_LE(QFontMetrics(time->font()).horizontalAdvance(time->text()), time->contentsRect().width());
    EXPECT_GE(time->font().pixelSize(), 9);
    EXPECT_LE(time->geometry().right(), form.GBStatus->width());
    EXPECT_GT(time->geometry().left(), form.BConnect->geometry().right());
    EXPECT_TRUE(menu.MKilnPlay->isEnabled());

    // A crowded strip (a long module caption, the delays shown): the status reads whole in the strip
    // or moves, whole, to the title; it never shrinks past reading.
    const int second = form.Session().AddModule({.Address = 2, .Type = 6});
    form.UpdateModuleBar();
    form.SelectModule(second);
    form.MShowLogClick();
    menu.Ticked();
    const QString status = QString::fromUtf8("Sušenje 0:");
    // Either outcome passes: a visible label must still fit at 9 px or more, and a hidden one must
    // have put the status at the start of the title after "QVS – ".
    if (time->isVisibleTo(&form)) {
        EXPECT_GE(time->font().pixelSize(), 9);
        EXPECT_LE(QFontMetrics(time->font()).horizontalAdvance(time->text()), time->contentsRect().width());
    } else {
        EXPECT_TRUE(form.windowTitle().startsWith("QVS \u2013 " + status)) << form.windowTitle().toStdString();
    }
    // With the log hidden again the strip has room, so the label comes back and the title drops to
    // plain "QVS".
    form.MShowLogClick();
    menu.Ticked();
    EXPECT_TRUE(time->isVisibleTo(&form));
    EXPECT_EQ(form.windowTitle(), "QVS");
    // Module 1 again, the module whose values the run set above, so the trend curves and value
    // files below refer to it.
    form.SelectModule(1);

    menu.MKilnTrends->trigger();
    EXPECT_TRUE(menu.TrendWindow()->isVisible());
    const TTrendChart* temp = menu.TrendWindow()->Chart(TPanel::Temp);
    EXPECT_FALSE(temp->ShowsEmptyHint());
    // Every curve names its module; the set point is dashed and named too.
    ASSERT_FALSE(temp->Curves().empty());
    for (const TTrendCurve& curve : temp->Curves()) EXPECT_TRUE(curve.Name.endsWith(", modul 1")) << curve.Name.toStdString();
    EXPECT_TRUE(std::any_of(temp->Curves().begin(), temp->Curves().end(), [](const TTrendCurve& c) {
        return c.Dashed && c.Name == "Temp zadato, modul 1";
    }));
    menu.TrendWindow()->close();

    // Value files: a round trip, and a bad row refused with nothing changed.
    const QString values = dir.filePath("values.csv");
    // A round trip: after the export the value is zeroed, and the import brings 180 back from the
    // file.
    ASSERT_TRUE(menu.ExportValues(values));
    run.Modules[0].Values[VTemp1].Value = 0;
    ASSERT_TRUE(menu.ImportValues(values));
    EXPECT_EQ(run.Modules[0].Values[VTemp1].Value, 180);
    const QString badValues = dir.filePath("bad.csv");
    QFile csv(badValues);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write(
        "panel,index,value,state,ready,error,follow\ntemp,1,99.0,active,1,0,\ntemp,9,1.0,active,1,0,\n");
    csv.close();
    EXPECT_FALSE(menu.ImportValues(badValues));
    EXPECT_TRUE(ErrorText(form).startsWith(badValues + ": red 3:")) << ErrorText(form).toStdString();
    CloseErrorBox(form);
    // The good row before it, which would set 99.0, was not applied either: a refused file changes
    // nothing.
    EXPECT_EQ(run.Modules[0].Values[VTemp1].Value, 180);
    form.Session().StopThread();
}

// Before a run the charts say how to load one; exporting nothing says so and writes no file;
// an export without an extension gets ".csv".
TEST(KilnRunWindow, TrendWindowEmptyHintAndExports) {
    test::TestApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The driver gets its time from this clock, so the schedule moves only when the loop sets now.
    struct : TKilnClock {
        double Seconds() const override { return now; }
        double now = 0;
    } clock;
    TModuleTable Modules;
    Modules[0].Address = 1;
    Modules[0].DevType = 5;
    InitDevice(Modules[0], 5);
    TKilnDriver driver(clock, Modules);
    TFormTrend trend(driver.Trends());
    trend.SetEmptyHint("hint");
    trend.Redraw();
    for (int p = 0; p < PanelCount; ++p) {
        EXPECT_TRUE(trend.Chart(static_cast<TPanel>(p))->ShowsEmptyHint());
        EXPECT_EQ(trend.Chart(static_cast<TPanel>(p))->EmptyHint(), "hint");
    }
    const QString none = dir.filePath("none");
    // The name has no extension, so the check looks for "none.csv", the name a written export
    // would have taken.
    EXPECT_EQ(trend.ExportTo(none), "Nema trendova za izvoz: nijedan program sušenja još nije zabeležen.");
    EXPECT_FALSE(QFile::exists(none + ".csv"));

    driver.Load((Examples + "softwood-schedule.toml").toStdString());
    driver.Play();
    TRefreshTick refresh{Modules};
    refresh.Start();
    // Three seconds of run: each tick applies what the schedule has due and keeps the flags, then
    // the driver records a trend point.
    for (int second = 0; second < 3; ++second) {
        clock.now = second;
        refresh.Tick({[&] { driver.ApplyDue(); }, [&] { driver.KeepFlags(); }});
        driver.RecordTrends();
    }
    trend.Redraw(7200);
    EXPECT_FALSE(trend.Chart(TPanel::Temp)->ShowsEmptyHint());
    EXPECT_EQ(trend.Chart(TPanel::Temp)->EndMarkText(),
              "kraj programa u 2:00; vrednosti se drže, zapis se nastavlja");
    // An empty string means the export worked; "trends" gets ".csv" added, while "trends.txt"
    // keeps its own extension.
    EXPECT_EQ(trend.ExportTo(dir.filePath("trends")), "");
    EXPECT_TRUE(QFile::exists(dir.filePath("trends.csv")));
    EXPECT_EQ(trend.ExportTo(dir.filePath("trends.txt")), "");
    EXPECT_TRUE(QFile::exists(dir.filePath("trends.txt")));
    driver.Stop();
}

// With QVS_SCREENSHOT_DIR set, plays the example schedule on a made-up clock and saves the trend
// window's tabs as PNG files there (the README's pictures).
TEST(KilnRunWindow, TrendWindowScreenshots) {
    const QByteArray target = qgetenv("QVS_SCREENSHOT_DIR");
    // GTEST_SKIP returns from the test, so nothing below runs without the folder.
    if (target.isEmpty()) GTEST_SKIP() << "QVS_SCREENSHOT_DIR not set";
    test::TestApp();
    struct : TKilnClock {
        double Seconds() const override { return now; }
        double now = 0;
    } clock;
    TModuleTable Modules;
    Modules[0].Address = 1;
    Modules[0].DevType = ModuleTypeExt;
    InitDevice(Modules[0], ModuleTypeExt);
    // Every value gets state 2, the state the other tests give a reading they expect to see drawn.
    for (TSensorValue& v : Modules[0].Values) v.State = 2;
    TKilnDriver driver(clock, Modules);
    driver.Load((Examples + "softwood-schedule.toml").toStdString());
    driver.Play();
    TRefreshTick refresh{Modules};
    refresh.Start();
    for (int minute = 0; minute <= 30 * 60; minute += 2) {  // 30 hours of the schedule, a point every 2 min
        clock.now = minute;                                 // at 60x: one real second is a minute
        refresh.Tick({[&] { driver.ApplyDue(); }, [&] { driver.KeepFlags(); }});
        driver.RecordTrends();
    }
    TFormTrend trend(driver.Trends());
    trend.resize(820, 520);
    trend.Redraw();
    trend.show();
    // One file name per tab, in tab order.
    const char* names[] = {"trend-temp.png", "trend-emc.png", "trend-wood.png", "trend-woodtemp.png"};
    for (int tab = 0; tab < PanelCount; ++tab) {
        trend.Tabs()->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        // grab renders the window with the tab just chosen; the event pass before it lets the
        // switch show.
        EXPECT_TRUE(trend.grab().save(QDir(QString::fromLocal8Bit(target)).filePath(names[tab])));
    }
}

}  // namespace
}  // namespace qvs
