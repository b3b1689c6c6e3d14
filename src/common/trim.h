#pragma once

#include <array>
#include <string_view>

namespace qvs {

// Blanks of settings files, value tables and typed port names.
inline constexpr std::string_view SpaceAndTab = " \t";

// Every ASCII control character, the blank and DEL: what a port listing may pad its names with.
inline constexpr auto ControlCharacters = [] {
    std::array<char, 34> chars{};
    for (int c = 0; c <= ' '; ++c) chars[c] = static_cast<char>(c);
    chars[33] = '\x7F';
    return chars;
}();
inline constexpr std::string_view ControlAndBlank(ControlCharacters.data(), ControlCharacters.size());

// The text without the given characters at either end.
constexpr std::string_view Trim(std::string_view text, std::string_view blanks = SpaceAndTab) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace qvs
