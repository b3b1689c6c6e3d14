#include "ui/window_language.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

#include "app/window_language.h"

namespace qvs {

bool InstallWindowLanguage(const std::string& language) {
    static QTranslator* english = nullptr;
    if (english != nullptr) {
        QCoreApplication::removeTranslator(english);
        delete english;
        english = nullptr;
    }
    if (language != EnglishLanguage) return language.empty();
    auto translator = std::make_unique<QTranslator>();
    // Embedded in the program, so an installed and a built program speak alike.
    if (!translator->load(QStringLiteral(":/i18n/qvs-sim_en.qm"))) return false;
    english = translator.release();
    QCoreApplication::installTranslator(english);
    return true;
}

}  // namespace qvs
