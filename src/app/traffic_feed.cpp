/*
 * The main-thread side of the trace. Start gives the line a hook that records each sent and
 * received frame into a queue shared with it. A QTimer, either periodic or one-shot and restarted
 * by ActivityReported, runs Drain, which pops each exchange and hands it to the console writer,
 * the file writer and then the listeners. ExitLines and Finish use the recorder's last seq, so
 * each writer can account for exchanges it never received.
 */
#include "app/traffic_feed.h"

#include "app/traffic_format.h"
#include "comm/connection.h"

namespace qvs {

TTrafficFeed::TTrafficFeed(std::size_t queueCapacity) : queueCapacity_(queueCapacity) {
    // Drain returns at once until Start has made shared_.
    QObject::connect(&timer_, &QTimer::timeout, [this] { Drain(); });
}

TTrafficFeed::~TTrafficFeed() {
    // Stopping the timer first keeps Drain from running during teardown.
    timer_.stop();
    Finish();
}

void TTrafficFeed::OpenTraceFile(const std::string& path) {
    std::string note;
    const int fd = OpenTraceFileForAppending(path, note);
    // A reopen ends the old writer with FilePatience; the new one starts at LastSeq()+1, so it
    // counts no earlier exchange as missed.
    if (file_) file_->Finish(LastSeq(), FilePatience);
    file_ = std::make_unique<TTraceWriter>(fd, true, TTraceForm::JsonLines, LastSeq() + 1);
    filePath_ = path;
    if (!note.empty()) startNotes_.push_back(note);
}

void TTrafficFeed::SetConsole(std::shared_ptr<TTraceWriter> console) {
    if (!console) {
        // fd 1 is standard output; it is not owned, so it is never closed.
        console = std::make_shared<TTraceWriter>(1, false, TTraceForm::Console, LastSeq() + 1);
    }
    console_ = std::move(console);
}
void TTrafficFeed::Start(TConnection& line, int intervalMs) {
    if (started_) return;
    started_ = true;
    shared_ = std::make_shared<TShared>(queueCapacity_);
    // The hook owns what it writes into, so a line thread that outlives the feed never writes into
    // freed memory.
    std::shared_ptr<TShared> shared = shared_;
    line.SetTraceHook(
        [shared](TTraceEvent event, const std::string& bytes, int result, const TFaultMark* fault) {
            if (event == TTraceEvent::Received) {
                shared->Recorder.Received(bytes, result);
            } else {
                shared->Recorder.Sent(bytes, result, fault);
            }
        });
    timer_.setInterval(intervalMs);
    // Each drain then waits for the next report; the line thread records an exchange before it reports.
    timer_.setSingleShot(afterActivity_);
    // In after-activity mode only ActivityReported starts the one-shot timer, and only when the
    // queue holds something.
    if (!afterActivity_) timer_.start();
}

void TTrafficFeed::ActivityReported() {
    // The isActive check keeps a burst of reports from restarting the timer and putting the drain
    // off.
    if (started_ && shared_ && !timer_.isActive() && !shared_->Queue.Empty()) timer_.start();
}

void TTrafficFeed::Drain() {
    if (!shared_) return;
    TExchange exchange;
    while (shared_->Queue.Pop(exchange)) {
        if (console_) console_->Put(exchange);
        if (file_) file_->Put(exchange);
        for (const auto& listener : listeners_) listener(exchange);
    }
}

std::vector<std::string> TTrafficFeed::ExitLines() {
    // Draining first hands the writers every queued exchange before Settle measures their gaps.
    Drain();
    const std::uint64_t last = LastSeq();
    std::vector<std::string> lines;
    auto say = [&](std::uint64_t missed, const std::string& where) {
        if (missed == 0) return;
        lines.push_back("Trace      : " + std::to_string(missed) + " of " + std::to_string(last) +
                        " exchanges " + where);
    };
    // Exchanges dropped from the queue were missed by every reader.
    say(Dropped(), "were not passed on from the line (its queue was full)");
    if (console_) say(console_->Settle(last, ConsolePatience), "not shown on standard output");
    if (file_) {
        say(file_->Settle(last, FilePatience), "not written to the trace file " + filePath_);
    }
    return lines;
}

void TTrafficFeed::Finish() {
    const std::uint64_t last = LastSeq();
    // Each writer gets its own patience, so ending can take up to 2000 + 100 = 2100 ms.
    if (file_) file_->Finish(last, FilePatience);
    if (console_) console_->Finish(last, ConsolePatience);
}

}  // namespace qvs
