#pragma once

// The simulator without a window: the same start-up, settings file and run log as the window,
// with every log line also on standard output; it connects at once and runs until SIGINT or
// SIGTERM, which end it the orderly way (settings saved, log file written).

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/fault_setup.h"
#include "app/run_extra.h"
#include "app/session.h"
#include "comm/fault_rules.h"

namespace qvs {

// Exit codes of the program: one cause, one code, so a script can tell a typo from a busy address.
// ExitCodeTable() is what --help prints; the manual and the README list the same rows.
constexpr int ExitOk = 0;         // ended the orderly way (or --help, --version)
constexpr int ExitFailure = 1;    // a file stopped the start or the orderly end
constexpr int ExitUsage = 2;      // the command line could not be understood
constexpr int ExitSystem = 3;     // the system refused what every run needs
constexpr int ExitApiListen = 4;  // the HTTP interface could not listen on its address

// The table above as the usage text shows it.
std::string ExitCodeTable();

std::string VersionText();

// "01 a1 04": every byte as two lower-case hex digits, separated by blanks.
std::string HexBytes(const std::string& bytes);

struct TStartPlan;

// Runs the headless front end for plan until a termination signal; creates its own QCoreApplication.
// Returns the process exit code.
// The run answers on run's line, which the caller ends (Terminate, WaitFor) after this if it still runs.
// extra, when given, starts beside the run before the line opens; its error ends the run with the
// exit code it names.
int RunHeadless(int argc, char** argv, const TStartPlan& plan, TRun& run, const TRunExtra& extra = {});

}  // namespace qvs
