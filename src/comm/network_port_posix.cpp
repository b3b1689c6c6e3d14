/*
 * Provides a serial line over TCP on POSIX. A listening socket stands in for the port, and one
 * accepted connection at a time is the master whose bytes are read and written as the line's. For
 * rfc2217 names, a Telnet decoder answers option negotiation and COM-PORT-OPTION requests in-band.
 * Open binds the listener, and every wait polls the listener, the master and an eventfd that Wake
 * uses to interrupt waits, so connections are accepted, refused or dropped only inside reads and
 * waits. Arrivals, departures, refusals and settings mismatches are queued as notices for
 * TakeNotice.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <chrono>
#include <climits>
#include <cstring>
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "comm/network_port.h"
#include "common/eintr.h"
#include "common/unique_fd.h"

namespace qvs {

namespace {

// Turns a deadline into a poll timeout: -1 waits forever for the max deadline and 0 means it has
// passed. Rounding up keeps a wait from ending just before the deadline; e.g. 1.2 ms left gives 2.
int MsUntil(TDeadline deadline) {
    if (deadline == TDeadline::max()) return -1;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool Passed(TDeadline deadline) { return std::chrono::steady_clock::now() >= deadline; }

// Formats an accepted peer as "a.b.c.d:port" or "[v6]:port"; a family other than AF_INET is read
// as IPv6.
std::string PeerText(const sockaddr_storage& peer) {
    char host[INET6_ADDRSTRLEN] = {};
    std::uint16_t port = 0;
    if (peer.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        port = ntohs(v4.sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    port = ntohs(v6.sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

// Compares the first bits bits of two byte arrays: whole bytes by memcmp, then the top rest bits
// of the next byte under a mask. E.g. bits 20 compares 2 bytes, then byte 2 under mask 0xF0. Bits
// 0 matches everything.
bool PrefixMatches(const std::uint8_t* block, const std::uint8_t* address, unsigned bits) {
    const unsigned whole = bits / 8;
    if (std::memcmp(block, address, whole) != 0) return false;
    const unsigned rest = bits % 8;
    if (rest == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (block[whole] & mask) == (address[whole] & mask);
}

// An empty list allows any peer. An IPv4 peer, native or mapped, matches IPv4 blocks, and a mapped
// peer keeps v6 as well, so IPv6 blocks can still match it.
bool Allowed(const std::vector<TAddressBlock>& blocks, const sockaddr_storage& peer) {
    if (blocks.empty()) return true;
    std::uint8_t v4[4] = {};
    const std::uint8_t* v6 = nullptr;
    bool isV4 = false;
    if (peer.ss_family == AF_INET) {
        std::memcpy(v4, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, 4);
        isV4 = true;
    } else {
        v6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr.s6_addr;
        // An IPv4 master on a dual-stack listener arrives as ::ffff:a.b.c.d.
        static constexpr std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(v6, mapped, 12) == 0) {
            std::memcpy(v4, v6 + 12, 4);
            isV4 = true;
        }
    }
    for (const TAddressBlock& block : blocks) {
        if (!block.V6 && isV4 && PrefixMatches(block.Bytes, v4, block.PrefixBits)) return true;
        if (block.V6 && v6 != nullptr && PrefixMatches(block.Bytes, v6, block.PrefixBits)) return true;
    }
    return false;
}

// Telnet's bytes (RFC 854) and COM-PORT-OPTION's commands (RFC 2217).
constexpr std::uint8_t Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240;
constexpr std::uint8_t OptBinary = 0, OptSuppressGoAhead = 3, OptComPort = 44;
constexpr std::uint8_t SetBaudrate = 1, SetDatasize = 2, SetParity = 3, SetStopsize = 4, SetControl = 5,
                       SetLinestateMask = 10, SetModemstateMask = 11, PurgeData = 12;
constexpr std::uint8_t ServerOffset = 100;  // a server's answer to command c is c + 100

// Both give COM-PORT-OPTION codes: parity 2 odd, 3 even and 1 for any other setting; stop bits 2
// two, 3 one and a half and 1 for any other setting.
std::uint8_t ParityCode(TParity parity) {
    switch (parity) {
        case ptOdd:
            return 2;
        case ptEven:
            return 3;
        default:
            return 1;
    }
}

std::uint8_t StopCode(TStopBits stopBits) {
    switch (stopBits) {
        case sbTwo:
            return 2;
        case sbOneAndHalf:
            return 3;
        default:
            return 1;
    }
}

// "57600 8E1", as a line's settings are usually written.
std::string SettingsText(std::uint32_t baud, std::uint8_t dataBits, std::uint8_t parity, std::uint8_t stop) {
    // Codes index these tables directly, and 0 or an out-of-range code shows as "?"; e.g. baud
    // 57600, 8 data bits, parity 3 and stop 1 give "57600 8E1".
    static constexpr char parities[] = "?NOEMS";
    static constexpr const char* stops[] = {"?", "1", "2", "1.5"};
    return std::to_string(baud) + " " + std::to_string(dataBits) + parities[parity <= 5 ? parity : 0] +
           stops[stop <= 3 ? stop : 0];
}

// Listens for one master; the master's bytes are the line's. A second master is refused while one is
// connected, and a master that goes away (cleanly, or found dead by keep-alive) frees the line.
class TTcpLinePort final : public TSerialPort {
public:
    // The eventfd is nonblocking, so Wake never blocks and ForgetWake never waits; if it fails to
    // open, waits just cannot be woken and Pause falls back to the base class.
    explicit TTcpLinePort(TNetworkLineOptions options)
        : options_(std::move(options)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TTcpLinePort() override { Close(); }

    // A second Open while listening fails with EBUSY. A Wake left pending from before is drained
    // so it cannot end the first wait. Each resolved address is tried in turn, the first one that
    // binds and listens is kept, and the last failure's errno is reported if none does.
    bool Open(const std::string& path) override {
        if (listener_.Valid()) return Fail(EBUSY);
        ForgetWake();
        const auto address = ParseNetworkPortName(path);
        if (!address) return Fail(EINVAL);
        telnet_ = address->Telnet;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(address->Port);
        if (::getaddrinfo(address->Host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
            return Fail(EADDRNOTAVAIL);
        }
        int error = EADDRNOTAVAIL;
        for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
            TFileDescriptor fd(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (!fd.Valid()) {
                error = errno;
                continue;
            }
            // SO_REUSEADDR lets the port be bound again right after an earlier listener closed
            // while its old connections linger in TIME_WAIT.
            const int on = 1;
            ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (::bind(fd.Get(), at->ai_addr, at->ai_addrlen) != 0 || ::listen(fd.Get(), 4) != 0) {
                error = errno;
                continue;
            }
            listener_ = std::move(fd);
            break;
        }
        ::freeaddrinfo(found);
        if (!listener_.Valid()) return Fail(error);
        // Success clears the failure that LastFailure reports.
        lastError_ = 0;
        return true;
    }

    // A master still connected queues MasterLeft, which TakeNotice can still hand out after the
    // listener is gone; the Telnet state and master settings stay until the next master resets
    // them.
    void Close() override {
        if (master_.Valid()) Note(TLineNotice::MasterLeft, peer_);
        master_.Reset();
        listener_.Reset();
    }

    bool IsOpen() const override { return listener_.Valid(); }
    // Settings are only stored here; settingsChanged_ makes the next decoded Telnet read compare
    // them with the master's.
    bool Configure(const TPortParams& params) override {
        if (!listener_.Valid()) return Fail(EBADF);
        line_ = params;
        settingsChanged_ = true;
        return true;
    }

    // Returns the first nonzero count: data, or -1 when the line is closed or the wait fails. A
    // Ready wait may still yield 0 bytes (Telnet commands only, the master's close, or mismatched
    // settings), and the loop then waits again until the deadline. This wait is not ended by Wake.
    long ReadSome(std::uint8_t* buffer, std::size_t size, TDeadline deadline) override {
        for (;;) {
            const long count = ReadWaiting(buffer, size);
            if (count != 0) return count;
            switch (Wait(deadline, false)) {
                case TInputWait::Ready:
                    continue;
                case TInputWait::Error:
                    return -1;
                default:
                    return 0;
            }
        }
    }

    long ReadWaiting(std::uint8_t* buffer, std::size_t size) override {
        if (!listener_.Valid()) return Fail(EBADF), -1;
        if (!master_.Valid()) return 0;
        // Telnet input lands in raw_ first and is decoded into buffer, at most raw_'s 512 bytes
        // per call; decoding never grows it, so it fits.
        std::uint8_t* into = telnet_ ? raw_.data() : buffer;
        const std::size_t room = telnet_ ? std::min(size, raw_.size()) : size;
        const ssize_t count = RetryOnEintr([&] { return ::recv(master_.Get(), into, room, MSG_DONTWAIT); });
        // Nothing waiting reads as 0, the same as having no master.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (count == 0) {
            // The master has sent all it will; it may still wait for the answer to its last request
            // (a half-closed connection), so it goes when the line next waits for a request.
            masterDone_ = true;
            return 0;
        }
        if (count < 0) {
            DropMaster();  // reset, or found dead by keep-alive
            return 0;
        }
        if (!telnet_) return static_cast<long>(count);
        const std::size_t data = Decode(raw_.data(), static_cast<std::size_t>(count), buffer);
        // A receive of Telnet commands only yields no data and skips the settings check until data
        // arrives.
        if (data == 0) return 0;
        if (settingsChanged_) {
            settingsChanged_ = false;
            const bool differ = SettingsDiffer();
            // A notice is queued only when the verdict flips, not on each change, and carries both
            // settings as text.
            if (differ != differ_) {
                differ_ = differ;
                Note(differ ? TLineNotice::SettingsDiffer : TLineNotice::SettingsAgree, peer_);
                notices_.back().MasterSettings = MasterSettingsText();
                notices_.back().LineSettings = SettingsText(static_cast<std::uint32_t>(line_.Baud), line_.DataBits,
                                                            ParityCode(line_.Parity), StopCode(line_.StopBits));
            }
        }
        // A module on a line set otherwise reads noise, and answers nothing.
        return differ_ ? 0 : static_cast<long>(data);
    }

    // Unlike ReadSome, this wait can be ended by Wake.
    TInputWait WaitForInput(TDeadline deadline) override {
        // Any answer to a master that has finished sending has gone out by now.
        if (masterDone_) DropMaster();
        return Wait(deadline, true);
    }

    void Wake() override {
        if (!wake_.Valid()) return;
        const std::uint64_t one = 1;
        // Adds 1 to the eventfd's counter, so several wakes before a wait collapse into one.
        RetryOnEintr([&] { return ::write(wake_.Get(), &one, sizeof one); });
    }

    bool WriteAll(const std::uint8_t* data, std::size_t size, TDeadline deadline) override {
        if (!listener_.Valid()) return Fail(EBADF);
        // Escaping happens only on a Telnet line and only when a 255 is present; otherwise bytes
        // go straight from the caller's buffer.
        if (telnet_ && std::find(data, data + size, Iac) != data + size) {
            // A data byte 255 goes out doubled, or Telnet would take it for a command.
            escaped_.clear();
            for (std::size_t i = 0; i < size; ++i) {
                escaped_.push_back(data[i]);
                if (data[i] == Iac) escaped_.push_back(Iac);
            }
            data = escaped_.data();
            size = escaped_.size();
        }
        std::size_t done = 0;
        // Bytes for a master that has gone are lost as on a wire nobody listens to: no line fault.
        while (master_.Valid() && done < size) {
            const ssize_t count = RetryOnEintr(
                [&] { return ::send(master_.Get(), data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT); });
            if (count > 0) {
                done += static_cast<std::size_t>(count);
                continue;
            }
            // A hard send error drops the master and still reports success.
            if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                DropMaster();
                return true;
            }
            // With the socket full, it waits for room until the deadline; a timeout and a failing
            // poll are the only failures.
            if (Passed(deadline)) return Fail(ETIMEDOUT);
            pollfd waiting{master_.Get(), POLLOUT, 0};
            if (RetryOnEintr([&] { return ::poll(&waiting, 1, MsUntil(deadline)); }) < 0) return Fail(errno);
        }
        return true;
    }

    // Discards what the master has sent, going through ReadWaiting so that any Telnet commands in
    // it are still answered. With no master it succeeds if the line is open.
    bool Purge() override {
        if (!master_.Valid()) return listener_.Valid();
        std::uint8_t sink[256];
        while (ReadWaiting(sink, sizeof sink) > 0) {
        }
        return true;
    }

    // Returns false when woken and true when the deadline passed or poll failed; the wake is
    // drained so it is taken once.
    bool Pause(TDeadline deadline) override {
        if (!wake_.Valid()) return TSerialPort::Pause(deadline);
        for (;;) {
            pollfd waiting{wake_.Get(), POLLIN, 0};
            const int ready = RetryOnEintr([&] { return ::poll(&waiting, 1, MsUntil(deadline)); });
            if (ready > 0) {
                ForgetWake();
                return false;
            }
            if (ready < 0 || Passed(deadline)) return true;
        }
    }

    // Hands out notices oldest first.
    bool TakeNotice(TLineNotice& notice) override {
        if (notices_.empty()) return false;
        notice = std::move(notices_.front());
        notices_.pop_front();
        return true;
    }

    TSystemReason LastFailure() const override {
        if (lastError_ == 0) return {};
        return {static_cast<std::uint32_t>(lastError_), std::strerror(lastError_)};
    }

private:
    // Records the errno for LastFailure and returns false, so callers can return its result
    // directly.
    bool Fail(int error) {
        lastError_ = error;
        return false;
    }

    void Note(TLineNotice::TKind kind, const std::string& peer) {
        // Bounded: a flood of refused connections between two receives keeps the latest.
        if (notices_.size() >= 64) notices_.pop_front();
        TLineNotice notice;
        notice.Kind = kind;
        notice.Peer = peer;
        notices_.push_back(std::move(notice));
    }

    // Telnet's commands are answered and taken out; what is left is the master's data, written to out
    // (which may be in the same place: it never runs ahead of in).
    std::size_t Decode(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
        // The state lives in telnetState_, so a command split across two receives resumes on the
        // next call. IAC IAC is a data 255, and other two-byte commands are dropped.
        std::size_t data = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t b = in[i];
            switch (telnetState_) {
                case TTelnetState::Data:
                    if (b == Iac) {
                        telnetState_ = TTelnetState::Command;
                    } else {
                        out[data++] = b;
                    }
                    break;
                case TTelnetState::Command:
                    telnetState_ = TTelnetState::Data;
                    if (b == Iac) {
                        out[data++] = b;
                    } else if (b == Will || b == Wont || b == Do || b == Dont) {
                        command_ = b;
                        telnetState_ = TTelnetState::Option;
                    } else if (b == Sb) {
                        sub_.clear();
                        telnetState_ = TTelnetState::Sub;
                    }
                    break;
                case TTelnetState::Option:
                    Negotiate(command_, b);
                    telnetState_ = TTelnetState::Data;
                    break;
                case TTelnetState::Sub:
                    if (b == Iac) {
                        telnetState_ = TTelnetState::SubCommand;
                    } else if (sub_.size() < 64) {
                        sub_.push_back(b);
                    }
                    break;
                case TTelnetState::SubCommand:
                    if (b == Iac) {
                        if (sub_.size() < 64) sub_.push_back(b);
                        telnetState_ = TTelnetState::Sub;
                    } else {
                        // Any byte after IAC other than IAC or SE ends the subnegotiation without
                        // acting on it.
                        telnetState_ = TTelnetState::Data;
                        // A purge of what was received drops the data before it.
                        if (b == Se && Subnegotiate()) data = 0;
                    }
                    break;
            }
        }
        return data;
    }

    // Telnet answers go out on a best-effort basis: a partial or failed send is neither retried
    // nor reported.
    void SendRaw(const std::vector<std::uint8_t>& bytes) {
        if (!master_.Valid()) return;
        RetryOnEintr([&] { return ::send(master_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); });
    }

    // Binary transmission, no go-ahead and the COM port option are agreed to, each way; nothing else.
    void Negotiate(std::uint8_t command, std::uint8_t option) {
        const bool supported = option == OptBinary || option == OptSuppressGoAhead || option == OptComPort;
        if (command == Will || command == Do) {
            // theyWillAnswered_ tracks the master's WILL and weWillAnswered_ its DO; each option
            // is answered once, until WONT or DONT clears it.
            std::bitset<256>& answered = command == Will ? theyWillAnswered_ : weWillAnswered_;
            if (answered.test(option)) return;  // agreed already: answering again would loop
            answered.set(option);
            const std::uint8_t yes = command == Will ? Do : Will;
            const std::uint8_t no = command == Will ? Dont : Wont;
            // An unsupported option is refused with DONT or WONT but still marked, so repeating
            // the request brings no second refusal.
            SendRaw({Iac, supported ? yes : no, option});
        } else {
            (command == Wont ? theyWillAnswered_ : weWillAnswered_).reset(option);
        }
    }

    void SendSub(std::uint8_t command, const std::vector<std::uint8_t>& value) {
        // A server reply carries command + 100, e.g. SetBaudrate (1) answers as 101; IAC in the
        // value is doubled as on the data path.
        std::vector<std::uint8_t> bytes{Iac, Sb, OptComPort, static_cast<std::uint8_t>(command + ServerOffset)};
        for (const std::uint8_t b : value) {
            bytes.push_back(b);
            if (b == Iac) bytes.push_back(Iac);
        }
        bytes.push_back(Iac);
        bytes.push_back(Se);
        SendRaw(bytes);
    }

    // Takes the master's line settings and answers each request as a device server does; true for a purge
    // of what was received.
    bool Subnegotiate() {
        // sub_ holds the option byte, then the command and its value; anything shorter than three
        // bytes or for another option is ignored.
        if (sub_.size() < 3 || sub_[0] != OptComPort) return false;
        const std::uint8_t command = sub_[1];
        const std::uint8_t value = sub_[2];
        switch (command) {
            case SetBaudrate: {
                if (sub_.size() < 6) return false;
                // Baud is big-endian in four bytes, e.g. 00 00 E1 00 is 57600. Baud 0 leaves the
                // master's setting as it is, and the reply gives the master's rate, or the line's
                // if the master has set none.
                const std::uint32_t baud = std::uint32_t{sub_[2]} << 24 | std::uint32_t{sub_[3]} << 16 |
                                           std::uint32_t{sub_[4]} << 8 | sub_[5];
                if (baud != 0) Take(masterBaud_, baud);
                const auto now = masterBaud_ != 0 ? masterBaud_ : static_cast<std::uint32_t>(line_.Baud);
                SendSub(command, {static_cast<std::uint8_t>(now >> 24), static_cast<std::uint8_t>(now >> 16),
                                  static_cast<std::uint8_t>(now >> 8), static_cast<std::uint8_t>(now)});
                return false;
            }
            case SetDatasize:
                // An out-of-range value, 0 included, leaves the setting as it is, and the reply
                // gives the master's value, or the line's if the master has set none.
                if (value >= 5 && value <= 8) Take(masterDataSize_, value);
                SendSub(command, {masterDataSize_ != 0 ? masterDataSize_ : line_.DataBits});
                return false;
            case SetParity:
                if (value >= 1 && value <= 5) Take(masterParity_, value);
                SendSub(command, {masterParity_ != 0 ? masterParity_ : ParityCode(line_.Parity)});
                return false;
            case SetStopsize:
                if (value >= 1 && value <= 3) Take(masterStop_, value);
                SendSub(command, {masterStop_ != 0 ? masterStop_ : StopCode(line_.StopBits)});
                return false;
            case SetControl: {
                // Queries get the state of a line without flow control, break, DTR or RTS; settings are
                // confirmed as asked.
                std::uint8_t state = value;
                // E.g. 0 answers 1, 7 answers 9 and 14 answers 15; any value not listed is echoed.
                if (value == 0) state = 1;
                if (value == 4) state = 6;
                if (value == 7) state = 9;
                if (value == 13) state = 12;
                if (value == 14) state = 15;
                SendSub(command, {state});
                return false;
            }
            case SetLinestateMask:
            case SetModemstateMask:
                SendSub(command, {value});
                return false;
            case PurgeData:
                SendSub(command, {value});
                // Values 1 and 3 make Decode drop the data decoded so far in this receive; any
                // other value is only confirmed.
                return value == 1 || value == 3;
            default:
                return false;
        }
    }

    template <typename T>
    void Take(T& setting, T value) {
        // Only a real change sets settingsChanged_, so a master repeating its settings brings no
        // new comparison.
        if (setting != value) settingsChanged_ = true;
        setting = value;
    }

    // A setting the master never made counts as agreeing.
    bool SettingsDiffer() const {
        return (masterBaud_ != 0 && masterBaud_ != static_cast<std::uint32_t>(line_.Baud)) ||
               (masterDataSize_ != 0 && masterDataSize_ != line_.DataBits) ||
               (masterParity_ != 0 && masterParity_ != ParityCode(line_.Parity)) ||
               (masterStop_ != 0 && masterStop_ != StopCode(line_.StopBits));
    }

    std::string MasterSettingsText() const {
        return SettingsText(masterBaud_ != 0 ? masterBaud_ : static_cast<std::uint32_t>(line_.Baud),
                            masterDataSize_ != 0 ? masterDataSize_ : line_.DataBits,
                            masterParity_ != 0 ? masterParity_ : ParityCode(line_.Parity),
                            masterStop_ != 0 ? masterStop_ : StopCode(line_.StopBits));
    }

    // Gone when the peer's end shows shut, hung up or in error, or when a nonblocking peek reads
    // end-of-file or fails with anything but EAGAIN.
    bool MasterGone() {
        // Its end shut even with its last bytes unread: a master that sent half a request and left is
        // gone all the same, and a peek would only see those bytes.
        pollfd shut{master_.Get(), POLLRDHUP, 0};
        if (RetryOnEintr([&] { return ::poll(&shut, 1, 0); }) > 0 &&
            (shut.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return true;
        }
        std::uint8_t byte = 0;
        const ssize_t count =
            RetryOnEintr([&] { return ::recv(master_.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT); });
        return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    // masterDone_ is cleared even without a master, so a stale half-close mark cannot drop a later
    // master.
    void DropMaster() {
        masterDone_ = false;
        if (!master_.Valid()) return;
        master_.Reset();
        Note(TLineNotice::MasterLeft, peer_);
    }

    // Takes every connection waiting: the first one while the line is free, refuses the others.
    void AcceptWaiting() {
        for (;;) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            TFileDescriptor fd(::accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&peer), &length,
                                         SOCK_CLOEXEC | SOCK_NONBLOCK));
            // accept4 fails once no connection is left waiting on the nonblocking listener, which
            // ends the loop.
            if (!fd.Valid()) return;
            const std::string who = PeerText(peer);
            if (!Allowed(options_.Allowed, peer)) {
                Note(TLineNotice::MasterRefusedNotAllowed, who);
                continue;
            }
            // A master that closed just before the next one came frees the line for it.
            if (master_.Valid() && (masterDone_ || MasterGone())) DropMaster();
            if (master_.Valid()) {
                Note(TLineNotice::MasterRefusedBusy, who);
                continue;
            }
            const int on = 1;
            ::setsockopt(fd.Get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
            ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // A master that vanished without a word is found within about half a minute.
            const int idle = 10;
            const int interval = 5;
            // 10 s idle, then 3 probes 5 s apart: 10 + 3 × 5 = 25 s before the connection reports
            // an error.
            const int probes = 3;
            ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
            ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
            ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
            master_ = std::move(fd);
            peer_ = who;
            // A new master starts with its own Telnet session and line settings.
            telnetState_ = TTelnetState::Data;
            theyWillAnswered_.reset();
            weWillAnswered_.reset();
            masterBaud_ = 0;
            masterDataSize_ = masterParity_ = masterStop_ = 0;
            // With both flags false, no settings notice comes until this master sets something
            // that differs from the line.
            settingsChanged_ = false;
            differ_ = false;
            Note(TLineNotice::MasterConnected, who);
        }
    }

    // Waits for the master's bytes, taking and refusing connections meanwhile. A master that leaves
    // ends nothing: the line waits for the next one.
    TInputWait Wait(TDeadline deadline, bool wakeable) {
        if (!listener_.Valid()) return Fail(EBADF), TInputWait::Error;
        for (;;) {
            // The master is left out once it has half-closed, so its end-of-file does not end each
            // wait at once; the wake is polled only when wakeable, so only WaitForInput can be
            // woken.
            pollfd waiting[3] = {{listener_.Get(), POLLIN, 0},
                                 {wake_.Valid() && wakeable ? wake_.Get() : -1, POLLIN, 0},
                                 {master_.Valid() && !masterDone_ ? master_.Get() : -1, POLLIN, 0}};
            const int ready = RetryOnEintr([&] { return ::poll(waiting, 3, MsUntil(deadline)); });
            if (ready < 0) return Fail(errno), TInputWait::Error;
            if (ready == 0) return TInputWait::Quiet;
            // Accepting first lets a new master replace one that has closed before the old one's
            // state is looked at.
            if ((waiting[0].revents & POLLIN) != 0) AcceptWaiting();
            if (waiting[2].fd >= 0 && waiting[2].revents != 0) {
                // Events without POLLIN mean the connection ended with nothing left to read.
                if ((waiting[2].revents & POLLIN) != 0) return TInputWait::Ready;
                DropMaster();
            }
            if ((waiting[1].revents & POLLIN) != 0) {
                ForgetWake();
                return TInputWait::Woken;
            }
            // A notice is handed on at once rather than at the next request.
            if (!notices_.empty()) return TInputWait::Quiet;
            // A poll that only handled connections loops again, unless the deadline has passed.
            if (Passed(deadline)) return TInputWait::Quiet;
        }
    }

    // Reading an eventfd sets its counter back to zero, clearing every wake sent so far; with none
    // pending it returns at once.
    void ForgetWake() {
        if (!wake_.Valid()) return;
        std::uint64_t count = 0;
        RetryOnEintr([&] { return ::read(wake_.Get(), &count, sizeof count); });
    }

    enum class TTelnetState : std::uint8_t { Data, Command, Option, Sub, SubCommand };

    const TNetworkLineOptions options_;
    // Set by Open from the name's prefix; it chooses Telnet decoding and escaping.
    bool telnet_ = false;
    // The settings given by Configure, against which the master's are compared.
    TPortParams line_;
    TTelnetState telnetState_ = TTelnetState::Data;
    // The WILL, WONT, DO or DONT byte awaiting its option byte.
    std::uint8_t command_ = 0;
    // Subnegotiation bytes between IAC SB and IAC SE, unescaped, at most 64.
    std::vector<std::uint8_t> sub_;
    std::bitset<256> theyWillAnswered_;
    std::bitset<256> weWillAnswered_;
    // The master's line settings; 0 where it has set none.
    std::uint32_t masterBaud_ = 0;
    std::uint8_t masterDataSize_ = 0;
    std::uint8_t masterParity_ = 0;
    std::uint8_t masterStop_ = 0;
    bool settingsChanged_ = false;
    // The last verdict reported; while it is true, received data is withheld.
    bool differ_ = false;
    std::array<std::uint8_t, 512> raw_{};
    // Reused for escaped output; clear keeps its capacity, so once grown it needs no new
    // allocation.
    std::vector<std::uint8_t> escaped_;
    TFileDescriptor wake_;
    TFileDescriptor listener_;
    TFileDescriptor master_;
    // The current master's address text, used in its notices.
    std::string peer_;
    bool masterDone_ = false;  // the master closed its sending side
    std::deque<TLineNotice> notices_;
    int lastError_ = 0;
};

}  // namespace

// On this platform it is always a TCP line port, never null.
std::unique_ptr<TSerialPort> MakeNetworkPort(const TNetworkLineOptions& options) {
    return std::make_unique<TTcpLinePort>(options);
}

}  // namespace qvs
