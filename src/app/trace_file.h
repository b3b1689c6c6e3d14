#pragma once

// Reading a trace back: the JSON Lines that --trace-file, the traffic window's "save" and the master's
// monitor write, turned into exchange records again. A trace may end torn or hold a line a full disk
// cut short: such lines are skipped and counted, never the end of the reading.

#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "comm/exchange.h"

namespace qvs {

// The damaged lines a reading skipped: how many, and the numbers of the first of them.
struct TTraceSkips {
    static constexpr std::size_t MaxNamed = 10;
    std::uint64_t Count = 0;
    std::vector<std::uint64_t> Lines;

    void Add(std::uint64_t line);
    // "2 damaged lines skipped (lines 4, 9)"; empty when none was.
    std::string Text() const;
};

// One record at a time, so a trace of any size is read in bounded memory. Blank lines and a writer's
// note of exchanges it missed are no records; a line that is not one (not an object, a field of the
// wrong type, request or answer not hex bytes, longer than any record can be) is skipped. Fields a
// record lacks keep their defaults; fields this program does not know are ignored.
class TTraceReader {
public:
    // A line longer than this holds no record this program wrote.
    static constexpr std::size_t MaxLine = 64 * 1024;

    explicit TTraceReader(std::istream& in) : in_(&in) {}
    // Reads the file at path; false when it cannot be opened or is not a regular file, with Error().
    TTraceReader() = default;
    bool Open(const std::string& path);

    // The next record; false at the end, or when reading failed (Error() then says so).
    bool Next(TExchange& record);
    const TTraceSkips& Skips() const { return skips_; }
    const std::string& Error() const { return error_; }

private:
    // The next line without its end; false at the end. A line past MaxLine comes back empty with
    // tooLong set, its bytes never held.
    bool NextLine(std::string& line, bool& tooLong);

    std::ifstream file_;
    std::istream* in_ = nullptr;
    std::uint64_t number_ = 0;
    TTraceSkips skips_;
    std::string error_;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

// Every record of the text, in order; damaged lines are skipped and, when skips is given, counted.
std::vector<TExchange> ParseTraceText(const std::string& text, TTraceSkips* skips = nullptr);
// The same for a file. Throws std::runtime_error naming the file when it cannot be read.
std::vector<TExchange> ReadTraceFile(const std::string& path, TTraceSkips* skips = nullptr);

}  // namespace qvs
