// The window in English: every text a user can see has a translation, and without a chosen language
// the built-in texts stay as they are.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "app/line_fault_text.h"
#include "app/window_language.h"
#include "comm/com_thread.h"
#include "comm/exchange.h"
#include "settings/settings_records.h"
#include "ui/about_box.h"
#include "ui/app_text.h"
#include "ui/communications_dialog.h"
#include "ui/edit_dialog.h"
#include "ui/faults_window.h"
#include "ui/kiln_run_menu.h"
#include "ui/konfig_dialog.h"
#include "ui/main_window.h"
#include "ui/ui_main.h"
#include "ui/module_add_dialog.h"
#include "ui/notes_window.h"
#include "ui/rf_data_window.h"
#include "ui/traffic_window.h"
#include "ui/trend_chart.h"
#include "ui/trend_window.h"
#include "ui/window_language.h"
#include "ui_test_support.h"

namespace qvs {
namespace {

// The translation file's pairs: built-in text to English.
std::map<QString, QString> TranslationPairs() {
    QFile file(QStringLiteral(QVS_SOURCE_DIR "/translations/qvs-sim_en.ts"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::map<QString, QString> pairs;
    QXmlStreamReader xml(&file);
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"source") source = xml.readElementText();
        if (xml.name() == u"translation") pairs[source] = xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return pairs;
}

// Letters that only the built-in texts use: an unwrapped text shows itself by them.
bool LooksBuiltIn(const QString& text) {
    static const QRegularExpression letters(QStringLiteral("[čćšđžČĆŠĐŽ]"));
    return text.contains(letters);
}

// Every text of root and its children a user can read: titles, captions, items, headers,
// placeholders, menus and tooltips, shown or not yet shown.
std::set<QString> Texts(QWidget* root) {
    std::set<QString> texts;
    // An access key's marker is no part of the text.
    auto add = [&texts](QString text) {
        text.remove('&');
        if (!text.trimmed().isEmpty()) texts.insert(text);
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (w->isWindow()) add(w->windowTitle());
        add(w->toolTip());
        if (auto* label = qobject_cast<QLabel*>(w)) add(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w)) add(button->text());
        if (auto* box = qobject_cast<QGroupBox*>(w)) add(box->title());
        if (auto* edit = qobject_cast<QLineEdit*>(w)) add(edit->placeholderText());
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) add(combo->itemText(i));
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) add(tabs->tabText(i));
        }
        if (auto* table = qobject_cast<QTableView*>(w); table && table->model()) {
            for (int c = 0; c < table->model()->columnCount(); ++c)
                add(table->model()->headerData(c, Qt::Horizontal).toString());
        }
        if (auto* menu = qobject_cast<QMenu*>(w)) add(menu->title());
        if (auto* box = qobject_cast<QMessageBox*>(w)) add(box->text());
        if (auto* chart = qobject_cast<TTrendChart*>(w)) {
            add(chart->EmptyHint());
            add(chart->EndMarkText());
            add(chart->TimeTitle());
            for (const TTrendCurve& curve : chart->Curves()) add(curve.Name);
        }
        for (QAction* action : w->actions()) {
            add(action->text());
            if (action->toolTip() != action->text().remove('&')) add(action->toolTip());
        }
    }
    return texts;
}

// Texts that read the same in every language: names, the language menu that must be found in either,
// the protocol's command names, and list items that are values the settings file stores ("user").
bool NameOrCode(const QString& text) {
    static const std::set<QString> names = {
        "Plomvera", "QVS Sim Project", "QVS Simulator", "Jezik / Language", "Srpski", "English", "user"};
    static const QRegularExpression command(QStringLiteral("^0x[0-9A-F]{2} "));
    return names.count(text) != 0 || text.contains(command);
}

class TranslationTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override {
        form_.reset();
        InstallWindowLanguage("");
    }

    // A fresh main window with its child windows, started on the test folder's settings file; a second
    // module brings the module bar.
    TChildWindows Open(bool twoModules = false) {
        form_.reset();
        form_ = std::make_unique<TFormQVS>(run_);
        TChildWindows windows = CreateChildWindows(*form_);
        form_->TimerLed.stop();
        TSessionOptions options;
        options.RefreshIntervalMs = 10'000'000;
        options.RFCounterIntervalMs = 10'000'000;
        if (twoModules) options.ExtraModules.push_back({.Address = 2, .Type = 6});
        EXPECT_TRUE(form_->FormCreate({"-c" + dir_.filePath("qvs.cli").toStdString()}, options));
        return windows;
    }

    // The main window with every window it opens, each shown once so that it fills its texts.
    std::set<QString> WalkEverything(bool twoModules = false) {
        const TChildWindows windows = Open(twoModules);
        form_->show();
        // The log panel brings the delay captions and the other caption of its menu item.
        form_->MShowLog->trigger();
        for (QWidget* window : std::initializer_list<QWidget*>{windows.Communications, windows.Konfig,
                                                               windows.Edit, windows.RFData}) {
            window->show();
        }
        windows.About->ShowCentredOn(form_.get());
        windows.Napomene->FormShow(nullptr);
        (new TFormAddModule(form_->Session(), form_.get()))->show();
        form_->findChild<QAction*>("MFaults")->trigger();
        form_->findChild<QAction*>("MTraffic")->trigger();
        form_->findChild<QAction*>("MKilnTrends")->trigger();
        std::set<QString> texts = Texts(form_.get());
        for (QWidget* window : form_->findChildren<QWidget*>()) {
            if (window->isWindow()) window->hide();
        }
        return texts;
    }

    QTemporaryDir dir_;
    TRun run_{TComPacing{.IdleMs = 5, .RetryWaitMs = 5, .OpenMs = 1}};
    std::unique_ptr<TFormQVS> form_;
};

TEST_F(TranslationTest, english_leaves_no_built_in_text_in_any_window) {
    const std::map<QString, QString> pairs = TranslationPairs();
    ASSERT_FALSE(pairs.empty());
    const std::set<QString> builtIn = WalkEverything(true);
    ASSERT_TRUE(InstallWindowLanguage(EnglishLanguage));
    const std::set<QString> english = WalkEverything(true);

    for (const QString& text : english) {
        const auto pair = pairs.find(text);
        // A text the file translates differently must not show as it is.
        EXPECT_FALSE(pair != pairs.end() && pair->second != text) << "untranslated: " << text.toStdString();
        EXPECT_FALSE(LooksBuiltIn(text)) << "built-in text in English: " << text.toStdString();
        // A text that reads the same in both languages is either declared so in the file or is no word.
        if (builtIn.count(text) != 0 && pair == pairs.end() && !NameOrCode(text)) {
            EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[a-z]{3}"))))
                << "shown alike in both languages, not in the translation: " << text.toStdString();
        }
    }
    EXPECT_TRUE(english.count("Connect")) << "the connect button speaks English";
    EXPECT_TRUE(english.count("Line faults"));
    EXPECT_TRUE(english.count("Add module")) << "the module bar and its dialog are walked too";
}

TEST_F(TranslationTest, no_language_chosen_shows_the_built_in_texts) {
    std::map<QString, QString> english;
    for (const auto& [source, translation] : TranslationPairs()) {
        if (translation != source) english[translation] = source;
    }
    const std::set<QString> texts = WalkEverything();
    for (const QString& text : texts) {
        // "Temp" and a few names read alike; any other English text is a leak.
        EXPECT_TRUE(english.count(text) == 0 || texts.count(english[text]) != 0)
            << "English without a chosen language: " << text.toStdString();
    }
    EXPECT_TRUE(texts.count("Konekt"));
    EXPECT_TRUE(texts.count("Greške linije"));
    EXPECT_TRUE(form_->Session().Language().empty());
}

TEST_F(TranslationTest, language_menu_stores_the_choice_at_exit_and_srpski_takes_it_back) {
    auto settingsText = [this] {
        QFile file(dir_.filePath("qvs.cli"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // Where an offscreen window lands (its frame) is no business of the language.
        return QString::fromUtf8(file.readAll())
            .remove(QRegularExpression(QStringLiteral("(Left|Top)=-?\\d+\r\n")))
            .toStdString();
    };
    Open();
    form_->MExitClick();
    const std::string neverChosen = settingsText();
    ASSERT_EQ(neverChosen.find("Language"), std::string::npos);

    for (const char* item : {"MLanguageEnglish", "MLanguageSerbian"}) {
        Open();
        form_->findChild<QAction*>(item)->trigger();
        auto* note = form_->findChild<QMessageBox*>("LanguageNote");
        ASSERT_NE(note, nullptr) << item << ": the window says when the change shows";
        note->close();
        form_->MExitClick();
    }
    // English was stored, then taken back: the file reads as if no language had ever been chosen.
    EXPECT_EQ(settingsText(), neverChosen);

    Open();
    form_->findChild<QAction*>("MLanguageEnglish")->trigger();
    form_->MExitClick();
    EXPECT_NE(settingsText().find("\r\nLanguage=en\r\n"), std::string::npos);
    EXPECT_EQ(StoredWindowLanguage({"-c" + dir_.filePath("qvs.cli").toStdString()}), "en");
    // The menu ticks the language the window speaks: the stored one, or this run's --lang.
    ASSERT_TRUE(InstallWindowLanguage("en"));
    Open();
    EXPECT_TRUE(form_->findChild<QAction*>("MLanguageEnglish")->isChecked());
    InstallWindowLanguage("");
    Open();
    EXPECT_TRUE(form_->findChild<QAction*>("MLanguageSerbian")->isChecked()) << "--lang sr over a stored en";
    form_->findChild<QAction*>("MLanguageSerbian")->trigger();
    if (auto* note = form_->findChild<QMessageBox*>("LanguageNote")) note->close();
    EXPECT_TRUE(form_->findChild<QAction*>("MLanguageSerbian")->isChecked());
    form_->MExitClick();
    ASSERT_TRUE(InstallWindowLanguage("en"));
    Open();
    EXPECT_TRUE(form_->findChild<QAction*>("MLanguageEnglish")->isChecked()) << "--lang en, nothing stored";
}

// The error boxes of run files, value files and traffic traces speak the window's language, their titles
// included, whichever language the layer below wrote its message in.
TEST_F(TranslationTest, file_error_boxes_follow_the_language) {
    const QString run = dir_.filePath("run.toml");
    const QString csv = dir_.filePath("values.csv");
    const QString trace = dir_.filePath("trace.jsonl");
    const QString unwritable = dir_.filePath("no-such-folder/saved.jsonl");
    const std::map<QString, QByteArray> files = {
        {run, "title = \"x\"\nbogus = 1\n"},
        {csv, "panel,index,value,state,ready,error,follow\nfoo,1,2.0,active,1,0,0\n"},
        {trace, "not a record\n"},
    };
    for (const auto& [path, text] : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    struct Case {
        const char* name;
        std::function<void(TFormQVS&)> act;
        QString serbian;  // the whole message, or its end after a file position
        QString english;
    };
    const Case cases[] = {
        {"run_file_key", [&](TFormQVS& form) { form.KilnRunMenu().Open(run); }, ": bogus: nepoznat ključ",
         ": bogus: unknown key"},
        {"run_file_is_a_folder", [&](TFormQVS& form) { form.KilnRunMenu().Open(dir_.path()); },
         dir_.path() + ": to nije običan fajl", dir_.path() + ": not a regular file"},
        {"value_file_row", [&](TFormQVS& form) { form.KilnRunMenu().ImportValues(csv); },
         csv + ": red 2: panel \"foo\" nije temp, emc, wood ni woodtemp",
         csv + ": row 2: panel \"foo\" is not temp, emc, wood or woodtemp"},
        {"trace_file_is_a_folder", [&](TFormQVS& form) { form.FormTraffic->OpenTraceFile(dir_.path()); },
         "Ne mogu da pročitam fajl traga '" + dir_.path() + "'.",
         "Cannot read the trace file '" + dir_.path() + "'"},
        {"traffic_save",
         [&](TFormQVS&) {
             TTrafficLog log;
             TExchange exchange;
             exchange.Seq = 1;
             log.Add(exchange);
             TFormTraffic window(log);
             window.TimerRefreshTimer();
             window.SaveShownTo(unwritable);
         },
         "Ne mogu da upišem \"" + unwritable + "\": ", "Cannot write \"" + unwritable + "\": "},
    };
    for (const bool english : {false, true}) {
        ASSERT_TRUE(InstallWindowLanguage(english ? EnglishLanguage : ""));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (english ? " in English" : " in Serbian"));
            Open();
            QString title;
            QString text;
            // The traffic window's boxes are modal; the main window's stay open beside it.
            auto modal = test::OnNextModal<QMessageBox>([&](QMessageBox& box) {
                title = box.windowTitle();
                text = box.text();
                box.close();
            });
            c.act(*form_);
            QCoreApplication::processEvents();
            if (!*modal) {
                ASSERT_NE(form_->ErrorBox(), nullptr);
                title = form_->ErrorBox()->windowTitle();
                text = form_->ErrorBox()->text();
            }
            EXPECT_EQ(title, english ? "Error" : "Greška");
            const QString& expected = english ? c.english : c.serbian;
            EXPECT_TRUE(text.endsWith(expected) || text.startsWith(expected))
                << text.toStdString() << "\nexpected: " << expected.toStdString();
            if (english) {
                EXPECT_FALSE(LooksBuiltIn(text)) << text.toStdString();
            }
        }
    }
}

// Every message made in English below the window reads back as it was made when English is chosen, and
// differently (in the built-in words) otherwise: a wrong or missing translation shows here.
TEST(AppTextTest, messages_made_in_english_show_in_the_built_in_words_and_back) {
    test::TestApp();
    static const QRegularExpression placeholder(QStringLiteral("%([1-9])"));
    const auto filled = [](const char* text) {
        QString out = QString::fromUtf8(text);
        out.replace(placeholder, QStringLiteral("<part \\1>"));
        return out.toStdString();
    };
    const auto made = EnglishMadeTexts();
    ASSERT_FALSE(made.empty());
    for (const auto& [english, shown] : made) {
        InstallWindowLanguage("");
        EXPECT_EQ(ShownText(filled(english)).toStdString(), filled(shown)) << english;
        ASSERT_TRUE(InstallWindowLanguage(EnglishLanguage));
        EXPECT_EQ(ShownText(filled(english)).toStdString(), filled(english)) << english;
    }
    InstallWindowLanguage("");
}

// With QVS_SCREENSHOT_DIR set, saves the main window in English there (the README's picture).
TEST_F(TranslationTest, EnglishMainWindowScreenshot) {
    const QByteArray target = qgetenv("QVS_SCREENSHOT_DIR");
    if (target.isEmpty()) GTEST_SKIP() << "QVS_SCREENSHOT_DIR not set";
    ASSERT_TRUE(InstallWindowLanguage(EnglishLanguage));
    WalkEverything();
    form_->MShowLog->trigger();  // back to the window as it starts
    for (int panel = 0; panel < 3; ++panel) form_->Session().TimerRefreshTimer();
    form_->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form_->grab().save(QDir(QString::fromLocal8Bit(target)).filePath("main-window-en.png")));
}

TEST(AppTextTest, texts_from_below_the_window_are_translated_where_shown_and_nowhere_else) {
    test::TestApp();
    TLineFault busy;
    busy.Port = "/dev/ttyUSB0";
    busy.Stage = TLineStage::Open;
    busy.Error = EBUSY;
    busy.HolderPid = 42;
    busy.HolderName = "minicom";
    TLineFault gone = busy;
    gone.Error = EIO;
    gone.Stage = TLineStage::Read;
    const std::string texts[] = {
        "Konekt",
        LineFaultText(busy),
        LineFaultText(gone),
        "Ne mogu da upišem fajl \"/tmp/a b.cli\": Permission denied",
        "Pravilo \"delay:ms=0\": ključ \"ms\" mora biti ceo broj od 1 do 60000.",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(ShownText(text).toStdString(), text) << "no language chosen";
    }
    ASSERT_TRUE(InstallWindowLanguage(EnglishLanguage));
    for (const std::string& text : texts) {
        EXPECT_FALSE(LooksBuiltIn(ShownText(text))) << ShownText(text).toStdString();
    }
    EXPECT_EQ(ShownText(LineFaultText(busy)).toStdString(),
              "Port /dev/ttyUSB0: another program holds the port (process 42 minicom). Close that program or "
              "choose another port.");
    EXPECT_EQ(ShownText("Ne mogu da upišem fajl \"%1 x\": %2").toStdString(),
              "Cannot write the file \"%1 x\": %2")
        << "a filled-in part is never filled in again";
    EXPECT_EQ(
        ShownText("Pravilo \"delay:ms=0\": ključ \"ms\" mora biti ceo broj od 1 do 60000.").toStdString(),
        "Rule \"delay:ms=0\": key \"ms\" must be a whole number from 1 to 60000.");
    EXPECT_EQ(ShownText("a text nobody made").toStdString(), "a text nobody made");
    // The run log keeps the built-in words whatever the window shows.
    EXPECT_NE(LineFaultText(busy).find("port drži drugi program"), std::string::npos);
    InstallWindowLanguage("");
}

}  // namespace
}  // namespace qvs
