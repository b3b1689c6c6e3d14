#pragma once

// The commands of qvs-master on an open line. Each writes its findings to out, its complaints to err,
// and gives the program's exit code. stop, when set (Ctrl-C), ends watch and monitor.

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "master/master_line.h"
#include "master/master_options.h"

namespace qvs {

int RunMasterCommand(const TMasterOptions& options, TMasterLine& line, std::ostream& out, std::ostream& err,
                     const std::atomic<bool>& stop);

// The requests read makes: the status pages and every word; for the RF type the sensor slots.
std::vector<std::vector<std::uint8_t>> ReadPlanHead();
std::vector<std::vector<std::uint8_t>> ReadPlanSlots();
// The channel requests, asked for only (--channels): words holds the word map read so far, and each
// request sends back the configuration or state byte stored there. They still write: the module
// applies its rules to the byte it receives.
std::vector<std::vector<std::uint8_t>> ReadPlanChannels(const std::vector<int>& words);
// The words watch polls without --word: channel configuration, the values, their flags and states.
std::vector<int> WatchedWords();

// The module type a status page 0 version byte stands for (120 is type 1, else the tens), 0 when none.
int TypeOfVersionByte(int versionByte);
// "1.20" for 120, "2.1" for 21.
std::string VersionText(int versionByte);

// A trace record with more fields: the JSON line with them added (values are JSON texts).
std::string JsonWithFields(const std::string& jsonLine,
                           const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace qvs
