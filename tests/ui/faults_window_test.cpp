#include "ui/faults_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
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

TEST(FaultsWindowTest, edits_are_checked_applied_saved_and_counted) {
    test::TestApp();
    char templ[] = "/tmp/qvs-ui-faults-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string file = (fs::path(templ) / "qvs.ini").string();
    std::ofstream(file, std::ios::binary) << "[Faults]\r\nEnabled=0\r\nSeed=3\r\nRule1=repeat\r\n";
    RunLog.Clear();
    TFaultSetup setup;
    setup.Start(file, {});

    TFormFaults window;
    window.FormShow(setup, file);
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
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_FALSE(FaultRules.Enabled());

    window.TRules->item(0, 1)->setText("delay:ms=5");
    window.TRules->item(1, 0)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(window.BApplyClick());
    EXPECT_NE(
        ReadFile(file).find("Enabled=1\r\nSeed=3\r\nRule1=delay:ms=5\r\nRule2=repeat\r\nRule2Enabled=0\r\n"),
        std::string::npos)
        << ReadFile(file);
    EXPECT_TRUE(FaultRules.Enabled());
    ASSERT_TRUE(FaultRules.Choose(1, 0x51).has_value());
    // The count follows on the window's refresh timer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (window.TRules->item(0, 2)->text() != "1" && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(window.TRules->item(0, 2)->text(), "1");

    window.TRules->setCurrentCell(0, 1);
    window.BRemoveClick();
    EXPECT_EQ(window.TRules->rowCount(), 1);

    FaultRules.SetEnabled(false);
    FaultRules.SetRules({}, 0);
    fs::remove_all(templ);
}

}  // namespace
}  // namespace qvs
