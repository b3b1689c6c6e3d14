/*
 * Moves a module's value table between the module table and a CSV file. Export turns the module's
 * values into text and replaces the file with it; import reads the file, capped at
 * MaxValueFileSize, and hands the text to ImportValueText. The failures of each step come back as
 * TValueFileError, most of them with the path in front. On import, the file's follow flags reach
 * the refresh tick through a callback, tagged with the module's 1-based position.
 */
#include "app/value_files.h"

#include "app/module_access.h"
#include "settings/user_files.h"
#include "settings/value_csv.h"

namespace qvs {

namespace {

// A value table is a few hundred bytes; a larger file is not one.
constexpr std::size_t MaxValueFileSize = 1 << 20;

}  // namespace

void ExportValueFile(const TModuleTable& modules, int address, const std::string& path) {
    std::string text;
    try {
        text = ExportModuleValues(modules, address);
    } catch (const std::invalid_argument& e) {
        throw TValueFileError(e.what());
    }
    WriteValueFile(path, text);
}

std::string ReadValueFile(const std::string& path) {
    std::string text;
    if (const int code = ReadUserFile(path, text, MaxValueFileSize); code != 0) {
        throw TValueFileError(path + ": " + FileErrorText(code));
    }
    return text;
}

void WriteValueFile(const std::string& path, const std::string& text) {
    if (const int code = ReplaceFile(path, text); code != 0) {
        throw TValueFileError(path + ": " + FileErrorText(code));
    }
}

void ImportValueFile(TModuleTable& modules, int address, const std::string& path, TRefreshTick& refresh) {
    const std::string text = ReadValueFile(path);
    try {
        ImportValueText(modules, address, text, refresh);
    } catch (const std::exception& e) {
        // The row-level message from the import gets the path in front, so it names both file and
        // row.
        throw TValueFileError(path + ": " + e.what());
    }
}

void ImportValueText(TModuleTable& modules, int address, const std::string& csvText, TRefreshTick& refresh) {
    TModule* target = nullptr;
    for (TModule& module : modules) {
        // Only the first present module with the address is kept; later duplicates are ignored.
        if (module.Present && module.Address == address && target == nullptr) target = &module;
    }
    // The module's position counted from 1, e.g. the third entry gives 3; 0 when no present module
    // has the address, and then modules[0] is never touched.
    const int number = target == nullptr ? 0 : static_cast<int>(target - &modules[0]) + 1;
    ImportModuleValues(modules, address, csvText, [&refresh, number](const TFollowFlags& follow) {
        refresh.SetFollowBox(TPanel::Temp, follow.Temp, number);
        refresh.SetFollowBox(TPanel::EMC, follow.EMC, number);
        refresh.SetFollowBox(TPanel::Wood, follow.Wood, number);
    });
}

}  // namespace qvs
