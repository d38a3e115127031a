#include "loader/image_check.h"

#include "loader/image_lines.h"
#include "loader/srecord_image.h"
#include "loader/text_image.h"

#include <algorithm>
#include <cstdio>
#include <istream>

std::string_view ImageKindName(EImageKind kind) {
    return kind == EImageKind::SRecord ? "S-record" : "legacy text";
}

CImageError ImageLineError(int line, std::string_view problem) {
    std::string text = "Line " + std::to_string(line) + " of the firmware image: ";
    text += problem;
    text += '.';
    text += kNothingSentToDevice;
    return {text, line};
}

CImageError PastEndOfMemoryError(int line, std::string_view what, std::size_t count, std::uint32_t address) {
    char start[16];
    std::snprintf(start, sizeof start, "%04X", static_cast<unsigned>(address));
    return ImageLineError(line, std::string(what) + " " + std::to_string(count) +
                                    (count == 1 ? " data byte" : " data bytes") + " at address " + start +
                                    " would run past FFFF, the end of the device's memory");
}

EImageKind ReadImageKind(std::istream& image) {
    const auto start = image.tellg();
    std::string firstLine;
    {
        CImageLineReader reader(image);
        reader.ReadLine(firstLine);
    }
    image.clear();
    image.seekg(start);
    if (start == std::istream::pos_type(-1) || !image) {
        throw CImageError(std::string("The firmware image cannot be read a second time from its start (it "
                                      "comes from a pipe or a terminal, not a file), so it cannot be "
                                      "checked whole before it is loaded.") +
                              std::string(kNothingSentToDevice),
                          0);
    }

    if (firstLine.empty()) {
        throw CImageError("Object file appears to have empty initial record, not valid format.", 1);
    }
    switch (firstLine.front()) {
    case '@':
        return EImageKind::Text;
    case 'S':
        return EImageKind::SRecord;
    default:
        throw CImageError("Invalid object file format.", 1);
    }
}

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

void ScanImage(std::istream& image, EImageKind kind, IImageSink& sink) {
    CDataWatch watch(sink);
    if (kind == EImageKind::SRecord) {
        ScanSRecordImage(image, watch);
    } else {
        ScanTextImage(image, watch);
    }
    // The device is erased before the first packet: an image without data would leave it empty.
    if (!watch.SawData()) {
        throw CImageError(
            std::string("The firmware image holds no data to load, so loading it would erase the "
                        "device and write nothing.") +
                std::string(kNothingSentToDevice),
            0);
    }
}

namespace {

class CPlanBuilder final : public IImageSink {
public:
    explicit CPlanBuilder(CImagePlan& plan) : plan_(plan) {}

    void OnLine(int percent) override { plan_.finalPercent = percent; }

    void OnPacket(std::uint32_t address, std::span<const std::uint8_t> data) override {
        auto& packet = plan_.packets.emplace_back();
        packet.address = static_cast<std::uint16_t>(address);
        packet.length = static_cast<std::uint8_t>(data.size());
        packet.percent = static_cast<std::uint8_t>(plan_.finalPercent);
        std::ranges::copy(data, packet.data.begin());
    }

private:
    CImagePlan& plan_;
};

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

private:
    CImageSummary& summary_;
};

} // namespace

CImagePlan ReadImagePlan(std::istream& image) {
    return ReadImagePlan(image, ReadImageKind(image));
}

CImagePlan ReadImagePlan(std::istream& image, EImageKind kind) {
    const auto start = image.tellg();
    CImagePlan plan;
    plan.kind = kind;
    CPlanBuilder builder(plan);
    ScanImage(image, kind, builder);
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
    report(plan.finalPercent);
    SendEndOfLoad(write, writeContext);
}

CImageSummary CheckImage(std::istream& image) {
    CImageSummary summary;
    CSummaryBuilder builder(summary);
    summary.kind = ReadImageKind(image);
    ScanImage(image, summary.kind, builder);
    return summary;
}
