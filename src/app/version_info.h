#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qvs {

// A string table of version values, key to text, as a build supplies it.
using TVersionTable = std::vector<std::pair<std::string, std::string>>;

// The version strings compiled into this program.
const TVersionTable& BuiltInVersionTable();

// The value of key in table; its default when the table lacks it or holds it empty.
// Keys are compared exactly.
std::string LookupVersionValue(const TVersionTable& table, const std::string& key);

// The program's own version string for key (or its default); needs no window.
std::string GetVersionValue(const std::string& key);
// The project's web address, chosen when building (QVS_WEB_ADDRESS); empty by default.
std::string WebAddress();

}  // namespace qvs
