#include "app/value_files.h"

#include "app/module_access.h"
#include "settings/user_files.h"
#include "settings/value_csv.h"

namespace qvs {

namespace {

// A value table is a few hundred bytes; a larger file is not one.
constexpr std::size_t MaxValueFileSize = 1 << 20;

}  // namespace

void ExportValueFile(int address, const std::string& path) {
    std::string text;
    try {
        text = ExportModuleValues(address);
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

void ImportValueFile(int address, const std::string& path, TRefreshTick& refresh) {
    const std::string text = ReadValueFile(path);
    try {
        ImportValueText(address, text, refresh);
    } catch (const std::exception& e) {
        throw TValueFileError(path + ": " + e.what());
    }
}

void ImportValueText(int address, const std::string& csvText, TRefreshTick& refresh) {
    ImportModuleValues(address, csvText, [&refresh](const TFollowFlags& follow) {
        refresh.SetFollowBox(TPanel::Temp, follow.Temp);
        refresh.SetFollowBox(TPanel::EMC, follow.EMC);
        refresh.SetFollowBox(TPanel::Wood, follow.Wood);
    });
}

}  // namespace qvs
