// didfw run as a person or a script runs it, against didfw-sim: exit statuses, JSON events, the trace,
// and the image check.
#include "support/process_run.h"
#include "support/simulator_process.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum : int {
    kSuccess = 0,
    kUsage = 2,
    kBadImage = 3,
    kLinkNotOpened = 4,
    kDeviceFailed = 5,
    kDowngradeRefused = 6,
};

class DidfwTest : public testing::Test {
protected:
    void SetUp() override {
        directory_ =
            fs::temp_directory_path() / ("didfw-cli-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(directory_);
    }
    void TearDown() override { fs::remove_all(directory_); }

    fs::path Write(const std::string& name, const std::string& content) {
        const auto path = directory_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static CProcessResult Didfw(std::vector<std::string> arguments, const std::string& input = {}) {
        arguments.insert(arguments.begin(), DIDFW_PATH);
        return RunProcess(arguments, input);
    }

    // A simulator on loopback that writes its memory to flash.bin after a load.
    std::unique_ptr<CSimulatorProcess> Simulator(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--tcp", "127.0.0.1:0", "--flash", (directory_ / "flash.bin").string(),
                                       "--log", (directory_ / "sim.log").string()});
        return std::make_unique<CSimulatorProcess>(options);
    }

    int Verify(const fs::path& image) {
        return RunProcess({DIDFW_SIM_PATH, "verify", "--flash", (directory_ / "flash.bin").string(),
                           "--image", image.string()})
            .exitStatus;
    }

    // The JSON events of an update run, by their "event" field.
    static std::vector<nlohmann::json> Events(const std::string& out) {
        std::vector<nlohmann::json> events;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            events.push_back(nlohmann::json::parse(line));
        }
        return events;
    }

    // How many bytes the simulator received, from its log ("<time> in <hex>").
    std::string SimulatorLog() {
        std::ifstream log(directory_ / "sim.log");
        return {std::istreambuf_iterator<char>(log), {}};
    }

    fs::path directory_;
};

} // namespace

TEST_F(DidfwTest, EmbeddedUpdateOverTcpSucceedsWithJsonEvents) {
    auto simulator = Simulator({"--version", "3.3.0"});
    const auto result = Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--json"});
    ASSERT_EQ(result.exitStatus, kSuccess) << result.err << result.out;
    const auto events = Events(result.out);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "start");
    EXPECT_EQ(events.back()["event"], "done");
    std::vector<int> percents;
    for (const auto& event : events) {
        if (event["event"] == "progress") {
            percents.push_back(event["percent"]);
        }
    }
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(Verify(DIDFW_SAMPLE_IMAGE), 0) << "the flash holds the embedded image";
}

TEST_F(DidfwTest, FailureClassesHaveTheirOwnExitStatus) {
    struct Row {
        const char* name;
        std::vector<std::string> simulatorOptions;
        std::vector<std::string> extraArguments;
        int expected;
        const char* errorKind;
    };
    const Row rows[] = {
        {"device newer than the embedded firmware",
         {"--version", "3.5.0"},
         {},
         kDowngradeRefused,
         "downgrade"},
        {"downgrade allowed", {"--version", "3.5.0"}, {"--allow-downgrade"}, kSuccess, nullptr},
        {"loader access unanswered", {"--fault-silent-step", "GLDN"}, {}, kDeviceFailed, "device"},
        {"wrong go-ahead", {"--fault-wrong-reply", "gufe"}, {}, kDeviceFailed, "device"},
        {"connection dropped mid-load", {"--fault-close-after-packet", "20"}, {}, kDeviceFailed, "device"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto simulator = Simulator(row.simulatorOptions);
        std::vector<std::string> arguments{"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(),
                                           "--json"};
        arguments.insert(arguments.end(), row.extraArguments.begin(), row.extraArguments.end());
        const auto result = Didfw(arguments);
        EXPECT_EQ(result.exitStatus, row.expected) << result.err << result.out;
        const auto events = Events(result.out);
        ASSERT_FALSE(events.empty());
        if (row.errorKind != nullptr) {
            EXPECT_EQ(events.back()["event"], "error");
            EXPECT_EQ(events.back()["kind"], row.errorKind);
            EXPECT_FALSE(events.back()["message"].get<std::string>().empty());
        } else {
            EXPECT_EQ(events.back()["event"], "done");
        }
    }
}

TEST_F(DidfwTest, LinkThatDoesNotOpen) {
    // A port that was just free: nothing listens there.
    std::string port;
    {
        auto simulator = Simulator();
        port = simulator->TcpPort();
    }
    const auto result = Didfw({"update", "--ip", "127.0.0.1", "--port", port});
    EXPECT_EQ(result.exitStatus, kLinkNotOpened) << result.err;
    EXPECT_NE(result.err.find("Opening Socket failed. Probably no device or port."), std::string::npos)
        << result.err;

    const auto serial = Didfw({"update", "--serial", (directory_ / "no-such-port").string()});
    EXPECT_EQ(serial.exitStatus, kLinkNotOpened) << serial.err;
    EXPECT_NE(serial.err.find("Opening COM Port failed. Does COM port exist?"), std::string::npos)
        << serial.err;

    EXPECT_EQ(Didfw({"update", "--ip", "127.0.0.1", "--port", "ten"}).exitStatus, kUsage);
    EXPECT_EQ(Didfw({"update"}).exitStatus, kUsage) << "a link must be named";
}

TEST_F(DidfwTest, BadImageIsRefusedBeforeTheDeviceHearsAnything) {
    auto simulator = Simulator();
    const auto image = Write("bad.s37", "S1040200AA00\nS4040200AA00\n");
    const auto result =
        Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--image", image});
    EXPECT_EQ(result.exitStatus, kBadImage) << result.err;
    EXPECT_NE(result.err.find("Line 2"), std::string::npos) << result.err;
    EXPECT_EQ(SimulatorLog().find(" in "), std::string::npos) << "no byte reached the device";

    const auto missing = Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--image",
                                (directory_ / "missing.s37").string()});
    EXPECT_EQ(missing.exitStatus, kBadImage);
    EXPECT_NE(missing.err.find("Unable to open file."), std::string::npos) << missing.err;
}

TEST_F(DidfwTest, TraceShowsTheExampleExchange) {
    auto simulator = Simulator();
    const auto image = Write("one.s37", "S1060100AABBCCC7\n");
    const auto result =
        Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--image", image, "--trace"});
    ASSERT_EQ(result.exitStatus, kSuccess) << result.err;
    std::vector<std::string> exchange;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
        const auto direction = line.find_first_of("<>");
        if (direction != std::string::npos) {
            exchange.push_back(line.substr(direction));
        }
    }
    const std::vector<std::string> expected = {
        "> 67 73 65 74 4D",
        "< 67 6C 3D 31 0D",
        "> 0D 67 75 66 65 3D 39 39 0D",
        "< 47",
        "> 47 4C 44 4E",
        "< 4B",
        "> 45 4D",
        "< 4E",
        "> 53 06 01 00 AA BB CC 75",
        "< 4E",
        "> 43 43",
    };
    EXPECT_EQ(exchange, expected) << result.err;
    EXPECT_EQ(Verify(image), 0);
}

TEST_F(DidfwTest, CheckDescribesGoodImagesAndNamesTheBadLine) {
    const auto good = Write("good.s37", "S00600004844521B\nS1060100AABBCCC7\nS9030000FC\n");
    const auto result = Didfw({"check", good.string()});
    EXPECT_EQ(result.exitStatus, kSuccess) << result.err;
    EXPECT_NE(result.out.find("Kind: S-record"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Load packets: 1"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("0x0100 to 0x0102"), std::string::npos) << result.out;

    const auto bad = Write("bad.s37", "S1060100AABBCCC7\nhello\n");
    const auto refused = Didfw({"check", bad.string()});
    EXPECT_EQ(refused.exitStatus, kBadImage);
    EXPECT_NE(refused.err.find("Line 2: Badly formed / illegal structure in S-Record File. Aborting."),
              std::string::npos)
        << refused.err;

    const auto embedded = Didfw({"check", "--embedded"});
    EXPECT_EQ(embedded.exitStatus, kSuccess) << embedded.err;
    EXPECT_NE(embedded.out.find("3.4.0"), std::string::npos) << embedded.out;
}

TEST_F(DidfwTest, CheckAcceptsWhatSrecCatWrites) {
#ifndef DIDFW_SREC_CAT
    GTEST_SKIP() << "srec_cat (package srecord) is not installed";
#else
    for (const char* format : {"-motorola -address-length=3 -obs=32", "-ti-txt"}) {
        const auto output = directory_ / "image.out";
        const std::string command = std::string(DIDFW_SREC_CAT) +
                                    " -generate 0x4000 0x5000 -repeat-string DALI -o " + output.string() +
                                    " " + format;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const auto result = Didfw({"check", output.string()});
        EXPECT_EQ(result.exitStatus, kSuccess) << format << ": " << result.err;
        EXPECT_NE(result.out.find("Data bytes: 4096"), std::string::npos) << format << ": " << result.out;
    }
#endif
}
