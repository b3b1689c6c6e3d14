#pragma once

// The traffic as Server-Sent Events: each exchange one "exchange" event whose id is its sequence
// number, and a "dropped" event whenever the count of exchanges this reader will never get grows
// (the line's queue was full, the kept traffic moved past them, or the reader fell behind).

#include <QByteArray>
#include <cstdint>
#include <optional>

#include "http/api_backend.h"

namespace qvs {

class TTrafficStream {
public:
    // Exchanges a new reader gets from before it connected when it names no sequence number.
    static constexpr std::uint64_t Backlog = 200;
    // At most this many exchanges go out per call, so one reader never holds the event loop long.
    static constexpr int Batch = 2000;

    // after: the last sequence number the reader has; none for the newest Backlog exchanges.
    TTrafficStream(TApiBackend& backend, std::optional<std::uint64_t> after);

    // The head that turns a connection into the stream.
    static QByteArray Head();
    // The events since the last call (a retry hint first); empty when there is nothing new.
    QByteArray Next();
    // The reader cannot keep up: everything up to the newest is passed over and counted as dropped.
    void SkipToNewest();
    // A comment line that keeps the connection's proxies and idle timers from closing it.
    static QByteArray KeepAlive() { return ": keep-alive\n\n"; }

    std::uint64_t Dropped() const { return dropped_; }
    std::uint64_t After() const { return after_; }

private:
    TApiBackend& backend_;
    std::uint64_t after_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t reported_ = 0;  // the dropped count the reader was last told
    bool started_ = false;
};

}  // namespace qvs
