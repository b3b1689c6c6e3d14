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

// The requests read makes, for a module of the given type (0 when not known: no sensor slots);
// words holds the word map read so far (the channel requests send back what is stored, so reading
// changes nothing).
std::vector<std::vector<std::uint8_t>> ReadPlanHead();
std::vector<std::vector<std::uint8_t>> ReadPlanChannels(const std::vector<int>& words, int type);

// The module type a status page 0 version byte stands for (120 is type 1, else the tens), 0 when none.
int TypeOfVersionByte(int versionByte);
// "1.20" for 120, "2.1" for 21.
std::string VersionText(int versionByte);

// One trace record of a replay: the request sent and the answer recorded for it.
struct TRecorded {
    std::uint64_t Seq = 0;
    std::int64_t TimeUs = 0;
    std::string Request;
    std::string Answer;
};
// The records of a JSON Lines trace file's text that carry a request, in order. A line that is not a
// trace record ends the reading with error naming its line number.
std::vector<TRecorded> ParseTrace(const std::string& text, std::string& error);

// A trace record with more fields: the JSON line with them added (values are JSON texts).
std::string JsonWithFields(const std::string& jsonLine,
                           const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace qvs
