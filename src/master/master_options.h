#pragma once

// The command line of qvs-master: one command, a port, and options; parsed into typed values at the
// edge, with a message naming the bad part. One table of the options and one of the commands read
// the parameters and write the usage text.

#include <optional>
#include <string>
#include <vector>

#include "comm/frame.h"
#include "comm/serial_port.h"
#include "common/option_table.h"
#include "master/master_line.h"

namespace qvs {

// Exit codes, shared by every command.
constexpr int MasterExitOk = 0;        // answered (scan: at least one module; replay: no difference)
constexpr int MasterExitRefused = 1;   // send: the module refused; replay: an answer differed
constexpr int MasterExitUsage = 2;     // the command line could not be understood
constexpr int MasterExitNoAnswer = 3;  // nothing (valid) came within the timeout
constexpr int MasterExitLine = 4;      // the port could not be opened, configured, written or read
constexpr int MasterExitStopped = 5;   // replay: stopped (Ctrl-C, SIGTERM) before its last request

// A module answers within milliseconds: a scan waits this long at a silent address unless told.
constexpr int ScanTimeoutMs = 50;

enum class TMasterCommand { None, Scan, Read, Watch, Send, Replay, Monitor };

struct TMasterOptions {
    TMasterCommand Command = TMasterCommand::None;
    std::string Port;
    TPortParams Params;
    TAskTiming Timing;
    bool TimeoutGiven = false;  // scan keeps its own shorter timeout otherwise
    TEchoMode Echo = TEchoMode::Auto;
    TFrameSettings Frame;  // Address, masks and the redirect envelope
    bool Json = false;
    int From = 1;
    int To = 31;
    int EveryMs = 1000;
    std::vector<int> Words;
    int Count = 1;                 // read: words from each --word on
    bool ChannelRequests = false;  // read, watch: also the channel requests, which write
    std::vector<int> Channels;     // read: the channel requests of these channels only
    std::vector<int> Packet;  // send: the command code and its parameters
    std::string ReplayFile;
    bool RecordedPace = false;
    std::string TraceFile;
    std::string PcapFile;
    bool Progress = false;  // scan: show where it is on standard error (a terminal)
    bool Help = false;
    bool Version = false;
    std::string Error;  // the command line's fault, in words; empty when it parsed
};

using TMasterOption = TOptionRow<TMasterOptions>;

struct TMasterCommandRow {
    const char* Name;
    TMasterCommand Command;
    const char* Operands;  // what follows the name in the usage text
    const char* Help;
};

// Every option and every command, in the order the usage text and the manual list them.
const std::vector<TMasterOption>& MasterOptionRows();
const std::vector<TMasterCommandRow>& MasterCommandRows();

// args without the program name. Never throws.
TMasterOptions ParseMasterOptions(const std::vector<std::string>& args);
std::string MasterUsageText();

// "500ms", "2s", "1.5s" or a plain number of seconds; nullopt for anything else or under 1 ms.
std::optional<int> ParseDurationMs(const std::string& text);

}  // namespace qvs
