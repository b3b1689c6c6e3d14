#pragma once

// Internals of the Win32 serial port that tests reach.

#include <windows.h>

#include "comm/serial_port.h"

namespace qvs {

// The device-control flags of the line: binary, parity checked, NUL bytes dropped, DTR off, RTS raised
// by the driver only while sending, no flow control either way, no abort on error.
constexpr DWORD LineFlagWord = 0x3803;

// Puts speed, character format and the line flags into dcb; leaves everything else as the driver had it.
// False for settings no port can take.
bool ApplyLineSettings(DCB& dcb, const TPortParams& params);

// The flag word of dcb, as one number.
DWORD FlagWord(const DCB& dcb);

// Some drivers (wine's, on every port) refuse raising RTS only while sending. Tests may allow the port
// to fall back to RTS held off then, and under wine it always does; on Windows a real line never does,
// since its transceiver needs RTS.
void AllowRtsToggleFallback(TSerialPort& port, bool allow);

// True when the last Configure of port took the fallback above.
bool RtsToggleFallbackTaken(TSerialPort& port);

}  // namespace qvs
