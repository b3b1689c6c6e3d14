#pragma once

// Lines on the network: "tcp:[HOST:]PORT" listens for one master and carries the bytes as a wire
// would; "rfc2217:[HOST:]PORT" is reserved for the same with Telnet's COM-PORT-OPTION. Without HOST the
// line listens on the loopback address only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/serial_port.h"

namespace qvs {

inline constexpr std::string_view TcpPortPrefix = "tcp:";
inline constexpr std::string_view Rfc2217PortPrefix = "rfc2217:";

// True for a port name of a network line (whether or not it parses).
bool IsNetworkPortName(std::string_view name);

// A network line's address, as its port name gives it.
struct TNetworkAddress {
    std::string Host;  // numeric or a name the resolver knows; "127.0.0.1" when the name gives none
    std::uint16_t Port = 0;
    bool Telnet = false;  // rfc2217:
};
// Empty for a name that is no network line's or whose port is no number from 0 to 65535.
std::optional<TNetworkAddress> ParseNetworkPortName(std::string_view name);
// True when host is a loopback address (or "localhost").
bool IsLoopbackHost(const std::string& host);

// An address block masters may connect from: "192.0.2.0/24", "2001:db8::/32", or one address.
struct TAddressBlock {
    bool V6 = false;
    std::uint8_t Bytes[16] = {};
    std::uint8_t PrefixBits = 0;
};
// Empty for a text that is no address block.
std::optional<TAddressBlock> ParseAddressBlock(const std::string& text);

// What a network line is given besides its name.
struct TNetworkLineOptions {
    // Masters are accepted from these blocks only; empty: from anywhere the listener is reachable.
    std::vector<TAddressBlock> Allowed;
};

// A port whose Open takes a network line's name; null where the platform has none.
std::unique_ptr<TSerialPort> MakeNetworkPort(const TNetworkLineOptions& options);

}  // namespace qvs
