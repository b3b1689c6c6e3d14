#include "ui/language_menu.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "app/window_language.h"
#include "app/session.h"

namespace qvs {

namespace {

// Both languages at once: the note must be readable whichever one the user just left.
constexpr const char* NextStartNote =
    "Jezik prozora se menja pri sledećem pokretanju programa (posle \"Izlaz\").\n"
    "The window's language changes at the next start (after \"Izlaz\" / Exit).";

}  // namespace

TLanguageMenu::TLanguageMenu(QMainWindow* window, TSession& session)
    : QObject(window), window_(window), session_(session) {
    Menu = window->menuBar()->addMenu(QStringLiteral("Jezik / Language"));
    Menu->setObjectName("MLanguageMenu");
    auto* group = new QActionGroup(this);
    MSerbian = Menu->addAction(QStringLiteral("Srpski"));
    MSerbian->setObjectName("MLanguageSerbian");
    MEnglish = Menu->addAction(QStringLiteral("English"));
    MEnglish->setObjectName("MLanguageEnglish");
    for (QAction* action : {MSerbian, MEnglish}) {
        action->setCheckable(true);
        group->addAction(action);
    }
    connect(MSerbian, &QAction::triggered, this, [this] { Choose(""); });
    connect(MEnglish, &QAction::triggered, this, [this] { Choose(EnglishLanguage); });
    // The stored choice is loaded after the menu is built, and may differ from this run's --lang.
    connect(Menu, &QMenu::aboutToShow, this, [this] { ShowStoredChoice(); });
    ShowStoredChoice();
}

void TLanguageMenu::ShowStoredChoice() {
    // The language the window speaks (--lang may differ from the stored one), until the user picks
    // one for the next start.
    const bool englishShown =
        QCoreApplication::translate("qvs::TFormQVS", "Izlaz") != QString::fromUtf8("Izlaz");
    const bool english = chosen_ ? session_.Language() == EnglishLanguage : englishShown;
    (english ? MEnglish : MSerbian)->setChecked(true);
}

void TLanguageMenu::Choose(const char* language) {
    const bool changed = session_.SetLanguage(language);
    chosen_ = true;
    ShowStoredChoice();
    if (!changed) return;
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Jezik / Language"),
                                QString::fromUtf8(NextStartNote), QMessageBox::Ok, window_);
    box->setObjectName("LanguageNote");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace qvs
