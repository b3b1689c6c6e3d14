/*
 * Picks the window's language from the command line or the stored [View] setting.
 */
#include "app/window_language.h"

#include <exception>

#include "app/paths.h"
#include "settings/ini_file.h"

namespace qvs {

bool IsWindowLanguage(const std::string& language) {
    return language == EnglishLanguage || language == BuiltInLanguage;
}

std::string ChosenWindowLanguage(const std::string& commandLine, const std::string& stored) {
    const std::string& language = commandLine.empty() ? stored : commandLine;
    // Any other value, including BuiltInLanguage, gives empty, the built-in texts.
    return language == EnglishLanguage ? EnglishLanguage : "";
}

std::string StoredWindowLanguage(const std::vector<std::string>& startArgs) {
    try {
        const IniFile ini(StartPathsFor(startArgs).ConfigFile);
        return ini.ReadString("View", "Language", "");
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace qvs
