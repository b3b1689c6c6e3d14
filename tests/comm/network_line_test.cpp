/*
 * Checks how network port names and address blocks are parsed, then drives a TConnection that
 * listens on a TCP line, using a Master test client on loopback. Each TcpLineTest fills the shared
 * CommSetup and Modules, picks a free loopback port, and collects line notices through the notice
 * hook. Open is called before a Master is made, because Master connects in its constructor and
 * tests assert that it connected. Tests then trade the Request frame and AnswerFrame across the
 * socket and check both the bytes on the wire and the notices that were raised.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "comm/connection.h"
#include "comm/network_port.h"
#include "settings/settings_records.h"

namespace qvs {
namespace {

TEST(NetworkPortName, FormsAndTheirAddresses) {
    const struct {
        const char* name;
        const char* text;
        bool valid;
        const char* host;
        int port;
        bool telnet;
    } rows[] = {
        {"port_alone_listens_on_loopback", "tcp:4001", true, "127.0.0.1", 4001, false},
        {"host_and_port", "tcp:0.0.0.0:4001", true, "0.0.0.0", 4001, false},
        {"telnet_kind", "rfc2217:192.0.2.7:2217", true, "192.0.2.7", 2217, true},
        {"ipv6_in_brackets", "tcp:[::1]:4001", true, "::1", 4001, false},
        {"port_zero_takes_any_free_one", "tcp:0", true, "127.0.0.1", 0, false},
        {"no_port", "tcp:", false, "", 0, false},
        {"port_too_large", "tcp:65536", false, "", 0, false},
        {"port_not_a_number", "tcp:localhost", false, "", 0, false},
        {"empty_host", "tcp::4001", false, "", 0, false},
        {"serial_name", "ttyUSB0", false, "", 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto address = ParseNetworkPortName(row.text);
        // ASSERT ends the test if a row's validity differs, so an empty optional is never
        // dereferenced below.
        ASSERT_EQ(address.has_value(), row.valid);
        if (!address) continue;
        EXPECT_EQ(address->Host, row.host);
        EXPECT_EQ(address->Port, row.port);
        EXPECT_EQ(address->Telnet, row.telnet);
    }
    EXPECT_TRUE(IsLoopbackHost("127.0.0.1"));
    EXPECT_TRUE(IsLoopbackHost("::1"));
    EXPECT_FALSE(IsLoopbackHost("0.0.0.0"));
    EXPECT_FALSE(IsLoopbackHost("192.0.2.7"));
}

// A text without a prefix length takes the full width: 32 bits for IPv4, 128 for IPv6. An
// IPv4-mapped IPv6 text counts as V6. A prefix over 32, a short dotted form, an octet over 255, a
// trailing slash, a doubled "::" and a host name are all rejected.
TEST(AddressBlock, TextsThatAreAndAreNotBlocks) {
    const struct {
        const char* text;
        bool valid;
        bool v6;
        int bits;
    } rows[] = {
        {"192.0.2.0/24", true, false, 24}, {"10.1.2.3", true, false, 32},  {"0.0.0.0/0", true, false, 0},
        {"2001:db8::/32", true, true, 32}, {"::1", true, true, 128},       {"::ffff:10.0.0.1/128", true, true, 128},
        {"192.0.2.0/33", false, false, 0}, {"192.0.2/24", false, false, 0}, {"256.0.0.1", false, false, 0},
        {"10.0.0.1/", false, false, 0},    {"1::2::3", false, false, 0},    {"example.org/8", false, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto block = ParseAddressBlock(row.text);
        ASSERT_EQ(block.has_value(), row.valid);
        if (!block) continue;
        EXPECT_EQ(block->V6, row.v6);
        EXPECT_EQ(block->PrefixBits, row.bits);
    }
}

// These globals are shared by every TcpLineTest. Each SetUp rewrites the fields that tests change
// (baud, pacing, COM port) so that values set by one test do not carry into the next.
TCommSetup CommSetup;
TModuleTable Modules;

// Builds a byte string from ints, so any byte value, 0x00 included, can be written without string
// escapes.
std::string Text(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) text += static_cast<char>(b);
    return text;
}

// Packet 0x11 0x00 addressed to the default module address 0xA1, and the answer to it.
const std::string Request = Text({0x01, 0xA1, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x04});
const std::string AnswerFrame = Text({0x02, 0xA1, 0x31, 0x31, 0x30, 0x30, 0x32, 0x3B, 0x3C, 0x38, 0x3F, 0x32, 0x03});

// The packet the module answers with. SendPacket of it is expected to put AnswerFrame on the
// socket byte for byte.
TCommPacket AnswerPacket() {
    TCommPacket packet;
    packet.Len = 4;
    packet.Data[0] = 0x11;
    packet.Data[1] = 0x00;
    packet.Data[2] = 0x2B;
    packet.Data[3] = 0xC8;
    return packet;
}

// Binds port 0 on loopback so the kernel picks a free port, then reads that port back with
// getsockname. The socket is closed so the line under test can bind the same port itself.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A master on the far side of the TCP line.
class Master {
public:
    // The connect result is kept for Connected. The destructor closes the socket, which the line
    // sees as the master leaving.
    explicit Master(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Master() { ::close(fd_); }
    bool Connected() const { return connected_; }
    bool Send(const std::string& bytes) {
        // MSG_NOSIGNAL keeps a send to a connection the line has closed from raising SIGPIPE. The
        // call counts as success only if every byte was taken in one call.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Shuts down only the sending direction: the line sees end of input while this side can still
    // receive.
    void CloseSending() { ::shutdown(fd_, SHUT_WR); }
    // What arrives within patienceMs; "closed" once the line has closed the connection.
    std::string Receive(std::size_t expected, int patienceMs = 5000) {
        std::string got;
        char buffer[64];
        while (got.size() < expected) {
            pollfd waiting{fd_, POLLIN, 0};
            // A poll timeout or failure ends the loop with what has arrived so far. So asking for
            // one byte more than is due waits the whole patience and shows that nothing else
            // follows.
            if (::poll(&waiting, 1, patienceMs) <= 0) break;
            const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
            // recv returns 0 at end of stream. "closed" is appended to whatever came before, so a
            // result of exactly "closed" also proves that no data preceded the close.
            if (count <= 0) return got + "closed";
            got.append(buffer, static_cast<std::size_t>(count));
        }
        return got;
    }

private:
    int fd_;
    bool connected_ = false;
};

// The connection on a TCP line, opened and configured as the thread does it; notices collected.
class TcpLineTest : public ::testing::Test {
protected:
    // Address, timeout and line settings are set afresh for each test. The COM port text carries
    // this fixture's free port, so Open listens where Master connects.
    void SetUp() override {
        CommSetup.TypeCom = 0;
        CommSetup.LinePacing = false;
        CommSetup.MAddress = 160;
        CommSetup.TimeOut = 20;
        CommSetup.SetLineSettings(
            {.COMPort = "tcp:127.0.0.1:" + std::to_string(port), .Baud = "57600", .Parity = "EVEN",
             .DataBits = "8", .StopBits = "1"});
        Modules[0].Address = 1;
        Modules.Changed();
        // Notices are copied in the order they are raised, so front() is the first one and back()
        // the latest.
        line_.SetNoticeHook([this](const TLineNotice& notice) { notices.push_back(notice); });
    }
    // Opens, configures and sets timeouts of 0 and 0, in that order. An open failure prints the
    // error kept in LastLineFault.
    void Open() {
        ASSERT_TRUE(line_.OpenConnection()) << line_.LastLineFault().Error;
        ASSERT_TRUE(line_.ConfigureConnection());
        ASSERT_TRUE(line_.ConfigureTimeouts(0, 0));
    }
    void TearDown() override { line_.CloseConnection(); }
    // Receives until a request comes or tries run out (a connection's arrival ends a receive early).
    int ReceiveRequest(int tries = 5) {
        int result = ceNoData;
        // The loop stops at the first result other than ceNoData, so ceOK, ceNoEnd or an error
        // comes back at once. With tries of 1 there is a single receive, which a refused
        // connection's arrival ends with ceNoData.
        for (int i = 0; i < tries && result == ceNoData; ++i) result = line_.ReceivePacket(packet);
        return result;
    }
    bool Noted(TLineNotice::TKind kind) const {
        for (const auto& notice : notices) {
            if (notice.Kind == kind) return true;
        }
        return false;
    }

    // Picked once per fixture, before SetUp writes it into the line settings and both the line and
    // Master use it.
    int port = FreePort();
    TConnection line_{Modules, CommSetup};
    TCommPacket packet;
    std::vector<TLineNotice> notices;
};

TEST_F(TcpLineTest, MasterPollsAndASecondOneIsRefused) {
    Open();
    Master first(port);
    ASSERT_TRUE(first.Connected());
    ASSERT_TRUE(first.Send(Request));
    ASSERT_EQ(ReceiveRequest(), ceOK);
    EXPECT_EQ(packet.Data[0], 0x11);
    ASSERT_EQ(line_.SendPacket(AnswerPacket()), ceOK);
    EXPECT_EQ(first.Receive(AnswerFrame.size()), AnswerFrame);
    ASSERT_TRUE(Noted(TLineNotice::MasterConnected));
    // rfind with position 0 is a prefix test: the first notice's peer text begins with the
    // loopback address followed by a port.
    EXPECT_EQ(notices.front().Peer.rfind("127.0.0.1:", 0), 0u) << notices.front().Peer;

    Master second(port);
    ASSERT_TRUE(second.Connected());  // the kernel accepts; the line then closes it
    // The second connection's arrival ends this single receive without a request, and the line
    // closes that socket.
    EXPECT_EQ(ReceiveRequest(1), ceNoData);
    EXPECT_EQ(second.Receive(1), "closed");
    EXPECT_TRUE(Noted(TLineNotice::MasterRefusedBusy));

    // The first master keeps the line.
    ASSERT_TRUE(first.Send(Request));
    // After refusing the second master, the line still reads requests from the first.
    EXPECT_EQ(ReceiveRequest(), ceOK);
}

TEST_F(TcpLineTest, MasterLeavingMidFrameFreesTheLineForTheNext) {
    Open();
    {
        Master first(port);
        ASSERT_TRUE(first.Connected());
        // Only 4 of the 9 request bytes are sent, so the receive reports ceNoEnd: a frame begun
        // but not finished. Leaving the block destroys first and closes its socket mid-frame.
        ASSERT_TRUE(first.Send(Request.substr(0, 4)));
        EXPECT_EQ(ReceiveRequest(), ceNoEnd);
    }
    Master next(port);
    ASSERT_TRUE(next.Connected());
    ASSERT_TRUE(next.Send(Request));
    // A new master is served after the first left mid-frame, so the line did not stay taken by it.
    EXPECT_EQ(ReceiveRequest(), ceOK);
    ASSERT_EQ(line_.SendPacket(AnswerPacket()), ceOK);
    EXPECT_EQ(next.Receive(AnswerFrame.size()), AnswerFrame);
    EXPECT_TRUE(Noted(TLineNotice::MasterLeft));
}

// socat - sends its input, then closes its sending side, and waits for what comes back.
TEST_F(TcpLineTest, MasterThatClosedItsSendingSideStillGetsItsAnswer) {
    Open();
    Master master(port);
    ASSERT_TRUE(master.Send(Request));
    master.CloseSending();
    // The request is still read, because its bytes arrived before the end of stream.
    ASSERT_EQ(ReceiveRequest(), ceOK);
    ASSERT_EQ(line_.SendPacket(AnswerPacket()), ceOK);
    EXPECT_EQ(master.Receive(AnswerFrame.size()), AnswerFrame);
    // This receive meets the end of stream: it returns ceNoData, and the line closes the
    // connection, as the "closed" result and the MasterLeft notice show.
    EXPECT_EQ(ReceiveRequest(1), ceNoData);
    EXPECT_EQ(master.Receive(1), "closed") << "then the line lets it go";
    EXPECT_TRUE(Noted(TLineNotice::MasterLeft));
}

TEST_F(TcpLineTest, MasterOutsideTheAllowedBlocksIsRefused) {
    line_.Port().SetNetworkOptions({.Allowed = {*ParseAddressBlock("192.0.2.0/24")}});
    Open();
    Master outsider(port);
    ASSERT_TRUE(outsider.Connected());
    EXPECT_EQ(ReceiveRequest(1), ceNoData);
    EXPECT_EQ(outsider.Receive(1), "closed");
    EXPECT_TRUE(Noted(TLineNotice::MasterRefusedNotAllowed));
}

TEST_F(TcpLineTest, AnAddressInUseIsAnOpenFault) {
    Open();
    // Built from the same CommSetup, other tries to bind the port the fixture's line already
    // holds. The failure is kept with stage Open and errno EADDRINUSE.
    TConnection other(Modules, CommSetup);
    EXPECT_FALSE(other.OpenConnection());
    EXPECT_EQ(other.LastLineFault().Stage, TLineStage::Open);
    EXPECT_EQ(other.LastLineFault().Error, EADDRINUSE);
}

// With wire pacing an answer leaves no sooner than its bytes would have taken on the wire.
TEST_F(TcpLineTest, WirePacingHoldsAnAnswerForItsBytesTime) {
    // Set before Open, so the configuration done in it sees 1200 baud and pacing.
    CommSetup.SetBaud("1200");
    CommSetup.LinePacing = true;
    Open();
    Master master(port);
    ASSERT_TRUE(master.Send(Request));
    ASSERT_EQ(ReceiveRequest(), ceOK);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(line_.SendPacket(AnswerPacket()), ceOK);
    // Only SendPacket is timed, so the hold happens before it returns. With 11 bits per character
    // (start, 8 data, even parity, stop), 13 × 11 × 1000000 / 1200 is 119166 µs in integer
    // arithmetic, about 0.12 s.
    const auto held = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(master.Receive(AnswerFrame.size()), AnswerFrame);
    // 13 characters of 11 bits at 1200 baud.
    EXPECT_GE(held, std::chrono::microseconds(13 * 11 * 1000000 / 1200));
}

// Telnet's COM-PORT-OPTION: the master's settings are answered; on settings other than the line's
// the module reads noise and answers nothing, and that is told once.
TEST_F(TcpLineTest, Rfc2217SettingsAreAnsweredAndAMismatchGetsNoAnswer) {
    // Same port, but the rfc2217 kind turns on Telnet handling.
    CommSetup.SetCOMPort("rfc2217:127.0.0.1:" + std::to_string(port));
    Open();
    Master master(port);
    ASSERT_TRUE(master.Connected());
    const std::string iac = "\xFF";
    // sub wraps a body between an iac-led opening pair and an iac-led closing byte, so each
    // setting message below differs only in its two body bytes.
    const auto sub = [&](std::string body) { return iac + "\xFA\x2C" + body + iac + "\xF0"; };

    // Even parity, as the line has it: the answer to the setting, then the answer to the request.
    ASSERT_TRUE(master.Send(iac + "\xFB\x2C" + sub(std::string("\x03\x03", 2)) + Request));
    // The negotiation, a setting message and the request come in one send, and the request is
    // still read as a packet.
    ASSERT_EQ(ReceiveRequest(), ceOK);
    ASSERT_EQ(line_.SendPacket(AnswerPacket()), ceOK);
    // The expected order is the negotiation answer, then the setting answer, then the answer
    // frame.
    const std::string agreed = iac + "\xFD\x2C" + sub(std::string("\x67\x03", 2)) + AnswerFrame;
    EXPECT_EQ(master.Receive(agreed.size()), agreed);

    // No parity: nothing is answered, and the notice names both settings.
    ASSERT_TRUE(master.Send(sub(std::string("\x03\x01", 2)) + Request));
    // A request sent under differing settings yields no packet.
    EXPECT_EQ(ReceiveRequest(1), ceNoData);
    // Asks for one byte beyond the setting answer with 200 ms of patience. Equality shows the
    // setting is answered and no answer frame follows it.
    EXPECT_EQ(master.Receive(sub("\x67\x01").size() + 1, 200), sub("\x67\x01"));
    ASSERT_TRUE(Noted(TLineNotice::SettingsDiffer));
    // Settings read as baud, data bits, parity letter and stop bits: the master's parity of none
    // gives N, the line's even parity gives E.
    EXPECT_EQ(notices.back().MasterSettings, "57600 8N1");
    EXPECT_EQ(notices.back().LineSettings, "57600 8E1");
    // A further request while the mismatch stands still gets nothing. The count below shows the
    // notice is not raised again.
    ASSERT_TRUE(master.Send(Request));
    EXPECT_EQ(ReceiveRequest(1), ceNoData);
    int differ = 0;
    for (const auto& notice : notices) differ += notice.Kind == TLineNotice::SettingsDiffer;
    EXPECT_EQ(differ, 1) << "said once";
}

}  // namespace
}  // namespace qvs
