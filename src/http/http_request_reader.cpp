/*
 * Frames HTTP/1.x requests from raw bytes in stages. Feed gathers the head until a blank line,
 * ParseHead checks it and stops in Admitting, ReadBody lets the caller set a body limit, and Feed
 * or FeedChunked then fill the body up to Done. Any violation goes through Fail, which leaves the
 * state Failed with a status and message, and Feed then takes no more bytes. head_ holds the raw
 * head and later any trailer lines, so both share the MaxHead bound, and Reset clears all state
 * for the next request on the connection.
 */
#include "http/http_request_reader.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace qvs {

namespace {

// RFC 9110's token characters: what a method and a header name are made of.
bool IsToken(const QByteArray& text) {
    if (text.isEmpty()) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        QByteArray("!#$%&'*+-.^_`|~").contains(c);
        if (!ok) return false;
    }
    return true;
}

// Only ASCII digits, with no sign; empty is refused, so a Content-Length with no value fails.
bool IsDigits(const QByteArray& text) {
    if (text.isEmpty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Bound on one chunk-size or trailer line as gathered in line_, chunk extensions included.
constexpr qsizetype MaxChunkLine = 1024;

}  // namespace

// A linear search that returns the first match; names are stored in lower case and compared
// exactly, so callers pass a lower-case name. A header present with an empty value looks the same
// as an absent one.
QByteArray THttpHead::Value(const QByteArray& name) const {
    for (const auto& [n, v] : Headers) {
        if (n == name) return v;
    }
    return {};
}

// Only records the failure; callers return right after, and Feed's loop stops because it takes
// bytes only in Head and Body.
void THttpRequestReader::Fail(int status, const char* message) {
    state_ = TState::Failed;
    errorStatus_ = status;
    errorMessage_ = message;
}

// Clears head_ too, so the next Feed skips blank lines again before the next request line.
void THttpRequestReader::Reset() {
    state_ = TState::Head;
    head_.clear();
    parsed_ = THttpHead{};
    body_.clear();
    limit_ = remaining_ = 0;
    chunk_ = TChunk::Size;
    line_.clear();
    errorStatus_ = 0;
    errorMessage_.clear();
}

qsizetype THttpRequestReader::Feed(const char* data, qsizetype size) {
    qsizetype used = 0;
    while (used < size) {
        if (state_ == TState::Head) {
            // Empty lines before a request line are skipped, as clients may send one after a body.
            if (head_.isEmpty() && (data[used] == '\r' || data[used] == '\n')) {
                ++used;
                continue;
            }
            // The scan resumes three bytes back so a terminator split across calls is still found:
            // with head_ ending in "\r\n\r" and the next call bringing "\n", the scan starts
            // before that first '\n'.
            const qsizetype from = std::max<qsizetype>(0, head_.size() - 3);
            // At most MaxHead + 4 bytes are held, so the terminator of a head near the bound can
            // still be seen; anything longer without an end is refused below.
            const qsizetype take = std::min(size - used, MaxHead + 4 - head_.size());
            head_.append(data + used, take);
            qsizetype end = -1;
            // A head ends at a '\n' followed by "\n" or "\r\n", so bare-LF line ends are accepted
            // as well as CRLF.
            for (qsizetype i = from; i + 1 < head_.size(); ++i) {
                if (head_[i] != '\n') continue;
                if (head_[i + 1] == '\n') {
                    end = i + 2;
                    break;
                }
                if (head_[i + 1] == '\r' && i + 2 < head_.size() && head_[i + 2] == '\n') {
                    end = i + 3;
                    break;
                }
            }
            if (end < 0) {
                used += take;
                if (head_.size() > MaxHead) Fail(431, "the request head is larger than 16 KiB");
                return used;
            }
            // Bytes appended past the head's end are given back. For example, taking 40 into an
            // empty head_ with the end at 30 counts only 30 as used, and the truncate drops the
            // other 10 so they are fed again as body or stay with the caller.
            used += take - (head_.size() - end);
            head_.truncate(end);
            // ParseHead leaves Admitting or Failed, so the loop stops on its next pass without
            // touching body bytes.
            ParseHead();
        } else if (state_ == TState::Body) {
            if (parsed_.Chunked) {
                used += FeedChunked(data + used, size - used);
            } else {
                // Takes no more than what remains of the declared length; bytes past it belong to
                // the next request and are returned unused.
                const qsizetype take = static_cast<qsizetype>(std::min<qint64>(remaining_, size - used));
                Append(data + used, take);
                used += take;
                remaining_ -= take;
                if (remaining_ == 0) state_ = TState::Done;
            }
        } else {
            break;
        }
    }
    return used;
}

void THttpRequestReader::ParseHead() {
    // Splitting on '\n' and chopping one '\r' handles CRLF and bare-LF heads alike; the closing
    // blank lines become empty entries that are skipped below.
    QList<QByteArray> lines = head_.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }
    // Exactly three parts split on single spaces, so a doubled space or a missing version gives
    // another count and fails.
    const QList<QByteArray> parts = lines.value(0).split(' ');
    if (parts.size() != 3 || !IsToken(parts[0])) return Fail(400, "malformed request line");
    THttpHead& h = parsed_;
    h.Method = parts[0];
    h.Target = parts[1];
    // The absolute form a proxy sends: its authority stands in for Host.
    if (h.Target.size() > 7 && h.Target.left(7).toLower() == "http://") {
        const qsizetype slash = h.Target.indexOf('/', 7);
        h.Authority = h.Target.mid(7, slash < 0 ? -1 : slash - 7);
        h.Target = slash < 0 ? QByteArray("/") : h.Target.mid(slash);
        if (h.Authority.isEmpty() || h.Authority.contains('@')) return Fail(400, "malformed request line");
    }
    if (!h.Target.startsWith('/')) return Fail(400, "malformed request line");
    if (parts[2] == "HTTP/1.1") {
        h.Minor = 1;
    } else if (parts[2] == "HTTP/1.0") {
        h.Minor = 0;
    } else {
        return Fail(400, "unknown HTTP version");
    }
    h.KeepAlive = h.Minor == 1;
    QByteArray transferEncoding;
    bool hasTransferEncoding = false;
    int hosts = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).toLower();
        // A name with blanks or a folded line is how requests get smuggled past other readers.
        if (colon <= 0 || !IsToken(name)) return Fail(400, "malformed header line");
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // A second Content-Length is refused even when it repeats the same figure.
            if (h.ContentLength) return Fail(400, "more than one Content-Length");
            if (!IsDigits(value)) return Fail(400, "Content-Length is not a length");
            // Longer than any limit: the exact figure does not matter.
            h.ContentLength = value.size() > 18 ? std::numeric_limits<qint64>::max() : value.toLongLong();
        } else if (name == "transfer-encoding") {
            // Repeated Transfer-Encoding headers are joined into one list, so chunked sent in two
            // headers becomes "chunked,chunked" and is refused below.
            if (hasTransferEncoding) transferEncoding += ',';
            transferEncoding += value.toLower();
            hasTransferEncoding = true;
        } else if (name == "connection") {
            // close turns persistence off in either version; keep-alive turns it on only for
            // HTTP/1.0.
            for (const QByteArray& option : value.toLower().split(',')) {
                if (option.trimmed() == "close") h.KeepAlive = false;
                if (option.trimmed() == "keep-alive" && h.Minor == 0) h.KeepAlive = true;
            }
        } else if (name == "host") {
            ++hosts;
        } else if (name == "expect") {
            // Only the exact value 100-continue, in any case, sets the flag, and a later Expect
            // header overrides an earlier one.
            h.ExpectContinue = value.toLower() == "100-continue";
        }
        h.Headers.append({name, value});
    }
    // Which site a request is for must be plain: none or two is how requests reach the wrong one.
    if (hosts > 1) return Fail(400, "more than one Host header");
    // HTTP/1.0 may leave Host out; an HTTP/1.1 request needs one even when its target carries an
    // authority.
    if (hosts == 0 && h.Minor == 1) return Fail(400, "an HTTP/1.1 request needs a Host header");
    if (hasTransferEncoding) {
        if (h.ContentLength || h.Minor == 0)
            return Fail(400, "Transfer-Encoding with Content-Length or HTTP/1.0");
        // The coding list must be chunked alone: "gzip, chunked" gets 501.
        if (transferEncoding != "chunked") return Fail(501, "only the chunked transfer coding is understood");
        h.Chunked = true;
    }
    state_ = TState::Admitting;
}

void THttpRequestReader::ReadBody(qint64 limit) {
    // In any other state this does nothing, so it cannot restart a body.
    if (state_ != TState::Admitting) return;
    limit_ = limit;
    if (parsed_.Chunked) {
        state_ = TState::Body;
    } else if (parsed_.ContentLength.value_or(0) > limit) {
        Fail(413, "the body is over the limit");
    } else if (parsed_.ContentLength.value_or(0) == 0) {
        state_ = TState::Done;
    } else {
        remaining_ = *parsed_.ContentLength;
        body_.reserve(static_cast<qsizetype>(remaining_));
        state_ = TState::Body;
    }
}

void THttpRequestReader::Append(const char* data, qsizetype size) { body_.append(data, size); }

qsizetype THttpRequestReader::FeedChunked(const char* data, qsizetype size) {
    qsizetype used = 0;
    // Stops as soon as the body is Done or Failed, leaving a pipelined request's bytes unused.
    while (used < size && state_ == TState::Body) {
        if (chunk_ == TChunk::Data) {
            const qsizetype take = static_cast<qsizetype>(std::min<qint64>(remaining_, size - used));
            Append(data + used, take);
            used += take;
            remaining_ -= take;
            if (remaining_ == 0) chunk_ = TChunk::DataEnd;
            continue;
        }
        const char c = data[used++];
        if (c != '\n') {
            // The returned count includes the refused byte; the comma operator lets Fail and the
            // return share one statement.
            if (line_.size() >= MaxChunkLine) return Fail(400, "a chunk line is too long"), used;
            // After a chunk's data only its line end may follow.
            if (chunk_ == TChunk::DataEnd && c != '\r')
                return Fail(400, "a chunk is longer than its size"), used;
            line_.append(c);
            continue;
        }
        if (line_.endsWith('\r')) line_.chop(1);
        const QByteArray line = line_;
        line_.clear();
        switch (chunk_) {
            case TChunk::Size: {
                const qsizetype semicolon = line.indexOf(';');
                const QByteArray hex = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
                // At most 15 hex digits keeps the value within qint64; extensions after ';' are
                // ignored.
                bool ok = hex.size() <= 15 && !hex.isEmpty();
                for (char h : hex) ok = ok && std::isxdigit(static_cast<unsigned char>(h));
                if (!ok) return Fail(400, "malformed chunk size"), used;
                const qint64 n = hex.toLongLong(nullptr, 16);
                // Each chunk is checked against what the limit leaves before its data is read:
                // with a limit of 100 and 90 bytes so far, a chunk of "10" (16 bytes) fails with
                // 413.
                if (n > limit_ - body_.size()) return Fail(413, "the body is over the limit"), used;
                if (n == 0) {
                    chunk_ = TChunk::Trailer;
                } else {
                    remaining_ = n;
                    chunk_ = TChunk::Data;
                }
                break;
            }
            // A line end after a chunk's data leads back to the next size line.
            case TChunk::DataEnd:
                chunk_ = TChunk::Size;
                break;
            case TChunk::Trailer:
                if (line.isEmpty()) {
                    state_ = TState::Done;
                } else {
                    // Trailer fields are read past and dropped, within the head's bound.
                    head_.append(line);
                    // head_ still holds the request's head, so the head and its trailers together
                    // stay within MaxHead.
                    if (head_.size() > MaxHead)
                        return Fail(431, "the request head is larger than 16 KiB"), used;
                }
                break;
            case TChunk::Data:
                break;
        }
    }
    return used;
}

}  // namespace qvs
