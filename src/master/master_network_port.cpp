/*
 * Makes a TCP connection to a serial device server stand in for a serial port for the master. A
 * port name is parsed into host, port and kind; TNetworkPort connects and, for the Telnet COM-PORT
 * kind, sends a greeting, then asks the server for baud, data size, parity and stop size and waits
 * until all four are confirmed and match. Every receive goes through Fill, which polls the socket
 * and either appends the bytes to pending_ as they are (raw kind) or runs them through
 * TTelnetClient, which splits line data from commands, builds negotiation replies and records
 * confirmed settings. Reads, waits and purges take line bytes only from pending_, and writes on
 * the Telnet kind double each 0xFF. Open must succeed before Configure, reads and writes, which
 * otherwise fail with LastFailure set.
 */
#include "master/master_network_port.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "common/win_error_text.h"
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>

namespace qvs {

namespace {

using Clock = std::chrono::steady_clock;

// Telnet command bytes: every command starts with IAC, so an IAC that is data must travel doubled.
constexpr std::uint8_t IAC = 255;
constexpr std::uint8_t DONT = 254;
constexpr std::uint8_t DO = 253;
constexpr std::uint8_t WONT = 252;
constexpr std::uint8_t WILL = 251;
constexpr std::uint8_t SB = 250;
constexpr std::uint8_t SE = 240;
// The only three options this client takes part in: binary, suppress go-ahead and COM-PORT.
constexpr std::uint8_t OptBinary = 0;
constexpr std::uint8_t OptSuppressGoAhead = 3;
constexpr std::uint8_t OptComPort = 44;
// COM-PORT-OPTION commands, client to server; the server answers each with the same number plus 100.
constexpr std::uint8_t SetBaudRate = 1;
constexpr std::uint8_t SetDataSize = 2;
constexpr std::uint8_t SetParity = 3;
constexpr std::uint8_t SetStopSize = 4;
// Added to a command number to recognise the server's confirmation of it in SubNegotiation, e.g.
// 101 confirms the baud rate.
constexpr std::uint8_t ServerOffset = 100;
// A sub-negotiation longer than any this client reads is cut off there: a server cannot grow it.
constexpr std::size_t MaxSubNegotiation = 64;

// ConnectPatience bounds the connect over all resolved addresses together and the greeting;
// SettingsPatience bounds the wait for confirmations and each negotiation reply sent from Fill.
constexpr std::chrono::seconds ConnectPatience{5};
constexpr std::chrono::seconds SettingsPatience{3};

// Any DO or WILL for an option outside these three is refused in Negotiate.
bool Accepted(std::uint8_t option) {
    return option == OptBinary || option == OptSuppressGoAhead || option == OptComPort;
}

// One bit per option in the 64-bit masks ours_ and theirs_; an option of 64 or more maps to no
// bit, so setting or clearing it changes nothing.
std::uint64_t Bit(std::uint8_t option) { return option < 64 ? std::uint64_t{1} << option : 0; }

std::string Command(std::uint8_t verb, std::uint8_t option) {
    return {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
}

// IAC SB COM-PORT command value IAC SE, with each 0xFF in the value doubled so it cannot be read
// as the end of the sub-negotiation.
std::string ComPortCommand(std::uint8_t command, const std::string& value) {
    std::string text{static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(OptComPort),
                     static_cast<char>(command)};
    for (char c : value) {
        text += c;
        if (static_cast<std::uint8_t>(c) == IAC) text += c;
    }
    text += static_cast<char>(IAC);
    text += static_cast<char>(SE);
    return text;
}

// Parity numbers of the COM-PORT option: none 1, odd 2, even 3, and 1 for anything else; Configure
// checks the server's confirmation against this same mapping.
std::uint8_t Rfc2217Parity(TParity parity) {
    switch (parity) {
        case ptNone:
            return 1;
        case ptOdd:
            return 2;
        case ptEven:
            return 3;
    }
    return 1;
}

// Stop size numbers: one 1, two 2, one and a half 3, and 1 for anything else.
std::uint8_t Rfc2217StopBits(TStopBits stop) {
    switch (stop) {
        case sbOne:
            return 1;
        case sbTwo:
            return 2;
        case sbOneAndHalf:
            return 3;
    }
    return 1;
}

}  // namespace

bool IsMasterNetworkPortName(const std::string& name) {
    for (const char* prefix : {"tcp:", "socket://", "rfc2217:"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

std::optional<TMasterNetworkAddress> ParseMasterNetworkPortName(const std::string& name, std::string& error) {
    TMasterNetworkAddress address;
    std::string rest;
    for (const auto& [prefix, kind] : {std::pair{"tcp:", TMasterNetworkKind::Raw},
                                       {"socket://", TMasterNetworkKind::Raw},
                                       {"rfc2217://", TMasterNetworkKind::Rfc2217},
                                       {"rfc2217:", TMasterNetworkKind::Rfc2217}}) {
        const std::string p = prefix;
        if (name.rfind(p, 0) == 0) {
            address.Kind = kind;
            rest = name.substr(p.size());
            break;
        }
    }
    // The part of name before rest, which is the matched prefix when one matched; error messages
    // repeat it so they show the form the user chose.
    const std::string form = name.substr(0, name.size() - rest.size());
    if (form.empty()) {
        error = "not a network port (tcp:HOST:PORT, socket://HOST:PORT or rfc2217://HOST:PORT)";
        return std::nullopt;
    }
    // pyserial's URLs may carry options after '?' or a path; this client has none to take.
    if (rest.find_first_of("?/") != std::string::npos) {
        error = "nothing may follow HOST:PORT";
        return std::nullopt;
    }
    std::string port;
    // Bracketed host: the host is what lies between '[' and ']', and ']' must be followed by ':'
    // and at least one more character, e.g. "[HOST]:23" gives HOST and 23.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            error = "expected " + form + "[ADDRESS]:PORT for an IPv6 address";
            return std::nullopt;
        }
        address.Host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
    } else {
        // Without brackets exactly one colon is allowed, so an unbracketed IPv6 host is rejected;
        // the host is before it and the port after.
        const auto colon = rest.rfind(':');
        if (colon == std::string::npos || rest.find(':') != colon) {
            error = "expected " + form + "HOST:PORT";
            return std::nullopt;
        }
        address.Host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    // from_chars must consume the whole port text, so "23x" or an empty port fail, as do 0, values
    // over 65535 and an empty host.
    unsigned number = 0;
    const auto [end, fault] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (address.Host.empty() || port.empty() || fault != std::errc() || end != port.data() + port.size() ||
        number == 0 || number > 65535) {
        error = "expected " + form + "HOST:PORT with a port from 1 to 65535";
        return std::nullopt;
    }
    address.Port = static_cast<std::uint16_t>(number);
    return address;
}

// Sent once right after connecting: offers and requests binary and no go-ahead, and offers
// COM-PORT. Negotiate counts on it: the server's agreement to these needs no further answer.
std::string TTelnetClient::Greeting() {
    return Command(WILL, OptBinary) + Command(DO, OptBinary) + Command(WILL, OptSuppressGoAhead) +
           Command(DO, OptSuppressGoAhead) + Command(WILL, OptComPort);
}

// Baud goes as four bytes, most significant first: 57600 is 0x0000E100 and travels as 00 00 E1 00.
// Data bits go as their number, parity and stop size through the mappings above.
std::string TTelnetClient::SettingsRequest(const TPortParams& params) {
    const auto baud = static_cast<std::uint32_t>(params.Baud);
    const std::string speed{static_cast<char>(baud >> 24), static_cast<char>(baud >> 16),
                            static_cast<char>(baud >> 8), static_cast<char>(baud)};
    return ComPortCommand(SetBaudRate, speed) +
           ComPortCommand(SetDataSize, std::string(1, static_cast<char>(params.DataBits))) +
           ComPortCommand(SetParity, std::string(1, static_cast<char>(Rfc2217Parity(params.Parity)))) +
           ComPortCommand(SetStopSize, std::string(1, static_cast<char>(Rfc2217StopBits(params.StopBits))));
}

// Doubles each 0xFF so the server takes it as line data, not a command; the reserve leaves room
// for a few doubled bytes.
std::string TTelnetClient::Escape(const std::uint8_t* data, std::size_t size) {
    std::string text;
    text.reserve(size + 4);
    for (std::size_t i = 0; i < size; ++i) {
        text += static_cast<char>(data[i]);
        if (data[i] == IAC) text += static_cast<char>(IAC);
    }
    return text;
}

// Byte by byte state machine whose state_ persists across calls, so a command split between two
// receives is still parsed. Line data goes to data, negotiation answers to reply, and a complete
// sub-negotiation to SubNegotiation at IAC SE.
void TTelnetClient::Feed(const std::uint8_t* bytes, std::size_t size, std::string& data, std::string& reply) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = bytes[i];
        switch (state_) {
            case TState::Data:
                if (b == IAC)
                    state_ = TState::Command;
                else
                    data += static_cast<char>(b);
                break;
            case TState::Command:
                // IAC IAC is a single 0xFF line byte.
                if (b == IAC) {
                    data += static_cast<char>(IAC);
                    state_ = TState::Data;
                } else if (b >= WILL && b <= DONT) {
                    verb_ = b;
                    state_ = TState::Option;
                } else if (b == SB) {
                    sub_.clear();
                    state_ = TState::Sub;
                } else {
                    state_ = TState::Data;  // NOP, go-ahead and the like carry nothing for a line
                }
                break;
            case TState::Option:
                Negotiate(verb_, b, reply);
                state_ = TState::Data;
                break;
            case TState::Sub:
                // Bytes past MaxSubNegotiation are dropped but still consumed until IAC, so the
                // stream stays in step.
                if (b == IAC)
                    state_ = TState::SubCommand;
                else if (sub_.size() < MaxSubNegotiation)
                    sub_ += static_cast<char>(b);
                break;
            case TState::SubCommand:
                if (b == SE) {
                    SubNegotiation();
                    state_ = TState::Data;
                } else {
                    // IAC IAC is a 0xFF inside the sub-negotiation; anything else ends a broken one.
                    if (b == IAC && sub_.size() < MaxSubNegotiation) sub_ += static_cast<char>(IAC);
                    state_ = b == IAC ? TState::Sub : TState::Data;
                }
                break;
        }
    }
}

// ours_ records the options this end has on, theirs_ those the server has on; a reply goes out
// only when a bit flips or an option is refused.
void TTelnetClient::Negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply) {
    // Answer only a change of state, so two ends that both answer never loop. What the greeting asked
    // for is in force once the server agrees, without an answer to its agreement.
    const bool asked = option == OptBinary || option == OptSuppressGoAhead || option == OptComPort;
    switch (verb) {
        case DO:
            if (!Accepted(option)) {
                reply += Command(WONT, option);
            } else if ((ours_ & Bit(option)) == 0) {
                ours_ |= Bit(option);
                if (!asked) reply += Command(WILL, option);
            }
            break;
        case DONT:
            // A refused COM-PORT is remembered so Configure can report it at once instead of
            // waiting out its patience.
            if (option == OptComPort) comPortRefused_ = true;
            if ((ours_ & Bit(option)) != 0) {
                ours_ &= ~Bit(option);
                reply += Command(WONT, option);
            }
            break;
        case WILL:
            if (!Accepted(option)) {
                reply += Command(DONT, option);
            } else if ((theirs_ & Bit(option)) == 0) {
                theirs_ |= Bit(option);
                // The greeting asked the server for binary and no go-ahead, not for its COM-PORT side.
                if (option == OptComPort) reply += Command(DO, option);
            }
            break;
        case WONT:
            // A WONT, like a DONT above, for an option that is on is acknowledged once and
            // cleared; one already off gets no reply.
            if ((theirs_ & Bit(option)) != 0) {
                theirs_ &= ~Bit(option);
                reply += Command(DONT, option);
            }
            break;
        default:
            break;
    }
}

// sub_ holds option, command and value bytes, with IAC SB already consumed. Only COM-PORT with at
// least one value byte is taken; a baud confirmation needs four value bytes, read most significant
// first, and a shorter one is ignored.
void TTelnetClient::SubNegotiation() {
    if (sub_.size() < 3 || static_cast<std::uint8_t>(sub_[0]) != OptComPort) return;
    const auto command = static_cast<std::uint8_t>(sub_[1]);
    const auto value = [this](std::size_t i) { return static_cast<std::uint8_t>(sub_[2 + i]); };
    switch (command) {
        case ServerOffset + SetBaudRate:
            if (sub_.size() >= 6)
                confirmed_.Baud = (std::uint32_t{value(0)} << 24) | (std::uint32_t{value(1)} << 16) |
                                  (std::uint32_t{value(2)} << 8) | value(3);
            break;
        case ServerOffset + SetDataSize:
            confirmed_.DataBits = value(0);
            break;
        case ServerOffset + SetParity:
            confirmed_.Parity = value(0);
            break;
        case ServerOffset + SetStopSize:
            confirmed_.StopBits = value(0);
            break;
        default:
            break;  // line and modem state notices, purge confirmations: nothing the master acts on
    }
}

namespace {

#ifdef _WIN32
using TSocket = SOCKET;
constexpr TSocket NoSocket = INVALID_SOCKET;
int LastSocketError() { return ::WSAGetLastError(); }
std::string SocketErrorText(int code) { return WinErrorText(static_cast<std::uint32_t>(code)); }
bool WouldBlock(int code) { return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS; }
bool Interrupted(int code) { return code == WSAEINTR; }
int PollSockets(WSAPOLLFD* fds, ULONG count, int timeoutMs) { return ::WSAPoll(fds, count, timeoutMs); }
using TPollFd = WSAPOLLFD;
void CloseSocket(TSocket s) { ::closesocket(s); }
bool SetNonBlocking(TSocket s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}
constexpr int SendFlags = 0;
// WSAStartup runs once per process through a function-local static; its result is reused by every
// later Open.
bool StartSockets() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
#else
using TSocket = int;
constexpr TSocket NoSocket = -1;
int LastSocketError() { return errno; }
std::string SocketErrorText(int code) { return std::strerror(code); }
bool WouldBlock(int code) { return code == EAGAIN || code == EWOULDBLOCK || code == EINPROGRESS; }
bool Interrupted(int code) { return code == EINTR; }
int PollSockets(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }
using TPollFd = pollfd;
void CloseSocket(TSocket s) { ::close(s); }
bool SetNonBlocking(TSocket s) {
    const int flags = ::fcntl(s, F_GETFL);
    return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
// A server that has gone must give an error here, not a signal that ends the program.
constexpr int SendFlags = MSG_NOSIGNAL;
bool StartSockets() { return true; }
#endif

// Whole milliseconds until the deadline, rounded up so a wait never ends early; 0 once it has passed.
int MsUntil(TDeadline deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // Capped at 1000000 ms so the conversion to int cannot overflow for a far deadline; 2.3 ms
    // left gives 3.
    return static_cast<int>(std::min<long long>(ms, 1000 * 1000));
}

// pending_ holds received line data not yet handed out and is the only source for ReadSome,
// ReadWaiting and WaitForInput. wake_ is atomic so Wake can set it while another call waits.
class TNetworkPort final : public TSerialPort {
public:
    ~TNetworkPort() override { Close(); }

    bool Open(const std::string& path) override;
    void Close() override;
    bool IsOpen() const override { return socket_ != NoSocket; }
    bool Configure(const TPortParams& params) override;
    long ReadSome(std::uint8_t* buffer, std::size_t size, TDeadline deadline) override;
    long ReadWaiting(std::uint8_t* buffer, std::size_t size) override;
    TInputWait WaitForInput(TDeadline deadline) override;
    void Wake() override { wake_.store(true); }
    bool WriteAll(const std::uint8_t* data, std::size_t size, TDeadline deadline) override;
    bool Purge() override;
    TSystemReason LastFailure() const override { return failure_; }

private:
    bool Connect(const TMasterNetworkAddress& address);
    // Receives what the connection holds within timeoutMs into pending_ (line data) and answers the
    // server's negotiation. 1: something came (perhaps only negotiation), 0: nothing, -1: failed or closed.
    int Fill(int timeoutMs);
    bool SendRaw(const std::string& bytes, TDeadline deadline);
    long TakePending(std::uint8_t* buffer, std::size_t size);
    // A system code keeps its number and text; a text of its own carries code 0.
    void Fail(int code) { failure_ = {static_cast<std::uint32_t>(code), SocketErrorText(code)}; }
    void Fail(const std::string& text) { failure_ = {0, text}; }

    TSocket socket_ = NoSocket;
    TMasterNetworkKind kind_ = TMasterNetworkKind::Raw;
    TTelnetClient telnet_;
    std::string pending_;
    std::atomic<bool> wake_{false};
    TSystemReason failure_;
};

// A second Open on an open port fails. Telnet state, pending data and the wake flag are reset so
// nothing from an earlier connection carries over; a failed greeting closes the socket again.
bool TNetworkPort::Open(const std::string& path) {
    failure_ = {};
    if (IsOpen()) {
        Fail("the port is open already");
        return false;
    }
    std::string error;
    const auto address = ParseMasterNetworkPortName(path, error);
    if (!address) {
        Fail(error);
        return false;
    }
    if (!StartSockets()) {
        Fail("the system's network functions are not available");
        return false;
    }
    kind_ = address->Kind;
    telnet_ = {};
    pending_.clear();
    wake_.store(false);
    if (!Connect(*address)) return false;
    if (kind_ == TMasterNetworkKind::Rfc2217 &&
        !SendRaw(TTelnetClient::Greeting(), Clock::now() + ConnectPatience)) {
        Close();
        return false;
    }
    return true;
}

// Tries each resolved address in turn under one shared deadline until one connects. The socket is
// non-blocking before connect, so an in-progress connect is settled by polling for writable and
// reading SO_ERROR. failure_ keeps the last address's reason.
bool TNetworkPort::Connect(const TMasterNetworkAddress& address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.Port);
    if (const int code = ::getaddrinfo(address.Host.c_str(), service.c_str(), &hints, &found); code != 0) {
        Fail(address.Host + ": " + ::gai_strerror(code));
        return false;
    }
    const auto deadline = Clock::now() + ConnectPatience;
    // The loop ends at the first success because socket_ is then set.
    for (addrinfo* a = found; a != nullptr && socket_ == NoSocket; a = a->ai_next) {
        TSocket s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == NoSocket) {
            Fail(LastSocketError());
            continue;
        }
        bool connected = SetNonBlocking(s);
        if (!connected) Fail(LastSocketError());
        if (connected && ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            connected = false;
            if (WouldBlock(LastSocketError())) {
                TPollFd p{};
                p.fd = s;
                p.events = POLLOUT;
                // Each later address gets only what is left of the deadline; once it has passed,
                // poll returns at once.
                if (PollSockets(&p, 1, MsUntil(deadline)) > 0) {
                    int code = 0;
                    socklen_t length = sizeof code;
                    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length);
                    connected = code == 0;
                    if (!connected) Fail(code);
                } else {
                    Fail("no connection within " + std::to_string(ConnectPatience.count()) + " s");
                }
            } else {
                Fail(LastSocketError());
            }
        }
        if (!connected) {
            CloseSocket(s);
            continue;
        }
        // Frames are small and every byte counts toward the master's timeout: no coalescing. Keep-alive
        // notices a server that vanished without closing.
        const int on = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
        socket_ = s;
    }
    ::freeaddrinfo(found);
    // A success clears failures left by earlier addresses.
    if (socket_ != NoSocket) failure_ = {};
    return socket_ != NoSocket;
}

// Only the socket and pending data go; the Telnet state stays until the next Open resets it.
void TNetworkPort::Close() {
    if (socket_ != NoSocket) CloseSocket(socket_);
    socket_ = NoSocket;
    pending_.clear();
}

bool TNetworkPort::Configure(const TPortParams& params) {
    // Raw TCP has no way to carry the settings: the server's own apply.
    if (kind_ != TMasterNetworkKind::Rfc2217) return IsOpen();
    failure_ = {};
    // Forgotten first, so confirmations from an earlier Configure cannot satisfy this one.
    telnet_.ForgetConfirmed();
    const auto deadline = Clock::now() + SettingsPatience;
    if (!SendRaw(TTelnetClient::SettingsRequest(params), deadline)) return false;
    const auto& confirmed = telnet_.Confirmed();
    auto complete = [&] {
        return confirmed.Baud && confirmed.DataBits && confirmed.Parity && confirmed.StopBits;
    };
    // Fill is repeated until all four settings are confirmed, the server refuses COM-PORT, or
    // SettingsPatience runs out; line data arriving meanwhile stays in pending_.
    while (!complete()) {
        if (telnet_.ComPortRefused()) {
            Fail("the server refused the COM-PORT option (RFC 2217); use tcp: for a raw TCP server");
            return false;
        }
        const int wait = MsUntil(deadline);
        if (wait == 0) {
            Fail("the server did not confirm the line settings within " +
                 std::to_string(SettingsPatience.count()) + " s");
            return false;
        }
        if (Fill(wait) < 0) return false;
    }
    // Every confirmed value must equal what was asked after the same mapping; any difference fails
    // with all four confirmed values in the text.
    TPortParams wanted = params;
    if (*confirmed.Baud != static_cast<std::uint32_t>(wanted.Baud) ||
        *confirmed.DataBits != wanted.DataBits || *confirmed.Parity != Rfc2217Parity(wanted.Parity) ||
        *confirmed.StopBits != Rfc2217StopBits(wanted.StopBits)) {
        Fail("the server set " + std::to_string(*confirmed.Baud) + " baud, " +
             std::to_string(*confirmed.DataBits) + " data bits, parity " + std::to_string(*confirmed.Parity) +
             ", stop size " + std::to_string(*confirmed.StopBits) + " instead of what was asked");
        return false;
    }
    return true;
}

// One poll and at most one receive of up to 1024 bytes. An interrupted poll, or a receive that
// would block, counts as nothing came; a receive of 0 means the server closed. On the Telnet kind
// replies go out at once, and 1 is returned even when the chunk was only negotiation, so callers
// check pending_.
int TNetworkPort::Fill(int timeoutMs) {
    if (!IsOpen()) {
        Fail("the port is not open");
        return -1;
    }
    TPollFd p{};
    p.fd = socket_;
    p.events = POLLIN;
    const int ready = PollSockets(&p, 1, timeoutMs);
    if (ready < 0) {
        if (Interrupted(LastSocketError())) return 0;
        Fail(LastSocketError());
        return -1;
    }
    if (ready == 0) return 0;
    std::uint8_t buffer[1024];
    const auto n = ::recv(socket_, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
    if (n == 0) {
        Fail("the server closed the connection");
        return -1;
    }
    if (n < 0) {
        const int code = LastSocketError();
        if (WouldBlock(code) || Interrupted(code)) return 0;
        Fail(code);
        return -1;
    }
    if (kind_ == TMasterNetworkKind::Raw) {
        pending_.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        return 1;
    }
    std::string reply;
    telnet_.Feed(buffer, static_cast<std::size_t>(n), pending_, reply);
    if (!reply.empty() && !SendRaw(reply, Clock::now() + SettingsPatience)) return -1;
    return 1;
}

// Copies from the front of pending_ and removes what was taken; 0 when pending_ is empty or size
// is 0.
long TNetworkPort::TakePending(std::uint8_t* buffer, std::size_t size) {
    const std::size_t n = std::min(size, pending_.size());
    std::memcpy(buffer, pending_.data(), n);
    pending_.erase(0, n);
    return static_cast<long>(n);
}

// Loops while receives bring only negotiation. It returns 0 only after a Fill with no wait left
// found nothing, so it never gives up before the deadline; any line data returns at once.
long TNetworkPort::ReadSome(std::uint8_t* buffer, std::size_t size, TDeadline deadline) {
    for (;;) {
        if (!pending_.empty()) return TakePending(buffer, size);
        const int wait = MsUntil(deadline);
        const int got = Fill(wait);
        if (got < 0) return -1;
        if (got == 0 && wait == 0) return 0;
    }
}

// Never waits: one Fill(0) when nothing is held, then whatever is there, possibly 0 bytes.
long TNetworkPort::ReadWaiting(std::uint8_t* buffer, std::size_t size) {
    if (pending_.empty() && Fill(0) < 0) return -1;
    return TakePending(buffer, size);
}

TInputWait TNetworkPort::WaitForInput(TDeadline deadline) {
    // A socket has no wake-up of its own to wait on beside it: short slices let Wake end the wait.
    for (;;) {
        if (!pending_.empty()) return TInputWait::Ready;
        if (wake_.exchange(false)) return TInputWait::Woken;
        // Slices of at most 20 ms, so a Wake is seen within about that time.
        const int wait = std::min(MsUntil(deadline), 20);
        if (Fill(wait) < 0) return TInputWait::Error;
        // Quiet only once the deadline has passed with no line data held.
        if (pending_.empty() && MsUntil(deadline) == 0) return TInputWait::Quiet;
    }
}

// Sends until every byte has gone, resuming after partial sends and interrupted calls. When the
// socket takes nothing, it waits for writable until the deadline and fails once that has passed.
bool TNetworkPort::SendRaw(const std::string& bytes, TDeadline deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(socket_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), SendFlags);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int code = LastSocketError();
        if (n < 0 && Interrupted(code)) continue;
        if (n < 0 && !WouldBlock(code)) {
            Fail(code);
            return false;
        }
        TPollFd p{};
        p.fd = socket_;
        p.events = POLLOUT;
        const int wait = MsUntil(deadline);
        if (wait == 0 || PollSockets(&p, 1, wait) == 0) {
            Fail("the connection took no more bytes before the deadline");
            return false;
        }
    }
    return true;
}

bool TNetworkPort::WriteAll(const std::uint8_t* data, std::size_t size, TDeadline deadline) {
    if (!IsOpen()) {
        Fail("the port is not open");
        return false;
    }
    // The Telnet kind doubles 0xFF bytes; the raw kind sends them as they are.
    if (kind_ == TMasterNetworkKind::Rfc2217) return SendRaw(TTelnetClient::Escape(data, size), deadline);
    return SendRaw(std::string(reinterpret_cast<const char*>(data), size), deadline);
}

// At most 64 non-waiting receives of up to 1024 bytes each are drained before pending_ is cleared;
// negotiation in them is still answered.
bool TNetworkPort::Purge() {
    // What has arrived and not been read is dropped; what is still on its way cannot be told apart from
    // an answer, so it is the caller's timing that keeps it out.
    for (int i = 0; i < 64; ++i) {
        const int got = Fill(0);
        if (got < 0) return false;
        if (got == 0) break;
    }
    pending_.clear();
    return true;
}

}  // namespace

// The port TMasterLine::Open installs for a network port name.
std::unique_ptr<TSerialPort> MakeMasterNetworkPort() { return std::make_unique<TNetworkPort>(); }

}  // namespace qvs
