/*
 * XOR checksum of a packet's data bytes; Len is clamped so reading never passes the end of Data.
 */
#include "device/packet.h"

#include <algorithm>

namespace qvs {

std::uint8_t PacketChecksum(const TCommPacket& packet) {
    const int len = std::min<int>(packet.Len, PacketDataSize);
    std::uint8_t sum = 0;
    for (int i = 0; i < len; ++i) {
        sum ^= packet.Data[i];
    }
    return sum;
}

}  // namespace qvs
