#pragma once

// Which language the window speaks. Only the window's texts change: log lines, the settings file
// and every other file stay the same whatever the choice, so files stay interchangeable.

#include <string>
#include <vector>

namespace qvs {

// The one translation there is; the built-in texts have no code of their own in the settings file.
inline constexpr const char* EnglishLanguage = "en";
// "--lang sr" asks for the built-in texts for one run, whatever the settings file chose.
inline constexpr const char* BuiltInLanguage = "sr";

// A value --lang accepts.
bool IsWindowLanguage(const std::string& language);

// The language the window shows: the command line's for this run when given, else the stored one.
// Returns EnglishLanguage, or empty for the built-in texts (also for a stored value it does not know).
std::string ChosenWindowLanguage(const std::string& commandLine, const std::string& stored);

// [View] Language of the settings file that startArgs point at, read before the windows exist.
// Empty when there is none or the file cannot be read: the start-up then reports that itself.
std::string StoredWindowLanguage(const std::vector<std::string>& startArgs);

}  // namespace qvs
