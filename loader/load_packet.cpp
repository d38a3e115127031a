/*
 * Frames data into load packets and delivers them in lock step with the device. SendLoadPacket
 * builds the packet once through BuildLoadPacket, then writes the same bytes until a one-byte
 * reply settles it; SendEndOfLoad just writes its two bytes.
 */
#include "loader/load_packet.h"

#include "common/exception.h"

#include <algorithm>
#include <cassert>

CLoadPacketBytes BuildLoadPacket(std::uint32_t address, std::span<const std::uint8_t> data) {
    assert(data.size() <= kMaxPacketData);
    CLoadPacketBytes packet;
    auto& bytes = packet.bytes;
    bytes[0] = 'S';
    // Counts what follows it: two address bytes, the data and the checksum, so 27 data bytes give
    // 30.
    bytes[1] = static_cast<std::uint8_t>(data.size() + 3);
    bytes[2] = static_cast<std::uint8_t>(address >> 8);
    bytes[3] = static_cast<std::uint8_t>(address);
    std::ranges::copy(data, bytes.begin() + 4);

    const std::size_t checksumAt = 4 + data.size();
    unsigned sum = 0;
    for (std::size_t i = 0; i < checksumAt; ++i) {
        sum += bytes[i];
    }
    // Makes the whole packet, 'S' included, sum to 0 modulo 256. For no data at 0x0100 the sum is
    // 0x53 + 3 + 1 + 0 = 0x57 and the checksum 0xA9; a sum of 0 gives 0x100, which the cast cuts
    // to 0.
    bytes[checksumAt] = static_cast<std::uint8_t>(0x100u - (sum & 0xFFu));
    packet.size = checksumAt + 1;
    return packet;
}

void SendLoadPacket(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                    std::uint32_t address, std::span<const std::uint8_t> data) {
    const CLoadPacketBytes packet = BuildLoadPacket(address, data);
    for (int sends = 1;; ++sends) {
        write(writeContext, packet.bytes.data(), static_cast<std::int32_t>(packet.size));

        std::uint8_t reply = 0;
        if (read(readContext, &reply, 1, kPacketReplyTimeoutMs) == 0) {
            throw CException("No reply loading firmware. Bad. Aborting.");
        }
        if (reply == 'N') {
            return;
        }
        if (reply != 'R') {
            throw CException("Reply to firmware load packet not understood. Bad. Aborting.");
        }
        // sends includes the first attempt, so the throw comes at the eleventh 'R', after one send
        // and ten repeats.
        if (sends > kMaxPacketRepeats) {
            throw CException("A packet attempt had too many retries. Giving up.");
        }
    }
}

void SendEndOfLoad(CommsWriteFunc write, void* writeContext) {
    static constexpr std::uint8_t kEndOfLoad[] = {'C', 'C'};
    write(writeContext, kEndOfLoad, static_cast<std::int32_t>(sizeof kEndOfLoad));
}
