/*
 * Out-of-line part of the serial frame codec: byte encoding, the step-by-step receive path
 * (ExtractFrame, then UnwrapRedirect, then DecodeFrame) and the text for each result code.
 * BuildFrame, DecodeFrame and ReceiveFrame delegate to the header's inline and template versions.
 * DecodeFrame and ReceiveFrame accept only the module's own address byte.
 */
#include "comm/frame.h"

#include <utility>

namespace qvs {

using frame_detail::DecodeAt;
using frame_detail::MinEnvelopeBody;

// 0x5A gives '5' then ':' (0x3A): nibbles above 9 run past the digits, not into letters.
std::string EncodeByte(std::uint8_t value) {
    return {static_cast<char>(0x30 + (value >> 4)), static_cast<char>(0x30 + (value & 0x0F))};
}

std::string BuildFrame(const TCommPacket& packet, const TFrameSettings& settings) {
    std::string text;
    BuildFrameInto(packet, settings, text);
    return text;
}

int ExtractFrame(std::string& text) {
    const std::size_t start = text.find(SOH);
    const std::size_t end = text.find(EOT);
    if (end == std::string::npos) return ceNoEnd;
    // At least three characters must lie between start and end (address plus one pair); a start
    // found after the end also fails here, since then start + 3 >= end.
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
    // Envelope layout: RA, the marker pair at 1, the address pair at 3, the packet pairs from 5,
    // and the check pair at len - 2, chosen so that marker ^ address ^ check is zero.
    const std::uint8_t address = DecodeAt(body, 3);
    if ((RedirectMarker ^ address ^ DecodeAt(body, len - 2)) != 0) return ceChecksum;

    // The plain body puts the module address back as a raw byte, followed by the len - 7
    // characters of packet pairs.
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

// ReceiveFrameFor searches text in place without copying it; the decoded address is discarded.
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
