/*
 * Loads whole images into a running simulator through the updater's own loader and link, then
 * checks the outcome from two sides: the version the restarted device reports, and its flash file,
 * which a separate verify run compares with the image. The two tests differ in transport, image
 * format and faults, and share LoadAndVerify for everything after the link is open. The order
 * there matters: the link stays open across the restart and is closed before the flash file is
 * awaited, and the simulator has stopped before verify reads that file.
 */
#include "common/firmware_version.h"
#include "link/did_comms.h"
#include "loader/load_sequence.h"
#include "support/simulator_process.h"
#include "support/temporary_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// An S-record image of 40 records of 16 bytes from F000 on, each with its correct checksum.
std::string SRecordImage() {
    std::string image = "S00600004844521B\n";
    for (unsigned record = 0; record < 40; ++record) {
        const unsigned address = 0xF000 + record * 16;
        // The count byte 13 covers two address bytes, sixteen data bytes and the checksum, and is
        // itself part of the sum. Record 0 sums to 071B, so its last byte is the complement of 1B,
        // which is E4.
        unsigned sum = 0x13 + (address >> 8) + (address & 0xFF);
        char line[64];
        int at = std::snprintf(line, sizeof line, "S113%04X", address);
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned value = (record * 7 + i * 13) & 0xFF;
            sum += value;
            at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02X", value);
        }
        std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02X\n", ~sum & 0xFF);
        image += line;
    }
    return image + "S9030000FC\n";
}

// A TI-TXT image with two address lines and an end line.
std::string TiTxtImage() {
    std::string image = "@C000\n";
    for (unsigned line = 0; line < 20; ++line) {
        for (unsigned i = 0; i < 16; ++i) {
            char value[4];
            std::snprintf(value, sizeof value, "%02X", (line * 11 + i * 5) & 0xFF);
            image += value;
            image += i == 15 ? "\n" : " ";
        }
    }
    // The twenty lines end at C13F; the second address line leaves a gap and puts two bytes at the
    // very top of the 16-bit range, FFFE and FFFF.
    return image + "@FFFE\n12 34\nq\n";
}

constexpr std::chrono::milliseconds kBootTime{300};
const std::string kBootTimeOption = std::to_string(kBootTime.count());

class SimEndToEnd : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    // Loads the image through the updater's own loader and link; once the device has restarted, asks it
    // over the same link for the version it runs now; then asks the simulator's verify.
    void LoadAndVerify(CDIDComms& link, const std::string& image, CSimulatorProcess& sim,
                       FirmwareVersion loaded) {
        std::istringstream stream(image);
        LoadFirmware(CommsRead, &link, CommsWrite, &link, nullptr, nullptr, stream);
        // The version query must not arrive during the boot, when the device hears nothing; the
        // extra 200 ms is the margin for that.
        std::this_thread::sleep_for(kBootTime + std::chrono::milliseconds(200));
        FirmwareVersion version{};
        EXPECT_TRUE(GetDeviceFirmwareVersion(CommsRead, &link, CommsWrite, &link, version));
        EXPECT_EQ(version, loaded);
        link.Close();
        // Waits at most 5 s. If the file never comes, the verify run below reports the failure.
        for (int i = 0; i < 500 && !std::filesystem::exists(Path("flash")); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(sim.Stop(), 0);

        // The unnamed stream is destroyed at the end of this statement, so the image is flushed
        // and closed before verify opens it.
        std::ofstream(Path("image")) << image;
        const CProcessResult run =
            RunSimulator({"verify", "--flash", Path("flash"), "--image", Path("image")});
        const std::string output = run.out + run.err;
        EXPECT_EQ(run.exitStatus, 0) << output;
    }

    CTemporaryFolder folder_;
};

TEST_F(SimEndToEnd, LoadsAnSRecordImageOverTcpAndTheDeviceRestartsWithIt) {
    CSimulatorProcess sim({"--tcp", "127.0.0.1:0", "--flash", Path("flash"), "--boot-time", kBootTimeOption});
    CDIDComms link;
    link.OpenSocket("127.0.0.1", sim.TcpPort());
    LoadAndVerify(link, SRecordImage(), sim, {3, 4, 0});
}

TEST_F(SimEndToEnd, LoadsATiTxtImageOverThePseudoTerminalWithRetriesAndTheDeviceRestartsWithIt) {
    // Packet 3 is refused ten times before it is accepted, so the load succeeds only if the loader
    // keeps sending the same packet again.
    CSimulatorProcess sim({"--pty", Path("ttyDID"), "--flash", Path("flash"), "--fault-retry-packet", "3",
                           "--fault-retry-times", "10", "--boot-time", kBootTimeOption, "--loaded-version",
                           "3.5.1"});
    CDIDComms link;
    link.OpenSerial(Path("ttyDID"));
    LoadAndVerify(link, TiTxtImage(), sim, {3, 5, 1});
}

} // namespace
