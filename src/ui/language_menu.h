#pragma once

#include <QObject>

class QAction;
class QMainWindow;
class QMenu;

namespace qvs {

class TSession;

// "Jezik / Language" at the end of the menu bar: Srpski or English, stored in [View] Language with
// the other view settings at the orderly exit, and shown from the next start. Its texts are the same
// in both languages, so that a user who reads neither finds the way back.
class TLanguageMenu : public QObject {
    Q_OBJECT
public:
    TLanguageMenu(QMainWindow* window, TSession& session);

    QMenu* Menu;
    QAction* MSerbian;
    QAction* MEnglish;

    // Checks the language the window shows, or the one chosen for the next start once the user chose.
    void ShowStoredChoice();

private:
    void Choose(const char* language);

    QMainWindow* window_;
    TSession& session_;
    bool chosen_ = false;
};

}  // namespace qvs
