#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <memory>

#include "app/kiln_driver.h"
#include "device/device_memory.h"
#include "device/value_publishing.h"
#include "device/value_table.h"
#include "settings/settings_records.h"
#include "ui/kiln_run_menu.h"
#include "ui/main_window.h"
#include "ui/trend_window.h"
#include "ui_test_support.h"

namespace qvs {
namespace {

const QString Examples = QStringLiteral(QVS_SOURCE_DIR "/examples/");

TSessionOptions ManualTicks() {
    TSessionOptions options;
    options.RefreshIntervalMs = 10'000'000;
    options.RFCounterIntervalMs = 10'000'000;
    return options;
}

QString ErrorText(TFormQVS& form) {
    auto* box = qobject_cast<QMessageBox*>(form.ErrorBox());
    return box != nullptr ? box->text() : QString();
}

void CloseErrorBox(TFormQVS& form) {
    if (auto* box = qobject_cast<QMessageBox*>(form.ErrorBox())) box->close();
    QCoreApplication::processEvents();
}

TEST(KilnRunWindow, MenuPlaysARunShowsItsTimeAndForwardsTheValueFiles) {
    test::TestApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TComThread thread{TComPacing{.IdleMs = 5, .RetryWaitMs = 5, .OpenMs = 1}};
    TFormQVS form(thread);
    form.TimerLed.stop();
    ASSERT_TRUE(form.FormCreate({"-c" + dir.filePath("qvs.cli").toStdString()}, ManualTicks()));
    TKilnRunMenu& menu = form.KilnRunMenu();
    EXPECT_EQ(menu.MKilnOpen->text(), "Kiln run");
    EXPECT_FALSE(menu.MKilnPlay->isEnabled());
    EXPECT_FALSE(menu.TimeLabel()->isVisibleTo(&form));

    // A bad file: its line and key in the error box, nothing loaded.
    const QString bad = dir.filePath("bad.toml");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[[module]]\naddress = 1\nspeed = 3\n");
    file.close();
    EXPECT_FALSE(menu.Open(bad));
    EXPECT_EQ(ErrorText(form), bad + ":3: module[1].speed: unknown key");
    CloseErrorBox(form);
    EXPECT_FALSE(form.Session().KilnRun().Status().Loaded);

    ASSERT_TRUE(menu.OpenAndPlay(Examples + "softwood-schedule.toml", 3600));
    Values[VTemp1].State = 2;  // the run sets values; a sensor on and ready is the user's
    Values[VTemp1].Ready = true;
    form.Session().TimerRefreshTimer();
    EXPECT_TRUE(menu.TimeLabel()->isVisibleTo(&form));
    EXPECT_TRUE(menu.TimeLabel()->text().startsWith("Sušenje 0:")) << menu.TimeLabel()->text().toStdString();
    EXPECT_EQ(Values[VTemp1].Value, 180);  // the schedule's start
    EXPECT_EQ(form.SGTemp->Cell(1, 1),
              QString("18") + QString::fromStdString(SystemDecimalSeparator()) + "0");
    EXPECT_TRUE(menu.MKilnPause->isEnabled());
    menu.MKilnPause->trigger();
    EXPECT_TRUE(menu.TimeLabel()->text().endsWith("(pauza)"));
    EXPECT_TRUE(menu.MKilnPlay->isEnabled());

    menu.MKilnTrends->trigger();
    EXPECT_TRUE(menu.TrendWindow()->isVisible());
    EXPECT_FALSE(menu.TrendWindow()->Chart(TKilnPanel::Temp)->series().isEmpty());
    menu.TrendWindow()->close();

    // Value files: a round trip, and a bad row refused with nothing changed.
    const QString values = dir.filePath("values.csv");
    ASSERT_TRUE(menu.ExportValues(values));
    Values[VTemp1].Value = 0;
    ASSERT_TRUE(menu.ImportValues(values));
    EXPECT_EQ(Values[VTemp1].Value, 180);
    const QString badValues = dir.filePath("bad.csv");
    QFile csv(badValues);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write(
        "panel,index,value,state,ready,error,follow\ntemp,1,99.0,active,1,0,\ntemp,9,1.0,active,1,0,\n");
    csv.close();
    EXPECT_FALSE(menu.ImportValues(badValues));
    EXPECT_TRUE(ErrorText(form).startsWith(badValues + ": row 3:")) << ErrorText(form).toStdString();
    CloseErrorBox(form);
    EXPECT_EQ(Values[VTemp1].Value, 180);
    form.Session().StopThread();
}

// With QVS_SCREENSHOT_DIR set, plays the example schedule on a made-up clock and saves the trend
// window's tabs as PNG files there (the README's pictures).
TEST(KilnRunWindow, TrendWindowScreenshots) {
    const QByteArray target = qgetenv("QVS_SCREENSHOT_DIR");
    if (target.isEmpty()) GTEST_SKIP() << "QVS_SCREENSHOT_DIR not set";
    test::TestApp();
    struct : TKilnClock {
        double Seconds() const override { return now; }
        double now = 0;
    } clock;
    CommSetup.Address = 1;
    ConfigSetup.TipQVS = ModuleTypeExt;
    InitDevice(ModuleTypeExt);
    for (TSensorValue& v : Values) v.State = 2;
    TKilnDriver driver(clock);
    driver.Load((Examples + "softwood-schedule.toml").toStdString());
    driver.Play();
    TRefreshTick refresh;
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
    const char* names[] = {"trend-temp.png", "trend-emc.png", "trend-wood.png", "trend-woodtemp.png"};
    for (int tab = 0; tab < KilnPanelCount; ++tab) {
        trend.Tabs()->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        EXPECT_TRUE(trend.grab().save(QDir(QString::fromLocal8Bit(target)).filePath(names[tab])));
    }
}

}  // namespace
}  // namespace qvs
