#pragma once

// --pcap-file: every exchange the line saw, as packets of a pcapng capture for Wireshark: the request
// as read (inbound) and the answer as written (outbound), each at its own time.

#include <functional>
#include <memory>
#include <string>

#include "comm/exchange.h"
#include "comm/pcapng_writer.h"

namespace qvs {

void WriteExchangePackets(TPcapngWriter& writer, const TExchange& exchange);

// A traffic listener that writes into a capture file it opens at path; throws std::runtime_error
// naming the path when the file cannot be written. A write that fails later is reported once on
// standard error and the capture stops there.
std::function<void(const TExchange&)> OpenPcapCapture(const std::string& path);

}  // namespace qvs
