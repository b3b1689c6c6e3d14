/*
 * Parses the text forms network lines use: a port name with an optional host and a port number,
 * IPv4 and IPv6 addresses into raw bytes, and address blocks with an optional prefix length.
 * Malformed input gives false or an empty optional rather than an exception. ParseV4 and ParseV6
 * write into a caller's buffer of 4 or 16 bytes, and ParseAddressBlock tries IPv4 first and falls
 * back to IPv6. IsLoopbackHost reuses ParseV4, so any dotted address starting with 127 counts.
 */
#include "comm/network_port.h"

#include <charconv>
#include <cstring>

namespace qvs {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The whole text must be digits: from_chars stops at the first non-digit, and checking end catches
// trailing characters. For an unsigned type it takes neither a sign nor leading spaces, an
// out-of-range number sets error, and limit caps the value further.
bool ParseNumber(std::string_view text, unsigned long limit, unsigned long& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value <= limit;
}

bool ParseV4(std::string_view text, std::uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = i < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) return false;
        unsigned long part = 0;
        // A number up to 255 needs at most three characters, so "0255" is refused even though it
        // would parse.
        if (dot > 3 || !ParseNumber(text.substr(0, dot), 255, part)) return false;
        bytes[i] = static_cast<std::uint8_t>(part);
        text.remove_prefix(i < 3 ? dot + 1 : dot);
    }
    return text.empty();
}

// Gives the digit's value, 0 to 15, or -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Groups of up to four hex digits separated by ':', one "::" at most, an IPv4 tail allowed.
bool ParseV6(std::string_view text, std::uint8_t* bytes) {
    // Groups before the "::" collect in head and those after it in tail; the gap between them is
    // zero-filled at the end.
    std::uint8_t head[16] = {};
    std::uint8_t tail[16] = {};
    std::size_t headLen = 0;
    std::size_t tailLen = 0;
    bool gap = false;
    const std::size_t gapAt = text.find("::");
    std::string_view parts[2] = {text, {}};
    if (gapAt != std::string_view::npos) {
        gap = true;
        parts[0] = text.substr(0, gapAt);
        parts[1] = text.substr(gapAt + 2);
        // Only the first "::" splits; a second one anywhere after it makes the text invalid.
        if (parts[1].find("::") != std::string_view::npos) return false;
    }
    for (int p = 0; p < (gap ? 2 : 1); ++p) {
        std::string_view rest = parts[p];
        std::uint8_t* out = p == 0 ? head : tail;
        std::size_t& len = p == 0 ? headLen : tailLen;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string_view group = rest.substr(0, colon);
            // A dotted group is taken only as the last one of its part, and it stands for four
            // bytes.
            if (colon == std::string_view::npos && group.find('.') != std::string_view::npos) {
                if (len + 4 > 16 || !ParseV4(group, out + len)) return false;
                len += 4;
                break;
            }
            // An empty group comes from a stray single colon, e.g. ":1", and a group of more than
            // four digits or a seventeenth byte is refused.
            if (group.empty() || group.size() > 4 || len + 2 > 16) return false;
            unsigned value = 0;
            for (const char c : group) {
                const int digit = HexDigit(c);
                if (digit < 0) return false;
                value = value * 16 + static_cast<unsigned>(digit);
            }
            out[len++] = static_cast<std::uint8_t>(value >> 8);
            out[len++] = static_cast<std::uint8_t>(value & 0xFF);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
            // A trailing colon leaves nothing after it and is refused, e.g. "1::2:".
            if (rest.empty()) return false;
        }
    }
    // With "::", the gap must stand for at least one 16-bit group, so at most 14 bytes may be
    // given; without it, exactly eight groups (16 bytes) must be. E.g. "2001:db8::" has a head of
    // 4 bytes and no tail, leaving 12 zero bytes.
    if (gap ? headLen + tailLen > 14 : headLen != 16) return false;
    std::memset(bytes, 0, 16);
    std::memcpy(bytes, head, headLen);
    // Tail bytes sit flush with the end, e.g. "::1" gives fifteen zero bytes and then 1.
    std::memcpy(bytes + 16 - tailLen, tail, tailLen);
    return true;
}

}  // namespace

bool IsNetworkPortName(std::string_view name) {
    return StartsWith(name, TcpPortPrefix) || StartsWith(name, Rfc2217PortPrefix);
}

std::optional<TNetworkAddress> ParseNetworkPortName(std::string_view name) {
    TNetworkAddress address;
    if (StartsWith(name, TcpPortPrefix)) {
        name.remove_prefix(TcpPortPrefix.size());
    } else if (StartsWith(name, Rfc2217PortPrefix)) {
        name.remove_prefix(Rfc2217PortPrefix.size());
        address.Telnet = true;
    } else {
        return std::nullopt;
    }
    // rfind takes the last colon, so a bracketed IPv6 host keeps its own colons; e.g.
    // "tcp:[::1]:502" gives host "[::1]", then "::1", and port 502.
    const std::size_t colon = name.rfind(':');
    std::string_view host;
    if (colon != std::string_view::npos) {
        host = name.substr(0, colon);
        name.remove_prefix(colon + 1);
        // An IPv6 address is written in brackets, so its colons are not taken for the port's.
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        // A name like "tcp::502" or "tcp:[]:502" is refused rather than taken as having no host.
        if (host.empty()) return std::nullopt;
    }
    unsigned long port = 0;
    // Port 0 passes. A name with no colon, e.g. "tcp:502", is only a port, and "tcp:" with nothing
    // after it fails here.
    if (!ParseNumber(name, 65535, port)) return std::nullopt;
    address.Host = host.empty() ? "127.0.0.1" : std::string(host);
    address.Port = static_cast<std::uint16_t>(port);
    return address;
}

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    std::uint8_t bytes[4];
    return ParseV4(host, bytes) && bytes[0] == 127;
}

std::optional<TAddressBlock> ParseAddressBlock(const std::string& text) {
    TAddressBlock block;
    std::string_view address = text;
    // Without a slash the whole text is the address, and the prefix covers its full width.
    const std::size_t slash = address.find('/');
    std::string_view prefix;
    if (slash != std::string_view::npos) {
        prefix = address.substr(slash + 1);
        address = address.substr(0, slash);
    }
    // A failed ParseV4 may leave some bytes written, but a successful ParseV6 rewrites all 16.
    if (ParseV4(address, block.Bytes)) {
        block.V6 = false;
    } else if (ParseV6(address, block.Bytes)) {
        block.V6 = true;
    } else {
        return std::nullopt;
    }
    const unsigned long width = block.V6 ? 128 : 32;
    unsigned long bits = width;
    if (slash != std::string_view::npos && !ParseNumber(prefix, width, bits)) return std::nullopt;
    block.PrefixBits = static_cast<std::uint8_t>(bits);
    return block;
}

}  // namespace qvs
