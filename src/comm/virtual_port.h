#pragma once

// Whether this system has the built-in virtual port ("pty:PATH", see serial_port.h).

namespace qvs {

// Who may open the virtual port's far end: its permission bits and, when Group is not negative, its
// group. Only the owner by default, so another user's master is let in by choice, not by accident.
struct TVirtualPortAccess {
    unsigned Mode = 0600;
    long Group = -1;
    bool operator==(const TVirtualPortAccess&) const = default;
};

// Pseudo-terminals are a POSIX facility: Windows has no built-in virtual port.
#ifdef _WIN32
inline constexpr bool VirtualPortSupported = false;
#else
inline constexpr bool VirtualPortSupported = true;
#endif

}  // namespace qvs
