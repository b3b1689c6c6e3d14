/*
 * Drives the command engine through AnswerRequest on the first module of a global table. A request
 * is placed in the shared receive packet and the reply is read from the transmit packet. Ask
 * appends the XOR checksum and sets Len to the full length, while AskWithLen lets a test give a
 * shorter Len. The fixture reinitialises the module as type 6 before each test, and CommandTable
 * adds known words and one populated RF sensor slot. Tests cover each command's reply, refusals
 * that leave everything untouched, per-type details, and a long random run that checks only reply
 * size and head byte.
 */
#include "device/command_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "device/device_memory.h"
#include "device/module.h"
#include "device/value_table.h"
#include "device/module.h"

namespace qvs {
namespace {

// A run's module table for these tests; most work on module 1.
TModuleTable Modules;

// The request and the answer the engine works on, as the line thread holds them.
TCommPacket RxPacket;
TCommPacket TxPacket;
// Binds the engine call to the first module and the two shared packets, so tests only fill
// RxPacket and read TxPacket.
bool AnswerRequest() { return qvs::AnswerRequest(Modules[0], RxPacket, TxPacket); }

using Bytes = std::vector<std::uint8_t>;

// Builds expected replies whose tail is zero bytes, as for slots past the sensors and for empty
// blocks.
Bytes WithZeros(Bytes head, std::size_t zeros) {
    head.insert(head.end(), zeros, 0);
    return head;
}

// XOR of all the bytes, appended by Ask as the request checksum; for example {0x00, 0x5A} gives
// 0x5A.
std::uint8_t Xor(const Bytes& bytes) {
    std::uint8_t sum = 0;
    for (auto b : bytes) {
        sum ^= b;
    }
    return sum;
}

// Answers a request given with an explicit Len.
Bytes AskWithLen(const Bytes& request, std::uint16_t len) {
    // Clearing first makes every byte past the request zero instead of left over from the previous
    // case.
    RxPacket = TCommPacket{};
    std::copy(request.begin(), request.end(), RxPacket.Data.begin());
    // Len counts the checksum byte, so a Len below the bytes copied hides the tail from the
    // engine.
    RxPacket.Len = len;
    EXPECT_TRUE(AnswerRequest());
    // Every reply must fit one packet, whatever the request.
    EXPECT_LE(TxPacket.Len, MaxPacketLen);
    const Bytes answer(TxPacket.Data.begin(), TxPacket.Data.begin() + TxPacket.Len);
    return answer;
}

// Answers a well-formed request: the bytes plus their checksum, as the frame layer leaves it.
Bytes Ask(Bytes request) {
    request.push_back(Xor(request));
    return AskWithLen(request, static_cast<std::uint16_t>(request.size()));
}

// Every device word and every sensor slot in its sent byte form. Whole snapshots are compared to
// prove a request changed nothing, or only what a test expects.
struct Snapshot {
    std::array<std::int16_t, DevMemSize> words;
    std::array<std::array<std::uint8_t, RFRecordSize>, RFSensorCount> slots;
    bool operator==(const Snapshot&) const = default;
};

Snapshot TakeSnapshot() {
    Snapshot s;
    for (int i = 0; i < DevMemSize; ++i) {
        s.words[i] = Modules[0].DevMem[i];
    }
    for (int i = 0; i < RFSensorCount; ++i) {
        s.slots[i] = RFSensorBytes(Modules[0].RFSensors[i]);
    }
    return s;
}

class CommandEngine : public testing::Test {
protected:
    void SetUp() override {
        // The table is global, so sensors and values are cleared before each test to keep earlier
        // tests from leaking in; InitDevice then sets the module up as type 6.
        Modules[0].RFSensors.fill(TRFSensor{});
        Modules[0].Values.fill(TSensorValue{});
        InitDevice(Modules[0], 6);
    }

    // Reinitialises the first module as the given type, for tests that compare behaviour across
    // types.
    static void UseType(std::uint8_t type) { InitDevice(Modules[0], type); }
};

// An RF module with distinct words and one fully populated sensor slot.
class CommandTable : public CommandEngine {
protected:
    void SetUp() override {
        CommandEngine::SetUp();
        // Each word holds distinct high and low bytes, so a reply shows both which word was read
        // and in which byte order.
        Modules[0].DevMem[10] = 0x1234;
        Modules[0].DevMem[IxTemp1] = 2530;  // 0x09E2
        Modules[0].DevMem[IxWood4] = -1;
        Modules[0].DevMem[IxWood10] = 0x0102;
        Modules[0].DevMem[IxWoodReady] = 0x0155;
        Modules[0].DevMem[IxAirError] = 0x00AA;
        Modules[0].DevMem[IxAirReady] = 0x0F33;
        Modules[0].DevMem[IxWoodError] = 0x0044;
        Modules[0].DevMem[IxAux200] = 0x0777;
        Modules[0].DevMem[IxExtError] = 0x0088;

        // Slot 1 is filled so that the record, value and serial commands have non-zero data to
        // send; its expected record bytes are Slot1Record.
        TRFSensor& s = Modules[0].RFSensors[1];
        s.SN = {1, 2, 3, 4};
        s.Mode = 0x0F;
        s.Cnts = 0x1234;
        s.Val1 = 0x5678;
        s.Val2 = 0x9ABC;
        s.Aux1 = 0x0201;
        s.Aux4 = 0x0403;
        s.Sts = 1;
        s.Cntm = 0x4321;
        Modules[0].Values[VTemp1 + 1] = TSensorValue{253, true, false, 2};
        Modules[0].Values[VEMC1 + 1] = TSensorValue{120, true, true, 2};
    }
};

// Slot 1 as the record commands send it: mode complemented, 16-bit fields low byte first.
const Bytes Slot1Record = {1,    skEMC, 1,    1,    2,    3,    4, 0xF0, 0x34, 0x12, 0x78,
                           0x56, 0xBC,  0x9A, 0x10, 0x0E, 27,   0, 0x01, 0x02, 0,    0,
                           0,    0,     0x03, 0x04, 0xBE, 0xFF, 1, 10,   0x21, 0x43};

// Joins a reply head to record bytes for the expected answers below.
Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Each reply echoes the command byte and first argument, then adds data. Word reads send the high
// byte first: word 10 holding 0x1234 answers 0x12, 0x34. Status pages 1 to 3 send the low byte of
// two words, so page 1 gives 0x55 from 0x0155 and 0xAA from 0x00AA. Wood channel bytes count from
// zero: 3 reads IxWood4 and 9 reads IxWood10.
TEST_F(CommandTable, AnswersEveryCommand) {
    const struct {
        std::string name;
        Bytes request;
        Bytes answer;
    } cases[] = {
        {"identify_echoes_its_byte", {0x00, 0x5A}, {0x00, 0x5A, 0, 22}},
        {"identify_ignores_extra_bytes", {0x00, 0x5A, 7, 7, 7}, {0x00, 0x5A, 0, 22}},
        {"word_read", {0x01, 10}, {0x01, 10, 0x12, 0x34}},
        {"status_page_0_version", {0x11, 0}, {0x11, 0, 60, 16}},
        {"status_page_1", {0x11, 1}, {0x11, 1, 0x55, 0xAA}},
        {"status_page_2", {0x11, 2}, {0x11, 2, 0x33, 0x44}},
        {"status_page_3", {0x11, 3}, {0x11, 3, 0x77, 0x88}},
        {"air_channel_1", {0x22, 1, 0}, {0x22, 1, 0x09, 0xE2}},
        {"wood_channel_4", {0x33, 3, 0, 3}, {0x33, 3, 0xFF, 0xFF}},
        {"wood_channel_10", {0x33, 9, 0, 3}, {0x33, 9, 0x01, 0x02}},
        {"read_word", {0x51, 1}, {0x51, 1, 0x02, 0x5D}},
        {"write_word", {0x52, 200, 0xAB, 0xCD}, {0x52, 200, 0xAB, 0xCD}},
        {"short_record", {0x70, 1}, Concat({0x70, 1}, Bytes(Slot1Record.begin(), Slot1Record.begin() + 28))},
        {"short_record_past_the_sensors", {0x70, 20}, WithZeros({0x70, 20}, 28)},
        {"short_record_last_block", {0x70, 41}, WithZeros({0x70, 41}, 28)},
        {"sensor_values", {0x71, 1}, {0x71, 1, 1, 10, 0x21, 0x43, 226, 9, 1, 0, 176, 4, 1, 1}},
        {"sensor_values_past_the_sensors", {0x71, 14}, WithZeros({0x71, 14}, 12)},
        {"read_serial", {0x72, 1}, {0x72, 1, 1, 2, 3, 4}},
        {"register_serial", {0x73, 5, 9, 8, 7, 6}, {0x73, 5, 9, 8, 7, 6}},
        {"empty_block", {0x75, 0}, WithZeros({0x75, 0}, 23)},
        {"empty_block_last", {0x75, 41}, WithZeros({0x75, 41}, 23)},
        {"full_record", {0x7D, 1}, Concat({0x7D, 1}, Slot1Record)},
        {"clear_registrations", {0x7F, 1}, {0x7F, 1}},
    };
    // Short records carry the first 28 of the 32 record bytes. Slots past the populated sensors
    // answer with zeros of the same length instead of an error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ask(c.request), c.answer);
    }
}

// Every refusal is the single error byte, and the snapshot proves no word or slot changed. Limits
// differ by command: short records, sensor values and empty blocks accept slots up to 41, while
// serial and full-record commands refuse 14. Word 255 is refused by all three word commands, and
// clear_registrations accepts only argument 1.
TEST_F(CommandTable, RefusesBadRequestsWithoutChangingAnything) {
    const struct {
        std::string name;
        Bytes request;
        std::uint8_t code;
    } cases[] = {
        {"unknown_command", {0x02, 1}, ErrCommand},
        {"unknown_command_ff", {0xFF}, ErrCommand},
        {"word_read_255", {0x01, 255}, ErrCommand},
        {"word_write_255", {0x01, 255, 1, 2}, ErrCommand},
        {"read_word_255", {0x51, 255}, ErrCommand},
        {"write_word_255", {0x52, 255, 1, 2}, ErrCommand},
        {"status_page_4", {0x11, 4}, ErrChannel},
        {"air_channel_10", {0x22, 10, 5}, ErrChannel},
        {"wood_channel_10", {0x33, 10, 0, 2}, ErrChannel},
        {"short_record_42", {0x70, 42}, ErrCommand},
        {"sensor_values_42", {0x71, 42}, ErrCommand},
        {"read_serial_14", {0x72, 14}, ErrCommand},
        {"register_serial_14", {0x73, 14, 1, 2, 3, 4}, ErrCommand},
        {"empty_block_42", {0x75, 42}, ErrCommand},
        {"full_record_14", {0x7D, 14}, ErrCommand},
        {"clear_registrations_0", {0x7F, 0}, ErrCommand},
        {"clear_registrations_2", {0x7F, 2}, ErrCommand},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot before = TakeSnapshot();
        EXPECT_EQ(Ask(c.request), Bytes{c.code});
        EXPECT_TRUE(TakeSnapshot() == before);
    }
}

TEST_F(CommandEngine, WordCommandWritesOnlyWithAValue) {
    Modules[0].DevMem[10] = 7;
    // The buffer holds five bytes but Len is 4, leaving three bytes before the checksum: no full
    // value is present, so the command only reads and returns the stored 7.
    EXPECT_EQ(AskWithLen({0x01, 10, 0x12, 0x34, 0x01 ^ 10 ^ 0x12 ^ 0x34}, 4), (Bytes{0x01, 10, 0, 7}));
    EXPECT_EQ(Modules[0].DevMem[10], 7);
    EXPECT_EQ(Ask({0x01, 10, 0x12, 0x34}), (Bytes{0x01, 10, 0x12, 0x34}));
    EXPECT_EQ(Modules[0].DevMem[10], 0x1234);

    // Word 254 can be written, and 0xFFFE is stored as the signed value -2.
    EXPECT_EQ(Ask({0x52, 254, 0xFF, 0xFE}), (Bytes{0x52, 254, 0xFF, 0xFE}));
    EXPECT_EQ(Modules[0].DevMem[254], -2);
}

TEST_F(CommandEngine, StatusPageZeroGivesTheVersionOfEachType) {
    const struct {
        std::uint8_t type;
        std::uint8_t version;
        std::uint8_t aux;
    } cases[] = {{1, 120, 16}, {2, 21, 0}, {3, 31, 16}, {4, 41, 16}, {5, 51, 16}, {6, 60, 16}, {0, 0, 0}};
    // Type 0 answers all zeros and type 2 sends aux byte 0, while the other types send 16.
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.type});
        UseType(c.type);
        EXPECT_EQ(Ask({0x11, 0}), (Bytes{0x11, 0, c.version, c.aux}));
    }
}

TEST_F(CommandEngine, StatusPageZeroDividesAWrittenVersionTowardZero) {
    UseType(3);
    Modules[0].DevMem[IxVersion] = -1234;  // -123 is 0x85
    // Only the low byte of the truncated quotient is sent.
    EXPECT_EQ(Ask({0x11, 0}), (Bytes{0x11, 0, 0x85, 16}));
}

TEST_F(CommandEngine, AirChannelMapsChannelsToWordsByType) {
    const int plain[] = {IxEMC1, IxTemp1, IxEMC2, IxTemp2, IxEMC3, IxEMC4, IxExt1, IxExt2, IxExt3, IxExt4};
    // For type 6, channels 6 to 9 read the third and fourth external words twice instead of all
    // four external words.
    const int rf[] = {IxEMC1, IxTemp1, IxEMC2, IxTemp2, IxEMC3, IxEMC4, IxExt3, IxExt4, IxExt3, IxExt4};
    for (std::uint8_t type : {1, 5, 6}) {
        UseType(type);
        for (int i = 0; i < DevMemSize; ++i) {
            Modules[0].DevMem[i] = static_cast<std::int16_t>(0x100 + i);  // every word names itself
        }
        for (std::uint8_t channel = 0; channel <= 9; ++channel) {
            SCOPED_TRACE(testing::Message() << "type " << int{type} << " channel " << int{channel});
            const int word = type == 6 ? rf[channel] : plain[channel];
            // With word i holding 0x100 + i, a reply of 1 followed by the word index proves which
            // word the channel read.
            EXPECT_EQ(Ask({0x22, channel, 0}), (Bytes{0x22, channel, 1, static_cast<std::uint8_t>(word)}));
        }
    }
}

TEST_F(CommandEngine, AirChannelStoresTheConfigurationForTypesOneAndTwoOnly) {
    const struct {
        std::uint8_t type;
        std::uint8_t channel;
        bool stored;
    } cases[] = {{1, 2, true},  {2, 0, true},  {2, 4, true}, {2, 5, false},
                 {3, 2, false}, {5, 0, false}, {6, 4, false}};
    // Per the table, only types 1 and 2 store the request's third byte in the channel's
    // configuration word. Type 2 does so for channels 0 and 4 but not 5, and every other case must
    // leave the snapshot untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int{c.type} << " channel " << int{c.channel});
        UseType(c.type);
        Modules[0].DevMem[IxEMC2] = 0x0203;
        Snapshot expected = TakeSnapshot();
        if (c.stored) {
            expected.words[IxChanCfg0 + c.channel] = 0xC8;
        }
        Ask({0x22, c.channel, 0xC8});
        EXPECT_TRUE(TakeSnapshot() == expected);
    }
    UseType(1);
    Modules[0].DevMem[IxEMC2] = 0x0203;
    // Storing the configuration does not change the reply: channel 2 still answers with IxEMC2's
    // bytes 2, 3.
    EXPECT_EQ(Ask({0x22, 2, 9}), (Bytes{0x22, 2, 2, 3}));
    EXPECT_EQ(Modules[0].DevMem[IxChanCfg2], 9);
}

TEST_F(CommandEngine, WoodChannelStoresAStateOrTheRejectionMark) {
    const struct {
        std::uint8_t state;
        std::int16_t stored;
    } cases[] = {{2, 2}, {0, 0}, {4, 4}, {5, 131}, {0x17, 131}, {0x14, 0x14}, {0xF0, 0xF0}, {0xFF, 131}};
    Modules[0].DevMem[IxWood4] = 0x0A0B;
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.state});
        // The reply always carries IxWood4's bytes; only the stored state varies.
        EXPECT_EQ(Ask({0x33, 3, 0x99, c.state}), (Bytes{0x33, 3, 0x0A, 0x0B}));
        // Per the table, states 0, 2, 4, 0x14 and 0xF0 are stored as given, while 5, 0x17 and 0xFF
        // are stored as 131.
        EXPECT_EQ(Modules[0].DevMem[IxWoodState3], c.stored);
    }
}

TEST_F(CommandEngine, WoodChannelsNineAndTenReadTheirWordsAndKeepNoState) {
    Modules[0].DevMem[IxWood9] = 0x0909;
    Modules[0].DevMem[IxWood10] = 0x1010;
    Modules[0].DevMem[IxWoodState8] = 2500;  // common wood temperature
    const Snapshot before = TakeSnapshot();
    // Indexes 8 and 9 read their words like the other channels but write no state, so the
    // snapshot, including the value in IxWoodState8, stays equal.
    EXPECT_EQ(Ask({0x33, 8, 0, 2}), (Bytes{0x33, 8, 0x09, 0x09}));
    EXPECT_EQ(Ask({0x33, 9, 0, 2}), (Bytes{0x33, 9, 0x10, 0x10}));
    EXPECT_TRUE(TakeSnapshot() == before);
}

TEST_F(CommandEngine, RegistrationsAreSetPerSlotAndClearedTogether) {
    // Slot 0 starts at status 2 so that clearing can be seen to reset slots other than the one
    // registered.
    Modules[0].RFSensors[0].Sts = 2;
    EXPECT_EQ(Ask({0x73, 5, 1, 2, 3, 4}), (Bytes{0x73, 5, 1, 2, 3, 4}));
    // Registering a slot sets its status to 1 and stores the four serial bytes, which the
    // read_serial command then returns.
    EXPECT_EQ(Modules[0].RFSensors[5].Sts, 1);
    EXPECT_EQ(Ask({0x72, 5}), (Bytes{0x72, 5, 1, 2, 3, 4}));

    EXPECT_EQ(Ask({0x7F, 1}), (Bytes{0x7F, 1}));
    for (const auto& sensor : Modules[0].RFSensors) {
        EXPECT_EQ(sensor.Sts, 0);
    }
    EXPECT_EQ(Ask({0x72, 5}), (Bytes{0x72, 5, 1, 2, 3, 4})) << "the serial number stays";
}

TEST(PacketChecksum, XorsTheValidBytesOnly) {
    TCommPacket p;
    // A packet built by default checksums to 0.
    EXPECT_EQ(PacketChecksum(p), 0);
    p.Data[0] = 0x11;
    p.Data[1] = 0x22;
    p.Data[2] = 0x44;
    p.Len = 2;
    // Len 2 covers only 0x11 and 0x22, giving 0x33; the 0x44 beyond Len is ignored.
    EXPECT_EQ(PacketChecksum(p), 0x33);
    p.Data.back() = 0x80;
    p.Len = 0xFFFF;  // cut to the buffer
    EXPECT_EQ(PacketChecksum(p), 0x11 ^ 0x22 ^ 0x44 ^ 0x80);
}

// Whatever the frame layer hands over, the answer is one packet within bounds.
TEST_F(CommandEngine, AnswersAnyRequestWithinBounds) {
    // Command bytes the engine accepts, used to steer half the random requests into real commands.
    const std::uint8_t known[] = {0x00, 0x01, 0x11, 0x22, 0x33, 0x51, 0x52,
                                  0x70, 0x71, 0x72, 0x73, 0x75, 0x7D, 0x7F};
    // The only reply sizes the engine may produce; any other length fails the run.
    const std::uint16_t answerLens[] = {1, 2, 4, 6, 14, 25, 30, 34};
    std::mt19937 rng(20240611);
    auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
    // Every 1000 requests the module switches to a type from 0 to 7, so each command meets several
    // types.
    for (int n = 0; n < 200000; ++n) {
        if (n % 1000 == 0) {
            UseType(static_cast<std::uint8_t>(rng() % 8));
        }
        for (auto& b : RxPacket.Data) {
            b = byte();
        }
        if (n % 2 == 0) {  // steer half of them into the commands, with small slot and channel numbers
            RxPacket.Data[0] = known[rng() % std::size(known)];
            // Arguments below 48 hit slots and channels on both sides of every limit in the
            // refusal table.
            RxPacket.Data[1] = static_cast<std::uint8_t>(rng() % 48);
        }
        // Len mostly ranges from 0 to 257, and every 64th request takes any 16-bit value.
        RxPacket.Len =
            n % 64 == 0 ? static_cast<std::uint16_t>(rng()) : static_cast<std::uint16_t>(rng() % 258);
        const std::uint8_t code = RxPacket.Data[0];

        ASSERT_TRUE(AnswerRequest());
        const std::uint16_t len = TxPacket.Len;
        ASSERT_TRUE(std::find(std::begin(answerLens), std::end(answerLens), len) != std::end(answerLens))
            << "Len " << len;
        const std::uint8_t head = TxPacket.Data[0];
        // The reply starts with either the command byte echoed or one of the two error codes.
        ASSERT_TRUE(head == code || head == ErrCommand || head == ErrChannel);
        // A one-byte reply must mean an error. Either the head differs from the command, or the
        // command byte itself equals an error code.
        ASSERT_EQ(len == 1, head != code || code == ErrCommand || code == ErrChannel);
    }
}

}  // namespace
}  // namespace qvs
