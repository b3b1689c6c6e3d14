#pragma once

#include <array>
#include <cstdint>

namespace qvs {

constexpr int PacketDataSize = 258;
constexpr int MaxPacketLen = 257;

// A decoded request or answer; Data[0] is the command code or the answer code.
struct TCommPacket {
    std::uint16_t Len = 0;
    std::array<std::uint8_t, PacketDataSize> Data{};
};

// XOR of Data[0..Len-1]; a Len beyond the buffer is cut to it.
std::uint8_t PacketChecksum(const TCommPacket& packet);

}  // namespace qvs
