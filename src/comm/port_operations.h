#pragma once

// A line: open and close its port by name, line settings, timeouts, reading a request's text and
// writing an answer's. Knows nothing of settings; of frames it knows only where one starts and ends.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <string_view>

#include "comm/network_port.h"
#include "comm/serial_port.h"

namespace qvs {

// Driver queue size each way; a read collects fewer bytes than this.
constexpr std::uint32_t PortQueueSize = 512;

// The device path a port name opens. On Linux "COMn" is /dev/ttyS(n-1), a name beginning with "/" is
// a path as it stands, any other name is under /dev. On Windows a name is opened as \\.\name.
std::string PortDevicePath(const std::string& name);

// What TPortLine::ReadText read.
struct TPortText {
    // The text read: the usual read, one whole request, is left in the line's own buffer and viewed
    // there until the next read or write; any other text is put together in the string the read was given.
    std::string_view Bytes;
    // Bytes begin with a start character and end with an end character, the only one among them.
    bool WholeFrame = false;
};

// One line: its port (of whatever kind), time-outs, kept fragment and read buffer. Used by the thread
// that runs the line, except where a method says "from any thread".
class TPortLine {
public:
    // The line starts on the platform's serial port.
    TPortLine();
    ~TPortLine();
    TPortLine(const TPortLine&) = delete;
    TPortLine& operator=(const TPortLine&) = delete;

    // Opens the named port unless one is open already (which then stays open, whatever name is passed).
    // A network line's name ("tcp:...") opens a network port, any other name the serial port.
    // True when a port is open afterwards.
    bool Open(const std::string& name);
    // For the network lines opened from here on; before the first of them is opened.
    void SetNetworkOptions(TNetworkLineOptions options) { networkOptions_ = std::move(options); }
    const TNetworkLineOptions& NetworkOptions() const { return networkOptions_; }
    // Takes the oldest thing the line has to tell (a master came, went or was refused); false when
    // there is none.
    bool TakeNotice(TLineNotice& notice) { return port_ != serial_.get() && port_->TakeNotice(notice); }
    // The access a virtual port ("pty:LINK") gets at its next open.
    void SetVirtualPortAccess(const TVirtualPortAccess& access);
    void Close();
    bool IsOpen() const;

    bool SetParams(std::int32_t baud, TParity parity, TStopBits stopBits, std::uint8_t dataBits);

    // A read pass waits readMs in total (at least 1 ms); a write must finish within writeMs (at least
    // 1 ms). readRepeats is the number of extra passes. False when no port is open (the repeat count is
    // kept).
    bool SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs, std::uint8_t readRepeats);
    std::uint8_t ReadRepeats() const { return readRepeats_; }
    std::uint32_t ReadTimeoutMs() const { return readTimeoutMs_; }
    std::uint32_t WriteTimeoutMs() const { return writeTimeoutMs_; }

    // Collects what arrives in 1 + ReadRepeats() passes, or less: the read ends as soon as the text
    // holds a start character with an end character after it. NUL bytes are dropped. Text of 512 bytes
    // or more is discarded (text empty). When the text ends inside a frame, that frame's start is kept
    // and the next read continues it, unless the next bytes open a frame of their own first; a kept
    // start expires when no byte came for the read timeout (at least 20 ms) after the read that kept it.
    // The read first waits for a byte: with a kept start until it expires, else at least 1 s (or as long
    // as the passes take, if longer; or without limit, see SetReadWaitUnbounded), and the passes run
    // from that byte on; nothing by then, or Interrupt, ends the read with the text empty.
    // False when the port reported an error or none is open; the text is then empty.
    bool ReadText(std::string& text, TPortText& read);

    // From any thread: ends a read that is waiting for its first byte, or else the next one, with
    // nothing received. Opening the port forgets an interruption given before.
    void Interrupt();

    // From any thread: true lets a read on a silent line wait for its first byte without a time limit,
    // so an idle line costs no wake-ups; false gives the paced empty reads again. Ends a wait under way.
    void SetReadWaitUnbounded(bool unbounded);

    // Sleeps ms; Interrupt ends the sleep early (then false).
    bool Pause(std::uint32_t ms);
    // The same for a time below a millisecond's precision.
    bool Hold(double ms);

    // The system's reason for the last open, configure, read or write that failed.
    TSystemReason LastFailure() const;

    // Discards everything pending in both directions (including a kept frame start), then writes all
    // bytes. False when no port is open, or not every byte went out within the write timeout.
    bool Write(std::string_view bytes);

    // Puts port in place of the platform's serial port (null: that port again); closes the one in use.
    void UsePort(std::unique_ptr<TSerialPort> port);
    // The port in use, for a test that reaches into it.
    TSerialPort& Port() { return *port_; }

private:
    std::unique_ptr<TSerialPort> serial_;
    // Made at the first open of a network line's name, then kept: Interrupt may reach it from any thread.
    std::unique_ptr<TSerialPort> networkOwner_;
    std::atomic<TSerialPort*> network_{nullptr};
    TNetworkLineOptions networkOptions_;
    // The port in use: one of the two above.
    TSerialPort* port_;
    // The last open named a kind of line this system does not have.
    bool kindMissing_ = false;
    std::uint32_t readTimeoutMs_ = 0;
    std::uint32_t writeTimeoutMs_ = 0;
    std::uint8_t readRepeats_ = 0;
    std::string fragment_;  // the start of a request cut off by the end of the last read
    std::chrono::steady_clock::time_point keptAt_;
    // Set from any thread: a read on a silent line waits for its first byte without a time limit.
    std::atomic<bool> waitUnbounded_{false};
    // Each read's bytes; the usual whole request is handed out from here.
    std::array<std::uint8_t, PortQueueSize> buffer_{};
};

// Duration of one character in ms: start bit, data bits, parity bit, stop allowance (2 for 1.5 or 2).
// 0 for a baud rate that is not positive.
double CharTime(std::int32_t baud, TParity parity, TStopBits stopBits, std::uint8_t dataBits);

// Line settings as the settings file holds them.
std::int32_t ParseBaud(const std::string& text);      // a decimal integer, else 57600
bool BaudIsNumber(const std::string& text);           // ParseBaud reads a number, not its default
TParity ParseParity(const std::string& text);         // "EVEN"/"E", "ODD"/"O" in any case, else none
std::uint8_t ParseDataBits(const std::string& text);  // "5", "6", "7", else 8
TStopBits ParseStopBits(const std::string& text);     // "1" one, "2" two, else one and a half

}  // namespace qvs
