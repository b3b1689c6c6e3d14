#include "ui/konfig_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QTimer>
#include <optional>

#include "app/run_log.h"
#include "device/device_memory.h"
#include "device/rf_texts.h"
#include "device/value_publishing.h"
#include "device/value_table.h"
#include "ui/rf_data_window.h"
#include "ui_test_support.h"

namespace qvs {
namespace {

// What the main window would be told.
struct TEffects {
    std::optional<bool> WoodTemps;
    std::optional<std::pair<bool, bool>> RFMenu;
    int Applied = 0;

    void Watch(TFormKonfig& dlg) {
        QObject::connect(&dlg, &TFormKonfig::WoodTempsVisibleChanged, [this](bool v) { WoodTemps = v; });
        QObject::connect(&dlg, &TFormKonfig::RFDataMenuChanged, [this](bool e, bool c) { RFMenu = {e, c}; });
        QObject::connect(&dlg, &TFormKonfig::ConfigurationApplied, [this] { ++Applied; });
    }
};

class KonfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        savedAddress = CommSetup.Address;
        savedRFId = RFId;
        config = {"Config", 5, 0};
    }
    void TearDown() override {
        CommSetup.Address = savedAddress;
        RFId = savedRFId;
        InitDevice(ConfigDefault.TipQVS);
    }

    template <typename W>
    W* Child(QWidget& dlg, const QString& name) {
        W* w = dlg.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QRadioButton* TypeItem(TFormKonfig& dlg, int index) {
        return Child<QRadioButton>(dlg, QString("RGTip_%1").arg(index));
    }

    TConfig config;
    std::uint8_t savedAddress = 0;
    std::array<std::string, RFIdCount> savedRFId;
};

TEST_F(KonfigDialogTest, add_on_and_wood_type_show_only_for_their_types) {
    TFormKonfig dlg(nullptr, &config);
    dlg.FormShow();
    auto* addOns = Child<QGroupBox>(dlg, "RGDodaci");
    auto* woodType = Child<QComboBox>(dlg, "CBTipDrva");
    EXPECT_EQ(Child<QGroupBox>(dlg, "RGTip")->title(), "Tip QVS-a");
    EXPECT_EQ(TypeItem(dlg, 5)->text(), "RF");
    EXPECT_EQ(dlg.TypeIndex(), 4);
    EXPECT_FALSE(addOns->isHidden());
    EXPECT_TRUE(woodType->isHidden());

    TypeItem(dlg, 5)->click();
    EXPECT_TRUE(addOns->isHidden());
    EXPECT_FALSE(woodType->isHidden());

    TypeItem(dlg, 0)->click();
    EXPECT_TRUE(addOns->isHidden());
    EXPECT_TRUE(woodType->isHidden());
}

TEST_F(KonfigDialogTest, closing_in_any_way_takes_the_choice) {
    TFormKonfig dlg(nullptr, &config);
    dlg.FWoodType = 2;
    dlg.FormShow();
    EXPECT_EQ(Child<QComboBox>(dlg, "CBTipDrva")->currentIndex(), 2);
    TypeItem(dlg, 5)->click();
    Child<QComboBox>(dlg, "CBTipDrva")->setCurrentIndex(4);
    Child<QRadioButton>(dlg, "RGDodaci_1")->setChecked(true);  // hidden, yet taken
    dlg.reject();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(config.TipQVS, 6);
    EXPECT_EQ(config.Dodaci, 1);
    EXPECT_EQ(dlg.FWoodType, 4);
}

TEST_F(KonfigDialogTest, stored_numbers_without_an_item_open_unselected_and_are_kept) {
    for (const auto& [type, addOn] : {std::pair{0, 0}, std::pair{9, 3}}) {
        SCOPED_TRACE(type);
        config.TipQVS = static_cast<std::uint8_t>(type);
        config.Dodaci = static_cast<std::uint8_t>(addOn);
        TFormKonfig dlg(nullptr, &config);
        dlg.FWoodType = 7;
        dlg.FormShow();
        EXPECT_EQ(dlg.TypeIndex(), -1);
        EXPECT_EQ(dlg.AddOnIndex(), addOn <= 2 ? addOn : -1);
        dlg.accept();
        EXPECT_EQ(config.TipQVS, type);
        EXPECT_EQ(config.Dodaci, addOn);
        EXPECT_EQ(dlg.FWoodType, 7);
    }
}

TEST_F(KonfigDialogTest, rf_type_restores_serials_and_starts_the_counter_timer) {
    TFRFData rfWindow;
    rfWindow.StopRFTimer();
    TFormKonfig dlg(nullptr, &config);
    dlg.SetRFWindow(&rfWindow);
    TEffects effects;
    effects.Watch(dlg);
    CommSetup.Address = 9;
    RFId[4] = "1.2.3.4";
    config.TipQVS = 6;
    dlg.FWoodType = 0;  // "EMC" keeps the default group

    dlg.ApplyConfiguration();
    EXPECT_EQ(DevType.load(), 6);
    EXPECT_EQ(CommSetup.Address.load(), 2);
    EXPECT_EQ(SerialToText(5), "1.2.3.4");
    EXPECT_EQ(RFSensors[4].Sts.load(), 1);
    EXPECT_EQ(GetWoodType(), 3);
    EXPECT_TRUE(rfWindow.RFTimerActive());
    EXPECT_EQ(effects.WoodTemps, false);
    EXPECT_EQ(effects.RFMenu, std::pair(true, false));
    EXPECT_EQ(effects.Applied, 1);
    EXPECT_EQ(RunLog.Lines().back(), "QVS: 6");

    // With the window shown the menu item keeps its check mark.
    rfWindow.show();
    dlg.FWoodType = 2;
    dlg.ApplyConfiguration();
    EXPECT_EQ(effects.RFMenu, std::pair(true, true));
    EXPECT_EQ(GetWoodType(), 2);
    rfWindow.hide();
}

TEST_F(KonfigDialogTest, other_type_hides_the_rf_window_and_stops_its_timer) {
    TFRFData rfWindow;
    rfWindow.show();
    bool windowShown = true;
    QObject::connect(&rfWindow, &TFRFData::VisibilityChanged, [&](bool v) { windowShown = v; });
    TFormKonfig dlg(nullptr, &config);
    dlg.SetRFWindow(&rfWindow);
    TEffects effects;
    effects.Watch(dlg);
    CommSetup.Address = 9;
    config.TipQVS = 3;

    dlg.ApplyConfiguration();
    EXPECT_EQ(DevType.load(), 3);
    EXPECT_EQ(CommSetup.Address.load(), 1);
    EXPECT_FALSE(rfWindow.isVisible());
    EXPECT_FALSE(windowShown);
    EXPECT_FALSE(rfWindow.RFTimerActive());
    EXPECT_EQ(effects.RFMenu, std::pair(false, false));
    EXPECT_EQ(effects.WoodTemps, false);
    EXPECT_EQ(RunLog.Lines().back(), "QVS: 3");
}

TEST_F(KonfigDialogTest, wood_temperatures_show_for_type_5_with_its_add_on) {
    struct Case {
        int type;
        int addOn;
        bool shown;
    };
    for (const Case& c : {Case{5, 2, true}, Case{5, 1, false}, Case{4, 2, false}}) {
        config.TipQVS = static_cast<std::uint8_t>(c.type);
        config.Dodaci = static_cast<std::uint8_t>(c.addOn);
        TFormKonfig dlg(nullptr, &config);
        TEffects effects;
        effects.Watch(dlg);
        dlg.ApplyConfiguration();
        EXPECT_EQ(effects.WoodTemps, c.shown) << c.type << "/" << c.addOn;
    }
}

TEST_F(KonfigDialogTest, run_shows_the_device_wood_type_and_applies_the_title_bar_close) {
    InitDevice(6);
    SetWoodType(2);
    config.TipQVS = 6;
    TFormKonfig dlg(nullptr, &config);
    int shownWoodType = -1;
    QTimer::singleShot(0, &dlg, [&] {
        shownWoodType = Child<QComboBox>(dlg, "CBTipDrva")->currentIndex();
        TypeItem(dlg, 2)->click();
        dlg.close();
    });
    dlg.Run(QPoint(30, 30));
    EXPECT_EQ(shownWoodType, 2);
    EXPECT_EQ(config.TipQVS, 3);
    EXPECT_EQ(DevType.load(), 3);
    EXPECT_EQ(dlg.pos(), QPoint(30, 30));
}

}  // namespace
}  // namespace qvs
