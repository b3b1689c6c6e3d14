#pragma once

#include <QObject>

class QAction;
class QMainWindow;
class QMenu;

namespace qvs {

// "Jezik / Language" at the end of the menu bar: Srpski or English, stored in [View] Language with
// the other view settings at the orderly exit, and shown from the next start. Its texts are the same
// in both languages, so that a user who reads neither finds the way back.
class TLanguageMenu : public QObject {
    Q_OBJECT
public:
    explicit TLanguageMenu(QMainWindow* window);

    QMenu* Menu;
    QAction* MSerbian;
    QAction* MEnglish;

private:
    void Choose(const char* language);
    void ShowStoredChoice();

    QMainWindow* window_;
};

}  // namespace qvs
