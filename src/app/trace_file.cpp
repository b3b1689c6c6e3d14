/*
 * Turns JSON Lines traces back into exchange records, one line at a time. TTraceReader reads raw
 * bytes in 64 KiB blocks from either a file it opened itself or a caller's stream. NextLine splits
 * those bytes into lines, Next numbers each line and hands it to ParseRecord, and every line that
 * fails or passes MaxLine goes to TTraceSkips, which counts it and keeps the first few line
 * numbers. ParseTraceText and ReadTraceFile run a reader to its end; only the file form throws, on
 * a failed open or read.
 */
#include "app/trace_file.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace qvs {

namespace {

// "01 a1 04" back into bytes; false for anything that does not read back the same.
bool HexField(const QJsonObject& record, const char* name, std::string& out) {
    const QJsonValue value = record.value(name);
    // Absent or null leaves out untouched, so the record keeps its default bytes.
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isString()) return false;
    const QByteArray hex = value.toString().toLatin1();
    const QByteArray raw = QByteArray::fromHex(hex);
    // fromHex skips what is not a digit: a field that does not read back whole is refused.
    if (raw.toHex(' ') != hex.toLower()) return false;
    out = raw.toStdString();
    return true;
}

// A whole number field; absent (or null where allowed) keeps fallback. False for any other type.
bool WholeField(const QJsonObject& record, const char* name, bool nullable, std::int64_t& out) {
    const QJsonValue value = record.value(name);
    if (value.isUndefined() || (nullable && value.isNull())) return true;
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    // Past 2^63 a double no longer converts; the writers never come near it.
    if (d != std::floor(d) || std::fabs(d) > 9.0e18) return false;
    out = value.toInteger(static_cast<qint64>(d));
    return true;
}

// True with note set for a gap note, true with e filled for a record, false for a line to skip;
// number is the line number, used as seq when the record has none.
bool ParseRecord(const std::string& line, std::uint64_t number, TExchange& e, bool& note) {
    note = false;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    if (!doc.isObject()) return false;
    const QJsonObject o = doc.object();
    // A writer's note of exchanges it missed: no record, the seq numbers keep the gap.
    if (o.contains("dropped") && !o.contains("seq")) {
        note = true;
        return true;
    }
    // Defaults for absent fields: seq is the line number, module -1, time and result 0.
    std::int64_t seq = static_cast<std::int64_t>(number);
    std::int64_t time = 0;
    std::int64_t module = -1;
    std::int64_t result = 0;
    // Request and Answer go into e before the other checks, so a failed line leaves e part-filled;
    // Next uses a fresh TExchange each line and drops it on false. The ranges keep the int casts
    // below exact.
    if (!HexField(o, "request", e.Request) || !HexField(o, "answer", e.Answer) ||
        !WholeField(o, "seq", false, seq) || seq < 0 || !WholeField(o, "time_us", false, time) ||
        !WholeField(o, "module", true, module) || module < -1 || module > 255 ||
        !WholeField(o, "result", false, result) || result < INT32_MIN || result > INT32_MAX) {
        return false;
    }
    const QJsonValue turnaround = o.value("turnaround_ms");
    if (!turnaround.isUndefined() && !turnaround.isNull() && !turnaround.isDouble()) return false;
    const QJsonValue fault = o.value("fault");
    // Unlike the other fields, a null fault is refused; an absent one becomes an empty string.
    if (!fault.isUndefined() && !fault.isString()) return false;
    e.Seq = static_cast<std::uint64_t>(seq);
    e.TimeUs = time;
    e.Module = static_cast<int>(module);
    e.Result = static_cast<int>(result);
    // A missing or null turnaround becomes -1.
    e.TurnaroundMs = turnaround.isDouble() ? turnaround.toDouble() : -1;
    e.Fault = fault.toString().toStdString();
    return true;
}

}  // namespace

void TTraceSkips::Add(std::uint64_t line) {
    ++Count;
    // Every skip is counted, but only the first MaxNamed line numbers are kept.
    if (Lines.size() < MaxNamed) Lines.push_back(line);
}

std::string TTraceSkips::Text() const {
    if (Count == 0) return {};
    std::string text = std::to_string(Count) +
                       (Count == 1 ? " damaged line skipped (line " : " damaged lines skipped (lines ");
    for (std::size_t i = 0; i < Lines.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(Lines[i]);
    // Example: 12 skips name ten lines and end with ", ..."; one skip uses the singular wording.
    if (Count > Lines.size()) text += ", ...";
    return text + ")";
}

bool TTraceReader::Open(const std::string& path) {
    struct stat info {};
    // Checking with stat before opening refuses a FIFO or device before open could block on it.
    if (::stat(path.c_str(), &info) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    // A device or a pipe may never end, or never hold a line end: a trace is a file.
    if (!S_ISREG(info.st_mode)) {
        error_ = "not a regular file";
        return false;
    }
    file_.open(path, std::ios::binary);
    if (!file_) {
        error_ = std::strerror(errno);
        return false;
    }
    // in_ stays null until here, so NextLine gives no lines when Open failed.
    in_ = &file_;
    return true;
}

bool TTraceReader::NextLine(std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    bool any = false;
    for (;;) {
        if (at_ == end_) {
            // A short read leaves the stream failed, so the next refill stops here; bad() tells a
            // read error from the end.
            if (in_ == nullptr || !*in_) {
                if (in_ != nullptr && in_->bad()) error_ = "reading failed";
                return any;
            }
            in_->read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
            at_ = 0;
            end_ = static_cast<std::size_t>(in_->gcount());
            if (end_ == 0) {
                if (in_->bad()) error_ = "reading failed";
                return any;
            }
        }
        // A last line with no '\n' still comes back once, because any is set.
        any = true;
        const char* from = buffer_.data() + at_;
        const auto* nl = static_cast<const char*>(std::memchr(from, '\n', end_ - at_));
        const std::size_t n = nl == nullptr ? end_ - at_ : static_cast<std::size_t>(nl - from);
        // Example: a 70000-byte line fills one 65536-byte block without a newline and fits, then
        // the next block pushes it past MaxLine. It is cleared and released there, and its
        // remaining bytes are only consumed.
        if (!tooLong && line.size() + n <= MaxLine) {
            line.append(from, n);
        } else if (!tooLong) {
            tooLong = true;
            line.clear();
            line.shrink_to_fit();
        }
        at_ += n;
        if (nl != nullptr) {
            // Steps past the '\n' so the next call starts on the following line.
            ++at_;
            return true;
        }
    }
}

bool TTraceReader::Next(TExchange& record) {
    std::string line;
    bool tooLong = false;
    while (NextLine(line, tooLong)) {
        // Counts every line, blank and too long ones too, so skip numbers and seq fallbacks are
        // the file's 1-based line numbers.
        ++number_;
        if (tooLong) {
            skips_.Add(number_);
            continue;
        }
        // Whitespace-only lines, such as a lone "\r", are neither records nor skips.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        TExchange e;
        bool note = false;
        if (!ParseRecord(line, number_, e, note)) {
            skips_.Add(number_);
            continue;
        }
        if (note) continue;
        record = std::move(e);
        return true;
    }
    return false;
}

std::vector<TExchange> ParseTraceText(const std::string& text, TTraceSkips* skips) {
    std::istringstream in(text);
    TTraceReader reader(in);
    std::vector<TExchange> records;
    TExchange e;
    while (reader.Next(e)) records.push_back(std::move(e));
    if (skips != nullptr) *skips = reader.Skips();
    return records;
}

std::vector<TExchange> ReadTraceFile(const std::string& path, TTraceSkips* skips) {
    TTraceReader reader;
    if (!reader.Open(path)) throw std::runtime_error("cannot read the trace file '" + path + "'");
    std::vector<TExchange> records;
    TExchange e;
    while (reader.Next(e)) records.push_back(std::move(e));
    // A read error mid-file throws, losing the records read so far.
    if (!reader.Error().empty()) throw std::runtime_error("cannot read the trace file '" + path + "'");
    if (skips != nullptr) *skips = reader.Skips();
    return records;
}

}  // namespace qvs
