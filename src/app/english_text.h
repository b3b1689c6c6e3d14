#pragma once

// The command line and the HTTP interface speak English, the language of the scripts and logs that
// test rigs read, while the layers below make their messages in the window's built-in language.

#include <string>
#include <utility>
#include <vector>

namespace qvs {

// text in English when it is one of the messages below the windows make (a rule error, a file error,
// a module or value that does not exist, with the parts they fill in); anything else as it is.
std::string EnglishText(const std::string& text);

// The messages EnglishText knows, as (built-in template, English template) with %1, %2, ... for the parts.
std::vector<std::pair<std::string, std::string>> EnglishTemplates();

}  // namespace qvs
