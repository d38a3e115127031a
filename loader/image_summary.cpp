#include "loader/image_summary.h"

#include "loader/image_check.h"

#include <algorithm>

namespace {

class CSummaryBuilder final : public IImageSink {
public:
    explicit CSummaryBuilder(CImageSummary& summary) : summary_(summary) {}

    void OnLine(int) override { ++summary_.lines; }

    void OnPacket(std::uint32_t address, std::span<const std::uint8_t> data) override {
        ++summary_.packets;
        summary_.packetBytes += data.size() + 5;
        if (data.empty()) {
            return;
        }
        address &= 0xFFFF;
        const std::uint32_t last = address + static_cast<std::uint32_t>(data.size() - 1);
        if (summary_.dataBytes == 0) {
            summary_.lowestAddress = address;
            summary_.highestAddress = last;
        } else {
            summary_.lowestAddress = std::min(summary_.lowestAddress, address);
            summary_.highestAddress = std::max(summary_.highestAddress, last);
        }
        summary_.dataBytes += data.size();
    }

    void OnChecksumFault(const CChecksumFault& fault) override { summary_.checksumFaults.push_back(fault); }

private:
    CImageSummary& summary_;
};

} // namespace

CImageSummary CheckImage(std::istream& image, const CImageCheckOptions& options) {
    CImageSummary summary;
    CSummaryBuilder builder(summary);
    summary.format = &ReadImageFormat(image);
    ScanImage(image, *summary.format, options, builder);
    return summary;
}
