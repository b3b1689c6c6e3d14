#pragma once

// Frame codec of the serial line: turns received bytes into a request packet and an answer packet into
// the bytes to send. Pure functions without state or input/output; frames are byte strings, never text.

#include <cstdint>
#include <string>
#include <string_view>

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
std::uint8_t ModuleAddressByte(const TFrameSettings& settings);
// The envelope's address byte RA (RedirectAddress | MRedirectAddress).
std::uint8_t RedirectAddressByte(const TFrameSettings& settings);

// Two characters: 0x30 + high nibble, 0x30 + low nibble.
std::string EncodeByte(std::uint8_t value);
// Only the low nibble of each character counts; nothing is rejected.
std::uint8_t DecodeByte(char high, char low);

// The answer frame for packet (checksum appended on a copy; packet is not changed).
// Empty when packet.Len is above MaxPacketLen: there is no room for the checksum.
std::string BuildFrame(const TCommPacket& packet, const TFrameSettings& settings);
// The same into text, which keeps its capacity: the line thread answers without allocating.
void BuildFrameInto(const TCommPacket& packet, const TFrameSettings& settings, std::string& text);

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

namespace frame_detail {
// Raw address byte and one packet byte.
constexpr std::size_t MinPlainBody = 1 + 2;
// Decodes character pairs (an odd last character is left out): ceFrame, ceChecksum or ceOK.
int DecodePairs(std::string_view pairs, TCommPacket& packet);
// ExtractFrame and UnwrapRedirect in one, with the same results, pointing into text instead of
// copying: the address byte and the pairs behind it.
int FindBody(std::string_view text, const TFrameSettings& settings, std::uint8_t& address,
             std::string_view& pairs, bool wholeFrame);
}  // namespace frame_detail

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
