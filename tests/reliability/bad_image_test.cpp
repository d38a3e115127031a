// Malformed images given to `didfw update --image`: every one is refused with exit status 3 and a message
// that says what is wrong, and the device never receives a byte.
#include "reliability_support.h"
#include "support/simulator_log.h"
#include "support/simulator_process.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A refused image ends with a status of its own, apart from the 5 that the link fault tests expect
// once a load has started.
constexpr int kBadImageStatus = 3;
constexpr auto kRunLimit = std::chrono::seconds(60);

// Reads in binary mode so that the bytes stay as they are on disk. The second, default-built
// iterator marks the end of the stream; a file that cannot be opened yields an empty string.
std::string SampleImage() {
    std::ifstream file(DIDFW_SAMPLE_IMAGE, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// How the test prepares the image path. Only Content uses the row's content; the other values
// leave that field unread.
enum class EImageFile { Content, Directory, Missing, Unreadable };

struct CBadImageCase {
    // Also becomes the GoogleTest case name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // A std::string, so NUL bytes can be part of an image. Rows that embed them in a literal must
    // pass the length, or the text would end at the first NUL.
    std::string content;
    std::string message; // a part of the message that names the fault
    EImageFile file = EImageFile::Content;
};

// GoogleTest prints a failing parameter through this, which keeps raw image bytes out of the
// report.
std::ostream& operator<<(std::ostream& out, const CBadImageCase& row) {
    return out << row.name;
}

// Each test gets its own folder and simulator, so a log holds the bytes of one test only. The
// plain TEST_F below shares this fixture, so SetUp and the helpers must not call GetParam, which
// is valid only in a TEST_P.
class BadImage : public testing::TestWithParam<CBadImageCase> {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so tests can run side by side; Update asks the
        // simulator for the port it got.
        simulator_ = std::make_unique<CSimulatorProcess>(
            std::vector<std::string>{"--tcp", "127.0.0.1:0", "--log", (folder_.Path() / "sim.log").string()});
    }

    // The prefix is a command that runs didfw in turn, such as setpriv with its options; empty
    // means didfw is started directly.
    CTimedResult Update(const fs::path& image, std::vector<std::string> prefix = {}) {
        return RunDidfw(
            {"update", "--ip", "127.0.0.1", "--port", simulator_->TcpPort(), "--image", image.string()},
            kRunLimit, std::move(prefix));
    }

    // Whatever the device received, once the simulator has ended and written everything down.
    std::size_t DeviceReceived() {
        // Call this after the last Update, since no device is left to connect to afterwards.
        simulator_->Stop();
        return ReceivedCount(folder_.Read("sim.log"));
    }

    // Declared before simulator_ and so destroyed after it: the log's folder outlives the process
    // that writes there.
    CTemporaryFolder folder_;
    // A pointer because the simulator is started in SetUp with a log path taken from folder_.
    std::unique_ptr<CSimulatorProcess> simulator_;
};

TEST_P(BadImage, IsRefusedBeforeAnyByteReachesTheDevice) {
    const auto& row = GetParam();
    // Nothing exists at this path yet, which is all the Missing case needs.
    fs::path image = folder_.Path() / "image.s37";
    std::vector<std::string> prefix;
    switch (row.file) {
    case EImageFile::Content:
        folder_.Write("image.s37", row.content);
        break;
    case EImageFile::Directory:
        // Linux lets a directory be opened for reading and fails only at the first read, so this
        // takes another route than a missing file to the same message.
        fs::create_directory(image);
        break;
    case EImageFile::Missing:
        break;
    case EImageFile::Unreadable:
        // Root reads any file whatever its mode, so the run drops to the user nobody, who cannot.
        if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
            // GTEST_SKIP returns from the test body, so none of the checks below run.
            GTEST_SKIP() << "a file without read permission is only unreadable to a user other than root: "
                            "needs root and setpriv to run didfw as nobody";
        }
        // The content is the good sample, so the file's permissions are the only reason left to
        // refuse it.
        folder_.Write("image.s37", SampleImage());
        fs::permissions(image, fs::perms::none);
        // The folder becomes 0755 because nobody needs execute permission on it to reach the file;
        // otherwise the folder, not the file's mode 000, could cause the failure.
        fs::permissions(folder_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        // The group and the supplementary groups are dropped along with the user, so no right of
        // root's groups remains.
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        break;
    }

    const auto run = Update(image, prefix);

    EXPECT_EQ(run.result.exitStatus, kBadImageStatus) << run.result.err;
    // A substring match, so a row may give just the telling part, such as "past the end".
    EXPECT_NE(run.result.err.find(row.message), std::string::npos) << run.result.err;
    EXPECT_EQ(run.result.out.find("load complete"), std::string::npos) << run.result.out;
    EXPECT_EQ(run.result.err.find("load complete"), std::string::npos) << run.result.err;
    // The log text is read only if the comparison fails, by which time DeviceReceived has stopped
    // the simulator.
    EXPECT_EQ(DeviceReceived(), 0U) << folder_.Read("sim.log");
}

// Expected when nothing stands before the first line break, or when the file is empty.
const std::string kEmptyFirst = "Object file appears to have empty initial record, not valid format.";
// Expected when the very first character is neither 'S' nor '@'; a lower-case 's' counts as
// unknown.
const std::string kInvalidFormat = "Invalid object file format.";
// Expected when a later line, after a good S record, does not begin with 'S'.
const std::string kBadlyFormed = "Badly formed / illegal structure in S-Record File. Aborting.";

INSTANTIATE_TEST_SUITE_P(
    Images, BadImage,
    testing::Values(
        CBadImageCase{"empty_file", "", kEmptyFirst},
        CBadImageCase{"empty_first_line", "\nS1040200AA00\n", kEmptyFirst},
        CBadImageCase{"first_line_of_blanks_only_a_line_break", "\r\nS1040200AA00\n", kEmptyFirst},
        CBadImageCase{"intel_hex_colon_first", ":10010000214601360121470136007EFE09D2190140\n",
                      kInvalidFormat},
        CBadImageCase{"lower_case_s_first", "s1040200AA00\n", kInvalidFormat},
        CBadImageCase{"unknown_first_character", "#S1040200AA00\n", kInvalidFormat},
        CBadImageCase{"binary_junk",
                      std::string("\x7F"
                                  "ELF\x02\x01\x01\x00\x00\xFF\xFE\n\x01\x02",
                                  14),
                      kInvalidFormat},
        CBadImageCase{"nul_bytes_only", std::string(64, '\0'), kInvalidFormat},
        CBadImageCase{"binary_junk_after_a_good_record",
                      std::string("S1040200AA00\n\x01\x02\xFF\xFE\x00\x10\n", 20), kBadlyFormed},
        CBadImageCase{"line_without_s_half_way", "S1040200AA00\nS1040201BB00\nXYZ\nS1040202CC00\n",
                      kBadlyFormed},
        CBadImageCase{"line_of_blanks_after_a_record", "S1040200AA00\n   \n", kBadlyFormed},
        CBadImageCase{"record_type_4", "S1040200AA00\nS4040200AA00\n", "record type '4'"},
        CBadImageCase{"record_type_6", "S6040200AA00\n", "record type '6'"},
        CBadImageCase{"record_type_not_a_digit", "SX040200AA00\n", "record type 'X'"},
        CBadImageCase{"s_without_type", "S\n", "has no type"},
        CBadImageCase{"count_smaller_than_16_bit_address", "S1010200\n", "too small"},
        CBadImageCase{"count_smaller_than_24_bit_address", "S203010203\n", "too small"},
        CBadImageCase{"count_smaller_than_32_bit_address", "S30401020304\n", "too small"},
        CBadImageCase{"count_missing", "S1\n", "byte count"},
        CBadImageCase{"count_not_hex", "S1G40200AA00\n", "byte count"},
        CBadImageCase{"address_not_hex", "S104020GAA00\n", "address"},
        CBadImageCase{"32_bit_address_not_hex", "S3080000Z200AABB00\n", "address"},
        CBadImageCase{"address_cut_short", "S20402\n", "address"},
        CBadImageCase{"data_past_the_end", "S1060200AABB\n", "past the end"},
        CBadImageCase{"data_not_hex", "S1050200AAZZ00\n", "data are not hexadecimal"},
        CBadImageCase{"line_over_199_characters", "S1FF0000" + std::string(300, 'A') + "\n",
                      "longer than 199"},
        CBadImageCase{"good_sample_with_a_bad_last_line", SampleImage() + "S1050200AAZZ00\n",
                      "data are not hexadecimal"},
        CBadImageCase{"legacy_token_of_three_digits", "@F000\n1FF\nq\n", "'1FF'"},
        CBadImageCase{"legacy_token_not_hex", "@F000\n31 4G\nq\n", "'4G'"},
        CBadImageCase{"legacy_upper_case_q_is_no_end_line", "@F000\n01\nQ\n", "'Q'"},
        CBadImageCase{"legacy_without_end_line", "@F000\n31 40\n", "without its end line"},
        CBadImageCase{"legacy_address_line_only", "@F000\n", "without its end line"},
        CBadImageCase{"legacy_address_not_hex", "@F000\n01\n@xyz\n02\nq\n", "address line"},
        CBadImageCase{"legacy_line_over_199_characters", "@F000\n" + std::string(200, '1') + "\nq\n",
                      "longer than 199"},
        CBadImageCase{"legacy_binary_junk_in_data", std::string("@F000\n01 \x01\xFF\nq\n", 15), "Line 2"},
        CBadImageCase{"header_and_termination_only_would_erase_and_write_nothing",
                      "S00600004844521B\nS9030000FC\n", "holds no data to load"},
        CBadImageCase{"legacy_without_bytes_would_erase_and_write_nothing", "@F000\nq\n",
                      "holds no data to load"},
        CBadImageCase{
            "record_running_past_ffff", "S1040200AA00\nS107FFFE01020304F4\n",
            "Line 2 of the firmware image: the record's 4 data bytes at address FFFE would run past "
            "FFFF"},
        CBadImageCase{"24_bit_record_above_ffff", "S20801FFFE01020304EF\n",
                      "the record's data at address 1FFFE lie above FFFF"},
        CBadImageCase{"32_bit_record_above_ffff", "S3090001000001020304EB\n",
                      "the record's data at address 10000 lie above FFFF"},
        CBadImageCase{"legacy_address_above_ffff", "@10000\n01 02\nq\n",
                      "the line's data at address 10000 lie above FFFF"},
        CBadImageCase{"record_with_a_wrong_checksum", SampleImage() + "S1060100AABBCC00\n",
                      "the record's checksum is 00, but its bytes give C7, so the file is damaged"},
        CBadImageCase{"record_without_its_checksum", "S1060100AABBCC\n", "has no checksum after its data"},
        CBadImageCase{
            "legacy_line_running_past_ffff", "@FFFE\n01 02 03 04\nq\n",
            "Line 2 of the firmware image: the line's 4 data bytes at address FFFE would run past FFFF"},
        CBadImageCase{"directory", "", "Unable to open file.", EImageFile::Directory},
        CBadImageCase{"missing_file", "", "Unable to open file.", EImageFile::Missing},
        CBadImageCase{"file_without_read_permission", "", "Unable to open file.", EImageFile::Unreadable}),
    [](const testing::TestParamInfo<CBadImageCase>& row) { return std::string(row.param.name); });

// The table's "no byte received" means something only if a good image on the same set-up is received.
TEST_F(BadImage, AGoodImageOnTheSameSetUpReachesTheDevice) {
    const auto image = folder_.Write("good.s37", SampleImage());
    const auto run = Update(image);
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    // Any count above zero will do: it shows that ReceivedCount finds traffic in this log, so the
    // zero expected above is not just an unread log.
    EXPECT_GT(DeviceReceived(), 0U);
}

} // namespace
