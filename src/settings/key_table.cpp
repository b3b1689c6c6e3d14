/*
 * Bridges TIniValue and IniFile: the alternative the variant holds picks the matching typed write
 * or read.
 */
#include "settings/key_table.h"

namespace qvs {

void WriteIniValue(IniFile& ini, std::string_view section, std::string_view key, const TIniValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) {
        ini.WriteBool(section, key, *flag);
    } else if (const std::int32_t* number = std::get_if<std::int32_t>(&value)) {
        ini.WriteInteger(section, key, *number);
    } else {
        ini.WriteString(section, key, std::get<std::string>(value));
    }
}

TIniValue ReadIniValueOrDefault(IniFile& ini, std::string_view section, std::string_view key,
                                const TIniValue& def) {
    // The default is written when the key is absent, then read back by the default's type. The
    // result therefore always holds the same alternative as def, and the file gains every missing
    // key.
    if (!ini.ValueExists(section, key)) {
        WriteIniValue(ini, section, key, def);
    }
    if (const bool* flag = std::get_if<bool>(&def)) {
        return ini.ReadBool(section, key, *flag);
    }
    if (const std::int32_t* number = std::get_if<std::int32_t>(&def)) {
        // A number that is present but does not parse still yields def's number, not the text in
        // the file.
        return ini.ReadInteger(section, key, *number);
    }
    return ini.ReadString(section, key, std::get<std::string>(def));
}

}  // namespace qvs
