// Images written by srec_cat, a program no one here wrote: the bytes the loader sends must be exactly
// the bytes of the image, at their addresses.
#include "loader/load_sequence.h"
#include "support/scripted_device.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef DIDFW_SREC_CAT
#define DIDFW_SREC_CAT_COMMAND DIDFW_SREC_CAT
#else
// Only lets Convert compile: without the build's setting SetUp skips each test before the command
// is used.
#define DIDFW_SREC_CAT_COMMAND "srec_cat"
#endif

namespace {

namespace fs = std::filesystem;

// The image covers 1234 to 25BB (4660 + 5000 - 1 = 9659), so it fits even the two-byte addresses.
// None of the record sizes used below divides 5000.
constexpr std::uint32_t kImageAddress = 0x1234;
constexpr std::size_t kImageSize = 5000;

// Writes a binary image, has srec_cat convert it, loads the result into a scripted device and
// rebuilds memory from the packets to compare with the image.
class ForeignImagesTest : public testing::Test {
protected:
    void SetUp() override {
#ifndef DIDFW_SREC_CAT
        GTEST_SKIP() << "srec_cat (package srecord) is not installed";
#else
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        directory_ = fs::temp_directory_path() / ("didfw-foreign-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
        // A fixed seed gives the same bytes on every run, so a failure can be repeated.
        std::mt19937 random(20261215);
        image_.resize(kImageSize);
        for (auto& byte : image_) {
            byte = static_cast<std::uint8_t>(random());
        }
        // The temporary stream closes at the end of this statement, so the file is complete before
        // srec_cat reads it.
        std::ofstream(directory_ / "image.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
#endif
    }

    void TearDown() override {
        // TearDown also runs after a skip, when no directory was set.
        if (!directory_.empty()) {
            fs::remove_all(directory_);
        }
    }

    // The binary starts at address 0, and -offset moves it to kImageAddress. The options stay
    // unquoted so that the shell splits them into separate arguments.
    fs::path Convert(const std::string& name, const std::string& outputOptions) {
        const fs::path output = directory_ / name;
        const std::string command = std::string(DIDFW_SREC_CAT_COMMAND) + " '" +
                                    (directory_ / "image.bin").string() + "' -binary -offset " +
                                    std::to_string(kImageAddress) + " -o '" + output.string() + "' " +
                                    outputOptions;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return output;
    }

    // Loads the file into a device that accepts everything and returns what the packets wrote.
    std::map<std::uint16_t, std::uint8_t> LoadIntoMemory(const fs::path& file) {
        CScriptedDevice device;
        device.Reply("OK").Reply("G").Reply("K").Reply("N").AcceptEverything();
        std::ifstream stream(file, std::ios::binary);
        LoadFirmware(CScriptedDevice::Read, &device, CScriptedDevice::Write, &device, nullptr, nullptr,
                     stream);

        const auto& written = device.Written();
        std::map<std::uint16_t, std::uint8_t> memory;
        // The 20 bytes sent ahead of the first packet are stepped over unchecked.
        std::size_t at = 5 + 9 + 4 + 2; // gsetM, loader start, GLDN, EM
        while (at < written.size() && written[at] == 'S') {
            // The length counts two address bytes, the data and the checksum. A full packet of 27
            // data bytes therefore has length 30 and takes 32 bytes in all, with the S and the
            // length itself.
            const std::size_t length = written[at + 1];
            const auto address = static_cast<std::uint16_t>(written[at + 2] << 8 | written[at + 3]);
            unsigned sum = 0;
            // The sum runs over the whole packet, from the S to the checksum, and must come to 0
            // modulo 256.
            for (std::size_t i = 0; i < length + 2; ++i) {
                sum += written[at + i];
            }
            EXPECT_EQ(sum % 256, 0u) << "packet checksum at offset " << at;
            EXPECT_LE(length, 30u);
            // Written as i + 3 < length because length - 3 would wrap around to a huge number for
            // a length below 3.
            for (std::size_t i = 0; i + 3 < length; ++i) {
                EXPECT_TRUE(
                    memory.emplace(static_cast<std::uint16_t>(address + i), written[at + 4 + i]).second)
                    << "address written twice";
            }
            at += length + 2;
        }
        EXPECT_EQ(written.size() - at, 2u);
        EXPECT_EQ(written.back(), 'C') << "the load ends with CC";
        return memory;
    }

    void ExpectImage(const std::map<std::uint16_t, std::uint8_t>& memory) {
        // With equal sizes, finding each image address in the map also proves that nothing was
        // written elsewhere.
        ASSERT_EQ(memory.size(), image_.size());
        for (std::size_t i = 0; i < image_.size(); ++i) {
            const auto address = static_cast<std::uint16_t>(kImageAddress + i);
            ASSERT_EQ(memory.at(address), image_[i]) << "address " << address;
        }
    }

    fs::path directory_;
    std::vector<std::uint8_t> image_;
};

} // namespace

// Sizes above 27 make the loader split records: 92 data bytes become packets of 27, 27, 27 and 11.
TEST_F(ForeignImagesTest, SRecordsOfEveryAddressWidthAndRecordSize) {
    // The 198 characters are S3, two digits of count and 97 bytes (4 address, 92 data, 1 checksum)
    // at two digits each: 2 + 2 + 194.
    const struct {
        const char* name;
        const char* options;
    } rows[] = {
        {"s1-16.s37", "-motorola -address-length=2 -obs=16"},
        {"s1-27.s37", "-motorola -address-length=2 -obs=27"},
        {"s1-32.s37", "-motorola -address-length=2 -obs=32"},
        {"s2-64.s37", "-motorola -address-length=3 -obs=64"},
        {"s3-28.s37", "-motorola -address-length=4 -obs=28"},
        {"s3-92.s37", "-motorola -address-length=4 -obs=92"}, // the longest line the loader reads: 198
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectImage(LoadIntoMemory(Convert(row.name, row.options)));
    }
}

// Data lines carry no address in this format, so a single byte lost or doubled would shift what
// follows it.
TEST_F(ForeignImagesTest, TiTxt) {
    ExpectImage(LoadIntoMemory(Convert("image.txt", "-ti-txt")));
}
