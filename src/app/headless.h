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

// Exit codes of the program.
constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;  // start-up or orderly exit failed
constexpr int ExitUsage = 2;    // the command line could not be understood

std::string VersionText();

// "01 a1 04": every byte as two lower-case hex digits, separated by blanks.
std::string HexBytes(const std::string& bytes);

struct TStartPlan;

// Runs the headless front end for plan until a termination signal; creates its own QCoreApplication.
// Returns the process exit code.
// The run answers on run's line, which the caller ends (Terminate, WaitFor) after this if it still runs.
// extra, when given, starts beside the run before the line opens; its error ends the run with exit
// code 2.
int RunHeadless(int argc, char** argv, const TStartPlan& plan, TRun& run, const TRunExtra& extra = {});

}  // namespace qvs
