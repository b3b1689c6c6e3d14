/*
 * Tests the serial connection layer: how stored line-setting texts are parsed, character time,
 * port names and timeouts, and the receive and send paths of TConnection. ScriptedPort replays a
 * Script one read at a time and logs each call, so the ConnectionTest fixture can check framing,
 * kept fragments, purges and fault reasons without a device. PtyConnectionTest runs the same
 * connection over a pseudo-terminal whose system calls the tests can replace. Both fixtures read
 * the global CommSetup and Modules, reset by UseDefaultCommSetup, and open, configure and set
 * timeouts in that order before any exchange. A last test runs two connections side by side on
 * virtual ports and checks that each keeps its own state.
 */
#include "comm/connection.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "comm/frame.h"
#include "support/pty_pair.h"
#include "comm/serial_port_linux.h"
#include "settings/settings_records.h"

namespace qvs {
namespace {

// The line settings and modules a run would hand the line; the tests set them as a session does.
TCommSetup CommSetup;
// Shared by every test, so each fixture resets these before use; ModulesChanged must follow any
// edit of a module address for the connection to see it.
TModuleTable Modules;
void ModulesChanged() { Modules.Changed(); }

using test::PtyPair;

// Each int is truncated to one char, so values above 0x7F give the same byte as the listed hex
// value.
std::string Text(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) text += static_cast<char>(b);
    return text;
}

// Packet 0x11 0x00 with its checksum, addressed to the default module address 0xA1.
const std::string Request = Text({0x01, 0xA1, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x04});
// Splitting the request into a 4-byte head and a 5-byte tail lets tests deliver it in two pieces,
// neither a complete frame alone.
const std::string RequestHead = Request.substr(0, 4);
const std::string RequestTail = Request.substr(4);

// SendPacket turns this packet into exactly AnswerFrame on the line, as the purge-then-write test
// checks against the port log.
TCommPacket AnswerPacket() {
    TCommPacket packet;
    packet.Len = 4;
    packet.Data[0] = 0x11;
    packet.Data[1] = 0x00;
    packet.Data[2] = 0x2B;
    packet.Data[3] = 0xC8;
    return packet;
}
const std::string AnswerFrame =
    Text({0x02, 0xA1, 0x31, 0x31, 0x30, 0x30, 0x32, 0x3B, 0x3C, 0x38, 0x3F, 0x32, 0x03});

// Resets every field the tests change, so no test inherits another's settings from the globals.
// TimeOut 0 makes timeouts follow the line speed, and all waits are zero so reads and writes start
// at once.
void UseDefaultCommSetup(const std::string& port) {
    CommSetup.Connected = false;
    CommSetup.TypeCom = 0;
    CommSetup.Address = 1;
    CommSetup.MAddress = 160;
    CommSetup.EnableRedirect = false;
    CommSetup.RedirectAddress = 1;
    CommSetup.MRedirectAddress = 64;
    CommSetup.TimeOut = 0;
    CommSetup.RepeatWait = 0;
    CommSetup.WaitBeforeReceive = 0;
    CommSetup.WaitBeforeSend = 0;
    CommSetup.SetLineSettings(
        {.COMPort = port, .Baud = "57600", .Parity = "EVEN", .DataBits = "8", .StopBits = "1"});
    Modules[0].Address = 1;
    ModulesChanged();
}

// A line scripted read by read, and a log of what was done to it. The test keeps the script and log
// while the connection layer owns the port.
struct Script {
    // Bytes delivers data, Quiet makes a read find nothing, and Error makes the read fail.
    enum Kind { Bytes, Quiet, Error };
    struct Step {
        Kind kind;
        std::string bytes;
    };
    std::deque<Step> reads;
    std::vector<std::string> log;
    bool configureOk = true;
    bool writeOk = true;
    // Counts WaitForInput calls, one per receive in the shown tests, so a test can check that each
    // receive waited for a first byte.
    int firstByteWaits = 0;
    // Set by Wake and cleared by the next WaitForInput, so an interrupt made before a receive
    // still ends that receive's wait.
    bool woken = false;
    std::string throwIn;  // "configure", "read" or "write": that call throws

    void Arrive(const std::string& bytes) { reads.push_back({Bytes, bytes}); }
    void StayQuiet() { reads.push_back({Quiet, {}}); }
    void Fail() { reads.push_back({Error, {}}); }
};

class ScriptedPort final : public TSerialPort {
public:
    explicit ScriptedPort(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    // A second Open while the port is open is logged but refused; the tests rely on the connection
    // not calling it again for an open port.
    bool Open(const std::string& path) override {
        script_->log.push_back("open " + path);
        if (open_) return false;
        open_ = true;
        return true;
    }
    void Close() override {
        if (open_) script_->log.push_back("close");
        open_ = false;
    }
    bool IsOpen() const override { return open_; }
    bool Configure(const TPortParams&) override {
        if (script_->throwIn == "configure") throw std::runtime_error("refused");
        script_->log.push_back("configure");
        return script_->configureOk;
    }
    // A step longer than the buffer is cut to fit and its rest is put back at the front, so a long
    // arrival is handed out across several reads in order. An empty script reads as quiet (0).
    long ReadSome(std::uint8_t* buffer, std::size_t size, TDeadline) override {
        if (script_->throwIn == "read") throw std::bad_alloc();
        if (script_->reads.empty()) return 0;
        Script::Step step = script_->reads.front();
        script_->reads.pop_front();
        if (step.kind == Script::Error) return -1;
        if (step.kind == Script::Quiet) return 0;
        if (step.bytes.size() > size) {
            script_->reads.push_front({Script::Bytes, step.bytes.substr(size)});
            step.bytes.resize(size);
        }
        std::copy(step.bytes.begin(), step.bytes.end(), buffer);
        return static_cast<long>(step.bytes.size());
    }
    // Ready when the next read brings bytes; a scripted quiet read or error is the wait's own outcome.
    TInputWait WaitForInput(TDeadline) override {
        ++script_->firstByteWaits;
        if (std::exchange(script_->woken, false)) return TInputWait::Woken;
        if (script_->reads.empty()) return TInputWait::Quiet;
        const Script::Kind kind = script_->reads.front().kind;
        if (kind == Script::Bytes) return TInputWait::Ready;
        script_->reads.pop_front();
        return kind == Script::Quiet ? TInputWait::Quiet : TInputWait::Error;
    }
    void Wake() override { script_->woken = true; }
    bool WriteAll(const std::uint8_t* data, std::size_t size, TDeadline) override {
        if (script_->throwIn == "write") throw std::system_error(EAGAIN, std::generic_category());
        script_->log.push_back("write " + std::string(data, data + size));
        return script_->writeOk;
    }
    bool Purge() override {
        script_->log.push_back("purge");
        return true;
    }

private:
    std::shared_ptr<Script> script_;
    bool open_ = false;
};

// The connection over a scripted line, opened and configured as the thread does it.
class ConnectionTest : public ::testing::Test {
protected:
    // The log is cleared after open, configure and timeouts so each test's log holds only what its
    // own exchange did. The 20 and 90 are read and write allowances in characters.
    void SetUp() override {
        UseDefaultCommSetup("ttyFAKE0");
        line_.Port().UsePort(std::make_unique<ScriptedPort>(script));
        ASSERT_TRUE(line_.OpenConnection());
        ASSERT_TRUE(line_.ConfigureConnection());
        ASSERT_TRUE(line_.ConfigureTimeouts(20, 90));
        script->log.clear();
    }
    void TearDown() override { line_.CloseConnection(); }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    // Built over the global settings, so changes a test makes to CommSetup or Modules reach this
    // connection at its next call.
    TConnection line_{Modules, CommSetup};
    TCommPacket packet;
};

TEST(LineSettingTexts, ParsersReadTheStoredTexts) {
    const struct {
        const char* text;
        std::int32_t baud;
    } bauds[] = {{"57600", 57600}, {"9600", 9600},  {" 19200 ", 19200},
                 {"0", 0},         {"user", 57600}, {"x", 57600},
                 {"", 57600},      {"96OO", 57600}, {"99999999999", 57600}};
    // Spaces around a number are allowed, and a zero is kept as 0; any other text that is not a
    // plain number, including one too large, gives 57600.
    for (const auto& row : bauds) EXPECT_EQ(ParseBaud(row.text), row.baud) << '"' << row.text << '"';

    const struct {
        const char* text;
        TParity parity;
    } parities[] = {{"EVEN", ptEven}, {"even", ptEven}, {"E", ptEven}, {"e", ptEven},     {"ODD", ptOdd},
                    {"o", ptOdd},     {"NONE", ptNone}, {"", ptNone},  {"Even ", ptNone}, {"M", ptNone}};
    // Parity matches the whole word or its first letter in either case; anything else, even with a
    // trailing space, gives no parity.
    for (const auto& row : parities) EXPECT_EQ(ParseParity(row.text), row.parity) << '"' << row.text << '"';

    const struct {
        const char* text;
        int bits;
    } dataBits[] = {{"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}, {"8 ", 8}, {"9", 8}, {"4", 8}, {"", 8}};
    // Only 5 to 8 are taken, and a trailing space is allowed; every other text gives 8.
    for (const auto& row : dataBits) EXPECT_EQ(ParseDataBits(row.text), row.bits) << '"' << row.text << '"';

    const struct {
        const char* text;
        TStopBits stopBits;
    } stops[] = {{"1", sbOne}, {"2", sbTwo}, {"1.5", sbOneAndHalf}, {"1 ", sbOneAndHalf}, {"", sbOneAndHalf}};
    // Only the exact texts "1" and "2" give one or two stop bits; every other text, "1 " and empty
    // included, gives one and a half.
    for (const auto& row : stops) EXPECT_EQ(ParseStopBits(row.text), row.stopBits) << '"' << row.text << '"';
}

TEST(LineSettingTexts, CharTimeCountsStartDataParityAndStopAllowance) {
    const struct {
        const char* name;
        std::int32_t baud;
        TParity parity;
        TStopBits stop;
        std::uint8_t data;
        double ms;
    } rows[] = {
        {"eight_even_one", 57600, ptEven, sbOne, 8, 11000.0 / 57600},
        {"eight_none_one", 9600, ptNone, sbOne, 8, 10000.0 / 9600},
        {"seven_odd_two", 9600, ptOdd, sbTwo, 7, 11000.0 / 9600},
        {"five_none_one_and_a_half_counts_two", 9600, ptNone, sbOneAndHalf, 5, 8000.0 / 9600},
        {"zero_baud_has_no_time", 0, ptEven, sbOne, 8, 0.0},
    };
    // Each time is bits per character times 1000 over baud: start bit, data bits, one parity bit
    // unless none, and stop bits with one and a half counted as two. For example 1+7+1+2 = 11 bits
    // at 9600 baud is 11000/9600 ms, and a zero baud gives 0.
    for (const auto& row : rows) {
        EXPECT_DOUBLE_EQ(CharTime(row.baud, row.parity, row.stop, row.data), row.ms) << row.name;
    }
}

TEST(PortNames, NameMapsToTheDevicePath) {
    const struct {
        const char* name;
        const char* path;
    } rows[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM10", "/dev/ttyS9"},
        {"com3", "/dev/ttyS2"},
        {"/tmp/qvs-sim", "/tmp/qvs-sim"},
        {"/dev/serial/by-id/usb-x", "/dev/serial/by-id/usb-x"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"COM0", "/dev/COM0"},
        {"COMx", "/dev/COMx"},
        {"COM", "/dev/COM"},
    };
    // COMn with n from 1 becomes /dev/ttyS(n-1) in either case; absolute paths are kept, and every
    // other name, COM0 and COMx included, is put under /dev/.
    for (const auto& row : rows) EXPECT_EQ(PortDevicePath(row.name), row.path) << row.name;
}

TEST_F(ConnectionTest, TimeoutsFollowLineSpeedOrTheFixedTimeOut) {
    const struct {
        const char* name;
        const char* baud;
        std::uint16_t timeOut;
        bool redirect;
        std::uint16_t readChars, writeChars;
        std::uint32_t readMs, writeMs;
    } rows[] = {
        {"line_speed_57600", "57600", 0, false, 20, 90, 4, 17},
        {"line_speed_57600_redirect_triples_read", "57600", 0, true, 20, 90, 11, 17},
        {"line_speed_9600", "9600", 0, false, 20, 90, 23, 103},
        {"fixed_250", "57600", 250, false, 0, 0, 250, 250},
        {"fixed_250_redirect_triples_read", "57600", 250, true, 0, 0, 750, 250},
        {"ties_go_to_the_even_ms", "4400", 0, false, 1, 3, 2, 8},  // 2.5 and 7.5 ms
        {"too_fast_for_a_whole_ms_takes_timeout", "4000000", 7, true, 20, 90, 21, 7},
    };
    // With no fixed TimeOut, the ms are characters times character time rounded half to even: 20
    // chars at 11000/57600 ms give 3.82, hence 4, and 90 give 17.19, hence 17. Redirect triples
    // the read, 11.46 giving 11. At 4000000 baud 20 chars are 0.055 ms, under a whole ms, so the
    // fixed 7 ms is used, tripled to 21 for reading.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CommSetup.SetBaud(row.baud);
        CommSetup.TimeOut = row.timeOut;
        CommSetup.EnableRedirect = row.redirect;
        ASSERT_TRUE(line_.ConfigureConnection());
        ASSERT_TRUE(line_.ConfigureTimeouts(row.readChars, row.writeChars));
        EXPECT_EQ(line_.Port().ReadTimeoutMs(), row.readMs);
        EXPECT_EQ(line_.Port().WriteTimeoutMs(), row.writeMs);
    }
    // RepeatWait is taken over as the read repeat count when the timeouts are set.
    CommSetup.RepeatWait = 3;
    ASSERT_TRUE(line_.ConfigureTimeouts(20, 90));
    EXPECT_EQ(line_.Port().ReadRepeats(), 3);
}

TEST_F(ConnectionTest, ConfigurationFailsForZeroBaudOrWhenThePortRefuses) {
    // A rejected configure must leave the earlier character time in place.
    const double before = line_.CharTimeMs();
    CommSetup.SetBaud("0");
    EXPECT_FALSE(line_.ConfigureConnection());
    EXPECT_EQ(line_.CharTimeMs(), before);

    CommSetup.SetBaud("9600");
    script->configureOk = false;
    EXPECT_FALSE(line_.ConfigureConnection());
}

TEST(ConnectionTypes, TcpServerTypeNeverTouchesThePort) {
    auto script = std::make_shared<Script>();
    // Built before the settings are reset; the test relies on settings being read at each call.
    // With TypeCom 1 every port call fails and the script log stays empty, yet the character time
    // is still worked out.
    TConnection line(Modules, CommSetup);
    UseDefaultCommSetup("ttyFAKE0");
    CommSetup.SetBaud("9600");
    CommSetup.TypeCom = 1;
    line.Port().UsePort(std::make_unique<ScriptedPort>(script));
    EXPECT_FALSE(line.OpenConnection());
    EXPECT_FALSE(line.OpenConnection());
    EXPECT_FALSE(line.ConfigureConnection());
    EXPECT_DOUBLE_EQ(line.CharTimeMs(), 11000.0 / 9600);  // computed all the same
    EXPECT_FALSE(line.ConfigureTimeouts(20, 90));
    EXPECT_FALSE(line.CloseConnection());
    EXPECT_TRUE(script->log.empty());
    // Puts the type back, as the globals outlast this test.
    CommSetup.TypeCom = 0;
}

// No open is logged for the new name: an open port is kept and the name is not read again.
// CloseConnection gives false here though the port does close, as the log shows.
TEST_F(ConnectionTest, OpenPortStaysOpenWhateverNameIsPassed) {
    CommSetup.SetCOMPort("ttyOTHER");
    EXPECT_TRUE(line_.OpenConnection());
    EXPECT_FALSE(line_.CloseConnection());
    EXPECT_EQ(script->log, (std::vector<std::string>{"close"}));
}

// The decoded packet holds the two data bytes and a third byte equal to the first.
TEST_F(ConnectionTest, CompleteRequestIsDecoded) {
    script->Arrive(Request);
    ASSERT_EQ(line_.ReceivePacket(packet), ceOK);
    EXPECT_EQ(packet.Len, 3);
    EXPECT_EQ(packet.Data[0], 0x11);
    EXPECT_EQ(packet.Data[1], 0x00);
    EXPECT_EQ(packet.Data[2], 0x11);
}

// The second arrival is still queued after the receive, so reading stops at the first complete
// frame even with repeats left.
TEST_F(ConnectionTest, ReadEndsOnceTheTextHoldsACompleteFrame) {
    CommSetup.RepeatWait = 3;
    ASSERT_TRUE(line_.ConfigureTimeouts(20, 90));
    script->Arrive(Request);
    script->Arrive("later");
    EXPECT_EQ(line_.ReceivePacket(packet), ceOK);
    EXPECT_EQ(script->reads.size(), 1u) << "read on past the complete frame";
}

TEST_F(ConnectionTest, RequestSplitAcrossReadsIsJoined) {
    const struct {
        const char* name;
        std::uint8_t repeatWait;
        bool quietBetween;
        std::vector<int> results;
    } rows[] = {
        {"split_within_one_pass", 0, false, {ceOK}},
        {"split_across_passes_of_one_read", 1, true, {ceOK}},
        {"split_across_two_reads", 0, true, {ceNoEnd, ceOK}},
    };
    // With no repeats and no quiet read, head and tail join in one receive; one repeat carries a
    // receive past a quiet read; with neither, the first receive keeps the head and reports
    // ceNoEnd, and the second completes it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CommSetup.RepeatWait = row.repeatWait;
        ASSERT_TRUE(line_.ConfigureTimeouts(20, 90));
        script->Arrive(RequestHead);
        if (row.quietBetween) script->StayQuiet();
        script->Arrive(RequestTail);
        std::vector<int> results;
        for (std::size_t i = 0; i < row.results.size(); ++i) results.push_back(line_.ReceivePacket(packet));
        EXPECT_EQ(results, row.results);
        EXPECT_EQ(packet.Len, 3);
        EXPECT_TRUE(script->reads.empty());
    }
}

// A kept head is given back only with new bytes; a full frame that arrives replaces it, and once
// used it cannot complete a lone tail.
TEST_F(ConnectionTest, KeptFragmentWaitsThroughSilenceAndYieldsToANewFrame) {
    script->Arrive(RequestHead);
    EXPECT_EQ(line_.ReceivePacket(packet), ceNoEnd);
    EXPECT_EQ(line_.ReceivePacket(packet), ceNoData);  // nothing new: the fragment is not handed out again
    script->Arrive(Request);                     // the master repeats the whole request
    EXPECT_EQ(line_.ReceivePacket(packet), ceOK);
    script->Arrive(RequestTail);  // the fragment was used up: a lone tail is no frame
    EXPECT_EQ(line_.ReceivePacket(packet), ceFrame);
}

// Each receive waits once for a first byte, a kept head included; an interrupt ends the third
// receive's wait with ceNoData, and the fourth waits again and reads the request, giving 4 waits.
TEST_F(ConnectionTest, EveryReadWaitsForAFirstByteAndAnInterruptEndsThatWait) {
    script->Arrive(RequestHead);
    EXPECT_EQ(line_.ReceivePacket(packet), ceNoEnd);
    EXPECT_EQ(script->firstByteWaits, 1);
    script->Arrive(RequestTail);  // the tail of a kept start is waited for too, rather than polled for
    EXPECT_EQ(line_.ReceivePacket(packet), ceOK);
    EXPECT_EQ(script->firstByteWaits, 2);

    script->Arrive(Request);
    line_.InterruptReceive();
    EXPECT_EQ(line_.ReceivePacket(packet), ceNoData);
    EXPECT_EQ(line_.ReceivePacket(packet), ceOK) << "what arrived meanwhile is read by the next receive";
    EXPECT_EQ(script->firstByteWaits, 4);
}

TEST_F(ConnectionTest, TextOf512BytesOrMoreIsDiscarded) {
    const struct {
        const char* name;
        std::size_t junk;
        int result;
    } rows[] = {{"511_bytes_are_read", 502, ceOK}, {"512_bytes_are_discarded", 503, ceNoData}};
    // 502 junk bytes plus the 9-byte request make 511 and are read; 503 make 512, and the whole
    // text is discarded.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script->Arrive(std::string(row.junk, 'x'));
        script->Arrive(Request);
        EXPECT_EQ(line_.ReceivePacket(packet), row.result);
    }
}

TEST_F(ConnectionTest, NulBytesAreDropped) {
    std::string withNuls;
    // A NUL before every byte of the request still decodes, so NULs are dropped before framing.
    for (char c : Request) withNuls += std::string(1, '\0') + c;
    script->Arrive(withNuls);
    EXPECT_EQ(line_.ReceivePacket(packet), ceOK);
}

// After the read error the kept head is gone, so the tail alone fails as a frame.
TEST_F(ConnectionTest, ReadErrorGivesCeReadAndDropsAKeptFragment) {
    script->Arrive(RequestHead);
    EXPECT_EQ(line_.ReceivePacket(packet), ceNoEnd);
    script->Fail();
    EXPECT_EQ(line_.ReceivePacket(packet), ceRead);
    script->Arrive(RequestTail);
    EXPECT_EQ(line_.ReceivePacket(packet), ceFrame);
}

// SendPacket purges input before writing, and that purge also drops the kept head, so the later
// tail is not joined to it.
TEST_F(ConnectionTest, AnswerIsWrittenAfterAPurgeThatAlsoDropsAKeptFragment) {
    script->Arrive(RequestHead);
    EXPECT_EQ(line_.ReceivePacket(packet), ceNoEnd);
    EXPECT_EQ(line_.SendPacket(AnswerPacket()), ceOK);
    EXPECT_EQ(script->log, (std::vector<std::string>{"purge", "write " + AnswerFrame}));
    script->Arrive(RequestTail);
    EXPECT_EQ(line_.ReceivePacket(packet), ceFrame);
}

TEST_F(ConnectionTest, FailedWriteGivesCeWrite) {
    script->writeOk = false;
    EXPECT_EQ(line_.SendPacket(AnswerPacket()), ceWrite);
}

// What a port throws fails its exchange and stays as the reason, like an errno the port reports.
TEST_F(ConnectionTest, AnExceptionFromThePortIsKeptAsTheFaultsReason) {
    const struct {
        const char* name;
        const char* call;
        TLineStage stage;
        int error;
    } rows[] = {
        {"read_out_of_memory", "read", TLineStage::Read, ENOMEM},
        {"write_system_error_keeps_its_code", "write", TLineStage::Write, EAGAIN},
        {"configure_other_exception", "configure", TLineStage::Configure, EIO},
    };
    // bad_alloc is recorded as ENOMEM, a system_error keeps its own code, and any other exception
    // is recorded as EIO, each with the stage of the call that threw.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script->throwIn = row.call;
        script->Arrive(RequestHead + RequestTail);
        if (row.stage == TLineStage::Read) {
            EXPECT_EQ(line_.ReceivePacket(packet), ceRead);
        } else if (row.stage == TLineStage::Write) {
            EXPECT_EQ(line_.SendPacket(AnswerPacket()), ceWrite);
        } else {
            EXPECT_FALSE(line_.ConfigureConnection());
        }
        EXPECT_EQ(line_.LastLineFault().Stage, row.stage);
        EXPECT_EQ(line_.LastLineFault().Error, row.error);
        // Clears the throw and any unread bytes so the next row starts from a quiet line.
        script->throwIn.clear();
        script->reads.clear();
    }
}

// With redirect on, the request carries the redirect address and the answer is written with it
// too. After redirect is turned off and the module address changed, the plain request is refused
// with ceAddress, so both settings are read at each call.
TEST_F(ConnectionTest, FrameSettingsAreTakenAtEachCall) {
    CommSetup.EnableRedirect = true;
    script->Arrive(
        Text({0x01, 0x41, 0x3F, 0x3F, 0x3A, 0x31, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x35, 0x3E, 0x04}));
    EXPECT_EQ(line_.ReceivePacket(packet), ceOK);
    EXPECT_EQ(line_.SendPacket(AnswerPacket()), ceOK);
    EXPECT_EQ(script->log.back(), "write " + Text({0x01, 0x41, 0x3F, 0x3F, 0x3A, 0x31, 0x31, 0x31, 0x30, 0x30,
                                                   0x32, 0x3B, 0x3C, 0x38, 0x3F, 0x32, 0x35, 0x3E, 0x04}));
    CommSetup.EnableRedirect = false;
    Modules[0].Address = 2;
    ModulesChanged();
    script->Arrive(Request);
    EXPECT_EQ(line_.ReceivePacket(packet), ceAddress);
}

// The same connection over a pseudo-terminal, as a master on a socat pair would see it.
class PtyConnectionTest : public ::testing::Test {
protected:
    // TimeOut 20 with zero character allowances gives fixed 20 ms timeouts over the
    // pseudo-terminal.
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        UseDefaultCommSetup(pty.SlavePath());
        CommSetup.TimeOut = 20;
        ASSERT_TRUE(line_.OpenConnection());
        ASSERT_TRUE(line_.ConfigureConnection());
        ASSERT_TRUE(line_.ConfigureTimeouts(0, 0));
    }
    void TearDown() override { line_.CloseConnection(); }
    // The system calls this connection's port makes; tests replace single entries to force errors.
    TPosixCalls& Calls() { return *PosixCallsOf(line_.Port().Port()); }

    PtyPair pty;
    TConnection line_{Modules, CommSetup};
    TCommPacket packet;
};

TEST_F(PtyConnectionTest, RequestAndAnswerOverTheLine) {
    ASSERT_TRUE(line_.ConfigureConnection()) << "a second configure of a pseudo-terminal with parity";
    ASSERT_TRUE(pty.Send(Request));
    ASSERT_EQ(line_.ReceivePacket(packet), ceOK);
    EXPECT_EQ(packet.Len, 3);
    ASSERT_EQ(line_.SendPacket(AnswerPacket()), ceOK);
    EXPECT_EQ(pty.Receive(AnswerFrame.size()), AnswerFrame);
}

// Texts that arrive in one read, decoded and handed to the trace as they arrived: a whole request,
// one with an end character or a NUL inside, and one with bytes around it.
TEST_F(PtyConnectionTest, OneReadIsDecodedAndTracedAsItArrived) {
    const std::string longRequest = Text({0x01, 0xA1, 0x35, 0x31, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30,
                                          0x30, 0x30, 0x30, 0x30, 0x35, 0x31, 0x04});
    const std::string longerRequest = longRequest.substr(0, 4) + std::string(6, '\x30') + longRequest.substr(4);
    const struct {
        const char* name;
        std::string arrives;
        int result;
        std::string traced;
        std::uint8_t command;  // of the request decoded
    } rows[] = {
        {"whole", Request, ceOK, Request, 0x11},
        {"whole_longer_than_two_words", longRequest, ceOK, longRequest, 0x51},
        {"whole_of_three_words", longerRequest, ceOK, longerRequest, 0x51},
        {"end_inside_a_long_one", longRequest.substr(0, 12) + '\x04' + longRequest.substr(12), ceChecksum,
         longRequest.substr(0, 12) + '\x04' + longRequest.substr(12), 0x51},
        {"end_inside", Request.substr(0, 4) + '\x04' + Request.substr(4), ceChecksum,
         Request.substr(0, 4) + '\x04' + Request.substr(4), 0x11},
        {"end_right_after_the_address", Text({0x01, 0xA1, 0x04, 0x31, 0x31, 0x04}), ceFrame,
         Text({0x01, 0xA1, 0x04, 0x31, 0x31, 0x04}), 0},
        {"nul_inside", Request.substr(0, 3) + '\0' + Request.substr(3), ceOK, Request, 0x11},
        {"end_then_nul", Request + std::string(1, '\0') + '\x04', ceOK, Request + '\x04', 0x11},
        {"noise_before", "xy" + Request, ceOK, "xy" + Request, 0x11},
    };
    // Collects only Received events so each row can compare what the trace saw with what was sent.
    std::vector<std::string> traced;
    line_.SetTraceHook([&](TTraceEvent event, const std::string& bytes, int, const TFaultMark*) {
        if (event == TTraceEvent::Received) traced.push_back(bytes);
    });
    // An end byte inside a frame gives ceChecksum, one right after the address gives ceFrame, and
    // leading noise still decodes. NULs are left out of the traced text too, and an end byte after
    // the frame is traced but does not stop the decode.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        traced.clear();
        ASSERT_TRUE(pty.Send(row.arrives));
        EXPECT_EQ(line_.ReceivePacket(packet), row.result);
        EXPECT_EQ(traced, std::vector<std::string>{row.traced});
        // A ceFrame row decodes no command, so its packet is not compared.
        if (row.result != ceFrame) {
            EXPECT_EQ(packet.Data[0], row.command);
        }
    }
}

TEST_F(PtyConnectionTest, SplitRequestIsJoined) {
    ASSERT_TRUE(pty.Send(RequestHead));
    EXPECT_EQ(line_.ReceivePacket(packet), ceNoEnd);
    ASSERT_TRUE(pty.Send(RequestTail));
    EXPECT_EQ(line_.ReceivePacket(packet), ceOK);
}

TEST_F(PtyConnectionTest, InterruptEndsTheWaitBeforeReceiving) {
    // 65535 ms of wait before receiving; the interrupt from the other thread, sent before or
    // during the receive, must end it.
    CommSetup.WaitBeforeReceive = 65535;
    ASSERT_TRUE(pty.Send(Request));
    std::thread interrupter([this] { line_.InterruptReceive(); });
    EXPECT_EQ(line_.ReceivePacket(packet), ceNoData);  // a minute's wait would end the test by its time-out
    interrupter.join();
    CommSetup.WaitBeforeReceive = 0;
    // With the wait off, the request sent earlier is still there to read.
    EXPECT_EQ(line_.ReceivePacket(packet), ceOK);
}

// Over the pseudo-terminal a kept head expires with time as well: after 300 ms of silence the tail
// alone is no frame.
TEST_F(PtyConnectionTest, KeptFragmentExpiresAfterSilence) {
    ASSERT_TRUE(pty.Send(RequestHead));
    EXPECT_EQ(line_.ReceivePacket(packet), ceNoEnd);
    // Far longer than the read timeout of 20 ms: the head belongs to no request any more.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(pty.Send(RequestTail));
    EXPECT_EQ(line_.ReceivePacket(packet), ceFrame);
}

// A failed write with EIO is recorded as Gone with the port's path, and EACCES on open as
// Permission. A path that does not exist gives NoDevice with that path kept.
TEST_F(PtyConnectionTest, FaultKeepsTheSystemsReason) {
    Calls().Write = [](int, const void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(line_.SendPacket(AnswerPacket()), ceWrite);
    EXPECT_EQ(line_.LastLineFault().Stage, TLineStage::Write);
    EXPECT_EQ(line_.LastLineFault().Kind(), TLineFaultKind::Gone);
    EXPECT_EQ(line_.LastLineFault().Port, pty.SlavePath());

    // Closed first because an open port would be kept and open not tried.
    line_.CloseConnection();
    Calls().Open = [](const char*, int) { return errno = EACCES, -1; };
    EXPECT_FALSE(line_.OpenConnection());
    EXPECT_EQ(line_.LastLineFault().Stage, TLineStage::Open);
    EXPECT_EQ(line_.LastLineFault().Kind(), TLineFaultKind::Permission);

    // Puts back the real system calls so the open reaches the file system.
    Calls() = SystemPosixCalls();
    CommSetup.SetCOMPort("/nonexistent/ttyQVS0");
    EXPECT_FALSE(line_.OpenConnection());
    EXPECT_EQ(line_.LastLineFault().Kind(), TLineFaultKind::NoDevice);
    EXPECT_EQ(line_.LastLineFault().Port, "/nonexistent/ttyQVS0");
}

// The second request arrives before the answer is written, so the purge before writing removes it
// and the next receive finds nothing.
TEST_F(PtyConnectionTest, BytesArrivingBeforeTheAnswerArePurged) {
    ASSERT_TRUE(pty.Send(Request));
    ASSERT_EQ(line_.ReceivePacket(packet), ceOK);
    ASSERT_TRUE(pty.Send(Request));  // too late: the answer is not written yet
    ASSERT_EQ(line_.SendPacket(AnswerPacket()), ceOK);
    EXPECT_EQ(pty.Receive(AnswerFrame.size()), AnswerFrame);
    EXPECT_EQ(line_.ReceivePacket(packet), ceNoData);
}

TEST_F(PtyConnectionTest, ZeroTimeoutsStillEndAReadAndAWrite) {
    // With all three values zero, a read still ends with ceNoData and a write still completes.
    ASSERT_TRUE(line_.Port().SetTimeouts(0, 0, 0));
    EXPECT_EQ(line_.ReceivePacket(packet), ceNoData);
    EXPECT_EQ(line_.SendPacket(AnswerPacket()), ceOK);
}

// The read every request takes first is made again when a signal interrupts it.
TEST_F(PtyConnectionTest, InterruptedRequestReadIsMadeAgain) {
    // Static because the replacement read is a lambda with no capture and can only reach static
    // state; it is reset as the test may run more than once.
    static int interrupted = 0;
    interrupted = 0;
    Calls().Read = [](int fd, void* buffer, size_t size) -> ssize_t {
        // Only the first call fails with EINTR; the rest pass through, so a count of 2 or more
        // shows the read was made again.
        if (interrupted++ == 0) return errno = EINTR, -1;
        return ::read(fd, buffer, size);
    };
    ASSERT_TRUE(pty.Send(Request));
    EXPECT_EQ(line_.ReceivePacket(packet), ceOK);
    EXPECT_EQ(packet.Data[0], 0x11);
    EXPECT_GE(interrupted, 2);
}

// With the master end closed, the receive fails with ceRead.
TEST_F(PtyConnectionTest, ClosedOtherSideGivesCeRead) {
    pty.CloseMaster();
    EXPECT_EQ(line_.ReceivePacket(packet), ceRead);
}

TEST_F(PtyConnectionTest, DeviceWriteErrorGivesCeWrite) {
    Calls().Write = [](int, const void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(line_.SendPacket(AnswerPacket()), ceWrite);
}

// The close gives false as in the other tests, the port is shut, a receive then fails with ceRead,
// and the port can be opened again.
TEST_F(PtyConnectionTest, ClosedConnectionFreesThePort) {
    EXPECT_FALSE(line_.CloseConnection());
    EXPECT_FALSE(line_.Port().IsOpen());
    EXPECT_EQ(line_.ReceivePacket(packet), ceRead);  // no port to read from
    EXPECT_TRUE(line_.OpenConnection());
}

// A master's end of a virtual port: opened through its link, read with a deadline.
class MasterEnd {
public:
    // O_NOCTTY keeps the test process from taking the terminal as its controlling one; a failed
    // open leaves fd_ negative, which Ok reports.
    explicit MasterEnd(const std::string& link) : fd_(::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~MasterEnd() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    bool Send(const std::string& bytes) {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Reads until the expected count or until a poll waits patienceMs with nothing, or a read
    // ends; it can give back fewer bytes than asked.
    std::string Receive(std::size_t expected, int patienceMs = test::PatienceMs) {
        std::string got;
        char buffer[64];
        while (got.size() < expected) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, patienceMs) <= 0) break;
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count <= 0) break;
            got.append(buffer, static_cast<std::size_t>(count));
        }
        return got;
    }

private:
    int fd_;
};

// Two lines in one process, each on a virtual port of its own: neither sees the other's bytes, kept
// fragment, interruption or failing system call.
TEST(TwoLines, EachKeepsItsPortAndItsState) {
    // TimeOut 1000 keeps the first line's head alive through the second line's receives, which use
    // 20 ms.
    UseDefaultCommSetup("");
    // The first line keeps a request's head longer than the second line's receives take.
    CommSetup.TimeOut = 1000;
    // A copy, so the second line reads its own settings and not the globals.
    TCommSetup secondSetup = CommSetup;
    secondSetup.TimeOut = 20;
    char folder[] = "/tmp/qvs-two-lines-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string links[2] = {std::string(folder) + "/a", std::string(folder) + "/b"};
    TConnection first(Modules, CommSetup);
    TConnection second(Modules, secondSetup);
    TConnection* const lines[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        // Each line makes its own virtual port, and the test opens the given link as that port's
        // master end.
        lines[i]->SetPortNameForRun("pty:" + links[i]);
        ASSERT_TRUE(lines[i]->OpenConnection()) << links[i];
        ASSERT_TRUE(lines[i]->ConfigureConnection());
        ASSERT_TRUE(lines[i]->ConfigureTimeouts(0, 0));
    }
    MasterEnd masterA(links[0]);
    MasterEnd masterB(links[1]);
    ASSERT_TRUE(masterA.Ok() && masterB.Ok());
    TCommPacket packet;

    // An interruption of the first line leaves the second's read alone.
    ASSERT_TRUE(masterB.Send(Request));
    // The interrupt is kept by the first line only: the second reads its request and the first's
    // next receive ends with ceNoData.
    first.InterruptReceive();
    EXPECT_EQ(second.ReceivePacket(packet), ceOK);
    EXPECT_EQ(first.ReceivePacket(packet), ceNoData);

    // A request's head kept by the first line is no part of the second's.
    ASSERT_TRUE(masterA.Send(RequestHead));
    // The first line keeps the head while the second gets only the tail, which fails as a frame;
    // the first then joins its tail.
    EXPECT_EQ(first.ReceivePacket(packet), ceNoEnd);
    ASSERT_TRUE(masterB.Send(RequestTail));
    EXPECT_EQ(second.ReceivePacket(packet), ceFrame);
    ASSERT_TRUE(masterA.Send(RequestTail));
    EXPECT_EQ(first.ReceivePacket(packet), ceOK);

    // A write failing on the first line's system calls leaves the second line answering.
    PosixCallsOf(first.Port().Port())->Write = [](int, const void*, size_t) -> ssize_t {
        return errno = EIO, -1;
    };
    EXPECT_EQ(first.SendPacket(AnswerPacket()), ceWrite);
    EXPECT_EQ(second.SendPacket(AnswerPacket()), ceOK);
    EXPECT_EQ(masterB.Receive(AnswerFrame.size()), AnswerFrame);
    EXPECT_EQ(masterA.Receive(1, 50), "");

    first.CloseConnection();
    second.CloseConnection();
    ::rmdir(folder);
}

}  // namespace
}  // namespace qvs
