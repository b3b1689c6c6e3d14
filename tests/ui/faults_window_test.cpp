#include "ui/faults_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/fault_setup.h"
#include "app/run_log.h"
#include "comm/fault_rules.h"
#include "ui/ui_test_support.h"

namespace qvs {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the window's events until done says so, at most ten seconds.
void WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

// The window on a fault setup of its own, as the session hands it over.
TFaultsAccess AccessOf(TFaultSetup& setup, const std::string& file) {
    return {.Settings = [&setup] { return setup.Settings(); },
            .Seed = [&setup]() -> std::optional<std::uint64_t> {
                if (!setup.Configured()) return std::nullopt;
                return setup.Seed();
            },
            .Apply = [&setup, file](const TFaultSettings& settings) { setup.Apply(file, settings); },
            .Counts = [&setup] { return setup.FiredCounts(); }};
}

TEST(FaultsWindowTest, edits_are_checked_applied_saved_and_counted) {
    test::TestApp();
    char templ[] = "/tmp/qvs-ui-faults-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string file = (fs::path(templ) / "qvs.ini").string();
    std::ofstream(file, std::ios::binary) << "[Faults]\r\nEnabled=0\r\nSeed=3\r\nRule1=repeat\r\n";
    TRunLog log;
    TFaultRuleSet rules;
    TFaultSetup setup(log, rules);
    setup.Start(file, {});

    TFormFaults window;
    window.FormShow(AccessOf(setup, file));
    ASSERT_EQ(window.TRules->rowCount(), 1);
    EXPECT_EQ(window.TRules->item(0, 1)->text(), "repeat");
    EXPECT_EQ(window.ESeed->text(), "3");
    EXPECT_FALSE(window.CBEnabled->isChecked());

    // A bad rule: a message box, and neither the file nor the line changes.
    window.BAddClick();
    window.TRules->item(1, 1)->setText("delay:ms=0");
    window.BUpClick();
    window.CBEnabled->setChecked(true);
    const std::string before = ReadFile(file);
    auto opened = test::OnNextModal<QMessageBox>([](QMessageBox& box) {
        EXPECT_NE(box.text().toStdString().find("\"ms\""), std::string::npos);
        box.accept();
    });
    EXPECT_FALSE(window.BApplyClick());
    EXPECT_TRUE(*opened);
    // The refused rule is marked on its row, with the reason at hand.
    EXPECT_TRUE(window.RowMarkedBad(0));
    EXPECT_NE(window.TRules->item(0, 1)->toolTip().toStdString().find("\"ms\""), std::string::npos);
    EXPECT_FALSE(window.RowMarkedBad(1));
    EXPECT_FALSE(window.LHelp->text().isEmpty());
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_FALSE(rules.Enabled());

    window.TRules->item(0, 1)->setText("delay:ms=5");
    EXPECT_FALSE(window.RowMarkedBad(0)) << "a mended rule loses its mark as it is typed";
    window.TRules->item(1, 0)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(window.BApplyClick());
    EXPECT_NE(
        ReadFile(file).find("Enabled=1\r\nSeed=3\r\nRule1=delay:ms=5\r\nRule2=repeat\r\nRule2Enabled=0\r\n"),
        std::string::npos)
        << ReadFile(file);
    EXPECT_TRUE(rules.Enabled());
    ASSERT_TRUE(rules.Choose(1, 0x51).has_value());
    // The count follows on the window's refresh timer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (window.TRules->item(0, 2)->text() != "1" && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(window.TRules->item(0, 2)->text(), "1");

    // Counts go with their rules when rows move or go; a new row has none until applied.
    window.TRules->setCurrentCell(0, 1);
    window.BDownClick();
    window.BAddClick();
    WaitFor([&] { return window.TRules->item(1, 2)->text() == "1"; });
    EXPECT_EQ(window.TRules->item(1, 1)->text(), "delay:ms=5");
    EXPECT_EQ(window.TRules->item(0, 2)->text(), "0");
    EXPECT_EQ(window.TRules->item(2, 2)->text(), "");
    window.TRules->setCurrentCell(0, 1);
    window.BRemoveClick();
    EXPECT_EQ(window.TRules->rowCount(), 2);
    WaitFor([&] { return window.TRules->item(0, 2)->text() == "1"; });
    EXPECT_EQ(window.TRules->item(0, 2)->text(), "1");
    EXPECT_EQ(window.TRules->item(1, 2)->text(), "");

    fs::remove_all(templ);
}

// Before any rule was set up there is no seed to show: the field is empty and says a fresh one comes.
TEST(FaultsWindowTest, no_seed_is_shown_before_one_is_in_use) {
    test::TestApp();
    char templ[] = "/tmp/qvs-ui-faults-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string file = (fs::path(templ) / "qvs.ini").string();
    TRunLog log;
    TFaultRuleSet rules;
    TFaultSetup setup(log, rules);
    setup.Start(file, {});
    TFormFaults window;
    window.FormShow(AccessOf(setup, file));
    EXPECT_EQ(window.ESeed->text(), "");
    EXPECT_EQ(window.ESeed->placeholderText(), "novo pri primeni");
    window.close();
    fs::remove_all(templ);
}

}  // namespace
}  // namespace qvs
