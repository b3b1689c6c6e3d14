/*
 * Tests the notes window, the line splitter and the about box against real files and widgets.
 * NotesWindowTest points the notes window at a file in a fresh temporary directory, so each test
 * decides whether the file exists, what it holds and its permissions before FormShow loads it. The
 * notes tests check when closing writes the file back, with which line ends, and that the menu
 * item's check mark follows the window. The about box test checks its labels against the version
 * values and its placement over its owner.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "app/version_info.h"
#include "ui/about_box.h"
#include "ui/notes_window.h"
#include "ui_test_support.h"

namespace qvs {
namespace {

// A missing or unreadable file gives an empty array, so a file that was never written compares as
// empty.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class NotesWindowTest : public ::testing::Test {
protected:
    QApplication& app_ = test::TestApp();  // before the widgets
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Set after dir_ is known valid, so every FormShow reads and writes inside the temporary
        // directory.
        notes_.SetFileName(Path());
    }
    QString Path() const { return dir_.filePath("Readme.txt"); }

    QTemporaryDir dir_;
    TFNapomene notes_;
    QAction item_{"Napomene"};
};

TEST_F(NotesWindowTest, without_a_file_shows_the_built_in_text_and_creates_none) {
    EXPECT_EQ(notes_.windowTitle(), "Napomene");
    item_.setCheckable(true);
    item_.setChecked(true);
    notes_.FormShow(&item_);
    EXPECT_EQ(notes_.MemoNapomene->toPlainText(), "\nPlomvera");

    notes_.MemoNapomene->appendPlainText("moja napomena");
    notes_.close();
    // Closing with edits but no file writes nothing, and closing unchecks the menu item that
    // FormShow was given.
    EXPECT_FALSE(QFile::exists(Path()));
    EXPECT_FALSE(item_.isChecked());

    // Edits without a file last until the next opening.
    notes_.FormShow(&item_);
    EXPECT_TRUE(notes_.MemoNapomene->toPlainText().endsWith("moja napomena"));
}

TEST_F(NotesWindowTest, an_existing_file_is_shown_and_rewritten_only_when_edited) {
    WriteAll(Path(), "prva\nčšđ\n");
    notes_.FormShow(&item_);
    // The file's trailing line break adds no empty last line to the memo.
    EXPECT_EQ(notes_.MemoNapomene->toPlainText(), "prva\nčšđ");
    EXPECT_FALSE(notes_.Modified());
    notes_.close();
    EXPECT_EQ(ReadAll(Path()), "prva\nčšđ\n");  // not even rewritten

    notes_.FormShow(&item_);
    notes_.MemoNapomene->appendPlainText("treća");
    notes_.close();
    // Once edited, the whole text is written with CRLF after every line, the last included, even
    // though the file was read with bare LF.
    EXPECT_EQ(ReadAll(Path()), "prva\r\nčšđ\r\ntreća\r\n");
}

TEST_F(NotesWindowTest, every_opening_reloads_the_file) {
    WriteAll(Path(), "stari tekst\r\n");
    notes_.FormShow(&item_);
    notes_.close();
    WriteAll(Path(), "novi tekst\r\n");
    notes_.FormShow(&item_);
    EXPECT_EQ(notes_.MemoNapomene->toPlainText(), "novi tekst");
}

// The read-me is the user's: a rewrite keeps its owner and mode, and a read-only one stays as it is.
TEST_F(NotesWindowTest, rewriting_keeps_the_owner_and_mode_and_spares_a_read_only_file) {
    WriteAll(Path(), "prva\r\n");
    const QByteArray path = Path().toLocal8Bit();
    // Only root can give the file to another owner, so the ownership check runs just then; the
    // mode check runs for everyone.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.constData(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(path.constData(), 0640), 0);
    notes_.FormShow(&item_);
    notes_.MemoNapomene->appendPlainText("druga");
    notes_.close();
    EXPECT_EQ(ReadAll(Path()), "prva\r\ndruga\r\n");
    struct stat info {};
    ASSERT_EQ(stat(path.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
    }

    // With the file read-only, closing after an edit must leave its contents as the previous write
    // left them.
    ASSERT_EQ(chmod(path.constData(), 0444), 0);
    notes_.FormShow(&item_);
    notes_.MemoNapomene->appendPlainText("treća");
    notes_.close();
    EXPECT_EQ(ReadAll(Path()), "prva\r\ndruga\r\n");
}

TEST(SplitTextLinesTest, any_line_break_ends_a_line_and_a_final_one_adds_none) {
    EXPECT_EQ(SplitTextLines("a\r\nb\nc\rd"), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(SplitTextLines("a\r\n"), QStringList({"a"}));
    // Two CRLFs give two empty lines, and the empty string gives no lines at all.
    EXPECT_EQ(SplitTextLines("\r\n\r\n"), QStringList({"", ""}));
    EXPECT_EQ(SplitTextLines(""), QStringList());
}

TEST(AboutBoxTest, shows_the_version_strings_centred_on_its_owner) {
    test::TestApp();
    QWidget owner;
    owner.setGeometry(100, 100, 650, 332);
    owner.show();
    TFormAbout about(&owner);
    about.ShowCentredOn(&owner);

    EXPECT_EQ(about.windowTitle(), "O programu");
    EXPECT_EQ(about.LabelName->text(), "QVS Simulator");
    EXPECT_EQ(about.LabelVerzija->text(),
              QString::fromStdString("Verzija: " + GetVersionValue("FileVersion")));
    EXPECT_EQ(about.LabelProizvodjac->text(), QString::fromStdString(GetVersionValue("CompanyName")));
    EXPECT_EQ(about.LabelAutorskoPravo->text(), QString::fromStdString(GetVersionValue("LegalCopyright")));
    EXPECT_EQ(about.LabelZastitniZnak->text(), "Plomvera");
    EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
    // Allows up to two pixels between the two frame centres, measured as the sum of the x and y
    // offsets.
    EXPECT_LE((about.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);

    // Choosing it again while it is open keeps the one box where it is.
    const QPoint at = about.pos();
    // Moving the owner first shows that a second call while the box is open does not re-centre it.
    owner.move(300, 300);
    about.ShowCentredOn(&owner);
    EXPECT_TRUE(about.isVisible());
    EXPECT_EQ(about.pos(), at);
}

}  // namespace
}  // namespace qvs
