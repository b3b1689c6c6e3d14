/*
 * Builds pcapng capture bytes by hand and writes them through a stdio file. Each block is
 * assembled as a string by Put16, Put32 and Option, then wrapped by Block with its type and its
 * total length at both ends. PcapngHeaderBlocks gives the section header and one interface, and
 * PcapngPacketBlock gives one enhanced packet per frame, always on interface 0.
 * TPcapngWriter::Open writes and flushes the header before any packet. The first failed write or
 * flush is kept in error_, and every later Put and Flush then returns false until Open clears it.
 */
#include "comm/pcapng_writer.h"

#include <cerrno>
#include <cstring>

#include "common/output_file.h"

namespace qvs {

namespace {

constexpr std::uint32_t SectionHeaderType = 0x0A0D0D0A;
constexpr std::uint32_t InterfaceType = 0x00000001;
constexpr std::uint32_t EnhancedPacketType = 0x00000006;
constexpr std::uint32_t ByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t OptEnd = 0;
constexpr std::uint16_t OptEpbFlags = 2;
constexpr std::uint16_t OptIfName = 2;
constexpr std::uint32_t FlagInbound = 1;
constexpr std::uint32_t FlagOutbound = 2;

// pcapng is written in the writer's byte order, declared by the magic; every block is little-endian here
// whatever the host, so the file is the same on every machine.
void Put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Pads the whole string, so the caller's string must start at a 4-byte boundary; for example an
// interface body of 8 bytes plus a 4-byte option header and "serial line" (11 bytes) is 23 and
// gets one NUL.
void PadTo4(std::string& out) {
    while (out.size() % 4 != 0) out += '\0';
}

// Type, total length, body, total length again.
std::string Block(std::uint32_t type, const std::string& body) {
    std::string block;
    // The 12 counts the type word and the two length words; every body built here is already
    // padded to a multiple of 4, so the total is too.
    const auto total = static_cast<std::uint32_t>(12 + body.size());
    Put32(block, type);
    Put32(block, total);
    block += body;
    Put32(block, total);
    return block;
}

// The length field holds the unpadded value size; the padding follows the value and is not
// counted.
void Option(std::string& out, std::uint16_t code, const std::string& value) {
    Put16(out, code);
    Put16(out, static_cast<std::uint16_t>(value.size()));
    out += value;
    PadTo4(out);
}

}  // namespace

std::string PcapngHeaderBlocks() {
    std::string shb;
    Put32(shb, ByteOrderMagic);
    Put16(shb, 1);  // version 1.0
    Put16(shb, 0);
    // Both words set give the 64-bit section length of all ones, meaning unknown.
    Put32(shb, 0xFFFFFFFF);  // section length not known in advance
    Put32(shb, 0xFFFFFFFF);

    std::string idb;
    Put16(idb, PcapLinkType);
    Put16(idb, 0);
    Put32(idb, 0);  // no snapshot limit
    // Option codes are read per block type, so this interface-name code can share the value 2 with
    // the packet flags option.
    Option(idb, OptIfName, "serial line");
    Put16(idb, OptEnd);
    Put16(idb, 0);
    return Block(SectionHeaderType, shb) + Block(InterfaceType, idb);
}

std::string PcapngPacketBlock(const std::string& frame, std::int64_t timeUs, TPcapDirection direction) {
    // Microseconds are the interface's default resolution.
    const auto stamp = static_cast<std::uint64_t>(timeUs < 0 ? 0 : timeUs);
    std::string epb;
    Put32(epb, 0);  // interface 0
    // The 64-bit count goes high word first; for example 5000000000 µs is written as 1 and then
    // 705032704.
    Put32(epb, static_cast<std::uint32_t>(stamp >> 32));
    Put32(epb, static_cast<std::uint32_t>(stamp & 0xFFFFFFFF));
    // Captured and original length are the same, since the interface sets no snapshot limit.
    Put32(epb, static_cast<std::uint32_t>(frame.size()));
    Put32(epb, static_cast<std::uint32_t>(frame.size()));
    epb += frame;
    PadTo4(epb);
    // With Unknown no options are written, and the block ends right after the padded frame.
    if (direction != TPcapDirection::Unknown) {
        std::string flags;
        Put32(flags, direction == TPcapDirection::Request ? FlagInbound : FlagOutbound);
        Option(epb, OptEpbFlags, flags);
        Put16(epb, OptEnd);
        Put16(epb, 0);
    }
    return Block(EnhancedPacketType, epb);
}

TPcapngWriter::~TPcapngWriter() { Close(); }

bool TPcapngWriter::Open(const std::string& path) {
    Close();
    path_ = path;
    error_.clear();
    // A refusal stops before fopen, so the file is neither created nor truncated.
    if (const std::string refusal = OutputFileRefusal(path); !refusal.empty()) {
        error_ = path + ": " + refusal;
        return false;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error_ = path + ": " + std::strerror(errno);
        return false;
    }
    // Flushing the header at once lets a reader open a valid, empty capture before the first
    // packet.
    return Put(PcapngHeaderBlocks()) && Flush();
}

bool TPcapngWriter::Put(const std::string& block) {
    // The error check makes the first failure sticky: nothing more is written after it.
    if (file_ == nullptr || !error_.empty()) return false;
    if (std::fwrite(block.data(), 1, block.size(), file_) != block.size()) {
        error_ = path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool TPcapngWriter::Write(const std::string& frame, std::int64_t timeUs, TPcapDirection direction) {
    return Put(PcapngPacketBlock(frame, timeUs, direction));
}

bool TPcapngWriter::Flush() {
    if (file_ == nullptr || !error_.empty()) return false;
    if (std::fflush(file_) != 0) {
        error_ = path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void TPcapngWriter::Close() {
    // Close leaves error_ as it is; only Open clears it.
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace qvs
