#pragma once

// Why the line failed, kept from the system call up to the log line the user reads.

#include <cstdint>
#include <string>

#include "comm/serial_port.h"

namespace qvs {

// The operation that failed.
enum class TLineStage : std::uint8_t { None, Open, Configure, Read, Write };

// The reasons a user can act on, from the stage and the system's error code.
enum class TLineFaultKind : std::uint8_t {
    None,
    NoDevice,     // nothing at that name
    Permission,   // the user may not open it
    Busy,         // another program (or this one) holds it
    Unsupported,  // the device refuses the line settings, or is no serial port
    Gone,         // the device went away while in use (an adapter pulled out)
    NotALink,     // the virtual port's path holds a file that is not a link
    NoFolder,     // the virtual port's path names a folder that does not exist
    Timeout,      // the answer did not leave within the write timeout
    Other,
};

struct TLineFault {
    TLineStage Stage = TLineStage::None;
    int Error = 0;      // errno; GetLastError on Windows
    std::string Port;   // the port name as set
    int HolderPid = 0;  // the process holding the port, where the system tells
    std::string HolderName;

    TLineFaultKind Kind() const;
    bool operator==(const TLineFault&) const = default;
};

// The process that holds the device at path locked or open, where /proc tells: its id (0 when unknown)
// and command name.
int FindPortHolder(const std::string& path, std::string& name);

}  // namespace qvs
