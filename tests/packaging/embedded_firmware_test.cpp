#include "loader/image_summary.h"
#include "packaging/firmware_cipher.h"
#include "packaging/resources.h"
#include "packaging/utf16.h"
#include "packaging_test_support.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace packaging_test;

namespace {

// The probe is linked and given its resources by the same build step as the updaters.
const std::filesystem::path kProbe = DIDFW_PACKAGING_PROBE;

TEST(EmbeddedFirmware, DecryptsToTheSampleImageByteForByte) {
    const auto encrypted = ReadResource(kProbe, kFirmwareResource);
    ASSERT_TRUE(encrypted.has_value());
    const std::string sample = ReadFile(DIDFW_SAMPLE_IMAGE);
    // Encryption keeps the length, so any difference in size means other content was embedded.
    ASSERT_EQ(encrypted->size(), sample.size());
    EXPECT_NE(Bytes(*encrypted), sample) << "the image is embedded encrypted";

    std::istringstream source(Bytes(*encrypted));
    std::stringstream plain;
    DecryptFirmwareStream(source, plain);
    EXPECT_TRUE(plain.str() == sample);
}

TEST(EmbeddedFirmware, CarriesTheVersionTextAndTheProgramVersion) {
    EXPECT_EQ(ReadResource(kProbe, kFirmwareVersionResource), EncodeUtf16Le(DIDFW_FIRMWARE_VERSION));
    // Spelled out to fix the stored form: five characters of two bytes each, low byte first, with
    // no byte order mark and no ending zero.
    EXPECT_EQ(ReadResource(kProbe, kFirmwareVersionResource),
              (std::vector<std::uint8_t>{0x33, 0x00, 0x2E, 0x00, 0x34, 0x00, 0x2E, 0x00, 0x30, 0x00}));
    EXPECT_EQ(GetFileVersionText(kProbe), DIDFW_PROGRAM_VERSION);
    EXPECT_EQ(std::string(DIDFW_PROGRAM_VERSION), "1.7.0.0");
}

TEST(EmbeddedFirmware, TheSampleImageIsALoadableImageOfTensOfKilobytes) {
    std::ifstream image(DIDFW_SAMPLE_IMAGE, std::ios::binary);
    const CImageSummary summary = CheckImage(image);
    EXPECT_EQ(summary.format, FindImageFormat('S'));
    EXPECT_GE(summary.dataBytes, 20'000u);
    EXPECT_GE(summary.lowestAddress, 0x4000u);
    // Load packets carry only 16 address bits, so a higher address would lose its upper part on
    // the way.
    EXPECT_LE(summary.highestAddress, 0xFFFFu);
}

TEST(EmbeddedFirmware, TheTestProgramItselfCarriesNoResources) {
    // This test program is not embedded; it must read as carrying nothing rather than fail.
    EXPECT_EQ(GetProgramVersion(), "");
    EXPECT_EQ(ReadResource(RunningExecutableFile(), kFirmwareResource), std::nullopt);
}

} // namespace
