// qvs-master's network line: the port name forms and the client's half of Telnet for RFC 2217. The
// whole path, against the simulator behind a raw and an RFC 2217 server, is in network_line_test.py.

#include "master/master_network_port.h"

#include <gtest/gtest.h>

namespace qvs {
namespace {

std::string Text(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int ECHO = 1, BINARY = 0, COMPORT = 44;

TEST(NetworkPortName, forms_hosts_and_faults) {
    struct Case {
        const char* Name;
        bool Valid;
        TMasterNetworkKind Kind;
        const char* Host;
        int Port;
    };
    const Case cases[] = {
        {"tcp:127.0.0.1:4001", true, TMasterNetworkKind::Raw, "127.0.0.1", 4001},
        {"tcp:line3.lab:4001", true, TMasterNetworkKind::Raw, "line3.lab", 4001},
        {"socket://10.0.0.5:950", true, TMasterNetworkKind::Raw, "10.0.0.5", 950},
        {"rfc2217://10.0.0.5:2217", true, TMasterNetworkKind::Rfc2217, "10.0.0.5", 2217},
        {"rfc2217:localhost:2217", true, TMasterNetworkKind::Rfc2217, "localhost", 2217},
        {"tcp:[::1]:4001", true, TMasterNetworkKind::Raw, "::1", 4001},
        {"tcp:4001", false, {}, "", 0},  // the master needs a host
        {"tcp:host:", false, {}, "", 0},
        {"tcp::4001", false, {}, "", 0},
        {"tcp:host:0", false, {}, "", 0},
        {"tcp:host:65536", false, {}, "", 0},
        {"tcp:host:40x1", false, {}, "", 0},
        {"tcp:::1:4001", false, {}, "", 0},  // IPv6 without brackets is ambiguous
        {"tcp:[::1]4001", false, {}, "", 0},
        {"socket://host:4001?logging=debug", false, {}, "", 0},
        {"rfc2217://host:2217/ttyS0", false, {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(IsMasterNetworkPortName(c.Name));
        std::string error;
        const auto address = ParseMasterNetworkPortName(c.Name, error);
        ASSERT_EQ(address.has_value(), c.Valid) << error;
        if (!c.Valid) {
            EXPECT_NE(error.find("PORT"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(address->Kind, c.Kind);
        EXPECT_EQ(address->Host, c.Host);
        EXPECT_EQ(address->Port, c.Port);
    }
    for (const char* device : {"ttyUSB0", "/dev/ttyS0", "COM3", "pty:/tmp/qvs", "tcpdev"})
        EXPECT_FALSE(IsMasterNetworkPortName(device)) << device;
}

TEST(TelnetClient, settings_go_out_as_rfc2217_commands_and_line_data_doubles_iac) {
    // 57600 baud is 0x0000E100; 8 data bits; even parity is 3; one stop bit is 1.
    EXPECT_EQ(TTelnetClient::SettingsRequest({57600, ptEven, sbOne, 8}),
              Text({IAC, SB, COMPORT, 1, 0, 0,   0xE1, 0,   IAC, SE,      IAC, SB, COMPORT, 2, 8, IAC, SE,  //
                    IAC, SB, COMPORT, 3, 3, IAC, SE,   IAC, SB,  COMPORT, 4,   1,  IAC,     SE}));
    // A speed with a 0xFF byte in it is escaped inside the sub-negotiation too.
    EXPECT_EQ(TTelnetClient::SettingsRequest({0xFF00, ptOdd, sbOneAndHalf, 7}).substr(0, 11),
              Text({IAC, SB, COMPORT, 1, 0, 0, IAC, IAC, 0, IAC, SE}));
    const std::uint8_t data[] = {0x01, 0xFF, 0x04};
    EXPECT_EQ(TTelnetClient::Escape(data, sizeof data), Text({0x01, 0xFF, 0xFF, 0x04}));
}

TEST(TelnetClient, received_stream_gives_line_data_answers_and_confirmations_across_reads) {
    // The server's side of a session, cut at every possible place: the result may not depend on where
    // the reads split it.
    const std::string stream =
        Text({'A', IAC, IAC, 'B'}) +                      // a data byte 0xFF
        Text({IAC, DO, BINARY, IAC, WILL, BINARY}) +      // agreement to what the greeting asked
        Text({IAC, WILL, ECHO, IAC, DO, ECHO}) +          // refused: the line must not echo
        Text({IAC, WILL, COMPORT, IAC, WILL, COMPORT}) +  // accepted once
        Text({IAC, 241, 'C'}) +                           // NOP
        Text({IAC, SB, COMPORT, 101, 0, 0, 0xE1, 0, IAC, SE}) +
        Text({IAC, SB, COMPORT, 102, 8, IAC, SE, IAC, SB, COMPORT, 103, 3, IAC, SE}) +
        Text({IAC, SB, COMPORT, 107, 0x30, IAC, SE}) +  // a modem state notice: ignored
        Text({IAC, SB, COMPORT, 104, 1, IAC, SE, 'D'});
    const std::string reply = Text({IAC, DONT, ECHO, IAC, WONT, ECHO, IAC, DO, COMPORT});
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        TTelnetClient telnet;
        std::string data, answers;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
        telnet.Feed(bytes, cut, data, answers);
        telnet.Feed(bytes + cut, stream.size() - cut, data, answers);
        EXPECT_EQ(data, Text({'A', 0xFF, 'B', 'C', 'D'}));
        EXPECT_EQ(answers, reply);
        const auto& confirmed = telnet.Confirmed();
        ASSERT_TRUE(confirmed.Baud && confirmed.DataBits && confirmed.Parity && confirmed.StopBits);
        EXPECT_EQ(*confirmed.Baud, 57600u);
        EXPECT_EQ(*confirmed.DataBits, 8);
        EXPECT_EQ(*confirmed.Parity, 3);
        EXPECT_EQ(*confirmed.StopBits, 1);
        EXPECT_FALSE(telnet.ComPortRefused());
    }
}

TEST(TelnetClient, a_server_without_the_com_port_option_is_noticed_and_long_subnegotiations_are_cut) {
    TTelnetClient telnet;
    std::string data, answers;
    std::string stream = Text({IAC, DONT, COMPORT, IAC, SB, COMPORT, 101});
    stream += std::string(100000, 'x');  // never ended: must not grow without bound nor leak into data
    stream += Text({IAC, SE, 'E'});
    telnet.Feed(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), data, answers);
    EXPECT_TRUE(telnet.ComPortRefused());
    EXPECT_EQ(data, "E");
    EXPECT_TRUE(answers.empty());
}

}  // namespace
}  // namespace qvs
