/*
 * Implements IniFile. The constructor reads the whole file once, and Parse splits it into blocks:
 * one leading block without a header, then one per section header, each holding its lines with key
 * and value trimmed out. Lookups walk the blocks in order and compare names without regard to
 * ASCII case, so the first matching key in the first matching section wins, even when a section
 * header is repeated. Writes edit the line lists in memory and set dirty_. Text rebuilds the file
 * from the stored line texts, and Flush hands that text to WriteFileAtomically only when something
 * changed.
 */
#include "settings/ini_file.h"

#include <stdexcept>

#include "common/trim.h"
#include "settings/file_io.h"

namespace qvs {

namespace {

// Every line, headers included, is written with CR LF, whatever line ends were read.
constexpr std::string_view LineEnd = "\r\n";

// Only A to Z are folded; any other byte, including UTF-8 text, must match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// A line break inside a value would split it into lines of its own.
std::string OneLine(std::string_view value) {
    // Each CR or LF becomes one space, so "a\r\nb" is stored as "a  b".
    std::string out(value);
    for (char& c : out) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return out;
}

// A value in one pair of matching double or single quotes is read without them.
std::string_view Unquoted(std::string_view value) {
    // Quotes are dropped only when the same quote opens and closes the value: 'x' gives x, while
    // 'x" stays as written, and a lone quote character is kept.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // No base reaches this value, so the digit >= base test in ParseIniInteger rejects any other
    // character.
    return 99;
}

}  // namespace

void ThrowWriteError(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Ne mogu da upišem fajl \"" + path + "\": " + reason);
}

void ThrowReadError(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Ne mogu da pročitam fajl \"" + path + "\": " + reason);
}

// Reads an optional sign, then an optional base prefix, then the digits. The sign applies in every
// base, so "-$1" is -1.
std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < text.size() && text[i] == '&') {
        base = 8;
        ++i;
    } else if (i < text.size() && text[i] == '%') {
        base = 2;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // An empty text, or a sign or prefix with no digits after it, gives no value.
    if (i == text.size()) {
        return std::nullopt;
    }
    // Decimal allows up to 2147483647, or 2147483648 after a minus. The other bases allow the full
    // unsigned 32-bit range, which the cast below reinterprets as signed.
    const std::uint64_t limit = base == 10 ? (negative ? 0x80000000u : 0x7FFFFFFFu) : 0xFFFFFFFFu;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i]);
        if (digit >= base) {
            return std::nullopt;
        }
        magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so magnitude never exceeds the limit times 16 plus 15, and the
        // 64-bit arithmetic cannot overflow.
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    // This is a two's-complement reinterpretation. "$FFFFFFFF" gives magnitude 4294967295 and ends
    // as -1. "-2147483648" gives 0x80000000, which stays 0x80000000 when negated, the lowest
    // int32.
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative) {
        bits = 0u - bits;
    }
    return static_cast<std::int32_t>(bits);
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    // A missing file (or folder) reads as empty.
    if (const std::optional<std::string> text = ReadFileText(path_)) {
        Parse(*text);
    }
}

void IniFile::Parse(std::string_view text) {
    // Added even for an empty text, so blocks_.back() always has a block to append to.
    blocks_.push_back(Block{});  // lines before the first section
    std::size_t pos = 0;
    while (pos < text.size()) {
        // CR LF, LF and a lone CR all end a line.
        std::size_t end = text.find_first_of("\r\n", pos);
        std::string_view raw =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (end == std::string_view::npos) {
            pos = text.size();
        } else {
            // A CR directly followed by LF is one line end and skips both characters. A lone CR or
            // a lone LF skips one.
            pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
        }

        const std::string_view line = Trim(raw);
        if (line.empty()) {
            continue;  // empty lines are laid out anew on writing
        }
        // A header is any trimmed line inside brackets. header keeps the raw text, so Text writes
        // it back unchanged, while name is trimmed for matching: "[ Comm ]" matches section
        // "Comm".
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            Block block;
            block.hasHeader = true;
            block.name = Trim(line.substr(1, line.size() - 2));
            block.header = raw;
            blocks_.push_back(std::move(block));
            continue;
        }
        Line entry;
        entry.text = raw;
        const std::size_t eq = line.find('=');
        // Lines starting with ';', and lines whose name part is blank such as "=x", are kept only
        // as text and never match a key. Lines before the first header land in the headerless
        // block, which lookups skip.
        if (line.front() != ';' && eq != std::string_view::npos && !Trim(line.substr(0, eq)).empty()) {
            entry.isKey = true;
            entry.key = Trim(line.substr(0, eq));
            entry.value = Trim(line.substr(eq + 1));
        }
        blocks_.back().lines.push_back(std::move(entry));
    }
}

// Returns a pointer into a block's vector of lines, so an insert or erase in that block can move
// the line it points to.
IniFile::Line* IniFile::FindKey(std::string_view section, std::string_view key) {
    for (Block& block : blocks_) {
        if (!block.hasHeader || !SameName(block.name, section)) {
            continue;
        }
        for (Line& line : block.lines) {
            if (line.isKey && SameName(line.key, key)) {
                return &line;
            }
        }
    }
    return nullptr;
}

const IniFile::Line* IniFile::FindKey(std::string_view section, std::string_view key) const {
    return const_cast<IniFile*>(this)->FindKey(section, key);
}

// A header with only comments under it is left out, as in SectionExists. A repeated section name
// appears once for each block that holds a key.
std::vector<std::string_view> IniFile::SectionNames() const {
    std::vector<std::string_view> names;
    for (const Block& block : blocks_) {
        if (!block.hasHeader) continue;
        for (const Line& line : block.lines) {
            if (line.isKey) {
                names.push_back(block.name);
                break;
            }
        }
    }
    return names;
}

bool IniFile::SectionExists(std::string_view section) const {
    for (const Block& block : blocks_) {
        if (!block.hasHeader || !SameName(block.name, section)) {
            continue;
        }
        for (const Line& line : block.lines) {
            if (line.isKey) {
                return true;
            }
        }
    }
    return false;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindKey(section, key) != nullptr;
}

std::optional<std::string> IniFile::ReadValue(std::string_view section, std::string_view key) const {
    const Line* line = FindKey(section, key);
    if (line == nullptr) {
        return std::nullopt;
    }
    // Quotes are dropped only on reading; the stored value keeps them.
    return std::string(Unquoted(line->value));
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                const std::string& def) const {
    return ReadValue(section, key).value_or(def);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const {
    const auto value = ReadValue(section, key);
    if (!value) {
        return def;
    }
    // A key that is present but does not parse, such as "12a", falls back to def just like a
    // missing key.
    return ParseIniInteger(*value).value_or(def);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    const auto value = ReadValue(section, key);
    if (!value || value->empty()) {
        return def;
    }
    // Only the first character counts: "1", "10" and "1abc" are true, while "0" and "true" are
    // false. An empty value gives def.
    return value->front() == '1';
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string text = OneLine(value);
    if (Line* line = FindKey(section, key)) {
        // A line that already reads as this value stays as written, quotes and blanks included.
        if (Unquoted(line->value) != text) {
            line->value = text;
            // The line is rebuilt from the stored key, so the key's spelling from the file stays,
            // while blanks around '=' are dropped.
            line->text = line->key + "=" + text;
            dirty_ = true;
        }
        return;
    }

    Line entry;
    entry.isKey = true;
    entry.key = key;
    entry.value = text;
    entry.text = entry.key + "=" + text;
    dirty_ = true;
    // The first block with that name takes the new key, even when the section appears again later.
    for (Block& block : blocks_) {
        if (!block.hasHeader || !SameName(block.name, section)) {
            continue;
        }
        // After the section's last key, so that comments closing the section stay below.
        auto at = block.lines.begin();
        // at starts at the beginning of the block, so in a section holding only comments the new
        // key goes above them.
        for (auto it = block.lines.begin(); it != block.lines.end(); ++it) {
            if (it->isKey) {
                at = it + 1;
            }
        }
        block.lines.insert(at, std::move(entry));
        return;
    }
    Block block;
    block.hasHeader = true;
    block.name = section;
    // A new section gets a plain header and goes after every existing block.
    block.header = "[" + block.name + "]";
    block.lines.push_back(std::move(entry));
    blocks_.push_back(std::move(block));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

std::string IniFile::Text() const {
    std::string out;
    for (const Block& block : blocks_) {
        if (block.hasHeader) {
            // A blank line is written before every header except when nothing has been written
            // yet. A file with no leading lines therefore starts with its first header.
            if (!out.empty()) {
                out += LineEnd;
            }
            out += block.header;
            out += LineEnd;
        }
        for (const Line& line : block.lines) {
            out += line.text;
            out += LineEnd;
        }
    }
    return out;
}

void IniFile::EraseSection(std::string_view section) {
    const auto before = blocks_.size();
    // Every block with the name is removed, so a repeated section is dropped in full.
    std::erase_if(blocks_,
                  [section](const Block& block) { return block.hasHeader && SameName(block.name, section); });
    if (blocks_.size() != before) {
        dirty_ = true;
    }
}

void IniFile::EraseKey(std::string_view section, std::string_view key) {
    for (Block& block : blocks_) {
        if (!block.hasHeader || !SameName(block.name, section)) {
            continue;
        }
        // Each block with the name is cleaned, and every copy of the key within it.
        const auto erased = std::erase_if(
            block.lines, [key](const Line& line) { return line.isKey && SameName(line.key, key); });
        if (erased != 0) {
            dirty_ = true;
        }
    }
}

void IniFile::Flush() {
    if (!dirty_) {
        return;
    }
    // dirty_ is cleared only after the write succeeds. If the write throws, the flag stays set and
    // a later Flush tries again.
    WriteFileAtomically(path_, Text());
    dirty_ = false;
}

}  // namespace qvs
