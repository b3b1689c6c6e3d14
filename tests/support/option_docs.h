#pragma once

// Reading the options a manual page or the README names, so that a program's option table and its
// documentation can be compared entry by entry.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qvs::test {

// A file of the source tree, whole; empty when it cannot be read.
inline std::string ReadSource(const std::string& path) {
    std::ifstream in(std::string(QVS_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The part of text from the line that starts with heading up to the next heading of its level.
inline std::string Section(const std::string& text, const std::string& heading,
                           const std::string& nextHeading) {
    const std::size_t start = text.find("\n" + heading + "\n");
    if (start == std::string::npos) return "";
    return text.substr(start + 1, text.find("\n" + nextHeading, start + 1) - start);
}

// The options an entry's head names ("-c", "--trace-file" in "--trace-file=<path>"), sorted, in one line.
inline std::string NamesIn(const std::string& head) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const bool wordBefore = i > 0 && (std::isalnum(static_cast<unsigned char>(head[i - 1])) ||
                                          head[i - 1] == '-' || head[i - 1] == '_');
        if (head[i] != '-' || wordBefore) continue;
        std::size_t end = i + (head.compare(i, 2, "--") == 0 ? 2 : 1);
        if (end >= head.size() || !std::isalpha(static_cast<unsigned char>(head[end]))) continue;
        while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-'))
            ++end;
        names.push_back(head.substr(i, end - i));
        i = end;
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string line;
    for (const std::string& name : names) line += (line.empty() ? "" : " ") + name;
    return line;
}

// The first line of each .TP entry of a manual page's section, in plain words: "\-" is a dash,
// "\fB" and the like change the font.
inline std::vector<std::string> ManualEntryHeads(const std::string& page, const std::string& section) {
    std::string text = Section(page, section, ".SH ");
    for (std::size_t at = 0; (at = text.find("\\-", at)) != std::string::npos;) text.replace(at, 2, "-");
    for (std::size_t at = 0; (at = text.find("\\f", at)) != std::string::npos;) {
        text.erase(at, text[at + 2] == '[' ? text.find(']', at) + 1 - at : 3);
    }
    std::vector<std::string> heads;
    for (std::size_t at = 0; (at = text.find("\n.TP\n", at)) != std::string::npos;) {
        at += 5;
        heads.push_back(text.substr(at, text.find('\n', at) - at));
    }
    return heads;
}

// The first cells of the Markdown table rows in text whose first cell is code ("| `--run FILE` | ...").
inline std::vector<std::string> TableFirstCells(const std::string& text) {
    std::vector<std::string> cells;
    std::istringstream rows(text);
    for (std::string row; std::getline(rows, row);) {
        if (row.rfind("| `", 0) == 0) cells.push_back(row.substr(1, row.find('|', 1) - 1));
    }
    return cells;
}

}  // namespace qvs::test
