#pragma once

// The simulator without a window: the same start-up, settings file and run log as the window,
// with every log line also on standard output; it connects at once and runs until SIGINT or
// SIGTERM, which end it the orderly way (settings saved, log file written).

#include <optional>
#include <string>
#include <vector>

#include "app/fault_setup.h"
#include "app/run_extra.h"
#include "app/session.h"
#include "comm/fault_rules.h"

namespace qvs {

// Exit codes of the program.
constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;  // start-up or orderly exit failed
constexpr int ExitUsage = 2;    // the command line could not be understood

struct TCommandLine {
    bool Headless = false;
    bool Trace = false;
    std::string TraceFile;  // --trace-file: one JSON object per exchange appended to it
    std::string PcapFile;   // --pcap-file: a pcapng capture of every frame, for Wireshark
    bool Help = false;
    bool Version = false;
    // "--virtual-port PATH": the built-in virtual port at PATH for this run, never saved.
    std::string VirtualPort;
    // --api [HOST:]PORT and --api-token TOKEN, as given; empty when not.
    std::string ApiListen;
    std::string ApiToken;
    // --run FILE: a kiln run played from the start; --speed X replaces each module's time scale.
    std::string RunFile;
    std::optional<double> Speed;
    // --lang LANG: the window's language for this run, never saved ("en", or "sr" for the built-in texts);
    // empty when not given, and then the settings file's choice holds.
    std::string Language;
    // The parameters the start-up reads ("-r", "-R", "-c<path>", "-c <path>"); any other
    // parameter that is not a "--" option is passed along and ignored there.
    std::vector<std::string> StartArgs;
    // Line fault rules for this run only.
    TFaultCommandLine Faults;
    // "--module ADDR:TYPE[:ADDON]", repeatable: modules added for this run only.
    std::vector<TModuleSpec> Modules;
    // Set when the command line holds an option this program does not know, or a bad fault rule or module.
    std::string Error;
};

// args are the parameters without the program name. Never throws for odd input.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);
std::vector<std::string> ArgumentList(int argc, char** argv);

std::string UsageText(const std::string& program);
std::string VersionText();

// "01 a1 04": every byte as two lower-case hex digits, separated by blanks.
std::string HexBytes(const std::string& bytes);

struct TStartPlan;

// Runs the headless front end for plan until a termination signal; creates its own QCoreApplication.
// Returns the process exit code.
// The run answers on line, which the caller ends (Terminate, WaitFor) after the run if it still runs.
// extra, when given, starts beside the run before the line opens; its error ends the run with exit
// code 2.
int RunHeadless(int argc, char** argv, const TStartPlan& plan, TComThread& line, const TRunExtra& extra = {});

}  // namespace qvs
