#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvs {

// One INI text file held in memory. Reads match section and key names without regard to
// (ASCII) case, ignore blanks around names and values and drop one pair of matching quotes
// around a value. Writes change the memory copy; Flush() then replaces the whole file at once.
// Lines that are not keys (comments, garbage, keys before the first section) are kept as they
// stand; only empty lines are dropped, and one empty line is written between sections.
class IniFile {
public:
    // Reads the file; a missing file (or folder) reads as empty. An existing file that cannot
    // be read, is not a regular file or is larger than MaxUserFileSize raises std::runtime_error.
    explicit IniFile(std::string path);

    const std::string& Path() const { return path_; }

    // A section counts only when it holds at least one key.
    bool SectionExists(std::string_view section) const;
    // The names of the sections that hold a key, as written, in file order.
    std::vector<std::string_view> SectionNames() const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    std::string ReadString(std::string_view section, std::string_view key, const std::string& def) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    // A new key goes to the end of its section, a new section to the end of the file.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // Drops the section with its keys and comments; nothing changes when there is none.
    void EraseSection(std::string_view section);
    // Drops every line of key in section; nothing changes when there is none.
    void EraseKey(std::string_view section, std::string_view key);

    bool Dirty() const { return dirty_; }
    // When anything was written: replaces the file as WriteFileAtomically does. Raises
    // std::runtime_error naming the file and the reason; the previous file is then left as it was.
    void Flush();

    // The file text as Flush() would write it.
    std::string Text() const;

private:
    struct Line {
        std::string text;  // as read, without its line end; rebuilt when the value changes
        bool isKey = false;
        std::string key;    // trimmed name, for keys only
        std::string value;  // trimmed raw value, for keys only
    };
    struct Block {
        bool hasHeader = false;  // false only for the lines before the first section
        std::string name;
        std::string header;
        std::vector<Line> lines;
    };

    void Parse(std::string_view text);
    Line* FindKey(std::string_view section, std::string_view key);
    const Line* FindKey(std::string_view section, std::string_view key) const;
    std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;

    std::string path_;
    std::vector<Block> blocks_;
    bool dirty_ = false;
};

// The integer text forms the settings accept: decimal with an optional sign, "$" or "0x"
// base 16, "&" base 8, "%" base 2. Decimal must fit 32 signed bits; the other bases may use
// all 32 bits (so "$FFFFFFFF" is -1). Anything else gives no value.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

// Replaces `path` by a file holding `content` as ReplaceFile does (owner, group and mode kept, a
// read-only file refused). Creates the folder when missing. Raises std::runtime_error on failure.
void WriteFileAtomically(const std::string& path, std::string_view content);

}  // namespace qvs
