#pragma once

// Finding frame characters in received bytes eight at a time: requests are a few bytes long, too
// short for a library search to pay for its setting up, and a byte-by-byte loop costs a test a byte.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qvs {

// The high bit of every byte of word that equals c. The lowest bit set is exact: it marks the
// first such byte; bits above it may be false (a borrow runs on), so only the lowest counts.
constexpr std::uint64_t BytesEqual(std::uint64_t word, unsigned char c) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t x = word ^ (ones * c);
    return (x - ones) & ~x & highs;
}

// Where the first byte of text equal to a or b is, at or after from; npos when there is none. Both
// searched in one pass: a received request is checked for two characters at once.
inline std::size_t FindEitherByte(std::string_view text, char a, char b, std::size_t from = 0) {
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        const auto x = static_cast<unsigned char>(a);
        const auto y = static_cast<unsigned char>(b);
        // Each mask's lowest bit is exact and nothing below it is set, so the lowest bit of both
        // together marks the first byte equal to either.
        const auto hits = [x, y](std::uint64_t word) { return BytesEqual(word, x) | BytesEqual(word, y); };
        std::uint64_t word;
        for (; i + 8 <= text.size(); i += 8) {
            std::memcpy(&word, text.data() + i, sizeof word);
            if (const std::uint64_t found = hits(word))
                return i + static_cast<std::size_t>(std::countr_zero(found)) / 8;
        }
        if (i < text.size() && text.size() >= 8) {
            // The last eight bytes, with those before i made equal to neither: one equal to either
            // there (before from) would otherwise start a borrow that passes for a hit above it.
            const std::size_t last = text.size() - 8;
            std::memcpy(&word, text.data() + last, sizeof word);
            const std::uint64_t fresh = ~std::uint64_t{0} << (8 * (i - last));
            const auto filler = static_cast<unsigned char>((x ^ 1) != y ? x ^ 1 : x ^ 2);
            word = (word & fresh) | (~fresh & (0x0101010101010101ULL * filler));
            if (const std::uint64_t found = hits(word))
                return last + static_cast<std::size_t>(std::countr_zero(found)) / 8;
            return std::string_view::npos;
        }
    }
    for (; i < text.size(); ++i) {
        if (text[i] == a || text[i] == b) return i;
    }
    return std::string_view::npos;
}

// Where the first c in text is, at or after from; npos when there is none.
inline std::size_t FindByte(std::string_view text, char c, std::size_t from = 0) {
    return FindEitherByte(text, c, c, from);
}

}  // namespace qvs
