#pragma once

// Frame codec of the serial line: turns received bytes into a request packet and an answer packet into
// the bytes to send. Pure functions without state or input/output; frames are byte strings, never text.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "comm/byte_scan.h"
#include "device/packet.h"

namespace qvs {

// Communication result codes, shared by the frame codec, the connection layer and the thread.
constexpr int ceOK = 0;
constexpr int ceNoEnd = 2;     // no end character received
constexpr int ceChecksum = 3;  // packet bytes do not XOR to 0, or the envelope check byte is wrong
constexpr int ceRedirect = 5;  // the envelope does not carry the redirect marker
constexpr int ceAddress = 7;   // addressed to another module or envelope
constexpr int ceFrame = 8;     // no start before the end character, or a body too short or too long
constexpr int ceNoData = 11;   // nothing was received
constexpr int ceWrite = 12;    // the frame was not written completely
constexpr int ceRead = 13;     // the port reported an error while reading

// The meaning of a result code in words ("checksum error"); any code, known or not, gets a text.
std::string ResultText(int code);

constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char EOT = 0x04;
constexpr std::uint8_t RedirectMarker = 0xFF;

// Passed by value at every call, so a settings change takes effect with the next frame.
struct TFrameSettings {
    std::uint8_t Address = 1;
    std::uint8_t MAddress = 160;
    bool EnableRedirect = false;
    std::uint8_t RedirectAddress = 1;
    std::uint8_t MRedirectAddress = 64;
};

// The module's address byte A (Address | MAddress).
inline std::uint8_t ModuleAddressByte(const TFrameSettings& settings) {
    return static_cast<std::uint8_t>(settings.Address | settings.MAddress);
}
// The envelope's address byte RA (RedirectAddress | MRedirectAddress).
inline std::uint8_t RedirectAddressByte(const TFrameSettings& settings) {
    return static_cast<std::uint8_t>(settings.RedirectAddress | settings.MRedirectAddress);
}

// Two characters: 0x30 + high nibble, 0x30 + low nibble.
std::string EncodeByte(std::uint8_t value);
// Only the low nibble of each character counts; nothing is rejected.
inline std::uint8_t DecodeByte(char high, char low) {
    const auto h = static_cast<unsigned char>(high) & 0x0F;
    const auto l = static_cast<unsigned char>(low) & 0x0F;
    return static_cast<std::uint8_t>((h << 4) | l);
}

// The answer frame for packet (checksum appended on a copy; packet is not changed).
// Empty when packet.Len is above MaxPacketLen: there is no room for the checksum.
std::string BuildFrame(const TCommPacket& packet, const TFrameSettings& settings);
// The same into text, which keeps its capacity: the line thread answers without allocating.
inline void BuildFrameInto(const TCommPacket& packet, const TFrameSettings& settings, std::string& text);

// Replaces text by the body between the first SOH and the first EOT. ceNoEnd, ceFrame (text unchanged) or
// ceOK.
int ExtractFrame(std::string& text);

// With EnableRedirect set, turns an envelope body into a plain body (raw A, then the encoded pairs).
// ceAddress (first byte not RA), ceFrame (under 9 characters), ceRedirect, ceChecksum or ceOK.
// Without EnableRedirect: ceOK, body untouched.
int UnwrapRedirect(std::string& body, const TFrameSettings& settings);

// Checks the address byte and decodes the pairs into packet (Len includes the checksum byte).
// ceAddress or ceFrame leave packet untouched; ceChecksum leaves the decoded bytes in it.
int DecodeFrame(std::string_view body, const TFrameSettings& settings, TCommPacket& packet);

// The whole receive path: ExtractFrame, UnwrapRedirect, DecodeFrame, stopping at the first non-zero code.
int ReceiveFrame(std::string text, const TFrameSettings& settings, TCommPacket& packet);

// Where several modules share the line: DecodeFrame and ReceiveFrame accepting every address byte
// for which accept(byte) holds (settings.Address and MAddress are not used); the byte goes to address.
template <typename Accept>
int DecodeFrameFor(std::string_view body, Accept&& accept, TCommPacket& packet, std::uint8_t& address);
// wholeFrame: text is known to begin with the start character and end with its only end character, so
// neither is searched for.
template <typename Accept>
int ReceiveFrameFor(std::string_view text, const TFrameSettings& settings, Accept&& accept,
                    TCommPacket& packet, std::uint8_t& address, bool wholeFrame = false);

// ---- implementation -------------------------------------------------------------------------

// The codec's steps of every exchange are defined here, so the line's receive and send build them in.
namespace frame_detail {
// Raw address byte and one packet byte.
constexpr std::size_t MinPlainBody = 1 + 2;
// Raw address byte, redirect marker, module address, one packet byte, check byte.
constexpr std::size_t MinEnvelopeBody = 1 + 2 + 2 + 2 + 2;

// Every byte's two characters, looked up rather than worked out: an answer encodes each of its bytes.
inline constexpr auto EncodedPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (int value = 0; value < 256; ++value) {
        pairs[value] = {static_cast<char>(0x30 + (value >> 4)), static_cast<char>(0x30 + (value & 0x0F))};
    }
    return pairs;
}();

inline char* PutEncoded(char* at, std::uint8_t value) {
    std::memcpy(at, EncodedPairs[value].data(), 2);
    return at + 2;
}

inline std::uint8_t DecodeAt(std::string_view text, std::size_t pos) {
    return DecodeByte(text[pos], text[pos + 1]);
}

// Decodes character pairs (an odd last character is left out): ceFrame, ceChecksum or ceOK.
inline int DecodePairs(std::string_view pairs, TCommPacket& packet) {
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

// ExtractFrame and UnwrapRedirect in one, with the same results, pointing into text instead of
// copying: the address byte and the pairs behind it.
inline int FindBody(std::string_view text, const TFrameSettings& settings, std::uint8_t& address,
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
}  // namespace frame_detail

inline void BuildFrameInto(const TCommPacket& packet, const TFrameSettings& settings, std::string& text) {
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
        at = frame_detail::PutEncoded(at, RedirectMarker);
        at = frame_detail::PutEncoded(at, address);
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
        at = frame_detail::PutEncoded(at, data[i]);
    }
    at = frame_detail::PutEncoded(at, sum);
    if (settings.EnableRedirect) {
        at = frame_detail::PutEncoded(at, static_cast<std::uint8_t>(address ^ RedirectMarker));
        *at = EOT;
    } else {
        *at = ETX;
    }
}

template <typename Accept>
int DecodeFrameFor(std::string_view body, Accept&& accept, TCommPacket& packet, std::uint8_t& address) {
    // A body without one full pair would decode an empty packet that passes its checksum.
    if (body.size() < frame_detail::MinPlainBody) return ceFrame;
    const auto byte = static_cast<std::uint8_t>(body[0]);
    if (!accept(byte)) return ceAddress;
    address = byte;
    return frame_detail::DecodePairs(body.substr(1), packet);
}

template <typename Accept>
int ReceiveFrameFor(std::string_view text, const TFrameSettings& settings, Accept&& accept,
                    TCommPacket& packet, std::uint8_t& address, bool wholeFrame) {
    std::uint8_t byte = 0;
    std::string_view pairs;
    const int result = frame_detail::FindBody(text, settings, byte, pairs, wholeFrame);
    if (result != ceOK) return result;
    // A found body always holds one full pair behind its address.
    if (!accept(byte)) return ceAddress;
    address = byte;
    return frame_detail::DecodePairs(pairs, packet);
}

}  // namespace qvs
