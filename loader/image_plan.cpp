#include "loader/image_plan.h"

#include "loader/image_check.h"

#include <algorithm>
#include <istream>

namespace {

class CPlanBuilder final : public IImageSink {
public:
    explicit CPlanBuilder(CImagePlan& plan) : plan_(plan) {}

    void OnLine(int percent) override { plan_.finalPercent = percent; }

    void OnPacket(std::uint32_t address, std::span<const std::uint8_t> data) override {
        auto& packet = plan_.packets.emplace_back();
        packet.address = static_cast<std::uint16_t>(address);
        packet.length = static_cast<std::uint8_t>(data.size());
        // OnLine has already stored the share for the line being read, so the packet carries that
        // line's progress.
        packet.percent = static_cast<std::uint8_t>(plan_.finalPercent);
        // Relies on the sink's limit of kMaxPacketData bytes; the array has no room for more.
        std::ranges::copy(data, packet.data.begin());
    }

private:
    CImagePlan& plan_;
};

} // namespace

CImagePlan ReadImagePlan(std::istream& image, const CImageCheckOptions& options) {
    const CImageFormat& format = ReadImageFormat(image);
    const auto start = image.tellg();
    CImagePlan plan;
    plan.format = &format;
    CPlanBuilder builder(plan);
    ScanImage(image, format, options, builder);
    image.clear();
    image.seekg(start);
    return plan;
}

void SendImagePlan(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                   ProgressFunc progress, void* progressContext, const CImagePlan& plan) {
    // The caller has just reported 0; every later change is reported once, before the packet it belongs to.
    int reported = 0;
    const auto report = [&](int percent) {
        if (progress != nullptr && percent != reported) {
            progress(progressContext, percent);
            reported = percent;
        }
    };
    for (const auto& packet : plan.packets) {
        report(packet.percent);
        SendLoadPacket(read, readContext, write, writeContext, packet.address, packet.Data());
    }
    // Lines after the last packet can still raise the share: packets at 40, 40 and 90 with a final
    // 100 report 40, 90, 100.
    report(plan.finalPercent);
    SendEndOfLoad(write, writeContext);
}
