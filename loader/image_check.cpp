#include "loader/image_check.h"

#include "loader/image_error.h"

#include <string>
#include <vector>

namespace {

// Passes everything on and notes whether any data byte and which wrong checksums went by.
class CWholeImageWatch final : public IImageSink {
public:
    explicit CWholeImageWatch(IImageSink& sink) : sink_(sink) {}

    void OnLine(int percent) override { sink_.OnLine(percent); }

    void OnPacket(std::uint32_t address, std::span<const std::uint8_t> data) override {
        sawData_ = sawData_ || !data.empty();
        sink_.OnPacket(address, data);
    }

    void OnChecksumFault(const CChecksumFault& fault) override {
        checksumFaults_.push_back(fault);
        sink_.OnChecksumFault(fault);
    }

    bool SawData() const { return sawData_; }
    std::vector<CChecksumFault> TakeChecksumFaults() { return std::move(checksumFaults_); }

private:
    IImageSink& sink_;
    bool sawData_ = false;
    std::vector<CChecksumFault> checksumFaults_;
};

} // namespace

void ScanImage(std::istream& image, const CImageFormat& format, const CImageCheckOptions& options,
               IImageSink& sink) {
    CWholeImageWatch watch(sink);
    format.scan(image, options, watch);
    // The device is erased before the first packet: an image without data would leave it empty.
    if (!watch.SawData()) {
        throw CImageError(
            std::string("The firmware image holds no data to load, so loading it would erase the "
                        "device and write nothing.") +
                std::string(kNothingSentToDevice),
            0);
    }
    // Known only at the end, so that the user learns of every damaged line at once.
    if (auto faults = watch.TakeChecksumFaults(); !faults.empty() && !options.ignoreChecksums) {
        throw CChecksumError(std::move(faults));
    }
}
