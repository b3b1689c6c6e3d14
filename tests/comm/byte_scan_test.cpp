#include "comm/byte_scan.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace qvs
