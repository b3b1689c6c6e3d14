#pragma once

// Carries the line thread's exchange records to the trace on standard output, the trace file and
// the traffic window. The thread pushes into a bounded queue; the feed takes them out in the main
// thread at most ten times a second, so watching the line never slows it. Standard output and the
// trace file each get a writer thread with a buffer of its own: neither can hold up the main thread,
// and a slow one never costs the other a record.

#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/trace_writer.h"
#include "comm/connection.h"
#include "comm/exchange.h"

namespace qvs {

class TTrafficFeed {
public:
    static constexpr int DrainIntervalMs = 100;
    // Room for a few seconds of back-to-back polling between two drains, and for a busy main thread.
    static constexpr std::size_t QueueCapacity = 1 << 16;

    explicit TTrafficFeed(std::size_t queueCapacity = QueueCapacity);
    ~TTrafficFeed();
    TTrafficFeed(const TTrafficFeed&) = delete;
    TTrafficFeed& operator=(const TTrafficFeed&) = delete;

    // Appends one JSON object a line to path from now on. Throws std::runtime_error naming the path
    // and the reason when it cannot be opened for appending or is not a regular file. A last line
    // cut short by an earlier run is ended first, and StartNotes says so.
    void OpenTraceFile(const std::string& path);
    // Prints one decoded line per exchange on console, or on a writer of its own for standard output
    // when console is null.
    void SetConsole(std::shared_ptr<TTraceWriter> console);
    // For the run log once it has begun.
    const std::vector<std::string>& StartNotes() const { return startNotes_; }
    // Each exchange, after the trace and the file have it, to every listener in turn.
    void AddListener(std::function<void(const TExchange&)> listener) {
        listeners_.push_back(std::move(listener));
    }

    // Installs the recorder on line and starts draining. Call it before the line thread connects;
    // a second call changes nothing.
    void Start(TConnection& line, int intervalMs = DrainIntervalMs);
    // Call before Start: drain only after ActivityReported, not on a clock, so a silent line costs the
    // main thread no wake-ups. For a front end that hears of every exchange through the line reports.
    void DrainAfterActivity() { afterActivity_ = true; }
    // The line reported a state change: exchanges it recorded are drained within one interval.
    void ActivityReported();
    bool Started() const { return started_; }
    // Takes every exchange waiting; also when the line thread has ended, so none is left behind.
    void Drain();

    // Exchanges the line could not hand over (the queue was full): every reader missed them.
    std::uint64_t Dropped() const { return shared_ ? shared_->Queue.Dropped() : 0; }
    // The run log's lines on what each reader missed, none when nothing was; waits a moment for the
    // writers to catch up first.
    std::vector<std::string> ExitLines();
    // Writes what the writers hold, waiting a bounded time for each reader, and ends them.
    void Finish();

    // How long the end of the run waits for each reader: the file is written at disk speed, standard
    // output may have no reader at all.
    static constexpr std::chrono::milliseconds FilePatience{2000};
    static constexpr std::chrono::milliseconds ConsolePatience{100};

private:
    // Shared with the line thread's hook, which keeps it alive for as long as it may be called.
    struct TShared {
        explicit TShared(std::size_t capacity) : Queue(capacity), Recorder(Queue) {}
        TExchangeQueue Queue;
        TExchangeRecorder Recorder;
    };

    // The newest exchange recorded; 0 before Start.
    std::uint64_t LastSeq() const { return shared_ ? shared_->Recorder.LastSeq() : 0; }

    // Made by Start: a feed that nobody starts (a headless run that watches nothing) holds no queue, whose
    // slots are several megabytes.
    std::size_t queueCapacity_;
    std::shared_ptr<TShared> shared_;
    QTimer timer_;
    std::unique_ptr<TTraceWriter> file_;
    std::string filePath_;
    std::shared_ptr<TTraceWriter> console_;
    std::vector<std::string> startNotes_;
    std::vector<std::function<void(const TExchange&)>> listeners_;
    bool started_ = false;
    bool afterActivity_ = false;
};

}  // namespace qvs
