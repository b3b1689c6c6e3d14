/*
 * Keeps the traffic window's state: a bounded deque of exchanges, and beside it the running
 * indexes of the ones the filter lets through. Every way into kept_ goes through Keep, which
 * updates the counters and trims the oldest records by count and bytes. While paused, Add parks
 * exchanges in held_ under the same limits, and resuming feeds them to Keep in order. A running
 * index is firstIndex_ plus the position in kept_, so a shown row keeps its number while older
 * ones go. Clear advances firstIndex_, so indexes never repeat.
 */
#include "app/traffic_log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "app/headless.h"
#include "app/traffic_format.h"
#include "comm/frame.h"

namespace qvs {

namespace {

std::string Lower(std::string text) {
    // Characters go through unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool TTrafficFilter::Matches(const TExchange& exchange) const {
    // OtherModules is negative, so only the OnLine test applies to it; a frame without an address
    // (-1) passes unless -1 is listed.
    if (Module >= 0 && exchange.Module != Module) return false;
    if (Module == OtherModules && std::find(OnLine.begin(), OnLine.end(), exchange.Module) != OnLine.end())
        return false;
    if (Command >= 0 && ExchangeCommand(exchange) != Command) return false;
    if (ErrorsOnly && !IsErrorExchange(exchange)) return false;
    // The text test comes last because it builds every decoded text.
    if (Text.empty()) return true;
    const TExchangeText t = DescribeExchange(exchange);
    // Fields are joined by line ends, so a search without a line end cannot match across two
    // fields. Both sides are lowercased.
    const std::string all = Lower(t.Module + '\n' + t.Command + '\n' + t.Result + '\n' + t.Answer + '\n' +
                                  HexBytes(exchange.Request) + '\n' + HexBytes(exchange.Answer) + '\n' +
                                  exchange.Fault);
    return all.find(Lower(Text)) != std::string::npos;
}

void TTrafficLog::Add(const TExchange& exchange) {
    // Gaps are counted even while paused: with lastSeq_ 5, seq 9 counts 3 missed. An older or
    // repeated seq counts nothing and leaves lastSeq_ as it was.
    if (exchange.Seq > lastSeq_ + 1) counters_.Missed += exchange.Seq - lastSeq_ - 1;
    if (exchange.Seq > lastSeq_) lastSeq_ = exchange.Seq;
    if (!paused_) return Keep(exchange);
    held_.push_back(exchange);
    heldBytes_ += Footprint(exchange);
    // The size() > 1 test keeps the newest exchange even when it alone is over the byte limit;
    // held exchanges trimmed here also count as dropped.
    while (held_.size() > 1 && (held_.size() > limit_ || heldBytes_ > byteLimit_)) {
        heldBytes_ -= Footprint(held_.front());
        held_.pop_front();
        ++dropped_;
    }
}

std::size_t TTrafficLog::Footprint(const TExchange& exchange) {
    // Counts the string contents, not their capacity, so it is the measure the byte limit uses,
    // not exact memory.
    return sizeof(TExchange) + exchange.Request.size() + exchange.Answer.size() + exchange.Fault.size();
}

void TTrafficLog::SetPaused(bool paused) {
    paused_ = paused;
    if (paused_) return;
    // Held exchanges go through Keep in arrival order, so the kept limits may drop some of them
    // again.
    for (const auto& exchange : held_) Keep(exchange);
    held_.clear();
    heldBytes_ = 0;
}

std::size_t TTrafficLog::ShownUpTo(std::uint64_t index) const {
    // shown_ is ascending, so upper_bound counts the indexes not above index: {3, 7, 9} with index
    // 7 gives 2.
    return static_cast<std::size_t>(std::upper_bound(shown_.begin(), shown_.end(), index) - shown_.begin());
}

void TTrafficLog::Keep(const TExchange& exchange) {
    ++counters_.Exchanges;
    if (!exchange.Answer.empty()) ++counters_.Answered;
    ++counters_.PerResult[exchange.Result];
    // Requests that were not taken in are counted under -1.
    ++counters_.PerCommand[ExchangeCommand(exchange)];
    if (!exchange.Fault.empty()) ++counters_.PerFault[FaultKindOf(exchange)];
    ++modules_[exchange.Module];

    kept_.push_back(exchange);
    keptBytes_ += Footprint(exchange);
    // The new record's running index is taken before trimming, while it is still at the back.
    if (filter_.Matches(exchange)) shown_.push_back(firstIndex_ + kept_.size() - 1);
    while (kept_.size() > 1 && (kept_.size() > limit_ || keptBytes_ > byteLimit_)) {
        keptBytes_ -= Footprint(kept_.front());
        kept_.pop_front();
        ++firstIndex_;
        ++dropped_;
        // shown_ is ascending and each trimmed record is dropped once, so at most the front entry
        // can fall below firstIndex_.
        if (!shown_.empty() && shown_.front() < firstIndex_) shown_.pop_front();
    }
}

void TTrafficLog::Load(const std::vector<TExchange>& exchanges) {
    Clear();
    // Keep does not look at paused_, so the loaded records are kept; pausing only makes later live
    // exchanges wait in held_.
    paused_ = true;
    for (const auto& exchange : exchanges) Keep(exchange);
}

void TTrafficLog::Clear() {
    // Advanced past the forgotten records, so indexes given after Clear never match old ones; the
    // filter is kept.
    firstIndex_ += kept_.size();
    kept_.clear();
    held_.clear();
    keptBytes_ = heldBytes_ = 0;
    shown_.clear();
    counters_ = {};
    modules_.clear();
    dropped_ = 0;
}

void TTrafficLog::SetFilter(const TTrafficFilter& filter) {
    filter_ = filter;
    shown_.clear();
    // Rebuilt over every kept record, in order, so shown_ stays ascending.
    for (std::size_t i = 0; i < kept_.size(); ++i) {
        if (filter_.Matches(kept_[i])) shown_.push_back(firstIndex_ + i);
    }
}

// at() throws std::out_of_range for a row past ShownCount.
const TExchange& TTrafficLog::Shown(std::size_t row) const { return kept_.at(shown_.at(row) - firstIndex_); }

double TTrafficLog::PollsPerSecond() const {
    if (kept_.empty()) return 0;
    // Counts back from the newest while a time is inside the second before it. With times 0, 0.5,
    // 1.0 and 1.2 s, the window starts at 0.2 s and the count is 3.
    const std::int64_t since = kept_.back().TimeUs - 1'000'000;
    std::size_t count = 0;
    for (auto it = kept_.rbegin(); it != kept_.rend() && it->TimeUs > since; ++it) ++count;
    return static_cast<double>(count);
}

std::string TTrafficLog::CountersText() const {
    char text[160];
    // The dropped figure includes the missed exchanges, as Dropped() does.
    std::snprintf(text, sizeof text, "Razmena: %llu  Odgovoreno: %llu  U sekundi: %.0f  Odbačeno: %llu",
                  static_cast<unsigned long long>(counters_.Exchanges),
                  static_cast<unsigned long long>(counters_.Answered), PollsPerSecond(),
                  static_cast<unsigned long long>(Dropped()));
    return text;
}

std::string TTrafficLog::ResultCountsText() const {
    std::string text;
    for (const auto& [code, count] : counters_.PerResult) {
        // std::map keeps the result codes, and then the fault kinds, in ascending order.
        text += (text.empty() ? "" : ", ") + ResultText(code) + " " + std::to_string(count);
    }
    for (const auto& [kind, count] : counters_.PerFault) {
        text += std::string(text.empty() ? "" : ", ") + "fault " + kind + " " + std::to_string(count);
    }
    return text;
}

std::string TTrafficLog::CommandCountsText() const {
    std::string text;
    for (const auto& [code, count] : counters_.PerCommand) {
        char name[8];
        // Negative codes print as "-"; the rest as their low byte in hex.
        std::snprintf(name, sizeof name, "0x%02X", code & 0xFF);
        text += (text.empty() ? "" : ", ") + (code < 0 ? std::string("-") : std::string(name)) + " " +
                std::to_string(count);
    }
    return text;
}

TTrafficSaveError::TTrafficSaveError(const std::string& path, int code)
    : std::runtime_error("cannot write '" + path + "': " + std::strerror(code)), Path(path), Code(code) {}

void TTrafficLog::SaveShown(const std::string& path, TTrafficFormat format) const {
    // The "e" flag asks glibc to open the file close-on-exec.
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (file == nullptr) {
        throw TTrafficSaveError(path, errno);
    }
    bool ok = true;
    auto put = [&](const std::string& line) {
        // Once a write fails, ok short-circuits and nothing more is written.
        ok = ok && std::fputs(line.c_str(), file) >= 0 && std::fputc('\n', file) != EOF;
    };
    if (format == TTrafficFormat::Csv) put(CsvHeader());
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        put(format == TTrafficFormat::Csv ? CsvLine(Shown(row)) : JsonLine(Shown(row)));
    }
    // errno is taken before fclose, which could change it; when it is zero, the error from fclose
    // is used.
    const int savedErrno = errno;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        throw TTrafficSaveError(path, savedErrno ? savedErrno : errno);
    }
}

}  // namespace qvs
