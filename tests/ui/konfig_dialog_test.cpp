/*
 * Checks the configuration dialog: which groups show for which type, and that every way of
 * closing, reject and the title bar included, hands back the whole choice, hidden parts too. The
 * fixture looks children up by object name. Type buttons are RGTip_<n>, and the tests show button
 * n standing for type n + 1.
 */
#include "ui/konfig_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QTimer>

#include "ui_test_support.h"

namespace qvs {
namespace {

class KonfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override { test::TestApp(); }

    // A missing child fails the test with its name, and nullptr is still returned after that
    // failure is recorded.
    template <typename W>
    W* Child(QWidget& dlg, const QString& name) {
        W* w = dlg.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QRadioButton* TypeItem(TFormKonfig& dlg, int index) {
        return Child<QRadioButton>(dlg, QString("RGTip_%1").arg(index));
    }
};

TEST_F(KonfigDialogTest, add_on_and_wood_type_show_only_for_their_types) {
    TFormKonfig dlg;
    dlg.SetChoice({.Type = 5, .AddOn = 0});
    dlg.FormShow();
    auto* addOns = Child<QGroupBox>(dlg, "RGDodaci");
    auto* woodType = Child<QComboBox>(dlg, "CBTipDrva");
    EXPECT_EQ(Child<QGroupBox>(dlg, "RGTip")->title(), "Tip QVS-a");
    EXPECT_EQ(TypeItem(dlg, 5)->text(), "RF");
    // Type 5 sits on button 4, because the index is the type minus one.
    EXPECT_EQ(dlg.TypeIndex(), 4);
    EXPECT_FALSE(addOns->isHidden());
    EXPECT_TRUE(woodType->isHidden());

    // Button 5 is type 6: the add-ons hide and the wood type shows.
    TypeItem(dlg, 5)->click();
    EXPECT_TRUE(addOns->isHidden());
    EXPECT_FALSE(woodType->isHidden());

    TypeItem(dlg, 0)->click();
    EXPECT_TRUE(addOns->isHidden());
    EXPECT_TRUE(woodType->isHidden());
}

TEST_F(KonfigDialogTest, closing_in_any_way_takes_the_choice) {
    TFormKonfig dlg;
    dlg.SetChoice({.Type = 5, .AddOn = 0, .WoodType = 2});
    dlg.FormShow();
    EXPECT_EQ(Child<QComboBox>(dlg, "CBTipDrva")->currentIndex(), 2);
    TypeItem(dlg, 5)->click();
    Child<QComboBox>(dlg, "CBTipDrva")->setCurrentIndex(4);
    Child<QRadioButton>(dlg, "RGDodaci_1")->setChecked(true);  // hidden, yet taken
    // reject still ends as Accepted, and the choice includes the hidden add-on.
    dlg.reject();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Choice().Type, 6);
    EXPECT_EQ(dlg.Choice().AddOn, 1);
    EXPECT_EQ(dlg.Choice().WoodType, 4);
}

TEST_F(KonfigDialogTest, stored_numbers_without_an_item_open_unselected_and_are_kept) {
    // Types 0 and 9 have no button, and add-on 3 has none either, while add-on 0 has one.
    for (const auto& [type, addOn] : {std::pair{0, 0}, std::pair{9, 3}}) {
        SCOPED_TRACE(type);
        TFormKonfig dlg;
        dlg.SetChoice({.Type = static_cast<std::uint8_t>(type),
                       .AddOn = static_cast<std::uint8_t>(addOn),
                       .WoodType = 7});
        dlg.FormShow();
        EXPECT_EQ(dlg.TypeIndex(), -1);
        // Add-ons 0 to 2 have buttons of the same index, and 3 opens unselected.
        EXPECT_EQ(dlg.AddOnIndex(), addOn <= 2 ? addOn : -1);
        dlg.accept();
        EXPECT_EQ(dlg.Choice().Type, type);
        EXPECT_EQ(dlg.Choice().AddOn, addOn);
        EXPECT_EQ(dlg.Choice().WoodType, 7);
    }
}

TEST_F(KonfigDialogTest, run_shows_the_given_choice_and_returns_the_title_bar_close) {
    TFormKonfig dlg;
    int shownWoodType = -1;
    // A zero-delay shot runs once Run's modal loop is going; close stands for the title bar's
    // close.
    QTimer::singleShot(0, &dlg, [&] {
        shownWoodType = Child<QComboBox>(dlg, "CBTipDrva")->currentIndex();
        TypeItem(dlg, 2)->click();
        dlg.close();
    });
    const TConfigChoice chosen = dlg.Run(QPoint(30, 30), {.Type = 6, .AddOn = 0, .WoodType = 2});
    EXPECT_EQ(shownWoodType, 2);
    // Button 2 gives type 3, the wood type shown at start stays 2, and the dialog sits at the
    // point passed to Run.
    EXPECT_EQ(chosen.Type, 3);
    EXPECT_EQ(chosen.WoodType, 2);
    EXPECT_EQ(dlg.pos(), QPoint(30, 30));
}

}  // namespace
}  // namespace qvs
