#include "ui/window_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "app/window_language.h"

namespace qvs {

namespace {

// Qt's own texts (standard buttons, file dialogs) in the window's language, where the system has
// them; without them Qt shows its built-in English.
void InstallQtLanguage(const std::string& language) {
    static QTranslator* qt = nullptr;
    if (qt != nullptr) {
        QCoreApplication::removeTranslator(qt);
        delete qt;
        qt = nullptr;
    }
    const QString code = language.empty() ? QString(BuiltInLanguage) : QString::fromStdString(language);
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load("qtbase_" + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return;
    qt = translator.release();
    QCoreApplication::installTranslator(qt);
}

}  // namespace

bool InstallWindowLanguage(const std::string& language) {
    static QTranslator* english = nullptr;
    if (english != nullptr) {
        QCoreApplication::removeTranslator(english);
        delete english;
        english = nullptr;
    }
    if (language != EnglishLanguage && !language.empty()) return false;
    InstallQtLanguage(language);
    if (language != EnglishLanguage) return true;
    auto translator = std::make_unique<QTranslator>();
    // Embedded in the program, so an installed and a built program speak alike.
    if (!translator->load(QStringLiteral(":/i18n/qvs-sim_en.qm"))) return false;
    english = translator.release();
    QCoreApplication::installTranslator(english);
    return true;
}

}  // namespace qvs
