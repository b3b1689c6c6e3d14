#include "comm/byte_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <string_view>

namespace qvs {
namespace {

// Word-at-a-time search against the plain one: every length around the word size, the byte at every
// place or nowhere, searches from every place, and fillers next to the byte's value, where a borrow
// or a high bit could pass for it.
TEST(FindByte, FindsWhatAPlainSearchFinds) {
    const char targets[] = {'\x01', '\x04', '\0', '\x80', '\xFF'};
    for (const char c : targets) {
        const char fillers[] = {static_cast<char>(c + 1), static_cast<char>(c - 1),
                                static_cast<char>(c ^ 0x80), '\0', '\xFF'};
        for (const char filler : fillers) {
            if (filler == c) continue;
            for (std::size_t length = 0; length <= 25; ++length) {
                for (std::size_t at = 0; at <= length; ++at) {  // at == length: no c at all
                    std::string text(length, filler);
                    if (at < length) text[at] = c;
                    // A second c further on must not be the one found.
                    if (at + 3 < length) text[at + 3] = c;
                    for (std::size_t from = 0; from <= length + 1; ++from) {
                        EXPECT_EQ(FindByte(text, c, from), std::string_view(text).find(c, from))
                            << "byte " << int(static_cast<unsigned char>(c)) << " filler "
                            << int(static_cast<unsigned char>(filler)) << " length " << length << " at " << at
                            << " from " << from;
                    }
                }
            }
        }
    }
}

// Both bytes in one pass against the plain search for either: each of the pair first, both, neither,
// and fillers next to either value.
TEST(FindEitherByte, FindsWhatAPlainSearchFinds) {
    const std::pair<char, char> pairs[] = {{'\0', '\x04'}, {'\x04', '\0'}, {'\x01', '\x02'}, {'\x04', '\x04'},
                                           {'\x80', '\x7F'}};
    for (const auto& [a, b] : pairs) {
        const char set[] = {a, b, '\0'};
        const std::string_view either(set, 2);
        for (const char filler : {static_cast<char>(a + 1), static_cast<char>(b - 1), static_cast<char>(a ^ 1),
                                  static_cast<char>(b ^ 1), '\xFF'}) {
            if (filler == a || filler == b) continue;
            for (std::size_t length = 0; length <= 20; ++length) {
                for (std::size_t at = 0; at <= length; ++at) {
                    std::string text(length, filler);
                    if (at < length) text[at] = b;
                    if (at + 2 < length) text[at + 2] = a;
                    for (std::size_t from = 0; from <= length + 1; ++from) {
                        EXPECT_EQ(FindEitherByte(text, a, b, from), std::string_view(text).find_first_of(either, from))
                            << "bytes " << int(static_cast<unsigned char>(a)) << "," << int(static_cast<unsigned char>(b))
                            << " filler " << int(static_cast<unsigned char>(filler)) << " length " << length
                            << " at " << at << " from " << from;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace qvs
