/*
 * Turns the exchanges a line sees into capture packets. WriteExchangePackets writes the request at
 * the exchange's time and the answer later by its turnaround. OpenPcapCapture wraps one shared
 * writer in a listener that stops writing for good after its first failed flush.
 */
#include "app/pcap_capture.h"

#include <cstdio>
#include <stdexcept>

namespace qvs {

void WriteExchangePackets(TPcapngWriter& writer, const TExchange& exchange) {
    if (!exchange.Request.empty()) writer.Write(exchange.Request, exchange.TimeUs, TPcapDirection::Request);
    if (!exchange.Answer.empty()) {
        // A negative turnaround counts as zero, so the answer never goes before its request; 12 ms
        // puts it 12000 µs after.
        const auto turnaroundUs =
            static_cast<std::int64_t>(exchange.TurnaroundMs < 0 ? 0 : exchange.TurnaroundMs * 1000);
        writer.Write(exchange.Answer, exchange.TimeUs + turnaroundUs, TPcapDirection::Answer);
    }
}

std::function<void(const TExchange&)> OpenPcapCapture(const std::string& path) {
    auto writer = std::make_shared<TPcapngWriter>();
    if (!writer->Open(path)) throw std::runtime_error("cannot write the capture file " + writer->Error());
    return [writer, reported = false](const TExchange& exchange) mutable {
        if (reported) return;
        WriteExchangePackets(*writer, exchange);
        // Flushed at once: a capture read while the run goes on, or after a kill, has every exchange so far.
        if (!writer->Flush()) {
            reported = true;
            std::fprintf(stderr, "qvs-sim: writing the capture file failed: %s; it is no longer written\n",
                         writer->Error().c_str());
        }
    };
}

}  // namespace qvs
