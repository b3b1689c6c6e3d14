#pragma once

// One exchange in the forms people and programs read: its decoded texts, the console line, a JSON
// Lines object and a CSV row. Every front end and file takes its words from here.

#include <string>
#include <vector>

#include "comm/exchange.h"

namespace qvs {

struct TExchangeText {
    std::string Time;     // local time of day, "HH:MM:SS.uuuuuu"
    std::string Module;   // "0xA1", or "-" for a frame without an address
    std::string Command;  // the decoded request, or its bytes in brackets when it was not taken in
    std::string Result;   // the result code in words
    std::string Answer;   // the decoded answer, or "-" when none was sent
    std::string Ms;       // turnaround with two decimals, or "-"
};

TExchangeText DescribeExchange(const TExchange& exchange);

// The command code of a request taken in, -1 for one that was not.
int ExchangeCommand(const TExchange& exchange);
// Refused by the line (any result but ok), changed by a fault rule, or refused by the module (an
// error answer).
bool IsErrorExchange(const TExchange& exchange);
// The kind of the fault rule that changed the exchange ("silent", "checksum"), empty when none did.
std::string FaultKindOf(const TExchange& exchange);

// "time  module  command  result  answer  ms"
std::string ConsoleLine(const TExchange& exchange);
// One JSON object on one line, without the line end; the fields are listed in the README.
std::string JsonLine(const TExchange& exchange);
std::string CsvHeader();
std::string CsvLine(const TExchange& exchange);

// A saved CSV table read back: every row that holds a record; the line numbers of the rows that do
// not (cut short, bytes that are not hex) go to skippedLines. Throws std::runtime_error when the
// text does not begin with CsvHeader().
struct TCsvTraffic {
    std::vector<TExchange> Records;
    std::vector<int> SkippedLines;
};
TCsvTraffic ParseTrafficCsv(const std::string& text);
// The same for a file the user named (a regular file of sane size); throws std::runtime_error naming it.
TCsvTraffic ReadTrafficCsvFile(const std::string& path);

}  // namespace qvs
