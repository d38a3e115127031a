#include "loader/image_check.h"

#include "loader/image_error.h"

#include <string>

namespace {

// Passes everything on and notes whether any data byte went by.
class CDataWatch final : public IImageSink {
public:
    explicit CDataWatch(IImageSink& sink) : sink_(sink) {}

    void OnLine(int percent) override { sink_.OnLine(percent); }

    void OnPacket(std::uint32_t address, std::span<const std::uint8_t> data) override {
        sawData_ = sawData_ || !data.empty();
        sink_.OnPacket(address, data);
    }

    bool SawData() const { return sawData_; }

private:
    IImageSink& sink_;
    bool sawData_ = false;
};

} // namespace

void ScanImage(std::istream& image, const CImageFormat& format, IImageSink& sink) {
    CDataWatch watch(sink);
    format.scan(image, watch);
    // The device is erased before the first packet: an image without data would leave it empty.
    if (!watch.SawData()) {
        throw CImageError(
            std::string("The firmware image holds no data to load, so loading it would erase the "
                        "device and write nothing.") +
                std::string(kNothingSentToDevice),
            0);
    }
}
