#pragma once

// What the traffic window shows, without the widgets: the last exchanges (bounded), the filter and
// the rows it lets through, the counters, and saving what is shown.

#include <cstdint>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "comm/exchange.h"

namespace qvs {

struct TTrafficFilter {
    static constexpr int OtherModules = -2;
    // Address byte, -1 for every module, OtherModules for every address byte not in OnLine: a
    // master that polls addresses nobody answers to.
    int Module = -1;
    std::vector<int> OnLine;
    int Command = -1;  // command code, -1 for every command
    bool ErrorsOnly = false;
    std::string Text;  // matched, case-insensitively, against the decoded texts and the bytes in hex

    bool Matches(const TExchange& exchange) const;
};

struct TTrafficCounters {
    std::uint64_t Exchanges = 0;
    std::uint64_t Answered = 0;
    std::map<int, std::uint64_t> PerResult;
    std::map<int, std::uint64_t> PerCommand;  // -1 for requests that were not taken in
    std::map<std::string, std::uint64_t> PerFault;  // exchanges a fault rule changed, by its kind
    // Exchanges that never arrived here: the gaps in their seq numbers (the line's queue was full).
    std::uint64_t Missed = 0;
};

enum class TTrafficFormat { JsonLines, Csv };

// A save that failed: the path and the system's error code, for a message in the window's language.
struct TTrafficSaveError : std::runtime_error {
    TTrafficSaveError(const std::string& path, int code);
    std::string Path;
    int Code = 0;
};

class TTrafficLog {
public:
    static constexpr std::size_t DefaultLimit = 100000;
    // Long requests (line garbage) would make the record limit alone worth far more memory: a
    // hundred thousand ordinary exchanges take about 17 MB.
    static constexpr std::size_t DefaultByteLimit = std::size_t{32} << 20;

    explicit TTrafficLog(std::size_t limit = DefaultLimit, std::size_t byteLimit = DefaultByteLimit)
        : limit_(limit), byteLimit_(byteLimit) {}

    // Keeps exchange; beyond the limit of records or bytes the oldest go and are counted as dropped
    // (the newest is always kept). While paused the exchange is held (within the same limits) and
    // taken in on resume.
    void Add(const TExchange& exchange);
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    // Forgets every exchange, the counters and the dropped count.
    void Clear();
    // Shows exchanges read from a trace file in place of the line's: clears, keeps them (the newest
    // up to the limit) and pauses, so the line's exchanges are held until resumed and come after them.
    void Load(const std::vector<TExchange>& exchanges);

    void SetFilter(const TTrafficFilter& filter);
    const TTrafficFilter& Filter() const { return filter_; }

    // The rows the filter lets through, oldest first.
    std::size_t ShownCount() const { return shown_.size(); }
    const TExchange& Shown(std::size_t row) const;
    // Running number of a shown row, which stays with its exchange while older ones go.
    std::uint64_t ShownIndex(std::size_t row) const { return shown_.at(row); }
    // How many shown rows have a running number up to index.
    std::size_t ShownUpTo(std::uint64_t index) const;

    std::size_t Kept() const { return kept_.size(); }
    // What the kept exchanges hold, as the byte limit counts it.
    std::size_t KeptBytes() const { return keptBytes_; }
    static std::size_t Footprint(const TExchange& exchange);
    // Exchanges not kept: the oldest ones beyond the limit and the ones that never arrived.
    std::uint64_t Dropped() const { return dropped_ + counters_.Missed; }
    const TTrafficCounters& Counters() const { return counters_; }
    // Exchanges in the last second before the newest one.
    double PollsPerSecond() const;
    // Every module address and command code seen, for the filter choices.
    const std::map<int, std::uint64_t>& Modules() const { return modules_; }

    // "Razmena: 10  Odgovoreno: 9  U sekundi: 50  Odbačeno: 0"
    std::string CountersText() const;
    // "ok 9, checksum error 1, fault silent 2" and "0x51 5, 0x22 4"
    std::string ResultCountsText() const;
    std::string CommandCountsText() const;

    // Writes the rows shown. Throws TTrafficSaveError naming the path when it cannot be written.
    void SaveShown(const std::string& path, TTrafficFormat format) const;

private:
    void Keep(const TExchange& exchange);

    std::size_t limit_;
    std::size_t byteLimit_;
    std::size_t keptBytes_ = 0;
    std::size_t heldBytes_ = 0;
    bool paused_ = false;
    std::deque<TExchange> held_;
    std::deque<TExchange> kept_;
    std::uint64_t firstIndex_ = 0;     // running index of kept_.front()
    std::deque<std::uint64_t> shown_;  // running indexes of the rows shown
    TTrafficFilter filter_;
    TTrafficCounters counters_;
    std::map<int, std::uint64_t> modules_;
    std::uint64_t dropped_ = 0;
    std::uint64_t lastSeq_ = 0;  // kept by Clear: the gap is measured from the last one seen
};

}  // namespace qvs
