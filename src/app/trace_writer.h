#pragma once

// One reader of the exchange trace that may fall behind: standard output or the trace file. Each has
// its own bounded buffer, emptied by its own thread, so a reader that stops reading costs the main
// thread and the line nothing. What a reader misses is counted and told to that reader where the gap
// is: "… N exchanges not shown" on a console, {"dropped":N} in a JSON Lines file (whose seq numbers
// keep the gap).
//
// OpenTraceFileForAppending opens such a file; the rest of the writer is independent of its fd.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "comm/exchange.h"

namespace qvs {

enum class TTraceForm { Console, JsonLines };

// Opens path for appending, creating it. Refuses what is not a regular file (a FIFO would block the
// start in open) and throws std::runtime_error naming the path and the reason. A last line left
// without its end by a killed run or a full disk is ended first, so the next record starts on a line
// of its own; note then says so for the run log, and is empty otherwise.
int OpenTraceFileForAppending(const std::string& path, std::string& note);

class TTraceWriter {
public:
    // About a second of back-to-back polling of sixteen modules.
    static constexpr std::size_t DefaultCapacity = 16384;

    // Writes to fd, closing it at the end when ownsFd. firstSeq is the first exchange this reader
    // is meant to see: earlier ones are not counted as missed.
    TTraceWriter(int fd, bool ownsFd, TTraceForm form, std::uint64_t firstSeq = 1,
                 std::size_t capacity = DefaultCapacity);
    // Finish with no patience, when it was not called.
    ~TTraceWriter();
    TTraceWriter(const TTraceWriter&) = delete;
    TTraceWriter& operator=(const TTraceWriter&) = delete;

    // Never waits for the reader: with the buffer full the exchange is dropped, and the reader sees
    // the gap when the next one is written.
    void Put(const TExchange& exchange);
    // A line in order with the exchanges (the run log's lines on standard output); dropped and
    // counted as well when the buffer is full.
    void PutText(std::string line);
    // Writes what is buffered for at most patience, then tells the reader of the exchanges missed up
    // to lastSeq and ends the thread. Later calls change nothing.
    void Finish(std::uint64_t lastSeq, std::chrono::milliseconds patience);

    // Waits up to patience for the writer to empty its buffer; gives the exchanges up to lastSeq this
    // reader has missed so far, counting those still unwritten.
    std::uint64_t Settle(std::uint64_t lastSeq, std::chrono::milliseconds patience);

    // Exchanges this reader missed: final once Finish has returned.
    std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::uint64_t TextsDropped() const { return textsDropped_.load(std::memory_order_relaxed); }
    // Writing failed (a full disk): nothing more was written after that. Stable after Finish.
    bool Failed() const { return failed_.load(); }

private:
    struct TText {
        std::string Line;
    };
    using TItem = std::variant<TExchange, TText>;

    void Run();
    // Formats and writes items in chunks of whole lines; false when abandoned or failed.
    bool WriteItems(std::deque<TItem>& items);
    // The line telling the reader of missed exchanges; empty for none.
    std::string GapNote(std::uint64_t missed) const;
    // Waits for the reader until then at most, and never once abandoned.
    bool WriteAll(const std::string& bytes, std::chrono::steady_clock::time_point until);

    const int fd_;
    const bool ownsFd_;
    const TTraceForm form_;
    const std::size_t capacity_;
    bool regularFile_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<TItem> items_;
    bool writing_ = false;  // the thread holds items taken out of items_
    bool finishing_ = false;
    std::uint64_t pendingTexts_ = 0;  // texts dropped since the last one written
    std::atomic<bool> abandon_{false};
    std::atomic<bool> failed_{false};
    bool finished_ = false;

    // The writing thread's own.
    std::uint64_t lastSeq_;                    // the last exchange accounted for: written or noted as missed
    std::atomic<std::uint64_t> accountedSeq_;  // lastSeq_ as far as it has been written
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> textsDropped_{0};

    std::thread thread_;
};

}  // namespace qvs
