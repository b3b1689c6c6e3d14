#pragma once

#include <string>

namespace qvs {

// Puts the window's texts in language (EnglishLanguage) for every window made from now on;
// empty takes the built-in texts back. False when the translation cannot be loaded.
bool InstallWindowLanguage(const std::string& language);

}  // namespace qvs
