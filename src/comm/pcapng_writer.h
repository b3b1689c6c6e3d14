#pragma once

// A capture file in the pcapng format that Wireshark and tshark read: one packet per frame seen on
// the line, with the time it was read and its direction. The frames carry the user link type below,
// which the dissector in dist/wireshark/ claims.

#include <cstdint>
#include <cstdio>
#include <string>

namespace qvs {

// LINKTYPE_USER0: the link type set aside for private protocols.
constexpr std::uint16_t PcapLinkType = 147;

// Seen from the module: a request arrives (inbound), an answer leaves (outbound).
enum class TPcapDirection : std::uint8_t { Unknown = 0, Request = 1, Answer = 2 };

class TPcapngWriter {
public:
    TPcapngWriter() = default;
    ~TPcapngWriter();
    TPcapngWriter(const TPcapngWriter&) = delete;
    TPcapngWriter& operator=(const TPcapngWriter&) = delete;

    // Creates (or truncates) the file and writes its header. False, with Error() saying why, when the
    // file cannot be written.
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    // One packet; timeUs in microseconds since the Unix epoch. False once a write has failed.
    bool Write(const std::string& frame, std::int64_t timeUs, TPcapDirection direction);
    // Pushes what is written to the file, so a reader sees every packet so far.
    bool Flush();
    void Close();
    const std::string& Error() const { return error_; }

private:
    bool Put(const std::string& block);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
};

// The bytes of a whole capture holding the given packets, for tests and small tools.
std::string PcapngHeaderBlocks();
std::string PcapngPacketBlock(const std::string& frame, std::int64_t timeUs, TPcapDirection direction);

}  // namespace qvs
