/*
 * Tests the text codec of the serial line, where each byte travels as two characters, 0x30 plus
 * its high nibble and 0x30 plus its low nibble. The packet is followed by its XOR checksum byte.
 * Answers are built as STX, address byte, pairs, checksum pair and ETX, or inside a redirect
 * envelope; requests arrive as SOH, address byte, pairs and EOT, or in the same envelope.
 * ReceiveFrame turns a request into a packet or a result code, and ExtractFrame, UnwrapRedirect
 * and DecodeFrame are also checked on their own. A master written out by hand, random texts and
 * the command engine check that the builder and the receiver agree with each other and with a
 * master that does not use them.
 */
#include "comm/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "device/command_engine.h"
#include "device/device_memory.h"
#include "device/module.h"

namespace qvs {
namespace {

// A run's module table for these tests; most work on module 1.
TModuleTable Modules;

// The request and the answer the engine works on, as the line thread holds them.
TCommPacket RxPacket;
// The answer packet written by the command engine and read by BuildFrame.
TCommPacket TxPacket;
// Has the engine answer RxPacket as module 1 into TxPacket, and passes on its bool, which every
// exchange case below expects to be true.
bool AnswerRequest() { return qvs::AnswerRequest(Modules[0], RxPacket, TxPacket); }

using Bytes = std::vector<std::uint8_t>;

// Builds a string from byte values; each value is cast to char, so values above 0x7F keep their
// byte.
std::string Text(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) text += static_cast<char>(b);
    return text;
}

TFrameSettings Plain() { return TFrameSettings{}; }

// Default settings with the redirect envelope switched on.
TFrameSettings Redirect() {
    TFrameSettings settings;
    settings.EnableRedirect = true;
    return settings;
}

// Copies the bytes into Data and sets Len to their count.
TCommPacket Packet(const Bytes& bytes) {
    TCommPacket packet;
    for (std::size_t i = 0; i < bytes.size(); ++i) packet.Data[i] = bytes[i];
    packet.Len = static_cast<std::uint16_t>(bytes.size());
    return packet;
}

// Only the first Len bytes count; whatever lies beyond them is ignored.
Bytes Contents(const TCommPacket& packet) {
    return Bytes(packet.Data.begin(), packet.Data.begin() + packet.Len);
}

// A packet that no decode would produce, to see whether a rejection touched it.
TCommPacket Sentinel() { return Packet({0xEE, 0xDD, 0xCC, 0xBB, 0xAA}); }

// Nibbles 10 to 15 become the characters after '9' (':' to '?'), because 0x30 + 10 is 0x3A; so
// 0x0A encodes as "0:".
TEST(FrameByteCodec, EncodesNibblesAsDigitsAndTheSixFollowingCharacters) {
    const struct {
        std::uint8_t value;
        const char* text;
    } rows[] = {{0x00, "00"}, {0x09, "09"}, {0x0A, "0:"}, {0x3C, "3<"}, {0xA1, ":1"}, {0xFF, "??"}};
    for (const auto& row : rows) EXPECT_EQ(EncodeByte(row.value), row.text) << int(row.value);
}

// All 256 values must give exactly two characters and decode back to themselves.
TEST(FrameByteCodec, EveryByteSurvivesEncodeAndDecode) {
    for (int value = 0; value < 256; ++value) {
        const std::string pair = EncodeByte(static_cast<std::uint8_t>(value));
        ASSERT_EQ(pair.size(), 2u);
        EXPECT_EQ(DecodeByte(pair[0], pair[1]), value);
    }
}

// Only the low four bits of each character count: 'A' is 0x41, so "A1" decodes to 0x11.
TEST(FrameByteCodec, DecodeTakesOnlyTheLowNibbleOfEachCharacter) {
    EXPECT_EQ(DecodeByte('A', '1'), 0x11);
    EXPECT_EQ(DecodeByte('\xF3', '\x8C'), 0x3C);
    EXPECT_EQ(DecodeByte('\0', '\0'), 0x00);
    // The same in whole bodies, where pairs are decoded several at a time: any characters, every length
    // from one pair to a few words' worth, each pair where a word or the tail of one takes it.
    std::mt19937 random(77);
    // Each body starts with the plain address byte 0xA1 and then holds the given number of random
    // pairs. The expected result is ceOK exactly when the XOR of all decoded bytes is zero, and
    // the packet must hold the decoded bytes either way.
    for (std::size_t pairs = 1; pairs <= 13; ++pairs) {
        std::string body = Text({0xA1});
        for (std::size_t i = 0; i < 2 * pairs; ++i) body += static_cast<char>(random());
        std::vector<std::uint8_t> expected;
        std::uint8_t sum = 0;
        for (std::size_t i = 1; i < body.size(); i += 2) {
            expected.push_back(DecodeByte(body[i], body[i + 1]));
            sum ^= expected.back();
        }
        TCommPacket packet;
        EXPECT_EQ(DecodeFrame(body, Plain(), packet), sum == 0 ? ceOK : ceChecksum) << pairs;
        EXPECT_EQ(Contents(packet), expected) << pairs;
    }
}

// Each address byte is its setting ORed with its mask, for example 0x05 | 0x81 = 0x85 and 0x12 |
// 0x21 = 0x33.
TEST(FrameSettings, AddressBytesAreTheSettingOredWithItsMask) {
    EXPECT_EQ(ModuleAddressByte(Plain()), 0xA1);
    EXPECT_EQ(RedirectAddressByte(Plain()), 0x41);
    TFrameSettings settings;
    settings.Address = 0x05;
    settings.MAddress = 0x81;
    settings.RedirectAddress = 0x12;
    settings.MRedirectAddress = 0x21;
    EXPECT_EQ(ModuleAddressByte(settings), 0x85);
    EXPECT_EQ(RedirectAddressByte(settings), 0x33);
}

struct BuildCase {
    const char* name;
    TFrameSettings settings;
    Bytes packet;
    std::string frame;
};

TEST(BuildFrame, BuildsTheAnswerFrameWithItsChecksumAndLeavesThePacketAlone) {
    // Worked checksum for the plain case: 0x11 ^ 0x00 ^ 0x2B ^ 0xC8 = 0xF2, sent as "?2" (0x3F
    // 0x32). An error answer {0xB1} carries 0xB1 as its checksum too, and an empty packet carries
    // "00".
    const BuildCase cases[] = {
        {"plain_answer",
         Plain(),
         {0x11, 0x00, 0x2B, 0xC8},
         Text({0x02, 0xA1, 0x31, 0x31, 0x30, 0x30, 0x32, 0x3B, 0x3C, 0x38, 0x3F, 0x32, 0x03})},
        {"redirect_answer",
         Redirect(),
         {0x11, 0x00, 0x2B, 0xC8},
         Text({0x01, 0x41, 0x3F, 0x3F, 0x3A, 0x31, 0x31, 0x31, 0x30, 0x30, 0x32, 0x3B, 0x3C, 0x38, 0x3F, 0x32,
               0x35, 0x3E, 0x04})},
        {"error_answer_carries_its_code_as_checksum",
         Plain(),
         {0xB1},
         Text({0x02, 0xA1, 0x3B, 0x31, 0x3B, 0x31, 0x03})},
        {"empty_packet_carries_a_zero_checksum", Plain(), {}, Text({0x02, 0xA1, 0x30, 0x30, 0x03})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCommPacket packet = Packet(c.packet);
        packet.Data[packet.Len] = 0x5A;  // whatever the engine left there
        const TCommPacket before = packet;
        // The checksum goes only into the frame; the packet, including the byte after Len, must
        // stay as it was.
        EXPECT_EQ(BuildFrame(packet, c.settings), c.frame);
        EXPECT_EQ(packet.Len, before.Len);
        EXPECT_EQ(packet.Data, before.Data);
    }
}

// Data holds its own indexes so the frame has varied content.
TEST(BuildFrame, LongestPacketFitsAndOneMoreBuildsNothing) {
    TCommPacket packet;
    for (std::size_t i = 0; i < packet.Data.size(); ++i) packet.Data[i] = static_cast<std::uint8_t>(i);
    packet.Len = MaxPacketLen;
    for (const TFrameSettings& settings : {Plain(), Redirect()}) {
        const std::string frame = BuildFrame(packet, settings);
        const std::size_t envelope = settings.EnableRedirect ? 9 : 3;
        // The packet and its checksum take two characters per byte. The redirect envelope adds 9
        // characters (SOH, address, two marker characters, two for the address byte, two for its
        // check byte, EOT); a plain answer adds 3 (STX, address, ETX).
        EXPECT_EQ(frame.size(), envelope + 2 * (MaxPacketLen + 1));
        EXPECT_EQ(frame[0], settings.EnableRedirect ? SOH : STX);
    }
    // One byte past MaxPacketLen gives an empty string in both modes rather than a frame.
    packet.Len = MaxPacketLen + 1;
    EXPECT_EQ(BuildFrame(packet, Plain()), "");
    EXPECT_EQ(BuildFrame(packet, Redirect()), "");
}

// A request: plain SOH, A, pairs, checksum pair, EOT; or the redirect envelope around the same pairs.
const std::string PlainRequest = Text({0x01, 0xA1, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x04});
const std::string RedirectRequest =
    Text({0x01, 0x41, 0x3F, 0x3F, 0x3A, 0x31, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x35, 0x3E, 0x04});
// Both requests decode to 0x11 0x00 plus the checksum byte 0x11 ^ 0x00 = 0x11.
const Bytes Request11 = {0x11, 0x00, 0x11};

struct ReceiveCase {
    const char* name;
    TFrameSettings settings;
    std::string text;
    int result;
    Bytes packet;  // what RxPacket holds afterwards; empty: left untouched
};

// Besides the result code, each case shows whether the packet was written: a checksum failure
// keeps the decoded bytes, while address, envelope and framing failures leave it alone.
TEST(ReceiveFrame, DecodesValidRequestsAndRejectsEveryKindOfDamage) {
    // A few traces: the garbage case's STX and ETX do not end the search for SOH. An EOT before
    // the first SOH gives ceFrame, and text with no EOT gives ceNoEnd. In
    // redirect_to_another_module, ":2" is 0xA2 and "5=" is 0xA2 ^ 0xFF, so the check byte passes
    // and only the inner address fails.
    const ReceiveCase cases[] = {
        {"plain_request", Plain(), PlainRequest, ceOK, Request11},
        {"redirect_request", Redirect(), RedirectRequest, ceOK, Request11},
        {"shortest_valid_request", Plain(), Text({0x01, 0xA1, '0', '0', 0x04}), ceOK, {0x00}},
        {"garbage_before_start_is_skipped", Plain(), "xy\x02\x03\xA1" + PlainRequest, ceOK, Request11},
        {"only_the_first_frame_counts", Plain(),
         PlainRequest + Text({0x01, 0xA1, 0x32, 0x32, 0x32, 0x32, 0x04}), ceOK, Request11},
        {"pair_characters_count_by_low_nibble", Plain(),
         Text({0x01, 0xA1, 'A', '1', 'p', 0x30, 0x31, 0x31, 0x04}), ceOK, Request11},
        {"unpaired_last_character_is_ignored", Plain(),
         Text({0x01, 0xA1, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x35, 0x04}), ceOK, Request11},
        {"empty_text", Plain(), "", ceNoEnd, {}},
        {"no_end_character", Plain(), PlainRequest.substr(0, PlainRequest.size() - 1), ceNoEnd, {}},
        {"neither_start_nor_end", Plain(), "0011", ceNoEnd, {}},
        {"end_without_start", Plain(), PlainRequest.substr(1), ceFrame, {}},
        {"end_left_over_before_start", Plain(), "\x04" + PlainRequest, ceFrame, {}},
        {"one_character_after_address_is_too_short", Plain(), Text({0x01, 0xA1, '0', 0x04}), ceFrame, {}},
        {"another_module",
         Plain(),
         Text({0x01, 0xA2, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x04}),
         ceAddress,
         {}},
        {"wrong_checksum_keeps_decoded_bytes",
         Plain(),
         Text({0x01, 0xA1, 0x31, 0x31, 0x30, 0x30, 0x31, 0x32, 0x04}),
         ceChecksum,
         {0x11, 0x00, 0x12}},
        {"redirect_shortest_envelope",
         Redirect(),
         Text({0x01, 0x41, 0x3F, 0x3F, 0x3A, 0x31, 0x30, 0x30, 0x35, 0x3E, 0x04}),
         ceOK,
         {0x00}},
        {"redirect_envelope_too_short",
         Redirect(),
         Text({0x01, 0x41, 0x3F, 0x3F, 0x3A, 0x31, 0x35, 0x3E, 0x04}),
         ceFrame,
         {}},
        {"redirect_envelope_one_short_of_a_byte",
         Redirect(),
         Text({0x01, 0x41, 0x3F, 0x3F, 0x3A, 0x31, 0x30, 0x35, 0x3E, 0x04}),
         ceFrame,
         {}},
        {"redirect_another_envelope_address",
         Redirect(),
         Text({0x01, 0x42, 0x3F, 0x3F, 0x3A, 0x31, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x35, 0x3E, 0x04}),
         ceAddress,
         {}},
        {"redirect_marker_missing",
         Redirect(),
         Text({0x01, 0x41, 0x3F, 0x3E, 0x3A, 0x31, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x35, 0x3E, 0x04}),
         ceRedirect,
         {}},
        {"redirect_wrong_check_byte",
         Redirect(),
         Text({0x01, 0x41, 0x3F, 0x3F, 0x3A, 0x31, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x35, 0x3F, 0x04}),
         ceChecksum,
         {}},
        {"redirect_to_another_module",
         Redirect(),
         Text({0x01, 0x41, 0x3F, 0x3F, 0x3A, 0x32, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x35, 0x3D, 0x04}),
         ceAddress,
         {}},
        {"redirect_wrong_packet_checksum",
         Redirect(),
         Text({0x01, 0x41, 0x3F, 0x3F, 0x3A, 0x31, 0x31, 0x31, 0x30, 0x30, 0x31, 0x32, 0x35, 0x3E, 0x04}),
         ceChecksum,
         {0x11, 0x00, 0x12}},
        {"redirect_expects_an_envelope", Redirect(), PlainRequest, ceAddress, {}},
        {"plain_mode_rejects_an_envelope", Plain(), RedirectRequest, ceAddress, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sentinel lets the check below tell a rejection that left the packet alone from one
        // that wrote it.
        TCommPacket packet = Sentinel();
        EXPECT_EQ(ReceiveFrame(c.text, c.settings, packet), c.result);
        EXPECT_EQ(Contents(packet), c.packet.empty() ? Contents(Sentinel()) : c.packet);
    }
}

TEST(ReceiveFrame, FollowsTheAddressSettingsOfEachCall) {
    TFrameSettings settings;
    settings.Address = 0x7F;
    settings.MAddress = 0x80;  // A = 0xFF: an address byte above 0x7F travels raw
    TCommPacket packet;
    // 0x07 ^ 0x07 is 0, so the two pairs form a valid packet addressed to 0xFF.
    EXPECT_EQ(ReceiveFrame(Text({0x01, 0xFF, '0', '7', '0', '7', 0x04}), settings, packet), ceOK);
    EXPECT_EQ(Contents(packet), (Bytes{0x07, 0x07}));
    // The same settings now reject the 0xA1 request, so no address is kept between calls.
    EXPECT_EQ(ReceiveFrame(PlainRequest, settings, packet), ceAddress);
}

// An EOT before the SOH makes ExtractFrame fail even though a whole frame follows, and the text
// must stay unchanged. On success only the part between SOH and EOT remains.
TEST(ExtractFrame, KeepsTheTextWhenItFindsNoFrame) {
    std::string text =
        "\x04\x01\xA1"
        "00\x04";
    const std::string before = text;
    EXPECT_EQ(ExtractFrame(text), ceFrame);
    EXPECT_EQ(text, before);
    text = PlainRequest;
    EXPECT_EQ(ExtractFrame(text), ceOK);
    EXPECT_EQ(text, PlainRequest.substr(1, PlainRequest.size() - 2));
}

// The body arrives without SOH and EOT, as ExtractFrame leaves it; unwrapping leaves the plain
// address byte followed by the pairs.
TEST(UnwrapRedirect, GivesThePlainBodyAndDoesNothingWithoutRedirection) {
    std::string body = RedirectRequest.substr(1, RedirectRequest.size() - 2);
    EXPECT_EQ(UnwrapRedirect(body, Redirect()), ceOK);
    EXPECT_EQ(body, PlainRequest.substr(1, PlainRequest.size() - 2));

    // Too short to carry a byte, although address, marker and check byte agree.
    for (const char* rest : {"??:15>", "??:105>"}) {
        std::string shortBody = Text({0x41}) + rest;
        const std::string before = shortBody;
        EXPECT_EQ(UnwrapRedirect(shortBody, Redirect()), ceFrame) << rest;
        EXPECT_EQ(shortBody, before);
    }

    // Without redirection the body is not inspected at all.
    std::string untouched = "anything";
    EXPECT_EQ(UnwrapRedirect(untouched, Plain()), ceOK);
    EXPECT_EQ(untouched, "anything");
}

// Bodies shorter than the address byte plus one full pair give ceFrame.
TEST(DecodeFrame, RejectsBodiesThatCannotHoldOnePacketWithoutTouchingThePacket) {
    const std::string address = Text({0xA1});
    for (const std::string& body : {std::string(), address, address + "0"}) {
        TCommPacket packet = Sentinel();
        EXPECT_EQ(DecodeFrame(body, Plain(), packet), ceFrame) << body.size();
        EXPECT_EQ(Contents(packet), Contents(Sentinel()));
    }
    // One pair more than the packet holds, all zero so the checksum alone would not catch it.
    TCommPacket packet = Sentinel();
    // All-zero pairs XOR to zero, so only the length check can reject PacketDataSize + 1 bytes.
    EXPECT_EQ(DecodeFrame(address + std::string(2 * (PacketDataSize + 1), '0'), Plain(), packet), ceFrame);
    EXPECT_EQ(Contents(packet), Contents(Sentinel()));
    // Exactly PacketDataSize pairs still fit.
    EXPECT_EQ(DecodeFrame(address + std::string(2 * PacketDataSize, '0'), Plain(), packet), ceOK);
    EXPECT_EQ(packet.Len, PacketDataSize);
}

// The redirect envelope is the same both ways, and a plain answer becomes a plain request by its start
// and end characters; so every answer the codec builds must come back as the packet plus its checksum.
TEST(FrameRoundTrip, EveryBuiltFrameDecodesToThePacketAndItsChecksum) {
    std::mt19937 random(20240517);
    for (int round = 0; round < 400; ++round) {
        // The first 258 rounds cover every length from 0 upward in order; the rest draw lengths up
        // to MaxPacketLen.
        const int len = round < 258 ? round : static_cast<int>(random() % (MaxPacketLen + 1));
        TCommPacket sent;
        sent.Len = static_cast<std::uint16_t>(len);
        for (int i = 0; i < len; ++i) sent.Data[i] = static_cast<std::uint8_t>(random());
        const TFrameSettings settings = round % 2 ? Redirect() : Plain();

        std::string frame = BuildFrame(sent, settings);
        // A redirect answer already starts with SOH and ends with EOT, so only a plain answer
        // needs its start and end swapped to read as a request.
        if (!settings.EnableRedirect) {
            frame.front() = SOH;
            frame.back() = EOT;
        }
        TCommPacket received;
        const int result = ReceiveFrame(frame, settings, received);
        SCOPED_TRACE(len);
        // Length 0 sends only the checksum pair "00", which decodes to the one-byte packet {0x00}.
        if (len == 0) {  // a lone checksum byte is still a packet of one
            EXPECT_EQ(result, ceOK);
            continue;
        }
        ASSERT_EQ(result, ceOK);
        ASSERT_EQ(received.Len, len + 1);
        EXPECT_TRUE(std::equal(sent.Data.begin(), sent.Data.begin() + len, received.Data.begin()));
        // The extra last byte is the checksum the builder appended, so it must equal
        // PacketChecksum of the sent packet.
        EXPECT_EQ(received.Data[len], PacketChecksum(sent));
    }
}

// The six codes ReceiveFrame is allowed to return.
bool IsFrameResult(int result) {
    return result == ceOK || result == ceNoEnd || result == ceChecksum || result == ceRedirect ||
           result == ceAddress || result == ceFrame;
}

// On ceOK the packet must hold between 1 and PacketDataSize bytes, and the XOR over all of them,
// checksum byte included, must be zero.
void ExpectSoundResult(const std::string& text, const TFrameSettings& settings) {
    TCommPacket packet = Sentinel();
    const int result = ReceiveFrame(text, settings, packet);
    ASSERT_TRUE(IsFrameResult(result)) << result;
    if (result == ceOK) {
        ASSERT_GE(packet.Len, 1);
        ASSERT_LE(packet.Len, PacketDataSize);
        ASSERT_EQ(PacketChecksum(packet), 0);
    }
}

// Random byte strings drawn mostly from the characters a frame is made of, so that many of them get deep
// into the decoder; each must give a result code without reading outside the text (checked under ASan).
TEST(ReceiveFrameRobustness, RandomTextsGiveAResultCode) {
    std::mt19937 random(4711);
    // SOH and EOT appear twice to be drawn more often; the address bytes, STX, ETX and the pair
    // characters are there so many texts reach deep into the decoder.
    const std::string alphabet =
        Text({0x01, 0x01, 0x04, 0x04, 0xA1, 0x41, 0x02, 0x03, 0x00, 0xFF}) + "0123456789:;<=>??";
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        // The first 1000 rounds cycle through lengths 0 to 23; the later ones reach up to 699
        // characters.
        const std::size_t len = round < 1000 ? round % 24 : random() % 700;
        std::string text(len, '\0');
        for (char& ch : text) {
            // About three characters in four come from the alphabet, and the rest are arbitrary
            // bytes.
            ch = random() % 4 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
        }
        for (const TFrameSettings& settings : {Plain(), Redirect()}) {
            TCommPacket packet;
            if (ReceiveFrame(text, settings, packet) == ceOK) ++accepted;
            ExpectSoundResult(text, settings);
        }
    }
    EXPECT_GT(accepted, 0);  // the generator does reach the decoding
}

TEST(ReceiveFrameRobustness, EveryPrefixSuffixAndDamagedByteOfValidFramesGivesAResultCode) {
    std::mt19937 random(99);
    std::vector<std::string> frames = {PlainRequest, RedirectRequest};
    // Redirect answers have the same layout as redirect requests, so these built frames are valid
    // requests of several lengths.
    for (int len : {1, 2, 5, 40, 253}) {
        TCommPacket packet;
        packet.Len = static_cast<std::uint16_t>(len);
        for (int i = 0; i < len; ++i) packet.Data[i] = static_cast<std::uint8_t>(random());
        frames.push_back(BuildFrame(packet, Redirect()));
    }
    for (const std::string& frame : frames) {
        for (const TFrameSettings& settings : {Plain(), Redirect()}) {
            // For every cut position, the test tries the prefix, the suffix, the frame with that
            // byte replaced and the frame with that byte removed.
            for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
                ExpectSoundResult(frame.substr(0, cut), settings);
                ExpectSoundResult(frame.substr(cut), settings);
                if (cut < frame.size()) {
                    std::string damaged = frame;
                    damaged[cut] = static_cast<char>(random());
                    ExpectSoundResult(damaged, settings);
                    ExpectSoundResult(frame.substr(0, cut) + frame.substr(cut + 1), settings);
                }
            }
        }
    }
}

// The master's side of the line, written out by hand so the codec is not checked against itself.
std::string MasterRequest(const Bytes& packet, const TFrameSettings& settings) {
    // Encodes a byte as 0x30 plus its high nibble, then 0x30 plus its low nibble.
    const auto pair = [](std::uint8_t b) {
        return std::string{char(0x30 + (b >> 4)), char(0x30 + (b & 15))};
    };
    std::uint8_t sum = 0;
    std::string pairs;
    for (std::uint8_t b : packet) {
        pairs += pair(b);
        sum ^= b;
    }
    pairs += pair(sum);
    const std::uint8_t a = ModuleAddressByte(settings);
    // Plain request: SOH, the module address byte, the pairs with their checksum pair, EOT.
    if (!settings.EnableRedirect) return std::string{SOH, char(a)} + pairs + EOT;
    // The redirect envelope's check byte is the module address byte XOR 0xFF.
    return std::string{SOH, char(RedirectAddressByte(settings))} + "??" + pair(a) + pairs +
           pair(std::uint8_t(a ^ 0xFF)) + EOT;
}

// The answer bytes of a response frame as the master reads them, checksum removed after checking it.
Bytes MasterReadsAnswer(const std::string& frame, const TFrameSettings& settings) {
    std::string pairs;
    if (settings.EnableRedirect) {
        // An envelope needs 9 characters plus at least the checksum pair, hence 11.
        const std::uint8_t a = ModuleAddressByte(settings);
        EXPECT_GE(frame.size(), 11u);
        if (frame.size() < 11) return {};
        EXPECT_EQ(frame.substr(0, 2), (std::string{SOH, char(RedirectAddressByte(settings))}));
        EXPECT_EQ(frame.substr(2, 4), "??" + EncodeByte(a));
        EXPECT_EQ(frame.substr(frame.size() - 3), EncodeByte(std::uint8_t(a ^ 0xFF)) + EOT);
        pairs = frame.substr(6, frame.size() - 9);
    } else {
        EXPECT_GE(frame.size(), 5u);
        if (frame.size() < 5) return {};
        EXPECT_EQ(frame.substr(0, 2), (std::string{STX, char(ModuleAddressByte(settings))}));
        EXPECT_EQ(frame.back(), ETX);
        // Between STX with the address byte and the final ETX.
        pairs = frame.substr(2, frame.size() - 3);
    }
    EXPECT_EQ(pairs.size() % 2, 0u);
    Bytes answer;
    std::uint8_t sum = 0;
    // Decoding subtracts 0x30 from each whole character instead of taking its low nibble, so any
    // stray character shows up as a wrong byte.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const auto b = std::uint8_t(((pairs[i] - 0x30) << 4) | (pairs[i + 1] - 0x30));
        answer.push_back(b);
        sum ^= b;
    }
    // The XOR over all bytes including the checksum is zero only if the checksum is right.
    EXPECT_EQ(sum, 0) << "answer checksum";
    if (!answer.empty()) answer.pop_back();
    return answer;
}

// Reads module 1's device word at index through load().
std::uint16_t Word(int index) { return static_cast<std::uint16_t>(Modules[0].DevMem[index].load()); }

struct ExchangeCase {
    const char* name;
    Bytes request;               // without its checksum
    std::size_t answerLen;       // 1 for an error answer
    int answerWord;              // device word the answer carries in bytes 2 and 3, or -1
    bool echoesRequest = false;  // a write answers with the request's own bytes
};

TEST(FrameExchange, EveryCommandOfEveryModuleTypeTravelsFromRequestBytesToAnswerBytes) {
    const ExchangeCase cases[] = {
        {"identification", {0x00, 0x5A}, 4, IxIdent},
        {"word_read", {0x01, IxVersion}, 4, IxVersion},
        {"word_write", {0x01, 10, 0x12, 0x34}, 4, 10, true},
        {"word_index_255", {0x01, 255}, 1, -1},
        {"status_page_0", {0x11, 0}, 4, -1},
        {"status_page_3", {0x11, 3}, 4, -1},
        {"status_page_out_of_range", {0x11, 4}, 1, -1},
        {"air_channel_1", {0x22, 1, 0x07}, 4, IxTemp1},
        {"air_channel_out_of_range", {0x22, 10, 0}, 1, -1},
        {"wood_channel_3", {0x33, 3, 0, 2}, 4, IxWood4},
        {"wood_channel_10", {0x33, 9, 0, 2}, 4, IxWood10},
        {"read_word", {0x51, IxTemp1}, 4, IxTemp1},
        {"read_word_255", {0x51, 255}, 1, -1},
        {"write_word_with_sign_bit", {0x52, 11, 0x80, 0x01}, 4, 11, true},
        {"sensor_record_short", {0x70, 0}, 30, -1},
        {"sensor_record_short_empty_slot", {0x70, 20}, 30, -1},
        {"sensor_record_short_out_of_range", {0x70, 42}, 1, -1},
        {"sensor_values", {0x71, 4}, 14, -1},
        {"read_serial", {0x72, 3}, 6, -1},
        {"register_serial", {0x73, 5, 1, 2, 3, 4}, 6, -1, true},
        {"empty_sensor_block", {0x75, 7}, 25, -1},
        {"sensor_record_full", {0x7D, 13}, 34, -1},
        {"clear_registrations", {0x7F, 1}, 2, -1},
        {"clear_registrations_wrong_byte", {0x7F, 0}, 1, -1},
        {"unknown_command", {0x99}, 1, -1},
    };
    // Each of the six module types is set up fresh for every case, in both plain and redirect
    // mode.
    for (int type = 1; type <= 6; ++type) {
        for (const TFrameSettings& settings : {Plain(), Redirect()}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << " type " << type
                                                << (settings.EnableRedirect ? " redirect" : " plain"));
                InitDevice(Modules[0], static_cast<std::uint8_t>(type));
                // The sentinel shows that ReceiveFrame really wrote RxPacket.
                RxPacket = Sentinel();

                ASSERT_EQ(ReceiveFrame(MasterRequest(c.request, settings), settings, RxPacket), ceOK);
                Bytes expectedRx = c.request;
                std::uint8_t sum = 0;
                for (std::uint8_t b : c.request) sum ^= b;
                // The decoded request must end with its checksum byte, the XOR of the request
                // bytes.
                expectedRx.push_back(sum);
                ASSERT_EQ(Contents(RxPacket), expectedRx);

                ASSERT_TRUE(AnswerRequest());
                // The built answer must decode, with the hand-written reader, to exactly
                // TxPacket's bytes.
                const Bytes answer = MasterReadsAnswer(BuildFrame(TxPacket, settings), settings);
                EXPECT_EQ(answer, Contents(TxPacket));
                ASSERT_EQ(answer.size(), c.answerLen);
                // A one-byte answer is an error code, either ErrCommand or ErrChannel.
                if (c.answerLen == 1) {
                    EXPECT_TRUE(answer[0] == ErrCommand || answer[0] == ErrChannel);
                    continue;
                }
                EXPECT_EQ(answer[0], c.request[0]);
                EXPECT_EQ(answer[1], c.request[1]);
                if (c.echoesRequest) {
                    EXPECT_EQ(answer, c.request);
                }
                if (c.answerWord >= 0) {
                    // The word travels high byte first.
                    EXPECT_EQ(answer[2], Word(c.answerWord) >> 8);
                    EXPECT_EQ(answer[3], Word(c.answerWord) & 0xFF);
                }
            }
        }
    }
}

}  // namespace
}  // namespace qvs
