#pragma once

#include "common/callbacks.h"
#include "loader/image_check_options.h"
#include "loader/image_format.h"
#include "loader/load_packet.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <vector>

// Everything the loader will send for an image, checked.
struct CImagePlan {
    struct CPacket {
        std::uint16_t address = 0;
        std::uint8_t length = 0;
        std::uint8_t percent = 0; // progress to report before this packet is sent
        std::array<std::uint8_t, kMaxPacketData> data{};

        std::span<const std::uint8_t> Data() const { return {data.data(), length}; }
    };

    const CImageFormat* format = nullptr;
    std::vector<CPacket> packets;
    int finalPercent = 0; // progress after the last line read
};

// Reads and checks the whole image, of the format its first line shows, as the options say; the stream is
// left where it was. Throws CImageError.
CImagePlan ReadImagePlan(std::istream& image, const CImageCheckOptions& options = {});

// Sends the packets of a checked image with their progress, then the end-of-load command.
void SendImagePlan(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                   ProgressFunc progress, void* progressContext, const CImagePlan& plan);
