#pragma once

// The transport seam: the connection layer reaches the line only through this small interface.
// The system serial port is one implementation; tests may put a scripted one in its place.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "comm/virtual_port.h"

namespace qvs {

enum TParity : std::uint8_t { ptNone = 0, ptOdd = 1, ptEven = 2 };
enum TStopBits : std::uint8_t { sbOne = 0, sbOneAndHalf = 1, sbTwo = 2 };

// Character format and speed of the line.
struct TPortParams {
    std::int32_t Baud = 57600;
    TParity Parity = ptEven;
    TStopBits StopBits = sbOne;
    std::uint8_t DataBits = 8;
};

using TDeadline = std::chrono::steady_clock::time_point;

// A port name "pty:PATH" is the built-in virtual port: a pseudo-terminal pair whose far end a master
// opens through the symbolic link PATH.
inline constexpr std::string_view VirtualPortPrefix = "pty:";

// How a wait for input ended.
enum class TInputWait : std::uint8_t {
    Ready,  // bytes are waiting: ReadSome gives them at once
    Quiet,  // the deadline passed with nothing received
    Woken,  // Wake ended the wait
    Error,  // the device reports an error, or no port is open
};

// The system's reason for a failure: errno on Linux, GetLastError on Windows; 0 when there is none.
struct TSystemReason {
    std::uint32_t Code = 0;
    std::string Text;
};

// Something a network line reports to whoever runs it: a master came, went, or was refused.
struct TLineNotice {
    enum TKind : std::uint8_t {
        MasterConnected,
        MasterLeft,
        MasterRefusedBusy,        // another master holds the line
        MasterRefusedNotAllowed,  // outside the allowed address blocks
        SettingsDiffer,           // the master's line settings (RFC 2217) are not the line's
        SettingsAgree,            // they are again
    };
    TKind Kind = MasterConnected;
    std::string Peer;  // "address:port" of the master
    // With the settings' notices: the master's and the line's, as "57600 8E1".
    std::string MasterSettings;
    std::string LineSettings;
};

class TSerialPort {
public:
    virtual ~TSerialPort() = default;

    // Opens the device at path exclusively. False when it is missing, is no serial device, or another
    // program (or another open of this one) holds it. False also when this object already has a port.
    // "pty:LINK" makes a pseudo-terminal pair instead and LINK a symbolic link to its far end.
    virtual bool Open(const std::string& path) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Raw bytes, the given speed and character format, no flow control. False when the device refuses.
    virtual bool Configure(const TPortParams& params) = 0;

    // Waits until bytes arrive or the deadline passes. Gives the count read (0: nothing by the
    // deadline) or -1 when the device reports an error (an adapter pulled out, the other end closed).
    virtual long ReadSome(std::uint8_t* buffer, std::size_t size, TDeadline deadline) = 0;

    // What has arrived already, without waiting: the count, 0 when nothing has (or when only ReadSome's
    // wait would tell; ports that cannot read without it always give 0), -1 when the device reports an error.
    virtual long ReadWaiting(std::uint8_t* /*buffer*/, std::size_t /*size*/) { return 0; }

    // Waits until bytes can be read, the deadline passes, or Wake is called. Reads nothing itself.
    virtual TInputWait WaitForInput(TDeadline deadline) = 0;

    // Callable from any thread: ends the WaitForInput under way at once, or else the next one. A wake-up
    // given before Open is forgotten by it, so a new connection never starts with a stale one.
    virtual void Wake() = 0;

    // True only when every byte has left the device (not merely been queued) before the deadline.
    virtual bool WriteAll(const std::uint8_t* data, std::size_t size, TDeadline deadline) = 0;

    // WriteAll with a deadline limit after the start; ports that can tell the clock only when they have
    // to wait for the device.
    virtual bool WriteWithin(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds limit) {
        return WriteAll(data, size, std::chrono::steady_clock::now() + limit);
    }

    // Discards everything received and not yet read, and everything written and not yet sent.
    virtual bool Purge() = 0;

    // Sleeps until the deadline; Wake ends it early (then false), as it ends a wait for input.
    virtual bool Pause(TDeadline deadline);

    // The access the far end of a "pty:LINK" port gets at its next Open; ports without one ignore it.
    virtual void SetVirtualPortAccess(const TVirtualPortAccess& /*access*/) {}

    // Takes the oldest notice not yet taken; false when there is none. Ports with masters that come
    // and go (network lines) have them.
    virtual bool TakeNotice(TLineNotice& /*notice*/) { return false; }

    // Why the last Open, Configure, ReadSome or WriteAll that failed did so (errno on Linux,
    // GetLastError on Windows); ports that keep no reason give none.
    virtual TSystemReason LastFailure() const { return {}; }
};

// The platform's serial port.
std::unique_ptr<TSerialPort> MakeSerialPort();

}  // namespace qvs
