#pragma once

// The run log's words for a failing line: what failed and what to do, in the window's language.

#include <string>

#include "comm/line_fault.h"
#include "comm/network_port.h"

namespace qvs {

// One line for the run log and the tooltips, naming the port.
std::string LineFaultText(const TLineFault& fault);
// The line works again after a fault was reported.
std::string LineWorksAgainText(const std::string& port);
// A master came to a network line, went, or was refused.
std::string LineNoticeText(const std::string& port, const TLineNotice& notice);
// Said at start for a network line that listens beyond this machine (empty when it listens on loopback):
// raw TCP has no token.
std::string NetworkLineWarning(const std::string& port, bool allowListGiven);
// A "Baud" text that is not a number: 57600 is used.
std::string BaudNotNumberText(const std::string& baudText);

}  // namespace qvs
