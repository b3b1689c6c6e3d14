#pragma once

// What an unattended start says once the line is open: one line on standard output that names where
// the simulator listens (a script waits for it), and READY=1 to a service manager that asked for it.

#include <string>
#include <vector>

#include "app/session.h"
#include "settings/settings_records.h"

namespace qvs {

// The line a headless run prints once the port is open, beginning with ReadyLinePrefix:
// "Listening on COM1 (/dev/ttyS0), 57600 baud 8E1: module 1 at address 1, type 5 (QVS-T2_5.xx)".
// A module not started for a taken address is marked so.
inline constexpr const char* ReadyLinePrefix = "Listening on ";
std::string ReadyLine(const std::string& port, const TLineSettings& line, const std::vector<TModuleInfo>& modules);

// For a newcomer whose settings still name the default port: how to serve a virtual one instead.
// Empty for any other port.
std::string DefaultPortHint(const std::string& port);

// Tells a service manager that started the program with a notify socket (Type=notify) that it is
// ready, with status as its status text. False when there is no such manager or the build has no
// support for it.
bool NotifyServiceManagerReady(const std::string& status);

}  // namespace qvs
