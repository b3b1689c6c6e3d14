#include "ui/edit_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>

#include "ui_test_support.h"

namespace qvs {
namespace {

using test::OnNextModal;

TSensorValue Entry(std::int16_t value, std::int32_t state, bool ready, bool error) {
    TSensorValue entry;
    entry.Value = value;
    entry.State = state;
    entry.Ready = ready;
    entry.Error = error;
    return entry;
}

class EditDialogTest : public ::testing::Test {
protected:
    QApplication& app_ = test::TestApp();  // before the widgets
    TFormEdit dialog_;
};

TEST_F(EditDialogTest, accepting_stores_tenths_rounded_and_the_chosen_state) {
    struct Case {
        const char* name;
        double shown;
        const char* stateText;
        std::int16_t value;
        std::int32_t state;
    };
    const Case cases[] = {
        {"one_decimal", 21.5, " aktivna", 215, 2},
        {"lowest", -100.0, "isključen", -1000, 0},
        {"highest", 1200.0, " pasivna", 12000, 1},
        {"state_without_its_blank_matches_nothing", 3.0, "aktivna", 30, -1},
        {"typed_text_matches_nothing", 3.0, "kvar", 30, -1},
    };
    for (const Case& c : cases) {
        TSensorValue entry = Entry(0, 2, false, false);
        OnNextModal<TFormEdit>([&](TFormEdit& edit) {
            edit.EditValue->setValue(c.shown);
            edit.CBState->setEditText(c.stateText);
            edit.CBReady->setChecked(true);
            edit.BOK->click();
        });
        EXPECT_TRUE(dialog_.Execute(entry, QPoint(10, 10))) << c.name;
        EXPECT_EQ(entry.Value, c.value) << c.name;
        EXPECT_EQ(entry.State, c.state) << c.name;
        EXPECT_TRUE(entry.Ready) << c.name;
    }
}

TEST_F(EditDialogTest, discarding_changes_nothing) {
    TSensorValue entry = Entry(123, 1, true, false);
    OnNextModal<TFormEdit>([](TFormEdit& edit) {
        EXPECT_EQ(edit.windowTitle(), "Promena");
        edit.EditValue->setValue(99.9);
        edit.CBError->setChecked(true);
        edit.BJOK->click();
    });
    EXPECT_FALSE(dialog_.Execute(entry, QPoint(10, 10)));
    EXPECT_EQ(entry.Value, 123);
    EXPECT_EQ(entry.State, 1);
    EXPECT_FALSE(entry.Error);
}

TEST_F(EditDialogTest, every_opening_fills_all_controls_from_the_entry) {
    TSensorValue first = Entry(-55, 0, false, true);
    OnNextModal<TFormEdit>([](TFormEdit& edit) {
        EXPECT_DOUBLE_EQ(edit.EditValue->value(), -5.5);
        EXPECT_EQ(edit.CBState->currentText(), "isključen");
        EXPECT_FALSE(edit.CBReady->isChecked());
        EXPECT_TRUE(edit.CBError->isChecked());
        edit.CBState->setEditText("nešto");
        edit.BOK->click();
    });
    dialog_.Execute(first, QPoint(10, 10));
    ASSERT_EQ(first.State, -1);

    // A state outside the list opens with no item and stays outside.
    OnNextModal<TFormEdit>([](TFormEdit& edit) {
        EXPECT_EQ(edit.CBState->currentIndex(), -1);
        EXPECT_EQ(edit.SelectedState(), -1);
        edit.BOK->click();
    });
    dialog_.Execute(first, QPoint(10, 10));
    EXPECT_EQ(first.State, -1);
}

}  // namespace
}  // namespace qvs
