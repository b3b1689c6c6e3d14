#include "comm/frame.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "comm/byte_scan.h"

namespace qvs {

namespace {

// Raw address byte, redirect marker, module address, one packet byte, check byte.
constexpr std::size_t MinEnvelopeBody = 1 + 2 + 2 + 2 + 2;

// Every byte's two characters, looked up rather than worked out: an answer encodes each of its bytes.
constexpr auto EncodedPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (int value = 0; value < 256; ++value) {
        pairs[value] = {static_cast<char>(0x30 + (value >> 4)), static_cast<char>(0x30 + (value & 0x0F))};
    }
    return pairs;
}();

char* PutEncoded(char* at, std::uint8_t value) {
    std::memcpy(at, EncodedPairs[value].data(), 2);
    return at + 2;
}

std::uint8_t DecodeAt(std::string_view text, std::size_t pos) { return DecodeByte(text[pos], text[pos + 1]); }

}  // namespace

std::uint8_t ModuleAddressByte(const TFrameSettings& settings) {
    return static_cast<std::uint8_t>(settings.Address | settings.MAddress);
}

std::uint8_t RedirectAddressByte(const TFrameSettings& settings) {
    return static_cast<std::uint8_t>(settings.RedirectAddress | settings.MRedirectAddress);
}

std::string EncodeByte(std::uint8_t value) {
    return {static_cast<char>(0x30 + (value >> 4)), static_cast<char>(0x30 + (value & 0x0F))};
}

std::uint8_t DecodeByte(char high, char low) {
    const auto h = static_cast<unsigned char>(high) & 0x0F;
    const auto l = static_cast<unsigned char>(low) & 0x0F;
    return static_cast<std::uint8_t>((h << 4) | l);
}

std::string BuildFrame(const TCommPacket& packet, const TFrameSettings& settings) {
    std::string text;
    BuildFrameInto(packet, settings, text);
    return text;
}

void BuildFrameInto(const TCommPacket& packet, const TFrameSettings& settings, std::string& text) {
    if (packet.Len > MaxPacketLen) {
        text.clear();
        return;
    }

    const std::uint8_t address = ModuleAddressByte(settings);
    const std::size_t envelope = settings.EnableRedirect ? 2 + 2 + 2 : 0;
    // Start, address, the pairs with the checksum's, the envelope's marker, address and check byte, end.
    // Every character is written below: resized from the last answer's length, nothing is cleared first.
    text.resize(2 + 2 * (packet.Len + 1) + envelope + 1);
    char* at = text.data();
    if (settings.EnableRedirect) {
        *at++ = SOH;
        *at++ = static_cast<char>(RedirectAddressByte(settings));
        at = PutEncoded(at, RedirectMarker);
        at = PutEncoded(at, address);
    } else {
        *at++ = STX;
        *at++ = static_cast<char>(address);
    }
    // Locals: the characters written could otherwise be the packet's own bytes, for the compiler.
    const std::size_t len = packet.Len;
    const std::uint8_t* data = packet.Data.data();
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < len; ++i) {
        sum ^= data[i];
        at = PutEncoded(at, data[i]);
    }
    at = PutEncoded(at, sum);
    if (settings.EnableRedirect) {
        at = PutEncoded(at, static_cast<std::uint8_t>(address ^ RedirectMarker));
        *at = EOT;
    } else {
        *at = ETX;
    }
}

int ExtractFrame(std::string& text) {
    const std::size_t start = text.find(SOH);
    const std::size_t end = text.find(EOT);
    if (end == std::string::npos) return ceNoEnd;
    if (start == std::string::npos || start + 3 >= end) return ceFrame;
    text = text.substr(start + 1, end - start - 1);
    return ceOK;
}

int UnwrapRedirect(std::string& body, const TFrameSettings& settings) {
    if (!settings.EnableRedirect) return ceOK;
    if (body.empty() || static_cast<std::uint8_t>(body[0]) != RedirectAddressByte(settings)) return ceAddress;
    // Too short to hold an envelope around one byte: checked before anything past the address is read.
    if (body.size() < MinEnvelopeBody) return ceFrame;
    if (DecodeAt(body, 1) != RedirectMarker) return ceRedirect;

    const std::size_t len = body.size();
    const std::uint8_t address = DecodeAt(body, 3);
    if ((RedirectMarker ^ address ^ DecodeAt(body, len - 2)) != 0) return ceChecksum;

    std::string plain(1, static_cast<char>(address));
    plain.append(body, 5, len - 7);
    body = std::move(plain);
    return ceOK;
}

int DecodeFrame(std::string_view body, const TFrameSettings& settings, TCommPacket& packet) {
    const std::uint8_t expected = ModuleAddressByte(settings);
    std::uint8_t address = 0;
    return DecodeFrameFor(
        body, [expected](std::uint8_t byte) { return byte == expected; }, packet, address);
}

int frame_detail::DecodePairs(std::string_view pairs, TCommPacket& packet) {
    // More pairs than the packet holds: rejected rather than written past the buffer or cut short.
    const std::size_t count = pairs.size() / 2;
    if (count > static_cast<std::size_t>(PacketDataSize)) return ceFrame;

    const char* in = pairs.data();
    std::uint8_t* out = packet.Data.data();
    std::uint8_t sum = 0;
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four pairs at a time, as one word: each 16-bit lane holds a pair, high character first, and
        // becomes its byte; the four bytes are then packed together. A request is about four pairs long.
        constexpr std::uint64_t lowNibbles = 0x000F000F000F000FULL;
        for (; i + 4 <= count; i += 4, in += 8) {
            std::uint64_t word;
            std::memcpy(&word, in, sizeof word);
            word = ((word & lowNibbles) << 4) | ((word >> 8) & lowNibbles);
            word = (word | (word >> 8)) & 0x0000FFFF0000FFFFULL;
            auto bytes = static_cast<std::uint32_t>(word | (word >> 16));
            std::memcpy(out + i, &bytes, sizeof bytes);
            bytes ^= bytes >> 16;
            sum ^= static_cast<std::uint8_t>(bytes ^ (bytes >> 8));
        }
    }
    for (; i < count; ++i, in += 2) {
        const std::uint8_t byte = DecodeByte(in[0], in[1]);
        out[i] = byte;
        sum ^= byte;
    }
    packet.Len = static_cast<std::uint16_t>(count);
    return sum == 0 ? ceOK : ceChecksum;
}

int frame_detail::FindBody(std::string_view text, const TFrameSettings& settings, std::uint8_t& address,
                           std::string_view& pairs, bool wholeFrame) {
    // A read usually begins at the start character: no need to search for it.
    const std::size_t start = wholeFrame || (!text.empty() && text.front() == SOH) ? 0 : FindByte(text, SOH);
    const std::size_t end = wholeFrame ? text.size() - 1 : FindByte(text, EOT);
    if (end == std::string_view::npos) return ceNoEnd;
    if (start == std::string_view::npos || start + 3 >= end) return ceFrame;
    const std::string_view body = text.substr(start + 1, end - start - 1);
    if (!settings.EnableRedirect) {
        address = static_cast<std::uint8_t>(body[0]);
        pairs = body.substr(1);
        return ceOK;
    }
    if (static_cast<std::uint8_t>(body[0]) != RedirectAddressByte(settings)) return ceAddress;
    if (body.size() < MinEnvelopeBody) return ceFrame;
    if (DecodeAt(body, 1) != RedirectMarker) return ceRedirect;
    const std::size_t len = body.size();
    address = DecodeAt(body, 3);
    if ((RedirectMarker ^ address ^ DecodeAt(body, len - 2)) != 0) return ceChecksum;
    pairs = body.substr(5, len - 7);
    return ceOK;
}

int ReceiveFrame(std::string text, const TFrameSettings& settings, TCommPacket& packet) {
    const std::uint8_t expected = ModuleAddressByte(settings);
    std::uint8_t address = 0;
    return ReceiveFrameFor(
        text, settings, [expected](std::uint8_t byte) { return byte == expected; }, packet, address);
}

std::string ResultText(int code) {
    switch (code) {
        case ceOK:
            return "ok";
        case ceNoEnd:
            return "no end character";
        case ceChecksum:
            return "checksum error";
        case ceRedirect:
            return "no redirect marker";
        case ceAddress:
            return "wrong address";
        case ceFrame:
            return "no frame";
        case ceNoData:
            return "nothing received";
        case ceWrite:
            return "write error";
        case ceRead:
            return "read error";
        default:
            return "result " + std::to_string(code);
    }
}

}  // namespace qvs
