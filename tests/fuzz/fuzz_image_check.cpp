// Any bytes as an image, checked with every combination of the check's options: the check either rejects
// them with a CException or yields packets that a device can take (some data, none of it past FFFF), and
// the plan that the load sends agrees with the check.
#include "loader/image_error.h"
#include "loader/image_plan.h"
#include "loader/image_summary.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void CheckWith(const std::string& bytes, const CImageCheckOptions& options) {
    std::istringstream first(bytes);
    CImageSummary summary;
    try {
        summary = CheckImage(first, options);
    } catch (const CException&) {
        return;
    }
    std::istringstream second(bytes);
    const CImagePlan plan = ReadImagePlan(second, options);
    if (plan.packets.size() != summary.packets || plan.format != summary.format || summary.dataBytes == 0 ||
        (!options.ignoreChecksums && !summary.checksumFaults.empty())) {
        std::abort();
    }
    int previousPercent = 0;
    for (const auto& packet : plan.packets) {
        if (packet.length > kMaxPacketData || packet.percent < previousPercent || packet.percent > 100 ||
            std::uint32_t{packet.address} + packet.length > kDeviceMemorySize) {
            std::abort();
        }
        previousPercent = packet.percent;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const bool truncateAddresses : {false, true}) {
        for (const bool ignoreChecksums : {false, true}) {
            CheckWith(bytes, {.truncateAddresses = truncateAddresses, .ignoreChecksums = ignoreChecksums});
        }
    }
    return 0;
}
