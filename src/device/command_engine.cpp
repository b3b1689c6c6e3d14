/*
 * Answers one request packet on a simulated module. AnswerRequest builds a TAnswer, whose Dispatch
 * picks a handler by the request's first byte. Each handler reads parameter bytes, may change the
 * module's words (DevMem) or its RF sensor records, and appends answer bytes through Put. Run then
 * sets the answer's length. An unknown command or an index out of range turns the answer into a
 * single error byte, and AnswerError builds that same one-byte answer without a request.
 */
#include "device/command_engine.h"

#include <cstddef>

#include "device/device_memory.h"
#include "device/module.h"
#include "device/value_table.h"

namespace qvs {

namespace {

// Each code is the request's first byte and also the first byte of its answer; a fault answer
// carries an error code instead.
enum : std::uint8_t {
    CmdIdent = 0x00,
    CmdWord = 0x01,
    CmdStatusPage = 0x11,
    CmdAirChannel = 0x22,
    CmdWoodChannel = 0x33,
    CmdReadWord = 0x51,
    CmdWriteWord = 0x52,
    CmdRecordShort = 0x70,
    CmdSensorValues = 0x71,
    CmdReadSerial = 0x72,
    CmdRegisterSerial = 0x73,
    CmdEmptyBlock = 0x75,
    CmdRecordFull = 0x7D,
    CmdClearRegistrations = 0x7F,
};

constexpr int LastWordIndex = 254;  // word 255 exists but the word commands refuse it
constexpr int LastStatusPage = 3;
constexpr int LastChannel = 9;
constexpr int LastConfigurableChannel = 4;
constexpr int FirstStatelessWoodChannel = 8;
// Slots from RFSensorCount up to LastSensorBlock are accepted by some commands but answer zeros.
constexpr int LastSensorSlot = RFSensorCount - 1;
constexpr int LastSensorBlock = 41;  // slots past the real sensors answer empty blocks
constexpr int WriteRequestLen = 5;   // command, index, two value bytes, checksum
constexpr std::uint8_t WoodStateRejected = 0x83;
constexpr std::size_t ShortRecordBytes = 28;
constexpr std::size_t EmptyBlockBytes = 23;
constexpr std::size_t SensorValueBytes = 8;
constexpr std::size_t SensorStatusBytes = 4;

// One request answered on one module.
class TAnswer {
public:
    // Only references are kept, so module, request and answer must outlive the object;
    // AnswerRequest builds and runs it in one expression.
    TAnswer(TModule& module, const TCommPacket& request, TCommPacket& answer)
        : m(module), rx(request), tx(answer) {}

    // Fills the answer: its bytes and its length. The frame builder computes the checksum.
    void Run() {
        Dispatch();
        tx.Len = len;
    }

private:
    TModule& m;
    const TCommPacket& rx;
    TCommPacket& tx;
    // The length of the bytes put so far, kept here rather than in the answer: a byte stored into the
    // answer could be its length, for the compiler, which would then read it again.
    std::uint16_t len = 0;

    // Parameter bytes are read as they stand in the request record, whatever its Len.
    std::uint8_t Param(std::size_t i) { return i < rx.Data.size() ? rx.Data[i] : 0; }
    // Index 0 holds the command byte, so P1 is the first parameter.
    std::uint8_t P1() { return Param(1); }
    std::uint8_t P2() { return Param(2); }
    std::uint8_t P3() { return Param(3); }

    // The shift promotes to int, and the cast back through uint16 makes the result signed: high
    // 0xFF, low 0xFE gives 0xFFFE, read as -2.
    static std::int16_t WordFrom(std::uint8_t high, std::uint8_t low) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
    }

    // Keeps only the low eight bits: 300 (0x12C) gives 0x2C, and -1 gives 0xFF.
    static std::uint8_t Low(std::int32_t w) { return static_cast<std::uint8_t>(w & 0xFF); }

    // Appends answer bytes, always leaving room for the checksum behind them.
    void Put(std::uint8_t b) {
        // Bytes past MaxPacketLen are dropped without notice, so an overlong answer is cut short.
        if (len < MaxPacketLen) {
            tx.Data[len++] = b;
        }
    }

    void PutBytes(const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            Put(bytes[i]);
        }
    }

    void PutZeros(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            Put(0);
        }
    }

    // Device words go out high byte first.
    void PutWord(std::int16_t w) {
        // Example: -2 goes out as 0xFF, then 0xFE.
        const auto u = static_cast<std::uint16_t>(w);
        Put(static_cast<std::uint8_t>(u >> 8));
        Put(static_cast<std::uint8_t>(u & 0xFF));
    }

    void Answer(std::uint8_t code, std::uint8_t p1) {
        Put(code);
        Put(p1);
    }

    // index is the byte echoed after the code, and word is the DevMem entry that is sent; the two
    // differ for the channel commands.
    void AnswerWord(std::uint8_t code, std::uint8_t index, int word) {
        Answer(code, index);
        PutWord(m.DevMem[word]);
    }

    // Throws away whatever was put so far, so a fault answer is exactly one byte even after a
    // partial answer.
    void Fail(std::uint8_t code) {
        len = 0;
        Put(code);
    }

    void Identify() { AnswerWord(CmdIdent, P1(), IxIdent); }

    // The word commands 0x01, 0x51 and 0x52: answer the word, after writing it when asked.
    void WordCommand(std::uint8_t code, bool write) {
        const std::uint8_t index = P1();
        // index is a byte, so 255 is the only value refused here.
        if (index > LastWordIndex) {
            return Fail(ErrCommand);
        }
        if (write) {
            // The write comes before the answer, so the answer echoes the newly stored value.
            m.DevMem[index] = WordFrom(P2(), P3());
        }
        AnswerWord(code, index, index);
    }

    std::uint8_t VersionByte() {
        const std::int16_t version = m.DevMem[IxVersion];
        // With WholeVersionByte the low byte of the version word is sent; otherwise the low byte
        // of a tenth of it, so 123 is sent as 12.
        return m.Profile().WholeVersionByte ? Low(version) : Low(version / 10);
    }

    void StatusPage() {
        const std::uint8_t page = P1();
        if (page > LastStatusPage) {
            return Fail(ErrChannel);
        }
        struct Page {
            int a;
            int b;
        };
        static constexpr Page Pages[] = {
            {IxVersion, IxVersionAux},
            {IxWoodReady, IxAirError},
            {IxAirReady, IxWoodError},
            {IxAux200, IxExtError},
        };
        Answer(CmdStatusPage, page);
        // On page 0 the first byte is the version byte rather than the low byte of that page's
        // word.
        Put(page == 0 ? VersionByte() : Low(m.DevMem[Pages[page].a]));
        Put(Low(m.DevMem[Pages[page].b]));
    }

    static int AirChannelWord(const TModuleProfile& profile, std::uint8_t channel) {
        static constexpr int Words[] = {IxEMC1, IxTemp1, IxEMC2, IxTemp2, IxEMC3,
                                        IxEMC4, IxExt1,  IxExt2, IxExt3,  IxExt4};
        // Channels 6 and 7 may read the words of channels 8 and 9.
        static constexpr int RFWords[] = {IxEMC1, IxTemp1, IxEMC2, IxTemp2, IxEMC3,
                                          IxEMC4, IxExt3,  IxExt4, IxExt3,  IxExt4};
        // The caller has already checked channel against LastChannel, so it indexes one of the ten
        // entries.
        return profile.AirChannelsFoldedOntoExt ? RFWords[channel] : Words[channel];
    }

    void AirChannel() {
        const std::uint8_t channel = P1();
        if (channel > LastChannel) {
            return Fail(ErrChannel);
        }
        const TModuleProfile& profile = m.Profile();
        // P2 is stored as a channel's configuration only for channels 0 to 4, and only on profiles
        // that allow it; every other channel ignores P2 and just answers.
        if (profile.ConfigurableAirChannels && channel <= LastConfigurableChannel) {
            m.DevMem[IxChanCfg0 + channel] = P2();
        }
        AnswerWord(CmdAirChannel, channel, AirChannelWord(profile, channel));
    }

    void WoodChannel() {
        const std::uint8_t channel = P1();
        if (channel > LastChannel) {
            return Fail(ErrChannel);
        }
        if (channel >= FirstStatelessWoodChannel) {
            // Wood channels 9 and 10 keep no state: the state word after channel 8 is
            // the common wood temperature, which a state write must not overwrite.
            return AnswerWord(CmdWoodChannel, channel, IxWood9 + channel - FirstStatelessWoodChannel);
        }
        const std::uint8_t state = P3();
        // A state is stored only when its low four bits are 0 to 4: 0x13 is kept, while 0x05
        // stores WoodStateRejected.
        m.DevMem[IxWoodState0 + channel] = (state & 0x0F) <= 4 ? state : WoodStateRejected;
        AnswerWord(CmdWoodChannel, channel, IxWood1 + channel);
    }

    // lastSlot sets how far requests reach: a short record accepts slots up to LastSensorBlock, a
    // full record only real sensor slots.
    void Record(std::uint8_t code, std::size_t bytes, int lastSlot) {
        const std::uint8_t slot = P1();
        if (slot > lastSlot) {
            return Fail(ErrCommand);
        }
        Answer(code, slot);
        if (slot > LastSensorSlot) {
            // A slot past the real sensors still gets a block of the full length, filled with
            // zeros.
            return PutZeros(bytes);
        }
        // auto makes record a local copy, so complementing the mode byte never touches the stored
        // sensor.
        auto record = RFSensorBytes(m.RFSensors[slot]);
        record[7] = static_cast<std::uint8_t>(~record[7]);  // the mode goes out complemented
        PutBytes(record.data(), bytes);
    }

    void SensorValues() {
        const std::uint8_t slot = P1();
        if (slot > LastSensorBlock) {
            return Fail(ErrCommand);
        }
        Answer(CmdSensorValues, slot);
        if (slot > LastSensorSlot) {
            return PutZeros(SensorStatusBytes + SensorValueBytes);
        }
        const TRFSensor& sensor = m.RFSensors[slot];
        // Cntm goes out low byte first, the reverse of how device words are sent.
        const std::uint16_t cntm = sensor.Cntm;
        Put(sensor.Sts);
        Put(sensor.Tail);
        Put(static_cast<std::uint8_t>(cntm & 0xFF));
        Put(static_cast<std::uint8_t>(cntm >> 8));
        std::uint8_t values[SensorValueBytes];
        // GetRFValues fills the eight value bytes for this slot from the module's value table.
        GetRFValues(m.Values, slot, values);
        PutBytes(values, SensorValueBytes);
    }

    void ReadSerial() {
        const std::uint8_t slot = P1();
        if (slot > LastSensorSlot) {
            return Fail(ErrCommand);
        }
        Answer(CmdReadSerial, slot);
        for (const auto& b : m.RFSensors[slot].SN) {
            Put(b);
        }
    }

    void RegisterSerial() {
        const std::uint8_t slot = P1();
        if (slot > LastSensorSlot) {
            return Fail(ErrCommand);
        }
        TRFSensor& sensor = m.RFSensors[slot];
        Answer(CmdRegisterSerial, slot);
        for (std::size_t i = 0; i < sensor.SN.size(); ++i) {
            // The serial bytes begin at the second parameter. Param gives 0 for any byte past the
            // request record, so a short request registers zeros in those places.
            const std::uint8_t b = Param(2 + i);
            sensor.SN[i] = b;
            Put(b);
        }
        // Registering marks the slot with Sts 1. ClearRegistrations sets every slot back to 0 but
        // leaves the stored serials as they are.
        sensor.Sts = 1;
    }

    void EmptyBlock() {
        const std::uint8_t slot = P1();
        if (slot > LastSensorBlock) {
            return Fail(ErrCommand);
        }
        Answer(CmdEmptyBlock, slot);
        PutZeros(EmptyBlockBytes);
    }

    void ClearRegistrations() {
        // Any P1 other than 1 is refused, and then no registration changes.
        if (P1() != 1) {
            return Fail(ErrCommand);
        }
        for (auto& sensor : m.RFSensors) {
            sensor.Sts = 0;
        }
        Answer(CmdClearRegistrations, P1());
    }

    void Dispatch() {
        switch (rx.Data[0]) {
            case CmdIdent:
                return Identify();
            case CmdWord:
                // The same code reads or writes: a request exactly WriteRequestLen bytes long
                // writes, and any other length only reads.
                return WordCommand(CmdWord, rx.Len == WriteRequestLen);
            case CmdStatusPage:
                return StatusPage();
            case CmdAirChannel:
                return AirChannel();
            case CmdWoodChannel:
                return WoodChannel();
            case CmdReadWord:
                return WordCommand(CmdReadWord, false);
            case CmdWriteWord:
                return WordCommand(CmdWriteWord, true);
            case CmdRecordShort:
                return Record(CmdRecordShort, ShortRecordBytes, LastSensorBlock);
            case CmdSensorValues:
                return SensorValues();
            case CmdReadSerial:
                return ReadSerial();
            case CmdRegisterSerial:
                return RegisterSerial();
            case CmdEmptyBlock:
                return EmptyBlock();
            case CmdRecordFull:
                return Record(CmdRecordFull, RFRecordSize, LastSensorSlot);
            case CmdClearRegistrations:
                return ClearRegistrations();
            default:
                return Fail(ErrCommand);
        }
    }
};

}  // namespace

// Always true, because every request gets an answer, including fault answers.
bool AnswerRequest(TModule& module, const TCommPacket& request, TCommPacket& answer) {
    // Only the bytes up to Len are ever read: no need to clear the rest.
    TAnswer(module, request, answer).Run();
    return true;
}

// Gives the same one-byte fault answer that Fail builds, for use where there is no request to
// dispatch.
void AnswerError(std::uint8_t code, TCommPacket& answer) {
    answer.Len = 0;
    answer.Data[answer.Len++] = code;
}

}  // namespace qvs
