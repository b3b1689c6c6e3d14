#pragma once

// What an unattended start says once the line is open: one line on standard output that names where
// the simulator listens (a script waits for it), and READY=1 to a service manager that asked for it.

#include <string>
#include <vector>

#include "app/session.h"
#include "comm/line_fault.h"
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

// The same advice when the default port could not be opened because it is missing or forbidden (as on
// most machines without a serial port); empty for any other fault or port.
std::string DefaultPortFaultHint(const TLineFault& fault);

// Tells a service manager that started the program with a notify socket (Type=notify) that it is
// ready, with status as its status text. False when there is no such manager or the build has no
// support for it.
bool NotifyServiceManagerReady(const std::string& status);

// Tells such a manager that the orderly end has begun (STOPPING=1), so it waits for it rather than
// counting the time to the end as a hang.
bool NotifyServiceManagerStopping();

}  // namespace qvs
