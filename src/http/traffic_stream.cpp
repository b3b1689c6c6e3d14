/*
 * Turns the backend's numbered traffic into Server-Sent Events for one reader. The constructor
 * picks the starting sequence number. Each Next asks for up to Batch exchanges after it and moves
 * it on, and SkipToNewest jumps it forward. Gaps and skipped ranges add to a dropped count, which
 * goes out as its own event only when it has changed.
 */
#include "http/traffic_stream.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qvs {

TTrafficStream::TTrafficStream(TApiBackend& backend, std::optional<std::uint64_t> after) : backend_(backend) {
    if (after) {
        after_ = *after;
    } else {
        const std::uint64_t newest = backend_.TrafficNewest();
        // Without a named number the reader starts Backlog before the newest, so newest 1000 gives
        // 800 and exchanges 801 to 1000 come first, while newest 150 gives 0, which is everything
        // kept.
        after_ = newest > Backlog ? newest - Backlog : 0;
    }
}

QByteArray TTrafficStream::Head() {
    // No length: the body lasts as long as the connection, which ends it.
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/event-stream; charset=utf-8\r\n"
           "Cache-Control: no-store\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Connection: close\r\n"
           "\r\n";
}

QByteArray TTrafficStream::Next() {
    QByteArray out;
    if (!started_) {
        started_ = true;
        out += "retry: 2000\n\n";
    }
    const QJsonArray exchanges = backend_.Traffic(after_, Batch);
    for (const QJsonValue& v : exchanges) {
        const QJsonObject o = v.toObject();
        const auto seq = static_cast<std::uint64_t>(o.value(QLatin1String("seq")).toInteger());
        // A gap is exchanges this reader will never see; numbers start at 1.
        if (seq > after_ + 1) dropped_ += seq - after_ - 1;
        after_ = seq;
        out += "event: exchange\nid: " + QByteArray::number(static_cast<qulonglong>(seq)) +
               "\ndata: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n\n";
    }
    if (dropped_ != reported_) {
        reported_ = dropped_;
        out += "event: dropped\ndata: {\"dropped\":" + QByteArray::number(static_cast<qulonglong>(dropped_)) +
               "}\n\n";
    }
    return out;
}

void TTrafficStream::SkipToNewest() {
    const std::uint64_t newest = backend_.TrafficNewest();
    if (newest > after_) {
        dropped_ += newest - after_;
        after_ = newest;
    }
}

}  // namespace qvs
