#pragma once

// Whether this system has the built-in virtual port ("pty:PATH", see serial_port.h).

namespace qvs {

// Pseudo-terminals are a POSIX facility: Windows has no built-in virtual port.
#ifdef _WIN32
inline constexpr bool VirtualPortSupported = false;
#else
inline constexpr bool VirtualPortSupported = true;
#endif

}  // namespace qvs
