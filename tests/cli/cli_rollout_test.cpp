// A site rollout against a site of simulated devices (didfw-sim --count): the canary group, the failure
// threshold, devices left alone as current, the dry run, the retry from a report and the devices' logs,
// each proven by what the simulated devices' own logs say they heard.
#include "support/child_process.h"
#include "support/simulator_log.h"
#include "support/simulator_process.h"
#include "support/temporary_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Exit statuses that the tests compare with exitStatus; the enum is unscoped so that its values
// compare with an int without a cast. kSomeNotLoaded also ends a dry run in which a device could
// not be reached, and kUsage ends a run whose options were refused before a device was contacted.
enum : int {
    kSuccess = 0,
    kUsage = 2,
    kSomeNotLoaded = 9,
};

// Byte sequences in the form the simulator logs use: two upper-case hex digits per byte, one space
// between. The searches are plain text searches, so spelling and spacing must match exactly.
constexpr char kGsetM[] = "67 73 65 74 4D";
constexpr char kGife[] = "67 69 66 65 0D";
constexpr char kErase[] = "45 4D";

// Cuts text at the separator with std::getline. "a:1,b:2" cut at ',' gives "a:1" and "b:2". An
// empty text gives no parts, and a separator at the very end adds no empty part, so a log that
// ends in a newline yields no empty last line. Two separators in a row do give an empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

// Runs the didfw program against simulated devices and compares two accounts: what didfw reports,
// and what the simulators logged. Site() must come before Update() because it fills tcp_ with the
// addresses that Update() passes on. GoogleTest builds a new fixture for each test, so folder and
// addresses are not shared between tests.
class DidfwRolloutTest : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    // The simulator gets the one name "log" from Site(), and the log of device N is read from
    // "log.N". The base name here and the --log value there must stay the same.
    std::string Log(int device) const { return Path("log." + std::to_string(device)); }

    // A site of count devices on TCP, with settings for some ("K:OPTION=V").
    std::unique_ptr<CSimulatorProcess> Site(int count, const std::vector<std::string>& deviceSettings) {
        // Port 0 lets the system choose free ports, so the real addresses are known only once the
        // simulator runs and are read from its "tcp" field.
        std::vector<std::string> options{"--count", std::to_string(count), "--tcp", "127.0.0.1:0",
                                         "--flash", Path("flash"),         "--log", Path("log")};
        for (const std::string& setting : deviceSettings) {
            // A setting starts with the device's number, counted from 0: "1:boot-time=3000"
            // changes only the second device.
            options.insert(options.end(), {"--device", setting});
        }
        auto site = std::make_unique<CSimulatorProcess>(options);
        // The addresses come as one comma-separated list. The tests rely on its order: tcp_[N] is
        // the address of the device whose log is log.N.
        tcp_ = Split(site->Field("tcp"), ',');
        // EXPECT and not ASSERT: a fatal assertion returns without a value and so does not compile
        // in a function that returns one.
        EXPECT_EQ(tcp_.size(), static_cast<std::size_t>(count)) << site->Field("tcp");
        return site;
    }

    // didfw update with every device of the site, in order, and the given options.
    CProcessResult Update(const std::vector<std::string>& options) const {
        // The position of a device in the report follows the order of these --ip options, so
        // devices[N] in a report of this command is tcp_[N].
        std::vector<std::string> command{DIDFW_PATH, "update"};
        for (const std::string& device : tcp_) {
            command.insert(command.end(), {"--ip", device});
        }
        command.insert(command.end(), options.begin(), options.end());
        return RunProcess(command);
    }

    // Reads the whole log as it is at this moment. A log that does not exist reads as an empty
    // string, so a missing file counts as no connection and nothing received.
    std::string LogOf(int device) const {
        std::ifstream log(Log(device));
        return {std::istreambuf_iterator<char>(log), {}};
    }

    // How many connections the device has taken.
    std::size_t Connections(int device) const {
        // One copy of the log serves the whole count, as the simulator may still be writing to the
        // file. The spaces in " open " keep longer words that contain "open" from counting.
        const std::string log = LogOf(device);
        std::size_t count = 0;
        for (auto at = log.find(" open "); at != std::string::npos; at = log.find(" open ", at + 1)) {
            ++count;
        }
        return count;
    }

    // True when the device heard "gsetM" and "gife\r" once each and nothing else.
    ::testing::AssertionResult HeardOnlyTheVersionQuery(int device) const {
        // The three counts are taken from the same copy of the log. The total of 2 is what rules
        // out other traffic: with one of each query found, a third received entry makes it 3 and
        // fails. It holds only for a device that has been asked once since its site started.
        const std::string log = LogOf(device);
        if (ReceivedCount(log, kGsetM) == 1 && ReceivedCount(log, kGife) == 1 && ReceivedCount(log) == 2) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "device " << device << " heard more:\n" << log;
    }

    // The parser throws on a missing, empty or incomplete file, and GoogleTest turns that
    // exception into a failure of the test.
    nlohmann::json Report(const std::string& name) const {
        std::ifstream file(Path(name));
        return nlohmann::json::parse(file);
    }

    // Holds the simulators' flash and log files as well as the reports, target lists and log
    // folders of didfw. Names must therefore differ within a test, unless a file is meant to be
    // replaced.
    CTemporaryFolder folder_;
    // Addresses as "host:port", indexed by device number. A further call of Site() replaces the
    // whole list.
    std::vector<std::string> tcp_;
};

// With --canary 1 only device 0 may start. It ends as "other firmware runs", so devices 1 to 3
// must be reported as not started and must have no connection in their own logs.
TEST_F(DidfwRolloutTest, ACanaryThatIsNotConfirmedStartsNoOtherDevice) {
    // The canary takes its image, but its old firmware starts again after the restart.
    auto site = Site(4, {"0:fault-restart=old"});
    const CProcessResult result = Update({"--canary", "1", "--report", Path("report.json"), "--log-dir",
                                          Path("logs"), "--confirm-timeout", "3"});
    EXPECT_EQ(result.exitStatus, kSomeNotLoaded) << result.err;

    const nlohmann::json report = Report("report.json");
    EXPECT_EQ(report.at("held_back"), "canary");
    EXPECT_EQ(report.at("not_started"), 3);
    EXPECT_EQ(report.at("options").at("canary"), 1);
    // A reference into report, which lives until the end of the test.
    const nlohmann::json& devices = report.at("devices");
    EXPECT_EQ(devices[0].at("result"), "other firmware runs");
    for (int device = 1; device < 4; ++device) {
        const nlohmann::json& entry = devices[static_cast<std::size_t>(device)];
        EXPECT_EQ(entry.at("result"), "not started") << entry;
        EXPECT_EQ(entry.at("kind"), "canary");
        EXPECT_EQ(entry.at("message"), "The canary " + tcp_[0] +
                                           " ended \"other firmware runs\", it was not loaded and confirmed "
                                           "(--canary 1), so no further device was started.");
        // The command that runs it alone, with what shaped this run.
        EXPECT_EQ(entry.at("command"), std::string(DIDFW_PATH) + " update --ip " +
                                           tcp_[static_cast<std::size_t>(device)] + " --confirm-timeout 3");
        EXPECT_EQ(entry.at("started"), nullptr);
        // The report alone could be mistaken about this; the simulator's log shows independently
        // that no connection was made.
        EXPECT_EQ(Connections(device), 0U) << "device " << device << " was contacted";
        // Its log says why it was never started.
        std::ifstream log(fs::path(Path("logs")) / entry.at("log").get<std::string>());
        const std::string text{std::istreambuf_iterator<char>(log), {}};
        EXPECT_NE(text.find("Result: not started. The canary " + tcp_[0]), std::string::npos) << text;
    }
    EXPECT_NE(result.out.find("3 devices were not started: the canary group was not loaded and confirmed"),
              std::string::npos)
        << result.out;
}

// With --canary 2 both canaries have to end well, so the later of their two end times is the
// earliest moment at which devices 2 and 3 may start.
TEST_F(DidfwRolloutTest, TheOthersStartOnlyOnceEveryCanaryIsConfirmed) {
    auto site = Site(4, {});
    const CProcessResult result = Update({"--canary", "2", "--report", Path("report.json")});
    EXPECT_EQ(result.exitStatus, kSuccess) << result.err;
    // Copied by value: the report is a temporary, and a reference into it would dangle after this
    // statement.
    const nlohmann::json devices = Report("report.json").at("devices");
    ASSERT_EQ(devices.size(), 4U);
    // The times carry milliseconds in a form whose text order is its time order.
    const std::string canariesEnded =
        std::max(devices[0].at("finished").get<std::string>(), devices[1].at("finished").get<std::string>());
    for (std::size_t device = 0; device < 4; ++device) {
        EXPECT_EQ(devices[device].at("result"), "loaded and confirmed") << devices[device];
        // A device that ended well has no command to run again, and the report says so with null
        // instead of leaving the key out.
        EXPECT_EQ(devices[device].at("command"), nullptr);
    }
    for (const std::size_t device : {2U, 3U}) {
        // Equal times are allowed, since a device can start within the same millisecond in which
        // the last canary ended.
        EXPECT_GE(devices[device].at("started").get<std::string>(), canariesEnded) << devices;
    }
}

// The threshold is given once as a number and once as a percentage, and both must stop the rollout
// at the same device.
TEST_F(DidfwRolloutTest, NoDeviceStartsOnceTheFailureThresholdIsReached) {
    struct TRow {
        const char* threshold;
        const char* told; // a part of the devices' message
    };
    // 34 % of 6 devices is 2.04: two failures.
    const TRow rows[] = {{"2", "2 devices had failed (--max-failures 2)"},
                         {"34%", "2 devices had failed (--max-failures 34%, 2 of 6)"}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.threshold);
        // One at a time: 1 and 3 fail before their erase, and after the second of them nothing starts.
        auto site = Site(6, {"1:fault-wrong-reply=GLDN", "3:fault-wrong-reply=gufe"});
        // --jobs 1 makes the outcome predictable: 0 loads, 1 fails (one failure), 2 loads, 3 fails
        // (two failures, the threshold), and 4 and 5 stay untouched. With several at a time,
        // device 4 could already be running when 3 fails.
        const CProcessResult result = Update({"--jobs", "1", "--max-failures", row.threshold, "--image",
                                              DIDFW_SAMPLE_IMAGE, "--report", Path("report.json")});
        EXPECT_EQ(result.exitStatus, kSomeNotLoaded) << result.err;
        const nlohmann::json report = Report("report.json");
        const std::vector<std::string> expected{
            "loaded and confirmed", "failed", "loaded and confirmed", "failed", "not started", "not started"};
        for (std::size_t device = 0; device < 6; ++device) {
            EXPECT_EQ(report.at("devices")[device].at("result"), expected[device])
                << report.at("devices")[device];
        }
        EXPECT_EQ(report.at("failed"), 2);
        EXPECT_EQ(report.at("held_back"), "max_failures");
        for (const int device : {4, 5}) {
            EXPECT_EQ(Connections(device), 0U) << "device " << device;
            const nlohmann::json& entry = report.at("devices")[static_cast<std::size_t>(device)];
            EXPECT_NE(entry.at("message").get<std::string>().find(row.told), std::string::npos) << entry;
            EXPECT_EQ(entry.at("kind"), "max_failures");
        }
    }
}

// Devices 0 and 2 already run the version of the embedded firmware. --skip-current must leave them
// after the version query, while 1 and 3 are erased and loaded.
TEST_F(DidfwRolloutTest, AHalfCurrentSiteIsLoadedOnlyWhereItIsNot) {
    auto site = Site(4, {"0:firmware-version=3.4.0", "2:firmware-version=3.4.0"});
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // didfw reads it. A comment behind an address becomes the label of that device; a line that is
    // only a comment adds no device.
    std::ofstream(Path("site.txt")) << "# two floors\n"
                                    << "ip " << tcp_[0] << "   # plant room, 3rd floor\n"
                                    << "ip " << tcp_[1] << "\n"
                                    << "ip " << tcp_[2] << "  # riser B\n"
                                    << "ip " << tcp_[3] << "\n";
    // Started directly and not through Update(), which would add the same devices again with --ip.
    const CProcessResult result = RunProcess({DIDFW_PATH, "update", "--targets", Path("site.txt"),
                                              "--skip-current", "--json", "--report", Path("report.json")});
    EXPECT_EQ(result.exitStatus, kSuccess) << result.err;
    for (const int device : {0, 2}) {
        EXPECT_TRUE(HeardOnlyTheVersionQuery(device));
    }
    for (const int device : {1, 3}) {
        EXPECT_EQ(ReceivedCount(LogOf(device), kErase), 1U) << "device " << device << " was loaded";
    }
    // The end event of each device carries what the report says of it.
    std::map<std::string, nlohmann::json> ends;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // With --json each line of the output must be a JSON value of its own; any other text on
        // stdout throws here and fails the test.
        const nlohmann::json event = nlohmann::json::parse(line);
        if (event.at("event") == "done" || event.at("event") == "error") {
            ASSERT_TRUE(event.contains("device")) << line;
            ends[event.at("device")] = event;
        }
    }
    struct TExpected {
        const char* label;
        const char* result;
        const char* before;
        // JSON and not a string, because a device that was left alone has null here.
        nlohmann::json after;
    };
    const TExpected expected[] = {{"plant room, 3rd floor", "already current", "3.4.0", nullptr},
                                  {"", "loaded and confirmed", "3.3.0", "3.4.0"},
                                  {"riser B", "already current", "3.4.0", nullptr},
                                  {"", "loaded and confirmed", "3.3.0", "3.4.0"}};
    const nlohmann::json report = Report("report.json");
    EXPECT_EQ(report.at("already_current"), 2);
    EXPECT_EQ(report.at("confirmed"), 2);
    for (std::size_t device = 0; device < 4; ++device) {
        // A device without an end event gets a null entry from the map's operator[]. Calling
        // value() on null throws, so a missing event cannot pass unnoticed.
        const nlohmann::json& end = ends[tcp_[device]];
        EXPECT_EQ(end.value("event", ""), "done") << end;
        EXPECT_EQ(end.value("target", ""), tcp_[device]);
        // The default "?" tells a missing label from an empty one: devices 1 and 3 must carry the
        // label "".
        EXPECT_EQ(end.value("label", "?"), expected[device].label) << end;
        EXPECT_EQ(end.value("result", ""), expected[device].result) << end;
        EXPECT_EQ(end.value("firmware_before", ""), expected[device].before) << end;
        // Read with at() because the value may be null, which value() with a string default could
        // not convert.
        EXPECT_EQ(end.at("firmware_after"), expected[device].after) << end;
        EXPECT_EQ(report.at("devices")[device].at("label"), expected[device].label);
    }
    EXPECT_NE(ends[tcp_[0]].value("message", "").find("already runs firmware 3.4.0"), std::string::npos);
}

// The four devices give four different answers: an older version would be loaded, a newer one
// refused as a downgrade, an equal one left alone, and an address without a listener fails.
TEST_F(DidfwRolloutTest, ADryRunSaysWhatAnUpdateWouldDoAndSendsNothingButTheVersionQuery) {
    auto site = Site(3, {"1:firmware-version=3.9.0", "2:firmware-version=3.4.0"});
    // A port on this computer that nothing listens on: the device that cannot be reached.
    const std::string unreachable = "127.0.0.1:1";
    // Built by hand so that the unreachable address comes last and becomes entry 3, behind the
    // three devices of the site.
    std::vector<std::string> command{DIDFW_PATH,       "update",   "--check",
                                     "--skip-current", "--report", Path("report.json")};
    for (const std::string& device : tcp_) {
        command.insert(command.end(), {"--ip", device});
    }
    command.insert(command.end(), {"--ip", unreachable});
    const CProcessResult result = RunProcess(command);
    EXPECT_EQ(result.exitStatus, kSomeNotLoaded) << result.err;
    for (const int device : {0, 1, 2}) {
        EXPECT_TRUE(HeardOnlyTheVersionQuery(device));
    }
    const nlohmann::json report = Report("report.json");
    EXPECT_EQ(report.at("check"), true);
    EXPECT_EQ(report.at("answered"), 3);
    struct TExpected {
        const char* result;
        const char* message; // a part of it
    };
    const TExpected expected[] = {
        {"would load", "An update would load the embedded firmware (3.4.0) over firmware 3.3.0."},
        {"would refuse downgrade",
         "The device runs 3.9.0, the embedded firmware is 3.4.0. A load would refuse it"},
        {"already current", "already runs firmware 3.4.0: an update with --skip-current leaves it alone"},
        {"failed", "was refused"},
    };
    for (std::size_t device = 0; device < 4; ++device) {
        const nlohmann::json& entry = report.at("devices")[device];
        EXPECT_EQ(entry.at("result"), expected[device].result) << entry;
        EXPECT_NE(entry.at("message").get<std::string>().find(expected[device].message), std::string::npos)
            << entry;
    }
    EXPECT_NE(result.out.find("3 of 4 devices answered (a dry run: nothing was loaded)."), std::string::npos)
        << result.out;

    // Every device answered: success. One device alone is a single update, with its own output.
    EXPECT_EQ(Update({"--check"}).exitStatus, kSuccess);
    const CProcessResult single = RunProcess({DIDFW_PATH, "update", "--check", "--ip", tcp_[0]});
    EXPECT_EQ(single.exitStatus, kSuccess) << single.err;
    EXPECT_EQ(single.out, "An update would load the embedded firmware (3.4.0) over firmware 3.3.0.\n")
        << single.err;
    // By now device 0 has been through three dry runs: with the whole group, with the site alone,
    // and by itself.
    EXPECT_EQ(ReceivedCount(LogOf(0), kErase), 0U);
    EXPECT_EQ(ReceivedCount(LogOf(0), "0D 67 75 66 65"), 0U) << "the loader was never started";

    // One device left alone as current: success, and again only the version query.
    const CProcessResult current = RunProcess({DIDFW_PATH, "update", "--skip-current", "--ip", tcp_[2]});
    EXPECT_EQ(current.exitStatus, kSuccess) << current.err;
    EXPECT_EQ(current.out,
              "The device already runs firmware 3.4.0, the version of the image; nothing was loaded "
              "(--skip-current).\n");
    // Device 2 has been asked in three runs, so the check for exactly one query no longer fits.
    // The proportions are tested instead: three of each query make six received, twice the count
    // of one of them.
    EXPECT_EQ(ReceivedCount(LogOf(2), kGsetM), ReceivedCount(LogOf(2), kGife));
    EXPECT_EQ(ReceivedCount(LogOf(2)), 2 * ReceivedCount(LogOf(2), kGife)) << LogOf(2);
}

// The first run leaves three different ends: device 0 confirmed, 1 loaded but not confirmed, 2 not
// started. The retry has to take 1 and 2 and leave 0 alone.
TEST_F(DidfwRolloutTest, ARetryFromTheReportOfAFailedRunTakesOnlyWhatDidNotEndWell) {
    // Device 1 boots too slowly for a confirmation of one second; after its failure nothing else starts.
    auto site = Site(3, {"1:boot-time=3000"});
    const CProcessResult first =
        Update({"--jobs", "1", "--max-failures", "1", "--confirm-timeout", "1", "--report",
                Path("first.json"), "--image", DIDFW_SAMPLE_IMAGE, "--expect-version", "3.4.0"});
    EXPECT_EQ(first.exitStatus, kSomeNotLoaded) << first.err;
    const nlohmann::json firstReport = Report("first.json");
    EXPECT_EQ(firstReport.at("devices")[1].at("result"), "loaded, not confirmed");
    EXPECT_EQ(firstReport.at("devices")[2].at("result"), "not started");
    // The baseline for the check after the retry: if device 0 had more than one connection here,
    // the later count would prove nothing.
    ASSERT_EQ(Connections(0), 1U);
    // Device 1 restarts into its new firmware meanwhile.
    ASSERT_TRUE(WaitForFile(
        Log(1), [](const std::string& log) { return log.find("restart over") != std::string::npos; },
        seconds(10)));

    // The retry keeps its own options: device 1 runs its new firmware by now and is left alone.
    const CProcessResult retry =
        RunProcess({DIDFW_PATH, "update", "--retry-from", Path("first.json"), "--skip-current", "--image",
                    DIDFW_SAMPLE_IMAGE, "--expect-version", "3.4.0", "--report", Path("retry.json")});
    EXPECT_EQ(retry.exitStatus, kSuccess) << retry.err;
    const nlohmann::json devices = Report("retry.json").at("devices");
    // The retry's report lists only the devices it took, so the positions shift: entry 0 is device
    // 1 of the site and entry 1 is device 2.
    ASSERT_EQ(devices.size(), 2U) << devices;
    EXPECT_EQ(devices[0].at("device"), tcp_[1]);
    EXPECT_EQ(devices[0].at("result"), "already current");
    EXPECT_EQ(devices[1].at("device"), tcp_[2]);
    EXPECT_EQ(devices[1].at("result"), "loaded and confirmed");
    EXPECT_EQ(Connections(0), 1U) << "the device loaded and confirmed before was not contacted again";
    EXPECT_EQ(Report("retry.json").at("options").at("retry_from"), Path("first.json"));

    // Nothing left to retry is success, and nothing is sent.
    const CProcessResult nothing = RunProcess({DIDFW_PATH, "update", "--retry-from", Path("retry.json")});
    EXPECT_EQ(nothing.exitStatus, kSuccess) << nothing.err;
    EXPECT_NE(nothing.err.find("Nothing to retry"), std::string::npos) << nothing.err;
    // The earlier report is never the one written.
    const CProcessResult same = RunProcess(
        {DIDFW_PATH, "update", "--retry-from", Path("first.json"), "--report", Path("first.json")});
    EXPECT_EQ(same.exitStatus, kUsage) << same.err;
    // One connection from the first run and one from the retry; the two commands after it added
    // none.
    EXPECT_EQ(Connections(1), 2U);
}

// Two runs write into the same folder, which shows that the second adds to a device's log and does
// not replace it. Device 0 loads in both runs and device 1 fails in both.
TEST_F(DidfwRolloutTest, EachDeviceHasALogOfItsRunWrittenAsItGoes) {
    // Device 1 goes silent at the erase: it is erased and fails.
    auto site = Site(2, {"1:fault-silent-step=EM"});
    const std::string logs = Path("logs");
    for (int run = 1; run <= 2; ++run) {
        const CProcessResult result = Update({"--log-dir", logs, "--report", Path("report.json")});
        EXPECT_EQ(result.exitStatus, kSomeNotLoaded) << result.err;
    }
    const nlohmann::json devices = Report("report.json").at("devices");
    const auto logOf = [&](std::size_t device) {
        std::ifstream log(fs::path(logs) / devices[device].at("log").get<std::string>());
        return std::string{std::istreambuf_iterator<char>(log), {}};
    };
    EXPECT_EQ(devices[0].at("log"), "tcp-" + Split(tcp_[0], ':')[0] + "_" + Split(tcp_[0], ':')[1] + ".log");
    const std::string loaded = logOf(0);
    const std::string failed = logOf(1);
    // Every line has its time.
    for (const std::string& line : Split(loaded + failed, '\n')) {
        // The time fills the first 23 characters, followed by "Z " at 23 and 24, hence at least
        // 25. The check is fatal because substr throws when its start lies beyond the end of the
        // line.
        ASSERT_GE(line.size(), 25U) << line;
        EXPECT_EQ(line.substr(23, 2), "Z ") << line;
    }
    // Parts that must appear in this order; other lines may stand between them. The version 3.4.0
    // near the end shows that the second run found what the first one had loaded.
    const std::vector<std::string> inOrder{
        "Update of " + tcp_[0] + " with the embedded firmware.",
        "Connecting to " + tcp_[0],
        "> 67 73 65 74 4D",
        "< 67 6C 3D 31 0D",
        "> 67 69 66 65 0D",
        "The device runs firmware 3.3.0.",
        "> 45 4D",
        "Progress: 50 %",
        "> 43 43",
        "The restarted device reports firmware 3.4.0.",
        "Result: loaded and confirmed.",
        // The second run appends.
        "Update of " + tcp_[0] + " with the embedded firmware.",
        "The device runs firmware 3.4.0.",
    };
    std::size_t at = 0;
    for (const std::string& part : inOrder) {
        // The next search starts where this part was found, not behind it, so two neighbouring
        // entries must not be equal or one place in the log would satisfy both.
        at = loaded.find(part, at);
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << part << "\n" << loaded;
    }
    EXPECT_NE(failed.find("> 45 4D"), std::string::npos) << failed;
    EXPECT_NE(failed.find("< nothing within 5000 ms"), std::string::npos) << failed;
    EXPECT_NE(failed.find("Result: failed. No reply when erasing main memory. Aborting.\n"),
              std::string::npos)
        << failed;
    // The leading "Z " shows that this sentence is a line of its own with its own time, not the
    // rest of the line before.
    EXPECT_NE(failed.find("Z The device was erased, so it has no working firmware now."), std::string::npos)
        << failed;

    // A log folder that cannot be one is refused before anything is sent.
    std::ofstream(Path("not-a-folder")) << "x";
    // Device 0 already has connections from the two runs, so the refused command is judged by an
    // unchanged count and not by zero.
    const std::size_t before = Connections(0);
    const CProcessResult refused = Update({"--log-dir", Path("not-a-folder")});
    EXPECT_EQ(refused.exitStatus, kUsage) << refused.err;
    EXPECT_NE(refused.err.find("The log folder " + Path("not-a-folder") + " cannot be used"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(Connections(0), before);
}

// One site serves all rows, and the connections are counted once at the end: a single row that
// reached a device would make a count differ from 0.
TEST_F(DidfwRolloutTest, RolloutOptionsThatCannotWorkAreRefusedBeforeAnythingIsSent) {
    auto site = Site(2, {});
    struct TRow {
        std::vector<std::string> options;
        const char* message;
    };
    // Each row pairs options with a part of the expected error text. The first is refused because
    // --skip-current compares versions and --image alone gives none; the two --max-failures rows
    // lie just below and above the accepted range.
    const TRow rows[] = {
        {{"--skip-current", "--image", DIDFW_SAMPLE_IMAGE}, "give it with --expect-version X.Y.Z"},
        {{"--canary", "1", "--no-confirm"}, "--canary needs the confirmation"},
        {{"--canary", "0"}, "--canary"},
        {{"--max-failures", "0"}, "give a number of devices (1 or more) or a percentage"},
        {{"--max-failures", "120%"}, "give a number of devices (1 or more) or a percentage"},
        {{"--check", "--interactive"}, "--interactive"},
        {{"--retry-from", Path("missing.json")}, "missing.json"},
        {{"--retry-from", ""}, "give the name of a report"},
        {{"--log-dir", ""}, "give the name of a folder"},
    };
    for (const TRow& row : rows) {
        const CProcessResult result = Update(row.options);
        EXPECT_EQ(result.exitStatus, kUsage) << row.message << "\n" << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    }
    for (const int device : {0, 1}) {
        EXPECT_EQ(Connections(device), 0U) << "device " << device;
    }
}

} // namespace
