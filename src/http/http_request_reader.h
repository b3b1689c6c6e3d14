#pragma once

// HTTP/1.x request framing without the socket: bytes in, a request head, then its body. The head
// is handed over before any body byte is taken, so the caller can refuse a request (token, size)
// without reading its body; a body is counted as it arrives and never grows past the limit given.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <optional>

namespace qvs {

struct THttpHead {
    QByteArray Method;
    QByteArray Target;                             // path and query (an absolute form's authority taken off)
    QByteArray Authority;                          // an absolute form's host[:port], else empty
    int Minor = 1;                                 // HTTP/1.<Minor>: 0 or 1
    QList<QPair<QByteArray, QByteArray>> Headers;  // names in lower case, values trimmed
    std::optional<qint64> ContentLength;
    bool Chunked = false;
    bool KeepAlive = true;
    bool ExpectContinue = false;

    // The first header of that name (lower case), empty when absent.
    QByteArray Value(const QByteArray& name) const;
    // host[:port] the request is meant for: the absolute form's authority, else the Host header.
    QByteArray Host() const { return Authority.isEmpty() ? Value("host") : Authority; }
};

class THttpRequestReader {
public:
    static constexpr qsizetype MaxHead = 16 * 1024;

    enum class TState {
        Head,       // reading the request line and headers
        Admitting,  // the head is complete: the caller calls ReadBody() or refuses the request
        Body,       // reading the body
        Done,       // a whole request: Head() and Body(); Reset() for the next one
        Failed,     // malformed or over a limit: ErrorStatus() and ErrorMessage()
    };

    // Takes bytes and returns how many it used; it takes none while Admitting or Done, so what
    // follows a request (the next pipelined one) stays with the caller.
    qsizetype Feed(const char* data, qsizetype size);

    // Goes on to the body, refusing it with 413 once it passes limit bytes.
    void ReadBody(qint64 limit);
    // Ready for the next request on the same connection.
    void Reset();

    TState State() const { return state_; }
    bool Started() const { return state_ != TState::Head || !head_.isEmpty(); }
    const THttpHead& Head() const { return parsed_; }
    const QByteArray& Body() const { return body_; }
    int ErrorStatus() const { return errorStatus_; }
    const QByteArray& ErrorMessage() const { return errorMessage_; }

private:
    void Fail(int status, const char* message);
    void ParseHead();
    qsizetype FeedChunked(const char* data, qsizetype size);
    void Append(const char* data, qsizetype size);

    enum class TChunk { Size, Data, DataEnd, Trailer };
    TState state_ = TState::Head;
    QByteArray head_;
    THttpHead parsed_;
    QByteArray body_;
    qint64 limit_ = 0;
    qint64 remaining_ = 0;  // of the declared body, or of the current chunk
    TChunk chunk_ = TChunk::Size;
    QByteArray line_;  // a chunk-size or trailer line so far
    int errorStatus_ = 0;
    QByteArray errorMessage_;
};

}  // namespace qvs
