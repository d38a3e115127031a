#pragma once

#include "common/callbacks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// A load packet carries at most 27 data bytes: 'S', length, two address bytes, data, checksum <= 32 bytes.
inline constexpr std::size_t kMaxPacketData = 27;
inline constexpr std::size_t kMaxPacketSize = kMaxPacketData + 5;

// How long the device may take to answer a load packet.
inline constexpr std::int32_t kPacketReplyTimeoutMs = 5000;

// A packet is sent once and repeated at most this many times while the device answers 'R'.
inline constexpr int kMaxPacketRepeats = 10;

struct CLoadPacketBytes {
    std::array<std::uint8_t, kMaxPacketSize> bytes{};
    std::size_t size = 0;
};

// Builds the packet for data at the low 16 bits of address; data holds at most kMaxPacketData bytes.
CLoadPacketBytes BuildLoadPacket(std::uint32_t address, std::span<const std::uint8_t> data);

// Sends one packet and waits for the device to accept it ('N'), repeating it on 'R'.
// Throws CException when the device stays silent, keeps asking for repeats or answers anything else.
void SendLoadPacket(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                    std::uint32_t address, std::span<const std::uint8_t> data);

// Tells the device that the image is complete ("CC"). No reply is awaited.
void SendEndOfLoad(CommsWriteFunc write, void* writeContext);
