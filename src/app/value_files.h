#pragma once

// A module's value table to and from a CSV file the user picks.

#include <stdexcept>
#include <string>

#include "app/refresh_tick.h"

namespace qvs {

// A value file that could not be written or read; the message names the file and, for a bad
// row, the row.
class TValueFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The module with the bus address.
void ExportValueFile(const TModuleTable& modules, int address, const std::string& path);
// Nothing changes when any row is bad. The follow boxes take the file's flags through refresh.
void ImportValueFile(TModuleTable& modules, int address, const std::string& path, TRefreshTick& refresh);
// The same for CSV text already in hand; errors name the row.
void ImportValueText(TModuleTable& modules, int address, const std::string& csvText, TRefreshTick& refresh);

// The text of a value file, checked to be a regular file of sane size; and its replacement.
std::string ReadValueFile(const std::string& path);
void WriteValueFile(const std::string& path, const std::string& text);

}  // namespace qvs
