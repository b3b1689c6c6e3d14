#pragma once

// The one serial port the simulator uses: open and close by name, line settings, timeouts, reading a
// request's text and writing an answer's. Knows nothing of settings; of frames it knows only where one
// starts and ends. Used by the communication thread alone (the port listing opens ports on its own).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "comm/serial_port.h"

namespace qvs {

// Driver queue size each way; a read collects fewer bytes than this.
constexpr std::uint32_t PortQueueSize = 512;

// The device path a port name opens. On Linux "COMn" is /dev/ttyS(n-1), a name beginning with "/" is
// a path as it stands, any other name is under /dev. On Windows a name is opened as \\.\name.
std::string PortDevicePath(const std::string& name);

// Opens the named port unless one is open already (which then stays open, whatever name is passed).
// True when a port is open afterwards.
bool OpenPort(const std::string& name, std::uint32_t queueSize);
// The access a virtual port ("pty:LINK") gets at its next open.
void SetVirtualPortAccess(const TVirtualPortAccess& access);
void ClosePort();
bool PortIsOpen();

bool SetPortParams(std::int32_t baud, TParity parity, TStopBits stopBits, std::uint8_t dataBits);

// A read pass waits readMs in total (at least 1 ms); a write must finish within writeMs (at least 1 ms).
// readRepeats is the number of extra passes. False when no port is open (the repeat count is kept).
bool SetPortTimeouts(std::uint32_t readMs, std::uint32_t writeMs, std::uint8_t readRepeats);
std::uint8_t ReadRepeats();
std::uint32_t ReadTimeoutMs();
std::uint32_t WriteTimeoutMs();

// What ReadPortText read.
struct TPortText {
    // The text read: the usual read, one whole request, is left in the port's own buffer and viewed
    // there until the next read or write; any other text is put together in the string the read was given.
    std::string_view Bytes;
    // Bytes begin with a start character and end with an end character, the only one among them.
    bool WholeFrame = false;
};

// Collects what arrives in 1 + ReadRepeats() passes, or less: the read ends as soon as the text holds
// a start character with an end character after it. NUL bytes are dropped. Text of 512 bytes or more
// is discarded (text empty). When the text ends inside a frame, that frame's start is kept and the next
// read continues it, unless the next bytes open a frame of their own first; a kept start expires when no
// byte came for the read timeout (at least 20 ms) after the read that kept it.
// The read first waits for a byte: with a kept start until it expires, else at least 1 s (or as long
// as the passes take, if longer; or without limit, see SetReadWaitUnbounded), and the passes run from
// that byte on; nothing by then, or InterruptReadPort, ends the read with the text empty.
// False when the port reported an error or none is open; the text is then empty.
bool ReadPortText(std::string& text, TPortText& read);

// From any thread: ends a read that is waiting for its first byte, or else the next one, with nothing
// received. Opening the port forgets an interruption given before.
void InterruptReadPort();

// From any thread: true lets a read on a silent line wait for its first byte without a time limit, so an
// idle line costs no wake-ups; false gives the paced empty reads again. Ends a wait under way.
void SetReadWaitUnbounded(bool unbounded);

// Sleeps ms; InterruptReadPort ends the sleep early (then false).
bool PausePort(std::uint32_t ms);

// The system's reason for the last open, configure, read or write that failed.
TSystemReason PortLastFailure();

// Discards everything pending in both directions (including a kept frame start), then writes all bytes.
// False when no port is open, or not every byte went out within the write timeout.
bool WritePort(std::string_view bytes);

// Duration of one character in ms: start bit, data bits, parity bit, stop allowance (2 for 1.5 or 2).
// 0 for a baud rate that is not positive.
double CharTime(std::int32_t baud, TParity parity, TStopBits stopBits, std::uint8_t dataBits);

// Line settings as the settings file holds them.
std::int32_t ParseBaud(const std::string& text);      // a decimal integer, else 57600
bool BaudIsNumber(const std::string& text);           // ParseBaud reads a number, not its default
TParity ParseParity(const std::string& text);         // "EVEN"/"E", "ODD"/"O" in any case, else none
std::uint8_t ParseDataBits(const std::string& text);  // "5", "6", "7", else 8
TStopBits ParseStopBits(const std::string& text);     // "1" one, "2" two, else one and a half

// Puts port in place of the system serial port (null: the system port again); closes the one in use.
void UseSerialPort(std::unique_ptr<TSerialPort> port);

}  // namespace qvs
