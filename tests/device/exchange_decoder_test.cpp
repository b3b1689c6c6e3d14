/*
 * Cross-checks the command table (CommandTable, FindCommand) against the command engine
 * AnswerRequest, and pins the texts that DecodeRequest and DecodeAnswer produce for requests and
 * answers. Engine loads a checksummed request into the shared RxPacket, runs the engine on
 * Modules[0] and returns TxPacket's bytes. The fixture re-initializes the module as type 6 before
 * each test, so answers come from that type's initial image plus whatever the test writes.
 */
#include "device/exchange_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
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
TCommPacket TxPacket;
// Binds the engine to module 1 and to this file's two packets.
bool AnswerRequest() { return qvs::AnswerRequest(Modules[0], RxPacket, TxPacket); }

using Bytes = std::vector<std::uint8_t>;

// Appends the XOR of all bytes. For example, {0x51, 10} gives 0x51 ^ 0x0A = 0x5B, the third byte
// used in the short-packet test.
Bytes WithChecksum(Bytes bytes) {
    std::uint8_t sum = 0;
    for (auto b : bytes) sum ^= b;
    bytes.push_back(sum);
    return bytes;
}

// Runs request (checksum added) through the command engine; the answer comes back with its checksum.
Bytes Engine(const Bytes& request) {
    // Cleared first so that bytes from a longer earlier request cannot linger beyond Len. Len
    // counts the checksum, because callers pass WithChecksum output.
    RxPacket = TCommPacket{};
    std::copy(request.begin(), request.end(), RxPacket.Data.begin());
    RxPacket.Len = static_cast<std::uint16_t>(request.size());
    AnswerRequest();
    // TxPacket.Len covers the answer without its checksum, hence the extra byte; the table test
    // relies on this when it compares size minus one with AnswerLen.
    return Bytes(TxPacket.Data.begin(), TxPacket.Data.begin() + TxPacket.Len + 1);
}

class ExchangeDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { InitDevice(Modules[0], 6); }
};

// Every command in the table runs through the engine: the engine echoes it with the answer length
// the table gives, and every answer field lies inside that answer.
TEST_F(ExchangeDecoderTest, table_agrees_with_the_engine_for_every_command) {
    // Code 0x7F gets 1, the confirmation value its decode case uses; every other code gets 2, with
    // the remaining parameters zero.
    for (const auto& command : CommandTable()) {
        const std::uint8_t p1 = command.Code == 0x7F ? 1 : 2;
        const Bytes request = WithChecksum({command.Code, p1, 0, 0, 0, 0});
        const Bytes answer = Engine(request);
        // ASSERT ends the whole test on the first command that fails to echo, since the checks
        // below would be meaningless for it.
        ASSERT_EQ(answer[0], command.Code) << DecodeRequest(request);
        EXPECT_EQ(answer.size() - 1, command.AnswerLen) << DecodeRequest(request);
        for (const auto& field : command.AnswerFields) {
            EXPECT_LT(field.Offset, command.AnswerLen) << command.Name << " " << field.Name;
        }
        const std::string decoded = DecodeAnswer(request, answer);
        // A '?' marks a byte the decoder could not find, and rfind at position 0 tests whether the
        // text starts with "error".
        EXPECT_EQ(decoded.find('?'), std::string::npos) << decoded;
        EXPECT_NE(decoded.rfind("error", 0), 0u) << decoded;
    }
}

// And the other way round: a code missing from the table is one the engine refuses.
TEST_F(ExchangeDecoderTest, engine_refuses_every_code_missing_from_the_table) {
    // Sweeps all 256 codes; only the codes FindCommand does not know are sent, each with parameter
    // 1.
    for (int code = 0; code < 256; ++code) {
        if (FindCommand(static_cast<std::uint8_t>(code)) != nullptr) continue;
        const Bytes answer = Engine(WithChecksum({static_cast<std::uint8_t>(code), 1, 0, 0}));
        EXPECT_EQ(answer[0], ErrCommand) << "code " << code;
    }
}

// One exchange: the request bytes and the two texts expected from the decoders.
struct DecodeCase {
    const char* name;
    Bytes request;  // without checksum
    std::string decodedRequest;
    std::string decodedAnswer;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeCases : public ExchangeDecoderTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeCases, decodes_request_and_engine_answer) {
    Modules[0].DevMem[10] = 0x1234;
    Modules[0].DevMem[IxIdent] = 0x0106;
    Modules[0].DevMem[IxWood4] = -5;
    Modules[0].RFSensors[3].SN = {1, 2, 3, 4};
    const auto& c = GetParam();
    const Bytes request = WithChecksum(c.request);
    EXPECT_EQ(DecodeRequest(request), c.decodedRequest);
    EXPECT_EQ(DecodeAnswer(request, Engine(request)), c.decodedAnswer);
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, DecodeCases,
    ::testing::Values(
        DecodeCase{"read_word", {0x51, 10}, "0x51 read word 10", "word 10 = 0x1234 (4660)"},
        DecodeCase{"identification", {0x00, 7}, "0x00 identification, echo 7", "ident = 0x0106 (262)"},
        DecodeCase{"word_read_without_value", {0x01, 10}, "0x01 read word 10", "word 10 = 0x1234 (4660)"},
        DecodeCase{"word_write_with_value",
                   {0x01, 10, 0x00, 0x05},
                   "0x01 write word 10, value 0x0005 (5)",
                   "word 10 = 0x0005 (5)"},
        DecodeCase{"write_word",
                   {0x52, 10, 0xFF, 0xFE},
                   "0x52 write word 10, value 0xFFFE (-2)",
                   "word 10 = 0xFFFE (-2)"},
        DecodeCase{"wood_channel_with_state",
                   {0x33, 3, 0, 0x02},
                   "0x33 wood channel 3, state 0x02",
                   "channel 3 = 0xFFFB (-5)"},
        DecodeCase{
            "status_page_names_its_bytes", {0x11, 0}, "0x11 status page 0", "version 0x3C, version aux 0x10"},
        DecodeCase{"serial_registration",
                   {0x73, 3, 9, 8, 7, 6},
                   "0x73 register serial number, slot 3, serial 9.8.7.6",
                   "serial 9.8.7.6"},
        DecodeCase{"record_fields_by_name",
                   {0x7D, 3},
                   "0x7D sensor record, slot 3",
                   "head 0x01, kind 0x20, version 0x01, serial 1.2.3.4, mode (complemented) 0xFF, cnts 0, "
                   "val1 0, val2 0, bat 3600, temp 27, aux1 0, aux2 0, aux3 0, aux4 0, rssi -76, sts 0, "
                   "tail 10, cntm 0"},
        DecodeCase{"clear_registrations", {0x7F, 1}, "0x7F clear registrations, confirm 1", "0x7F 1 done"},
        DecodeCase{"word_255_refused", {0x51, 255}, "0x51 read word 255", "error 0xB1: command refused"},
        DecodeCase{"channel_out_of_range",
                   {0x22, 10, 0},
                   "0x22 air channel 10, configuration 0x00",
                   "error 0xB4: page or channel out of range"},
        DecodeCase{"unknown_command", {0x99, 1}, "0x99 unknown command", "error 0xB1: command refused"}),
    [](const auto& info) { return std::string(info.param.name); });

// The decoders print '?' for a byte the packet lacks, and name an answer whose code differs from
// the request's. The request {0x51, 10, 0x5B} carries the correct checksum.
TEST(ExchangeDecoder, short_or_empty_packets_never_read_past_their_end) {
    EXPECT_EQ(DecodeRequest({}), "empty packet");
    const Bytes justCode{0x52};
    EXPECT_EQ(DecodeRequest(justCode), "0x52 write word ?, value ?");
    const Bytes request{0x51, 10, 0x5B};
    EXPECT_EQ(DecodeAnswer(request, Bytes{0x51, 10, 0x12}), "word 10 = ?");
    EXPECT_EQ(DecodeAnswer(request, Bytes{}), "no answer");
    EXPECT_EQ(DecodeAnswer(request, Bytes{0x22, 1, 0, 0}), "0x22 does not echo the request");
}

}  // namespace
}  // namespace qvs
