#pragma once

// The program's command line: one table of its options reads the parameters and writes the usage
// text, so an option cannot be taken without being shown, or shown without being taken.

#include <optional>
#include <string>
#include <vector>

#include "app/fault_setup.h"
#include "app/session.h"
#include "comm/virtual_port.h"
#include "comm/network_port.h"
#include "common/option_table.h"

namespace qvs {

struct TCommandLine {
    bool Headless = false;
    bool Trace = false;
    std::string TraceFile;  // --trace-file: one JSON object per exchange appended to it
    std::string PcapFile;   // --pcap-file: a pcapng capture of every frame, for Wireshark
    bool Help = false;
    bool Version = false;
    // "--virtual-port PATH": the built-in virtual port at PATH for this run, never saved.
    std::string VirtualPort;
    // --virtual-port-mode and --virtual-port-group: who besides the owner may open it.
    TVirtualPortAccess VirtualPortAccess;
    // "--port NAME": the line's port for this run, never saved (any kind: serial, pty:, tcp:, rfc2217:).
    std::string Port;
    // "--line-allow CIDR", repeatable: a network line accepts masters from these blocks only.
    std::vector<TAddressBlock> LineAllow;
    // "--line-pacing wire": answers paced at the baud rate on lines without a wire, for this run.
    bool LinePacing = false;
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

// An option of the simulator's command line; its spellings, value and help text are one row.
using TOption = TOptionRow<TCommandLine>;

// Every option, in the order the usage text and the manual list them.
const std::vector<TOption>& CommandLineOptions();

// args are the parameters without the program name. Never throws for odd input.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);
std::vector<std::string> ArgumentList(int argc, char** argv);

std::string UsageText(const std::string& program);

}  // namespace qvs
