#include "app/traffic_feed.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "app/traffic_format.h"
#include "comm/connection.h"

namespace qvs {

TTrafficFeed::TTrafficFeed(std::size_t queueCapacity) : shared_(std::make_shared<TShared>(queueCapacity)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Drain(); });
}

TTrafficFeed::~TTrafficFeed() {
    timer_.stop();
    if (file_ != nullptr) std::fclose(file_);
}

void TTrafficFeed::OpenTraceFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "ae");
    if (file == nullptr) {
        throw std::runtime_error("cannot write the trace file '" + path + "': " + std::strerror(errno));
    }
    if (file_ != nullptr) std::fclose(file_);
    file_ = file;
    filePath_ = path;
    fileFailed_ = false;
}

void TTrafficFeed::SetConsole(std::function<void(const std::string&)> print) {
    if (!print) {
        print = [](const std::string& line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        };
    }
    console_ = std::move(print);
}

void TTrafficFeed::Start(int intervalMs) {
    if (started_) return;
    started_ = true;
    // The hook owns what it writes into, so a line thread that outlives the feed never writes into
    // freed memory.
    std::shared_ptr<TShared> shared = shared_;
    SetTraceHook([shared](TTraceEvent event, const std::string& bytes, int result) {
        if (event == TTraceEvent::Received) {
            shared->Recorder.Received(bytes, result);
        } else {
            shared->Recorder.Sent(bytes, result);
        }
    });
    timer_.setInterval(intervalMs);
    // Each drain then waits for the next report; the line thread records an exchange before it reports.
    timer_.setSingleShot(afterActivity_);
    if (!afterActivity_) timer_.start();
}

void TTrafficFeed::ActivityReported() {
    if (started_ && !timer_.isActive() && !shared_->Queue.Empty()) timer_.start();
}

void TTrafficFeed::Drain() {
    TExchange exchange;
    bool any = false;
    while (shared_->Queue.Pop(exchange)) {
        any = true;
        if (console_) console_(ConsoleLine(exchange));
        if (file_ != nullptr && !fileFailed_) {
            const std::string line = JsonLine(exchange) + '\n';
            if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) ReportFileFailure();
        }
        for (const auto& listener : listeners_) listener(exchange);
    }
    if (!any) return;
    if (file_ != nullptr && !fileFailed_ && std::fflush(file_) != 0) ReportFileFailure();
    if (console_) std::fflush(stdout);
}

// Said once on standard error: the run goes on, but the file is no longer complete.
void TTrafficFeed::ReportFileFailure() {
    if (fileFailed_) return;
    fileFailed_ = true;
    std::fprintf(stderr, "qvs-sim: writing the trace file '%s' failed: %s; it is no longer written\n",
                 filePath_.c_str(), std::strerror(errno));
}

}  // namespace qvs
