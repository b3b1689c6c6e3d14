#include "ui/window_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "app/window_language.h"

namespace qvs {

namespace {

// The translators belong to the application object they are installed into: each is found there by
// its name and replaced on a change of language.
constexpr const char* QtTranslatorName = "qvs-qt-language";
constexpr const char* WindowTranslatorName = "qvs-window-language";

void RemoveTranslator(const char* name) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    if (auto* old = app->findChild<QTranslator*>(QLatin1String(name), Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
}

void InstallTranslator(const char* name, std::unique_ptr<QTranslator> translator) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    translator->setObjectName(QLatin1String(name));
    translator->setParent(app);
    QCoreApplication::installTranslator(translator.release());
}

// Qt's own texts (standard buttons, file dialogs) in the window's language, where the system has
// them; without them Qt shows its built-in English.
void InstallQtLanguage(const std::string& language) {
    RemoveTranslator(QtTranslatorName);
    const QString code = language.empty() ? QString(BuiltInLanguage) : QString::fromStdString(language);
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load("qtbase_" + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return;
    InstallTranslator(QtTranslatorName, std::move(translator));
}

}  // namespace

bool InstallWindowLanguage(const std::string& language) {
    RemoveTranslator(WindowTranslatorName);
    if (language != EnglishLanguage && !language.empty()) return false;
    InstallQtLanguage(language);
    if (language != EnglishLanguage) return true;
    auto translator = std::make_unique<QTranslator>();
    // Embedded in the program, so an installed and a built program speak alike.
    if (!translator->load(QStringLiteral(":/i18n/qvs-sim_en.qm"))) return false;
    InstallTranslator(WindowTranslatorName, std::move(translator));
    return true;
}

}  // namespace qvs
