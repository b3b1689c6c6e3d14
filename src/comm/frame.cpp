#include "comm/frame.h"

#include <utility>

namespace qvs {

namespace {

// Raw address byte, redirect marker, module address, one packet byte, check byte.
constexpr std::size_t MinEnvelopeBody = 1 + 2 + 2 + 2 + 2;

void AppendEncoded(std::string& text, std::uint8_t value) { text += EncodeByte(value); }

std::uint8_t DecodeAt(const std::string& text, std::size_t pos) {
    return DecodeByte(text[pos], text[pos + 1]);
}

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
    if (packet.Len > MaxPacketLen) return {};

    TCommPacket framed = packet;
    framed.Data[framed.Len] = PacketChecksum(framed);
    ++framed.Len;

    const std::uint8_t address = ModuleAddressByte(settings);
    std::string text;
    text.reserve(11 + 2 * framed.Len);
    if (settings.EnableRedirect) {
        text += SOH;
        text += static_cast<char>(RedirectAddressByte(settings));
        AppendEncoded(text, RedirectMarker);
        AppendEncoded(text, address);
    } else {
        text += STX;
        text += static_cast<char>(address);
    }
    for (std::size_t i = 0; i < framed.Len; ++i) AppendEncoded(text, framed.Data[i]);
    if (settings.EnableRedirect) {
        AppendEncoded(text, static_cast<std::uint8_t>(address ^ RedirectMarker));
        text += EOT;
    } else {
        text += ETX;
    }
    return text;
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

int DecodeFrame(const std::string& body, const TFrameSettings& settings, TCommPacket& packet) {
    const std::uint8_t expected = ModuleAddressByte(settings);
    std::uint8_t address = 0;
    return DecodeFrameFor(
        body, [expected](std::uint8_t byte) { return byte == expected; }, packet, address);
}

int frame_detail::DecodePairs(const std::string& body, TCommPacket& packet) {
    // More pairs than the packet holds: rejected rather than written past the buffer or cut short.
    const std::size_t pairs = (body.size() - 1) / 2;
    if (pairs > static_cast<std::size_t>(PacketDataSize)) return ceFrame;

    for (std::size_t i = 0; i < pairs; ++i) packet.Data[i] = DecodeAt(body, 1 + 2 * i);
    packet.Len = static_cast<std::uint16_t>(pairs);
    return PacketChecksum(packet) == 0 ? ceOK : ceChecksum;
}

int ReceiveFrame(std::string text, const TFrameSettings& settings, TCommPacket& packet) {
    int result = ExtractFrame(text);
    if (result == ceOK) result = UnwrapRedirect(text, settings);
    if (result == ceOK) result = DecodeFrame(text, settings, packet);
    return result;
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
