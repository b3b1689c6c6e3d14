#pragma once

#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace qvs {

// A text the layers below the window made (a caption, a line fault, an error) in the window's
// language. The same text goes to the run log as it stands: only what the window shows is
// translated. A text with no translation is shown as it came.
QString ShownText(const std::string& text);

// The messages the layers below make in English, each with the built-in text it is shown as.
std::vector<std::pair<const char*, const char*>> EnglishMadeTexts();

}  // namespace qvs
