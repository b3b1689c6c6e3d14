#include "ui/edit_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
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

// Typing as a user does: one key event a character.
void Type(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

void Press(QWidget* field, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
}

class EditDialogTest : public ::testing::Test {
protected:
    QApplication& app_ = test::TestApp();  // before the widgets
    TFormEdit dialog_;
};

// The state is matched without its leading blank and letter case; text that names no state keeps
// the dialog open with a message instead of storing state -1.
TEST_F(EditDialogTest, accepting_stores_tenths_rounded_and_the_chosen_state) {
    struct Case {
        const char* name;
        const char* shown;
        const char* stateText;
        std::int16_t value;
        std::int32_t state;  // -1: refused
    };
    const Case cases[] = {
        {"one_decimal", "21.5", " aktivna", 215, 2},
        {"lowest", "-100", "isključen", -1000, 0},
        {"highest", "1200.0", " pasivna", 12000, 1},
        {"state_typed_without_its_blank", "3", "aktivna", 30, 2},
        {"state_typed_in_capitals", "3", "PASIVNA ", 30, 1},
        {"typed_text_matches_nothing", "3.0", "kvar", 30, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSensorValue entry = Entry(0, 2, false, false);
        bool refusedWithMessage = false;
        OnNextModal<TFormEdit>([&](TFormEdit& edit) {
            edit.EditValue->setText(c.shown);
            edit.CBState->setEditText(c.stateText);
            edit.CBReady->setChecked(true);
            edit.BOK->click();
            if (!edit.isVisible()) return;
            refusedWithMessage = edit.LError->isVisible() &&
                                 edit.LError->text() == "\"kvar\" nije stanje senzora: izaberite isključen, "
                                                        "pasivna ili aktivna.";
            edit.BJOK->click();
        });
        EXPECT_EQ(dialog_.Execute(entry, QPoint(10, 10)), c.state >= 0);
        if (c.state < 0) {
            EXPECT_TRUE(refusedWithMessage);
            EXPECT_EQ(entry.State, 2);
            continue;
        }
        EXPECT_EQ(entry.Value, c.value);
        EXPECT_EQ(entry.State, c.state);
        EXPECT_TRUE(entry.Ready);
    }
}

TEST_F(EditDialogTest, discarding_changes_nothing) {
    TSensorValue entry = Entry(123, 1, true, false);
    OnNextModal<TFormEdit>([](TFormEdit& edit) {
        EXPECT_EQ(edit.windowTitle(), "Promena");
        edit.EditValue->setText("99.9");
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
        EXPECT_EQ(edit.EditValue->text().replace(',', '.'), "-5.5");
        EXPECT_EQ(edit.CBState->currentText(), "isključen");
        EXPECT_FALSE(edit.CBReady->isChecked());
        EXPECT_TRUE(edit.CBError->isChecked());
        edit.BOK->click();
    });
    dialog_.Execute(first, QPoint(10, 10));
    ASSERT_EQ(first.State, 0);

    // A state outside the list (a hand-edited file) opens with no item and, untouched, stays as it was.
    first.State = -1;
    OnNextModal<TFormEdit>([](TFormEdit& edit) {
        EXPECT_EQ(edit.CBState->currentIndex(), -1);
        EXPECT_EQ(edit.SelectedState(), -1);
        edit.BOK->click();
    });
    dialog_.Execute(first, QPoint(10, 10));
    EXPECT_EQ(first.State, -1);
}

// Every keystroke reaches the field, whatever the range; the point and the comma both mark the
// decimals; a value out of range or no number keeps the dialog open with a message and stores nothing.
TEST_F(EditDialogTest, typed_text_is_taken_whole_or_refused_with_a_message) {
    struct Case {
        const char* typed;
        int stored;  // tenths, or 0 with message set
        const char* message;
    };
    const Case cases[] = {
        {"12,5", 125, nullptr},
        {"12.5", 125, nullptr},
        {" -12,0 ", -120, nullptr},
        {"1300", 0, "1300 je van opsega: vrednost je od -100 do 1200."},
        {"-120.0", 0, "-120.0 je van opsega: vrednost je od -100 do 1200."},
        {"99999", 0, "99999 je van opsega: vrednost je od -100 do 1200."},
        {"abc", 0, "\"abc\" nije broj sa najviše jednom decimalom."},
        {"", 0, "\"\" nije broj sa najviše jednom decimalom."},
        {"12.55", 0, "\"12.55\" nije broj sa najviše jednom decimalom."},
        {"1.200,5", 0, "\"1.200,5\" nije broj sa najviše jednom decimalom."},
    };
    for (const Case& c : cases) {
        TSensorValue entry = Entry(77, 1, false, false);
        bool accepted = true;
        OnNextModal<TFormEdit>([&](TFormEdit& edit) {
            edit.EditValue->clear();
            Type(edit.EditValue, QString::fromUtf8(c.typed));
            EXPECT_EQ(edit.EditValue->text(), QString::fromUtf8(c.typed)) << "no keystroke dropped";
            Press(edit.EditValue, Qt::Key_Return);
            if (c.message == nullptr) return;  // accepted, closed
            EXPECT_TRUE(edit.isVisible()) << c.typed << ": stays open";
            EXPECT_FALSE(edit.LError->isHidden()) << c.typed;
            EXPECT_EQ(edit.LError->text(), QString::fromUtf8(c.message));
            edit.BOK->click();  // asking again changes nothing
            EXPECT_TRUE(edit.isVisible()) << c.typed;
            edit.BJOK->click();
            accepted = false;
        });
        EXPECT_EQ(dialog_.Execute(entry, QPoint(10, 10)), accepted) << c.typed;
        EXPECT_EQ(entry.Value, c.message == nullptr ? c.stored : 77) << c.typed;
    }

    // The message goes with the next opening, and the arrow keys step by a tenth within the range.
    TSensorValue entry = Entry(11999, 1, false, false);
    OnNextModal<TFormEdit>([&](TFormEdit& edit) {
        EXPECT_TRUE(edit.LError->isHidden());
        Press(edit.EditValue, Qt::Key_Up);
        Press(edit.EditValue, Qt::Key_Up);
        edit.BOK->click();
    });
    EXPECT_TRUE(dialog_.Execute(entry, QPoint(10, 10)));
    EXPECT_EQ(entry.Value, 12000);
}

}  // namespace
}  // namespace qvs
