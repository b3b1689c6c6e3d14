#pragma once

// qvs-master's line over the network, as masters reach an RS-485 bus through a serial device server:
// raw TCP (bytes as on the wire) or Telnet with the COM-PORT-OPTION of RFC 2217, which also carries the
// line settings to the server.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "comm/serial_port.h"

namespace qvs {

enum class TMasterNetworkKind : std::uint8_t { Raw, Rfc2217 };

struct TMasterNetworkAddress {
    TMasterNetworkKind Kind = TMasterNetworkKind::Raw;
    std::string Host;
    std::uint16_t Port = 0;
};

// True when name is one of the network forms below (well formed or not), so it is never taken for a
// device name.
bool IsMasterNetworkPortName(const std::string& name);

// tcp:HOST:PORT and socket://HOST:PORT are raw TCP; rfc2217://HOST:PORT and rfc2217:HOST:PORT are RFC 2217.
// An IPv6 address goes in brackets: tcp:[::1]:4001. nullopt with error saying what is wrong for anything
// else.
std::optional<TMasterNetworkAddress> ParseMasterNetworkPortName(const std::string& name, std::string& error);

// The client's half of Telnet as RFC 2217 uses it: line data with 0xFF doubled, option negotiation,
// and the server's confirmations of the line settings. State carries from one Feed to the next, so a
// command split over two reads is still one command.
class TTelnetClient {
public:
    // What a client sends on connecting: binary in both directions, no go-ahead, and the COM-PORT-OPTION.
    static std::string Greeting();
    // The four commands that set the line: speed, data size, parity, stop size.
    static std::string SettingsRequest(const TPortParams& params);
    // Line data as it goes on the connection.
    static std::string Escape(const std::uint8_t* data, std::size_t size);

    // Takes received bytes apart: line data is appended to data, and what must go back to the server
    // (answers to its option requests) to reply.
    void Feed(const std::uint8_t* bytes, std::size_t size, std::string& data, std::string& reply);

    // The settings the server said it set, each once it has said so.
    struct TConfirmed {
        std::optional<std::uint32_t> Baud;
        std::optional<std::uint8_t> DataBits;
        std::optional<std::uint8_t> Parity;    // as RFC 2217 numbers it: 1 none, 2 odd, 3 even
        std::optional<std::uint8_t> StopBits;  // 1 one, 2 two, 3 one and a half
    };
    const TConfirmed& Confirmed() const { return confirmed_; }
    void ForgetConfirmed() { confirmed_ = {}; }
    // True once the server has refused the COM-PORT-OPTION.
    bool ComPortRefused() const { return comPortRefused_; }

private:
    enum class TState : std::uint8_t { Data, Command, Option, Sub, SubCommand };
    void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply);
    void SubNegotiation();

    TState state_ = TState::Data;
    std::uint8_t verb_ = 0;
    std::string sub_;
    // Options in force on our side (WILL) and on the server's (DO), by option number.
    std::uint64_t ours_ = 0;
    std::uint64_t theirs_ = 0;
    TConfirmed confirmed_;
    bool comPortRefused_ = false;
};

// A port whose Open takes one of the network forms above. Configure sends the line settings over
// RFC 2217 and waits for the server to confirm them; over raw TCP the settings stay the server's.
std::unique_ptr<TSerialPort> MakeMasterNetworkPort();

}  // namespace qvs
