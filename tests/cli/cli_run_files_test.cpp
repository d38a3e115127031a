// The files a didfw run reads and writes, as a careless user names them: outputs that are no regular file
// or that are the run's own inputs, links, targets files that never end or hold nothing, and the
// failures a --json consumer must still see. Each refusal comes before anything is sent to a device.
#include "support/child_process.h"
#include "support/non_regular_paths.h"
#include "support/simulator_log.h"
#include "support/simulator_process.h"
#include "support/temporary_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

enum : int {
    kSuccess = 0,
    kUsage = 2,
    kFileCommandFailed = 8,
};

std::string ReadWhole(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

class DidfwRunFiles : public testing::Test {
protected:
    void SetUp() override {
        // Restarting at once after a load, as some rows load it more than once.
        simulator_ = std::make_unique<CSimulatorProcess>(
            std::vector<std::string>{"--tcp", "127.0.0.1:0", "--boot-time", "0", "--flash",
                                     (folder_ / "flash.bin").string(), "--log", log_.string()});
        target_ = "127.0.0.1:" + simulator_->TcpPort();
        image_ = folder_ / "image.s37";
        fs::copy_file(DIDFW_SAMPLE_IMAGE, image_);
    }

    static CProcessResult Didfw(std::vector<std::string> arguments, const std::string& input = {},
                                std::chrono::milliseconds timeout = seconds(60)) {
        arguments.insert(arguments.begin(), DIDFW_PATH);
        return RunProcess(arguments, input, timeout);
    }

    // An update of the simulated device with the image file, and whatever else the row gives.
    CProcessResult Update(const std::vector<std::string>& more, const std::string& input = {},
                          std::chrono::milliseconds timeout = seconds(60)) const {
        std::vector<std::string> arguments{"update", "--image", image_.string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return Didfw(arguments, input, timeout);
    }

    // The simulator was never even connected to.
    bool NothingSent() const {
        const std::string log = ReadWhole(log_);
        return log.find(" open ") == std::string::npos && ReceivedCount(log) == 0;
    }

    CTemporaryFolder folder_;
    fs::path log_ = folder_ / "sim.log";
    std::unique_ptr<CSimulatorProcess> simulator_;
    std::string target_;
    fs::path image_;
};

TEST_F(DidfwRunFiles, AReportPathThatIsNoRegularFileIsRefusedBeforeAnythingIsSent) {
    fs::create_directory(folder_ / "non-regular");
    std::vector<SNonRegularPath> nonRegulars = MakeNonRegularPaths(folder_ / "non-regular");
    // Reached through /dev/fd, itself a link into /proc.
    nonRegulars.push_back({"standard output by /dev/fd", "/dev/fd/1", fs::file_type::symlink,
                           fs::read_symlink("/dev/fd/1"), nullptr});
    for (const SNonRegularPath& nonRegular : nonRegulars) {
        const CProcessResult result = Update({"--ip", target_, "--report", nonRegular.path.string()});
        EXPECT_EQ(result.exitStatus, kUsage) << nonRegular.name << "\n" << result.err;
        EXPECT_NE(result.err.find("didfw: The report " + nonRegular.path.string() +
                                  " cannot be written: " + nonRegular.path.string() + " "),
                  std::string::npos)
            << nonRegular.name << "\n"
            << result.err;
        EXPECT_NE(result.err.find("Nothing was sent."), std::string::npos) << nonRegular.name << "\n"
                                                                           << result.err;
        EXPECT_TRUE(StillThere(nonRegular)) << nonRegular.name;
        EXPECT_TRUE(NothingSent()) << nonRegular.name;
    }
}

TEST_F(DidfwRunFiles, AReportThroughALinkReplacesTheFileTheLinkNamesAndTheLinkStays) {
    fs::create_directory(folder_ / "reports");
    std::ofstream(folder_ / "reports" / "site-1.json") << "the report before";
    fs::create_symlink("reports/site-1.json", folder_ / "latest.json");
    const CProcessResult result = Update({"--ip", target_, "--report", (folder_ / "latest.json").string()});
    ASSERT_EQ(result.exitStatus, kSuccess) << result.err;
    EXPECT_TRUE(fs::is_symlink(folder_ / "latest.json"));
    EXPECT_EQ(fs::read_symlink(folder_ / "latest.json"), "reports/site-1.json");
    const nlohmann::json report = nlohmann::json::parse(ReadWhole(folder_ / "reports" / "site-1.json"));
    EXPECT_EQ(report.at("loaded"), 1);
}

// An output that is the same file as an input, under any of its names, would destroy that input.
TEST_F(DidfwRunFiles, AnOutputThatIsAnInputOfTheRunIsRefusedAndTheInputStays) {
    const std::string site = "ip " + target_ + "\n";
    std::ofstream(folder_ / "site.txt") << site;
    fs::create_hard_link(folder_ / "site.txt", folder_ / "site-copy.txt");
    fs::create_symlink("image.s37", folder_ / "image-link.s37");
    fs::create_symlink("didfw", folder_ / "program-link");
    const fs::path program = folder_ / "didfw";
    fs::copy_file(DIDFW_PATH, program);
    const std::string sitePath = (folder_ / "site.txt").string();
    const std::string imageBytes = ReadWhole(image_);
    const std::string programBytes = ReadWhole(program);
    struct TRow {
        const char* name;
        std::vector<std::string> arguments; // after the program
        int status;
    };
    const TRow rows[] = {
        {"the report is the targets file",
         {"update", "--image", image_.string(), "--targets", sitePath, "--report", sitePath},
         kUsage},
        {"the report is another name of the targets file",
         {"update", "--image", image_.string(), "--targets", sitePath, "--report",
          (folder_ / "site-copy.txt").string()},
         kUsage},
        {"the report is a link to the image",
         {"update", "--ip", target_, "--image", image_.string(), "--report",
          (folder_ / "image-link.s37").string()},
         kUsage},
        {"the report is the program itself",
         {"update", "--ip", target_, "--report", program.string()},
         kUsage},
        {"the patched copy is the image",
         {"patch", "--exe", DIDFW_PATH, "--image", image_.string(), "--version", "3.5.0", "--output",
          image_.string()},
         kFileCommandFailed},
        {"the patched copy is the executable by a link",
         {"patch", "--exe", program.string(), "--image", image_.string(), "--version", "3.5.0", "--output",
          (folder_ / "program-link").string()},
         kFileCommandFailed},
    };
    for (const TRow& row : rows) {
        std::vector<std::string> command{program.string()};
        command.insert(command.end(), row.arguments.begin(), row.arguments.end());
        const CProcessResult result = RunProcess(command);
        EXPECT_EQ(result.exitStatus, row.status) << row.name << "\n" << result.err;
        EXPECT_NE(result.err.find(" is the same file as "), std::string::npos) << row.name << "\n"
                                                                               << result.err;
        EXPECT_EQ(ReadWhole(folder_ / "site.txt"), site) << row.name;
        EXPECT_EQ(ReadWhole(image_), imageBytes) << row.name;
        EXPECT_EQ(ReadWhole(program), programBytes) << row.name;
        EXPECT_TRUE(NothingSent()) << row.name;
    }

    // The targets read from standard input, which is the file the report would replace.
    const CProcessResult fromInput =
        RunProcess({"/bin/sh", "-c", "exec \"$0\" update --image \"$1\" --targets - --report \"$2\" < \"$2\"",
                    DIDFW_PATH, image_.string(), sitePath});
    EXPECT_EQ(fromInput.exitStatus, kUsage) << fromInput.err;
    EXPECT_NE(fromInput.err.find(" is the same file as "), std::string::npos) << fromInput.err;
    EXPECT_EQ(ReadWhole(folder_ / "site.txt"), site);
    EXPECT_TRUE(NothingSent());
}

TEST_F(DidfwRunFiles, FileCommandOutputsThatAreNoRegularFileAreRefused) {
    fs::create_directory(folder_ / "non-regular");
    for (const SNonRegularPath& nonRegular : MakeNonRegularPaths(folder_ / "non-regular")) {
        const CProcessResult result = Didfw({"patch", "--exe", DIDFW_PATH, "--image", image_.string(),
                                             "--version", "3.5.0", "--output", nonRegular.path.string()});
        EXPECT_EQ(result.exitStatus, kFileCommandFailed) << nonRegular.name << "\n" << result.err;
        EXPECT_NE(result.err.find(nonRegular.path.string() + " "), std::string::npos)
            << nonRegular.name << "\n"
            << result.err;
        EXPECT_TRUE(StillThere(nonRegular)) << nonRegular.name;
    }

    // The output of encrypt and decrypt is named after the source: here a pipe and a link to standard output.
    std::ofstream(folder_ / "a.s37") << ReadWhole(image_);
    ASSERT_EQ(::mkfifo((folder_ / "a.enc").c_str(), 0644), 0);
    ASSERT_EQ(Didfw({"encrypt", image_.string()}).exitStatus, kSuccess);
    fs::create_symlink("/proc/self/fd/1", folder_ / "image.rec");
    struct TRow {
        const char* name;
        std::vector<std::string> arguments;
        fs::path output;
        fs::file_type type;
    };
    const TRow rows[] = {
        {"encrypt into a named pipe",
         {"encrypt", (folder_ / "a.s37").string()},
         folder_ / "a.enc",
         fs::file_type::fifo},
        {"decrypt into a link to standard output",
         {"decrypt", (folder_ / "image.enc").string()},
         folder_ / "image.rec",
         fs::file_type::symlink},
    };
    for (const TRow& row : rows) {
        const CProcessResult result = Didfw(row.arguments);
        EXPECT_EQ(result.exitStatus, kFileCommandFailed) << row.name << "\n" << result.err;
        EXPECT_NE(result.err.find("Could not create output file.\n" + row.output.string() + " "),
                  std::string::npos)
            << row.name << "\n"
            << result.err;
        EXPECT_EQ(fs::symlink_status(row.output).type(), row.type) << row.name;
    }
}

TEST_F(DidfwRunFiles, APatchedCopyThroughALinkReplacesTheFileTheLinkNames) {
    fs::copy_file(DIDFW_PATH, folder_ / "didfw-3.4.0");
    fs::create_symlink("didfw-3.4.0", folder_ / "didfw-current");
    const CProcessResult result =
        Didfw({"patch", "--exe", DIDFW_PATH, "--image", image_.string(), "--version", "3.5.0", "--output",
               (folder_ / "didfw-current").string()});
    ASSERT_EQ(result.exitStatus, kSuccess) << result.err;
    EXPECT_TRUE(fs::is_symlink(folder_ / "didfw-current"));
    const CProcessResult info = Didfw({"info", (folder_ / "didfw-3.4.0").string(), "--json"});
    EXPECT_EQ(nlohmann::json::parse(info.out).at("embedded_firmware_version"), "3.5.0") << info.out;
}

// A targets file lists a site's devices: a bounded read of a regular file or of standard input.
TEST_F(DidfwRunFiles, ATargetsFileIsARegularFileOrStandardInputOfBoundedSize) {
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0644), 0);
    fs::create_directory(folder_ / "folder");
    const std::string large = "#" + std::string(std::size_t{1536} * 1024, '-') + "\nip " + target_ + "\n";
    std::ofstream(folder_ / "large.txt") << large;
    struct TRow {
        const char* name;
        std::string file;
        std::string input;
        const char* message;
    };
    const TRow rows[] = {
        {"a named pipe nobody writes", (folder_ / "pipe").string(), "",
         " is a named pipe (FIFO), not a regular file"},
        {"a folder", (folder_ / "folder").string(), "", " is a folder, not a regular file"},
        {"a device", "/dev/zero", "", "The targets file /dev/zero is a device, not a regular file"},
        {"a file larger than 1 MiB", (folder_ / "large.txt").string(), "", " is larger than 1 MiB"},
        {"standard input larger than 1 MiB", "/dev/stdin", large,
         "The targets file /dev/stdin is larger than 1 MiB"},
        {"a file that is not there", (folder_ / "missing.txt").string(), "",
         "missing.txt cannot be read: No such file or directory"},
    };
    for (const TRow& row : rows) {
        const CProcessResult result = Update({"--targets", row.file}, row.input, seconds(20));
        EXPECT_FALSE(result.timedOut) << row.name;
        EXPECT_EQ(result.exitStatus, kUsage) << row.name << "\n" << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << row.name << "\n" << result.err;
        EXPECT_TRUE(NothingSent()) << row.name;
    }

    for (const std::string name : {"-", "/dev/stdin"}) {
        const CProcessResult result = Update({"--targets", name}, "ip " + target_ + "\n");
        EXPECT_EQ(result.exitStatus, kSuccess) << name << "\n" << result.err;
        EXPECT_NE(result.out.find("1 of 1 devices loaded and confirmed."), std::string::npos) << name << "\n"
                                                                                              << result.out;
    }
}

TEST_F(DidfwRunFiles, ASiteWithoutADeviceIsAUsageError) {
    struct TRow {
        const char* name;
        std::vector<std::string> options;
        std::string file; // the targets file's content, when there is one
        const char* message;
    };
    const std::string sitePath = (folder_ / "site.txt").string();
    const TRow rows[] = {
        {"an empty targets file", {"--targets", sitePath}, "", "lists no device"},
        {"comments and blank lines only",
         {"--targets", sitePath},
         "# building A\n\n   # later\n",
         "lists no device"},
        {"an empty targets file beside a device",
         {"--ip", target_, "--targets", sitePath},
         "",
         "lists no device"},
        {"an empty targets file name", {"--targets", ""}, "", "--targets"},
        {"an empty report name", {"--ip", target_, "--report", ""}, "", "--report"},
    };
    for (const TRow& row : rows) {
        std::ofstream(sitePath, std::ios::trunc) << row.file;
        const CProcessResult result = Update(row.options);
        EXPECT_EQ(result.exitStatus, kUsage) << row.name << "\n" << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << row.name << "\n" << result.err;
        EXPECT_EQ(result.out.find("0 of 0"), std::string::npos) << row.name << "\n" << result.out;
        EXPECT_TRUE(NothingSent()) << row.name;
    }
}

// A file saved by Notepad begins with a byte-order mark; a NUL or a mark inside means the file is not the
// text it seems.
TEST_F(DidfwRunFiles, ATargetsFileWithAByteOrderMarkOrANulIsReadOrNamed) {
    const std::string device = "ip " + target_ + "\r\n";
    std::string utf16 = "\xFF\xFE";
    for (const char character : device) {
        utf16 += std::string{character, '\0'};
    }
    struct TRow {
        const char* name;
        std::string content;
        const char* message; // nullptr: loaded
    };
    const TRow rows[] = {
        {"a leading UTF-8 byte-order mark", "\xEF\xBB\xBF" + device, nullptr},
        {"a NUL in a line", "# site\nip " + target_ + std::string(1, '\0') + "\n", "line 2 holds a NUL byte"},
        {"a byte-order mark on a later line", device + "\xEF\xBB\xBF" + "ip 127.0.0.1:9\n",
         "line 2 holds a byte-order mark"},
        {"UTF-16, as Notepad saves Unicode", utf16, "is UTF-16 text"},
    };
    for (const TRow& row : rows) {
        std::ofstream(folder_ / "site.txt", std::ios::binary | std::ios::trunc) << row.content;
        const CProcessResult result = Update({"--targets", (folder_ / "site.txt").string()});
        if (row.message == nullptr) {
            EXPECT_EQ(result.exitStatus, kSuccess) << row.name << "\n" << result.err;
            continue;
        }
        EXPECT_EQ(result.exitStatus, kUsage) << row.name << "\n" << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << row.name << "\n" << result.err;
    }
}

// A consumer of the event stream reads why it ended even when no device was reached.
TEST_F(DidfwRunFiles, WithJsonAFailureBeforeAnyDeviceEndsTheStreamWithItsErrorEvent) {
    std::ofstream(folder_ / "wrong.txt") << "telnet 10.0.0.1\n";
    std::ofstream(folder_ / "empty.txt") << "";
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0644), 0);
    struct TRow {
        const char* name;
        std::vector<std::string> options;
        const char* kind;
    };
    const TRow rows[] = {
        {"a device named twice", {"--ip", target_, "--ip", target_}, "usage"},
        {"a wrong targets file", {"--targets", (folder_ / "wrong.txt").string()}, "usage"},
        {"a site without a device", {"--targets", (folder_ / "empty.txt").string()}, "usage"},
        {"a report that cannot be written",
         {"--ip", target_, "--report", (folder_ / "pipe").string()},
         "report"},
        {"--trace for several devices", {"--ip", target_, "--ip", "127.0.0.1:9", "--trace"}, "usage"},
        {"one device at no device's address", {"--ip", "0.0.0.0:9"}, "usage"},
        {"an empty report name", {"--ip", target_, "--report", ""}, "usage"},
    };
    for (const TRow& row : rows) {
        std::vector<std::string> options = row.options;
        options.push_back("--json");
        const CProcessResult result = Update(options);
        EXPECT_EQ(result.exitStatus, kUsage) << row.name << "\n" << result.err;
        std::istringstream lines(result.out);
        std::string last;
        for (std::string line; std::getline(lines, line);) {
            last = line;
        }
        ASSERT_FALSE(last.empty()) << row.name << ": nothing on standard output\n" << result.err;
        const nlohmann::json event = nlohmann::json::parse(last);
        EXPECT_EQ(event.value("event", ""), "error") << row.name << ": " << last;
        EXPECT_EQ(event.value("kind", ""), row.kind) << row.name << ": " << last;
        EXPECT_FALSE(event.value("message", "").empty()) << row.name << ": " << last;
        EXPECT_TRUE(NothingSent()) << row.name;
    }
}

} // namespace
