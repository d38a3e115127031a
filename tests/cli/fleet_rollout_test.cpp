// The pacing of a site rollout (canary group, failure threshold), the names of the devices' logs, the
// labels of a targets file and the reading of an earlier report for a retry.
#include "cli/site/device_log.h"
#include "cli/site/fleet_rollout.h"
#include "cli/site/fleet_targets.h"
#include "cli/site/site_report.h"
#include "support/temporary_folder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

TEST(FailureThreshold, ReadsACountOrAShareOfTheTargets) {
    struct Row {
        const char* text;
        std::optional<int> value; // nothing: refused
        bool percent;
    };
    const Row rows[] = {
        {"3", 3, false},   {"1", 1, false},     {"10%", 10, true},   {"100%", 100, true},
        {"0", {}, false},  {"0%", {}, false},   {"101%", {}, false}, {"-2", {}, false},
        {"+2", {}, false}, {"03", {}, false},   {"3x", {}, false},   {"%", {}, false},
        {"", {}, false},   {"2.5%", {}, false}, {"3 ", {}, false},   {"99999999999", {}, false},
    };
    for (const Row& row : rows) {
        const std::optional<CFailureThreshold> threshold = ParseFailureThreshold(row.text);
        ASSERT_EQ(threshold.has_value(), row.value.has_value()) << "'" << row.text << "'";
        if (threshold) {
            EXPECT_EQ(threshold->value, *row.value) << row.text;
            EXPECT_EQ(threshold->percent, row.percent) << row.text;
            EXPECT_EQ(threshold->Text(), row.text);
        }
    }
}

TEST(FailureThreshold, AShareIsRoundedDownButNeverBelowOneDevice) {
    struct Row {
        const char* text;
        std::size_t targets;
        std::size_t devices;
    };
    const Row rows[] = {
        {"3", 64, 3},  {"3", 2, 3},  {"10%", 64, 6}, {"10%", 60, 6},
        {"5%", 10, 1}, {"1%", 1, 1}, {"50%", 5, 2},  {"100%", 7, 7},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ParseFailureThreshold(row.text)->Devices(row.targets), row.devices)
            << row.text << " of " << row.targets;
    }
}

CRolloutRules Rules(std::size_t targets, std::size_t canary, const char* maxFailures = nullptr) {
    CRolloutRules rules;
    rules.targets = targets;
    rules.canary = canary;
    if (maxFailures != nullptr) {
        rules.maxFailures = ParseFailureThreshold(maxFailures);
    }
    rules.name = [](std::size_t device) { return "device" + std::to_string(device); };
    return rules;
}

const auto kNeverGiveUp = [] { return false; };

TEST(RolloutPolicy, TheOthersWaitForTheCanaryAndStartWhenItPassed) {
    CRolloutPolicy policy(Rules(3, 1));
    EXPECT_FALSE(policy.MayStart(0, kNeverGiveUp));
    std::atomic<bool> decided{false};
    std::optional<CNotStarted> verdict{CNotStarted{"unset", ""}};
    std::jthread next([&] {
        verdict = policy.MayStart(1, kNeverGiveUp);
        decided = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_FALSE(decided) << "device 1 started before the canary ended";
    policy.Ended(0, ERolloutEnd::Passed, "loaded and confirmed");
    next.join();
    EXPECT_FALSE(verdict.has_value());
    EXPECT_EQ(policy.HeldBack(), "");
}

TEST(RolloutPolicy, ACanaryThatDidNotPassHoldsBackEveryOtherDevice) {
    struct Row {
        const char* name;
        ERolloutEnd end;
    };
    for (const Row& row :
         {Row{"failed", ERolloutEnd::Failed}, Row{"refused downgrade", ERolloutEnd::Neutral}}) {
        CRolloutPolicy policy(Rules(4, 2));
        EXPECT_FALSE(policy.MayStart(0, kNeverGiveUp));
        EXPECT_FALSE(policy.MayStart(1, kNeverGiveUp));
        policy.Ended(0, ERolloutEnd::Passed, "loaded and confirmed");
        policy.Ended(1, row.end, row.name);
        for (const std::size_t device : {2U, 3U}) {
            const std::optional<CNotStarted> verdict = policy.MayStart(device, kNeverGiveUp);
            ASSERT_TRUE(verdict.has_value()) << row.name;
            EXPECT_EQ(verdict->kind, "canary");
            EXPECT_NE(verdict->message.find("The canary device1 ended \"" + std::string(row.name) + "\""),
                      std::string::npos)
                << verdict->message;
        }
        EXPECT_EQ(policy.HeldBack(), "canary");
    }
}

TEST(RolloutPolicy, AWaitForTheCanaryEndsWhenTheCallerGivesUp) {
    CRolloutPolicy policy(Rules(2, 1));
    EXPECT_FALSE(policy.MayStart(0, kNeverGiveUp));
    const auto started = std::chrono::steady_clock::now();
    int asked = 0;
    EXPECT_FALSE(policy.MayStart(1, [&asked] { return ++asked > 2; }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(RolloutPolicy, NoDeviceStartsOnceTheThresholdIsReached) {
    CRolloutPolicy policy(Rules(10, 0, "2"));
    for (const std::size_t device : {0U, 1U, 2U, 3U}) {
        EXPECT_FALSE(policy.MayStart(device, kNeverGiveUp));
    }
    policy.Ended(0, ERolloutEnd::Failed, "failed");
    policy.Ended(1, ERolloutEnd::Neutral, "refused downgrade");
    policy.Ended(2, ERolloutEnd::Passed, "loaded and confirmed");
    EXPECT_FALSE(policy.MayStart(4, kNeverGiveUp)) << "one failure is below the threshold";
    policy.Ended(3, ERolloutEnd::Failed, "loaded, not confirmed");
    const std::optional<CNotStarted> verdict = policy.MayStart(5, kNeverGiveUp);
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->kind, "max_failures");
    EXPECT_NE(verdict->message.find("2 devices had failed (--max-failures 2)"), std::string::npos)
        << verdict->message;
    EXPECT_EQ(policy.Failures(), 2U);
}

TEST(DeviceLogNames, AreSafeForEveryFileSystemAndNeverMeet) {
    const std::vector<CDeviceTarget> targets{
        CDeviceTarget::Tcp("192.168.1.50", "10001"),
        CDeviceTarget::Serial("/dev/ttyUSB0"),
        CDeviceTarget::Serial("COM3"),
        CDeviceTarget::Serial("dev/ttyUSB0"),
        CDeviceTarget::Serial("com3"),
        CDeviceTarget::Serial("/tmp/a b:c\\d*?\"<>|."),
    };
    const std::vector<std::string> expected{
        "tcp-192.168.1.50_10001.log", "serial-dev_ttyUSB0.log", "serial-COM3.log",
        "serial-dev_ttyUSB0-2.log",   "serial-com3-2.log",      "serial-tmp_a_b_c_d.log",
    };
    EXPECT_EQ(DeviceLogNames(targets), expected);
    const std::string longName(300, 'x');
    const std::string name = DeviceLogNames({CDeviceTarget::Serial("/" + longName)}).front();
    EXPECT_LE(name.size(), 130U) << name;
}

TEST(DeviceLog, AppendsTimeStampedLinesAndKeepsAnEarlierRun) {
    CTemporaryFolder folder;
    {
        CDeviceLog log(folder / "device.log");
        log.Line("first run");
    }
    {
        CDeviceLog log(folder / "device.log");
        log.Line("second run\nits second line");
        // Each line is in the file before the log object goes, as after a crash.
        const std::string written = folder.Read("device.log");
        EXPECT_NE(written.find("its second line\n"), std::string::npos) << written;
    }
    std::istringstream lines(folder.Read("device.log"));
    std::vector<std::string> texts;
    for (std::string line; std::getline(lines, line);) {
        // 2024-05-01T09:30:12.345Z and a blank
        ASSERT_GE(line.size(), 25U) << line;
        EXPECT_EQ(line[4], '-') << line;
        EXPECT_EQ(line[10], 'T') << line;
        EXPECT_EQ(line.substr(23, 2), "Z ") << line;
        texts.push_back(line.substr(25));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"first run", "second run", "its second line"}));
}

TEST(TargetsFile, ALineMayEndWithTheDevicesLabel) {
    CTemporaryFolder folder;
    folder.Write("site.txt", "# Building A\n"
                             "ip 10.0.0.5   #  plant room, 3rd floor  \n"
                             "ip 10.0.0.6:10002\n"
                             "serial ttyUSB0 # panel \x1b[2J# two\n"
                             "   # a comment alone is no label\n");
    const std::vector<CSiteTarget> targets = ReadTargetsFile(folder / "site.txt", "10001");
    ASSERT_EQ(targets.size(), 3U);
    EXPECT_EQ(targets[0].target.Describe(), "10.0.0.5:10001");
    EXPECT_EQ(targets[0].label, "plant room, 3rd floor");
    EXPECT_EQ(targets[1].label, "");
    // A control character would move the terminal's cursor: it is a blank in the label.
    EXPECT_EQ(targets[2].label, "panel  [2J# two");
}

// A report as a site run writes it, with the given results.
nlohmann::json Report(const std::vector<std::pair<std::string, std::string>>& devices) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, result] : devices) {
        list.push_back({{"device", name},
                        {"link", name.starts_with('/') ? "serial" : "tcp"},
                        {"label", "at " + name},
                        {"result", result}});
    }
    return {{"format", "didfw site report"}, {"format_version", 1}, {"devices", list}};
}

TEST(RetryFromReport, TakesTheDevicesThatDidNotEndWellInTheirOrder) {
    CTemporaryFolder folder;
    const nlohmann::json report = Report({{"10.0.0.1:10001", "loaded and confirmed"},
                                          {"10.0.0.2:10001", "failed"},
                                          {"/dev/ttyUSB0", "not started"},
                                          {"10.0.0.4:10005", "already current"},
                                          {"10.0.0.5:10001", "loaded, not confirmed"},
                                          {"10.0.0.6:10001", "delivered"},
                                          {"10.0.0.7:10001", "would load"}});
    folder.Write("report.json", report.dump(2));
    const std::vector<CSiteTarget> targets = ReadRetryTargets(folder / "report.json");
    std::vector<std::string> names;
    for (const CSiteTarget& target : targets) {
        names.push_back(target.target.kind + " " + target.target.Describe() + " / " + target.label);
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "tcp 10.0.0.2:10001 / at 10.0.0.2:10001", "serial /dev/ttyUSB0 / at /dev/ttyUSB0",
                         "tcp 10.0.0.5:10001 / at 10.0.0.5:10001", "tcp 10.0.0.6:10001 / at 10.0.0.6:10001",
                         "tcp 10.0.0.7:10001 / at 10.0.0.7:10001"}));
}

TEST(RetryFromReport, ARefusedReportSaysWhy) {
    nlohmann::json newer = Report({{"10.0.0.1:10001", "failed"}});
    newer["format_version"] = 2;
    nlohmann::json noLink = Report({{"10.0.0.1:10001", "failed"}});
    noLink["devices"][0].erase("link");
    nlohmann::json badAddress = Report({{"10.0.0.300:10001", "failed"}});
    nlohmann::json unknownResult = Report({{"10.0.0.1:10001", "fine, probably"}});
    nlohmann::json otherLink = Report({{"10.0.0.1:10001", "failed"}});
    otherLink["devices"][0]["link"] = "bluetooth";
    const std::string whole = Report({{"10.0.0.1:10001", "failed"}}).dump(2);
    struct Row {
        const char* name;
        std::string content;
        const char* message; // a part of it
    };
    const Row rows[] = {
        {"cut short", whole.substr(0, whole.size() / 2), "it is damaged: its JSON breaks off or is broken"},
        {"not JSON", "device,result\n10.0.0.1,failed\n", "it is not JSON, so no didfw site report"},
        {"another program's JSON", R"({"devices": []})", "it is no didfw site report"},
        {"a JSON list", "[1, 2]", "it is no didfw site report"},
        {"a newer layout", newer.dump(), "written by a newer didfw (layout 2; this didfw reads layout 1)"},
        {"no layout number", R"({"format": "didfw site report", "format_version": "one"})",
         "\"format_version\" is not a layout number"},
        {"no devices", R"({"format": "didfw site report", "format_version": 1})", "no list of \"devices\""},
        {"an entry without its link", noLink.dump(), "device entry 1 has no \"link\" text"},
        {"an address no device has", badAddress.dump(), "device entry 1 names no device"},
        {"a result no didfw writes", unknownResult.dump(), "has the result 'fine, probably'"},
        {"another kind of link", otherLink.dump(), "has the link 'bluetooth'"},
    };
    CTemporaryFolder folder;
    for (const Row& row : rows) {
        folder.Write("report.json", row.content);
        try {
            ReadRetryTargets(folder / "report.json");
            ADD_FAILURE() << row.name << ": taken";
        } catch (const CReportError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("cannot be retried from: "), std::string::npos)
                << row.name << ": " << message;
            EXPECT_NE(message.find(row.message), std::string::npos) << row.name << ": " << message;
        }
    }
    EXPECT_THROW(ReadRetryTargets(folder / "missing.json"), CReportError);
}

} // namespace
