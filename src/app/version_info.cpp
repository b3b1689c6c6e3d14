/*
 * Supplies the program's version strings. A built-in table is filled from build macros where they
 * are defined, and lookups fall back to a fixed default table. A value that is missing or held
 * empty counts as absent.
 */
#include "app/version_info.h"

namespace qvs {

namespace {

#ifdef QVS_WEB_ADDRESS
constexpr const char* BuildWebAddress = QVS_WEB_ADDRESS;
#else
constexpr const char* BuildWebAddress = "";
#endif

#ifdef QVS_VERSION
constexpr const char* BuildVersion = QVS_VERSION;
#else
constexpr const char* BuildVersion = "";  // no build version: the default applies
#endif

// Built once on first use; it holds the fallback for every key the built-in table may leave empty.
const TVersionTable& DefaultVersionTable() {
    static const TVersionTable table = {
        {"Comments", "Komentar"},
        {"CompanyName", "Proizvođač"},
        {"FileDescription", "Naziv"},
        {"FileVersion", "1.0.0.0"},
        {"InternalName", "Interni naziv"},
        {"LegalCopyright", "www.example.org"},
        {"LegalTrademarks", "Plomvera"},
        {"OriginalFileName", ""},
        {"ProductName", ""},
        {"ProductVersion", ""},
    };
    return table;
}

// A linear search for the first pair with exactly this key; the pointer refers into the table.
const std::string* Find(const TVersionTable& table, const std::string& key) {
    for (const auto& [name, value] : table) {
        if (name == key) return &value;
    }
    return nullptr;
}

}  // namespace

std::string WebAddress() { return BuildWebAddress; }

// Built once on first call; LegalCopyright and FileVersion come from the build's macros.
const TVersionTable& BuiltInVersionTable() {
    static const TVersionTable table = {
        {"Comments", "Simulator merno komunikacionog modula"},
        {"CompanyName", "QVS Sim Project"},
        {"FileDescription", "QVS Simulator"},
        {"InternalName", "QVSSim"},
        {"LegalCopyright", WebAddress()},
        {"LegalTrademarks", "Plomvera"},
        {"FileVersion", BuildVersion},
        {"ProductName", ""},
        {"ProductVersion", ""},
    };
    return table;
}

std::string LookupVersionValue(const TVersionTable& table, const std::string& key) {
    // Built without QVS_VERSION, FileVersion is empty here and takes the default table's entry.
    if (const std::string* value = Find(table, key); value != nullptr && !value->empty()) return *value;
    if (const std::string* fallback = Find(DefaultVersionTable(), key)) return *fallback;
    // Only for keys that neither table lists.
    return "???";
}

std::string GetVersionValue(const std::string& key) { return LookupVersionValue(BuiltInVersionTable(), key); }

}  // namespace qvs
