#include "app/trace_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "app/traffic_format.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qvs {

namespace {

// Whole lines up to a pipe's atomic write: a pipe with room for one chunk takes it at once, and a kill
// between two writes never leaves a record torn.
constexpr std::size_t ChunkSize = 4096;
// How often a writer waiting for its reader looks whether it should give up.
constexpr int WaitSliceMs = 50;

}  // namespace

int OpenTraceFileForAppending(const std::string& path, std::string& note) {
    note.clear();
    auto fail = [&](const std::string& reason) -> int {
        throw std::runtime_error("cannot write the trace file '" + path + "': " + reason);
    };
#ifndef _WIN32
    // O_NONBLOCK: a FIFO without a reader fails at once instead of holding the start in open().
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno == ENXIO ? "not a regular file" : std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        ::close(fd);
        return fail(S_ISREG(info.st_mode) ? std::strerror(error) : "not a regular file");
    }
    ::fcntl(fd, F_SETFL, O_APPEND);
    if (info.st_size > 0) {
        char last = '\n';
        const int readFd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (readFd >= 0) {
            if (::pread(readFd, &last, 1, info.st_size - 1) != 1) last = '\n';
            ::close(readFd);
        }
        if (last != '\n') {
            if (::write(fd, "\n", 1) != 1) {
                const int error = errno;
                ::close(fd);
                return fail(std::strerror(error));
            }
            note = "TraceFile  : the last line of " + path +
                   " had been cut short; it was ended before appending";
        }
    }
    return fd;
#else
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return fail(std::strerror(errno));
    return fd;
#endif
}

TTraceWriter::TTraceWriter(int fd, bool ownsFd, TTraceForm form, std::uint64_t firstSeq, std::size_t capacity)
    : fd_(fd),
      ownsFd_(ownsFd),
      form_(form),
      capacity_(capacity == 0 ? 1 : capacity),
      lastSeq_(firstSeq - 1),
      accountedSeq_(firstSeq - 1) {
#ifndef _WIN32
    struct stat info {};
    regularFile_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
#endif
    thread_ = std::thread([this] { Run(); });
}

TTraceWriter::~TTraceWriter() {
    // Nothing is known of exchanges after the last one put: none is counted as missed.
    Finish(0, std::chrono::milliseconds(0));
}

void TTraceWriter::Put(const TExchange& exchange) {
    std::lock_guard lock(mutex_);
    if (finishing_ || items_.size() >= capacity_) return;  // the gap tells the reader
    items_.emplace_back(exchange);
    if (items_.size() == 1) wake_.notify_one();
}

void TTraceWriter::PutText(std::string line) {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    if (items_.size() >= capacity_) {
        ++pendingTexts_;
        textsDropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    items_.emplace_back(TText{std::move(line)});
    if (items_.size() == 1) wake_.notify_one();
}

void TTraceWriter::Finish(std::uint64_t lastSeq, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    {
        std::unique_lock lock(mutex_);
        if (finished_) return;
        finished_ = true;
        finishing_ = true;
        wake_.notify_one();
        if (!idle_.wait_for(lock, patience, [&] { return items_.empty() && !writing_; })) {
            abandon_ = true;
        }
    }
    thread_.join();
    // The thread has ended: what it did not write is missing for this reader too.
    const std::uint64_t missed = lastSeq > lastSeq_ ? lastSeq - lastSeq_ : 0;
    std::string note = GapNote(missed);
    dropped_.fetch_add(missed, std::memory_order_relaxed);
    lastSeq_ += missed;
    accountedSeq_.store(lastSeq_);
    {
        std::lock_guard lock(mutex_);
        if (pendingTexts_ > 0 && form_ == TTraceForm::Console) {
            note += "… " + std::to_string(pendingTexts_) + " log lines not shown\n";
        }
        items_.clear();
    }
    // A last word for a reader that still takes it, within the same patience.
    if (!note.empty()) WriteAll(note, abandon_ ? std::chrono::steady_clock::now() : until);
    if (ownsFd_) ::close(fd_);
}

std::uint64_t TTraceWriter::Settle(std::uint64_t lastSeq, std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    if (!finished_) idle_.wait_for(lock, patience, [&] { return items_.empty() && !writing_; });
    const std::uint64_t accounted = accountedSeq_.load();
    return dropped_.load(std::memory_order_relaxed) + (lastSeq > accounted ? lastSeq - accounted : 0);
}

void TTraceWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !items_.empty() || finishing_; });
        if (items_.empty()) break;
        std::deque<TItem> items;
        items.swap(items_);
        std::string textNote;
        if (pendingTexts_ > 0 && form_ == TTraceForm::Console) {
            textNote = "… " + std::to_string(pendingTexts_) + " log lines not shown";
            pendingTexts_ = 0;
        }
        writing_ = true;
        lock.unlock();
        if (!textNote.empty()) items.emplace_front(TText{std::move(textNote)});
        const bool ok = WriteItems(items);
        lock.lock();
        writing_ = false;
        if (!ok) {
            // The rest is never written; Finish counts it as missed.
            items_.clear();
            idle_.notify_all();
            if (abandon_ || finishing_) break;
            continue;
        }
        if (items_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

std::string TTraceWriter::GapNote(std::uint64_t missed) const {
    if (missed == 0) return {};
    if (form_ == TTraceForm::Console) return "… " + std::to_string(missed) + " exchanges not shown\n";
    return "{\"dropped\":" + std::to_string(missed) + "}\n";
}

bool TTraceWriter::WriteItems(std::deque<TItem>& items) {
    if (failed_) return false;
    // Chunks of whole lines, each written in one piece. What a chunk accounts for (its exchanges and
    // the gaps it notes) counts only once it is written; an unwritten one is left to Finish's gap.
    std::string chunk;
    std::uint64_t cursor = lastSeq_;
    std::uint64_t missed = 0;
    auto flush = [&] {
        if (chunk.empty()) return true;
        if (!WriteAll(chunk, std::chrono::steady_clock::time_point::max())) return false;
        lastSeq_ = cursor;
        dropped_.fetch_add(missed, std::memory_order_relaxed);
        accountedSeq_.store(cursor);
        chunk.clear();
        missed = 0;
        return true;
    };
    for (TItem& item : items) {
        std::string piece;
        std::uint64_t pieceSeq = cursor;
        std::uint64_t pieceMissed = 0;
        if (auto* text = std::get_if<TText>(&item)) {
            piece = std::move(text->Line);
        } else {
            const TExchange& exchange = std::get<TExchange>(item);
            if (exchange.Seq <= cursor) continue;
            pieceMissed = exchange.Seq - cursor - 1;
            piece = GapNote(pieceMissed);
            piece += form_ == TTraceForm::Console ? ConsoleLine(exchange) : JsonLine(exchange);
            pieceSeq = exchange.Seq;
        }
        piece += '\n';
        if (!chunk.empty() && chunk.size() + piece.size() > ChunkSize && !flush()) return false;
        chunk += piece;
        cursor = pieceSeq;
        missed += pieceMissed;
    }
    return flush();
}

bool TTraceWriter::WriteAll(const std::string& bytes, std::chrono::steady_clock::time_point until) {
    if (failed_) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
#ifndef _WIN32
        // A reader that takes nothing must not hold this thread in write() past the end of the run.
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, WaitSliceMs);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) {
            if (abandon_ || std::chrono::steady_clock::now() >= until) return false;
            continue;
        }
        // A regular file takes each chunk in one write, so a kill never tears a record.
        const std::size_t size =
            regularFile_ ? bytes.size() - done : std::min(bytes.size() - done, ChunkSize);
        const ssize_t n = ::write(fd_, bytes.data() + done, size);
#else
        // Windows has no non-blocking pipe writes to bound; the console and files take what they are given.
        static_cast<void>(until);
        const int n = ::_write(fd_, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
#endif
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            if (!failed_.exchange(true) && form_ == TTraceForm::JsonLines) {
                std::fprintf(stderr, "qvs-sim: writing the trace file failed: %s; it is no longer written\n",
                             std::strerror(errno));
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace qvs
