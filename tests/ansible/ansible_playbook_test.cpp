// The collection didfw.site driven by ansible-playbook with a local connection against sites of simulated
// devices (didfw-sim --count), each site a host of the inventory: what a run loads, what a second run and a
// dry run send, how a failing device fails its host, how the example rollout stops before the next site,
// and the facts.
#include "ansible_test_support.h"
#include "discovery/network_namespaces.h"
#include "support/simulator_log.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The first bytes of each command the device receives, as the simulator's log writes them.
constexpr char kGsetM[] = "67 73 65 74 4D";
constexpr char kGife[] = "67 69 66 65 0D";
constexpr char kLoaderStart[] = "0D 67 75 66 65 3D 39 39 0D";
constexpr char kErase[] = "45 4D";
constexpr char kPacket[] = "53";

// Receipts of anything but the version query: what a run that must not load may never send.
std::size_t BeyondVersionQuery(const std::string& log) {
    // Takes both parts of the version query off the total, so 5 receipts made of 2 kGsetM and 3
    // kGife leave 0. The two patterns differ in their second byte, so no receipt is taken off
    // twice.
    return ReceivedCount(log) - ReceivedCount(log, kGsetM) - ReceivedCount(log, kGife);
}

// Adds nothing to its base but a suite name for these tests. GoogleTest constructs a new fixture
// for each of them.
class AnsiblePlaybookTest : public CAnsibleTest {};

TEST_F(AnsiblePlaybookTest, AFirstRunLoadsAndConfirmsEveryDeviceAndItsFlashVerifies) {
    const CSite& site = AddSite("site-a", 3);
    // Inventory variables have to be set before RunPlaybook, since the run is what reads them.
    Hosts()["site-a"]["didfw_log_dir"] = Path("logs");
    const CPlaybookRun run = RunPlaybook("firmware.yml");
    ASSERT_EQ(run.exitStatus, 0) << run.output;

    const nlohmann::json task = TaskResult(run, "firmware", "site-a");
    // The default is the opposite of what is expected, so a result without "changed" fails here.
    // For "failed" on the next line a missing key counts as false and passes.
    EXPECT_EQ(task.value("changed", false), true) << task.dump(2);
    EXPECT_EQ(task.value("failed", false), false) << task.dump(2);
    ASSERT_EQ(task.at("devices").size(), 3U) << task.dump(2);
    for (std::size_t device = 0; device < 3; ++device) {
        const nlohmann::json& entry = task.at("devices")[device];
        EXPECT_EQ(entry.at("target"), site.Target(device)) << entry.dump();
        EXPECT_EQ(entry.at("label"), site.Label(device)) << entry.dump();
        EXPECT_EQ(entry.at("version_before"), "3.3.0") << entry.dump();
        EXPECT_EQ(entry.at("version_after"), "3.4.0") << entry.dump();
        EXPECT_EQ(entry.at("result"), "loaded and confirmed") << entry.dump();
        EXPECT_EQ(entry.at("changed"), true) << entry.dump();
        // The report alone could claim a load that never happened; this ties it to what the flash
        // really holds.
        EXPECT_EQ(site.Verify(device), 0) << "the flash of device " << device << " is not the image";
    }
    // Compared as a whole object, so a count that is missing or added fails as much as a wrong
    // one. The order of the keys does not matter.
    EXPECT_EQ(task.at("summary"), nlohmann::json::parse(R"({"devices": 3, "loaded": 3, "confirmed": 3,
        "already_current": 0, "failed": 0, "not_started": 0, "not_loaded": 0})"));
    EXPECT_EQ(task.at("rc"), 0);
    // One log file per device, as didfw writes them, each named in its device's result.
    std::set<std::string> logs;
    // Looks only at the folder itself, not below it, and leaves out anything that is not a regular
    // file.
    for (const auto& entry : fs::directory_iterator(Path("logs"))) {
        if (entry.is_regular_file()) {
            logs.insert(entry.path().filename().string());
        }
    }
    EXPECT_EQ(logs.size(), 3U);
    for (const nlohmann::json& entry : task.at("devices")) {
        // The result gives the bare file name, as the set holds it. An entry without a log yields
        // the empty name, which no file has, and fails.
        EXPECT_EQ(logs.count(entry.value("log", "")), 1U) << entry.dump();
    }
}

// Runs the same playbook twice against the same simulators. The first run is only the preparation:
// it brings the devices to 3.4.0 and leaves their logs with one load each.
TEST_F(AnsiblePlaybookTest, ASecondRunChangesNothingAndSendsOnlyTheVersionQuery) {
    const CSite& site = AddSite("site-a", 3);
    const CPlaybookRun first = RunPlaybook("firmware.yml");
    ASSERT_EQ(first.exitStatus, 0) << first.output;
    std::vector<std::size_t> beyondBefore;
    for (std::size_t device = 0; device < 3; ++device) {
        ASSERT_EQ(site.Verify(device), 0);
        // The log goes on growing through both runs, so the count after the first load is kept as
        // the baseline for the second.
        beyondBefore.push_back(BeyondVersionQuery(site.LogOf(device)));
        EXPECT_EQ(ReceivedCount(site.LogOf(device), kErase), 1U);
    }

    const CPlaybookRun second = RunPlaybook("firmware.yml");
    ASSERT_EQ(second.exitStatus, 0) << second.output;
    const nlohmann::json task = TaskResult(second, "firmware", "site-a");
    EXPECT_EQ(task.value("changed", true), false) << task.dump(2);
    ASSERT_EQ(task.at("devices").size(), 3U) << task.dump(2);
    for (std::size_t device = 0; device < 3; ++device) {
        const nlohmann::json& entry = task.at("devices")[device];
        EXPECT_EQ(entry.at("result"), "already current") << entry.dump();
        EXPECT_EQ(entry.at("version_before"), "3.4.0") << entry.dump();
        EXPECT_EQ(entry.at("changed"), false) << entry.dump();
        const std::string log = site.LogOf(device);
        // Equal to the baseline rather than zero, because the first load is still in the log.
        // Further version queries do not change this figure, while any other command raises it.
        EXPECT_EQ(BeyondVersionQuery(log), beyondBefore[device]) << "device " << device
                                                                 << " got more than "
                                                                    "the version query:\n"
                                                                 << log;
        EXPECT_EQ(ReceivedCount(log, kErase), 1U) << "device " << device << " was erased again";
    }
    // Ansible's own count for the host must be zero too. The default of -1 makes a missing count
    // fail instead of passing as zero.
    EXPECT_EQ(Stats(second, "site-a").value("changed", -1), 0);
    EXPECT_EQ(task.at("summary").at("already_current"), 3) << task.dump(2);
    EXPECT_EQ(task.at("summary").at("loaded"), 0) << task.dump(2);
}

TEST_F(AnsiblePlaybookTest, CheckModeSendsNoLoaderCommandAndSaysWhatWouldBeLoaded) {
    // The number before the colon picks the device, counted from 0: the middle one already runs
    // the embedded version, the other two do not.
    const CSite& site = AddSite("site-a", 3, {"1:firmware-version=3.4.0"});
    const CPlaybookRun run = RunPlaybook("firmware.yml", {"--check", "--diff"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;

    const nlohmann::json task = TaskResult(run, "firmware", "site-a");
    // A dry run reports what would happen, so the task counts as changed although nothing is sent:
    // two of the three devices would be loaded.
    EXPECT_EQ(task.value("changed", false), true) << task.dump(2);
    ASSERT_EQ(task.at("devices").size(), 3U) << task.dump(2);
    const char* expected[] = {"would load", "already current", "would load"};
    for (std::size_t device = 0; device < 3; ++device) {
        const nlohmann::json& entry = task.at("devices")[device];
        EXPECT_EQ(entry.at("result"), expected[device]) << entry.dump();
        // Gives true, false, true, in step with the expected results above.
        EXPECT_EQ(entry.at("changed"), device != 1) << entry.dump();
        const std::string log = site.LogOf(device);
        // Without this, a run that never reached the device would pass the checks for zero that
        // follow.
        EXPECT_GE(ReceivedCount(log, kGife), 1U) << "device " << device << " was not asked its version";
        EXPECT_EQ(BeyondVersionQuery(log), 0U) << "device " << device << ":\n" << log;
        EXPECT_EQ(ReceivedCount(log, kLoaderStart), 0U);
        // The simulator writes the flash file after a completed load, so its absence shows that
        // none took place.
        EXPECT_FALSE(fs::exists(site.Flash(device)));
    }
    // --diff: the version of each device before, and what it would run after.
    const nlohmann::json diff = task.at("diff");
    // Device 0 moves from 3.3.0 to 3.4.0 between the two texts, while device 1, already current,
    // must still be listed in the second with the version it keeps.
    EXPECT_NE(diff.value("before", "").find(site.Target(0) + ": 3.3.0"), std::string::npos) << diff.dump();
    EXPECT_NE(diff.value("after", "").find(site.Target(0) + ": 3.4.0"), std::string::npos) << diff.dump();
    EXPECT_NE(diff.value("after", "").find(site.Target(1) + ": 3.4.0"), std::string::npos) << diff.dump();
}

// One site holds a sound device and three that end in different ways, each described by a row. A
// row's index is also its device's index, so a new row adds a device and moves those after it.
TEST_F(AnsiblePlaybookTest, AFailingDeviceFailsItsHostWithItsMessageAndTheOthersAreLoaded) {
    struct TRow {
        const char* setting; // of the simulated device; nullptr: a sound device
        const char* result;
        const char* kind;
        const char* message; // a part of it
    };
    // The empty message of the first row is found in any text, so for the sound device that check
    // has no effect. Its result and its empty kind are what count.
    const TRow rows[] = {
        {nullptr, "loaded and confirmed", "", ""},
        {"fault-silent-step=GLDN", "failed", "device", "Target system firmware loader access attempt failed"},
        {"firmware-version=3.9.0", "refused downgrade", "downgrade",
         "The device runs 3.9.0, the embedded firmware is 3.4.0"},
        {"fault-restart=old", "other firmware runs", "other_firmware", "not 3.4.0"},
    };
    std::vector<std::string> settings;
    for (std::size_t device = 0; device < std::size(rows); ++device) {
        if (rows[device].setting) {
            // Row 1 becomes "1:fault-silent-step=GLDN". The sound device gets no entry and keeps
            // the simulator's defaults.
            settings.push_back(std::to_string(device) + ":" + rows[device].setting);
        }
    }
    const CSite& site = AddSite("site-a", std::size(rows), settings);
    const CPlaybookRun run = RunPlaybook("firmware.yml");
    EXPECT_EQ(run.exitStatus, kPlaybookHostFailed) << run.output;

    const nlohmann::json task = TaskResult(run, "firmware", "site-a");
    EXPECT_EQ(task.value("failed", false), true) << task.dump(2);
    const std::string msg = task.value("msg", "");
    // The 3 is the number of rows with a setting and the 4 the number of rows; both are written
    // out here and have to follow the table.
    EXPECT_NE(msg.find("3 of 4 devices were not loaded and confirmed"), std::string::npos) << msg;
    ASSERT_EQ(task.at("devices").size(), std::size(rows)) << task.dump(2);
    std::vector<std::string> failedTargets;
    for (std::size_t device = 0; device < std::size(rows); ++device) {
        const TRow& row = rows[device];
        const nlohmann::json& entry = task.at("devices")[device];
        EXPECT_EQ(entry.at("result"), row.result) << entry.dump();
        EXPECT_EQ(entry.at("kind"), row.kind) << entry.dump();
        EXPECT_NE(entry.value("message", "").find(row.message), std::string::npos) << entry.dump();
        if (row.setting) {
            failedTargets.push_back(site.Target(device));
            // The message names the device, its label and what didfw said of it.
            const std::string label = site.Label(device);
            // The label stands in brackets after the target and is left out, brackets included,
            // when it is empty: "TARGET (LABEL): refused downgrade" or "TARGET: refused
            // downgrade".
            const std::string named =
                site.Target(device) + (label.empty() ? "" : " (" + label + ")") + ": " + row.result;
            EXPECT_NE(msg.find(named), std::string::npos) << named << "\n" << msg;
            EXPECT_NE(msg.find(row.message), std::string::npos) << msg;
        }
    }
    // The whole list is compared, so the order of the devices counts and the sound device must not
    // appear in it.
    EXPECT_EQ(task.at("failed_devices"), nlohmann::json(failedTargets));
    EXPECT_EQ(site.Verify(0), 0);
    // Device 2 is the row with 3.9.0. Its refusal has to come before the erase, or the device
    // would have lost its firmware to a load that was not allowed. The index must follow the table
    // if rows move.
    EXPECT_EQ(ReceivedCount(site.LogOf(2), kErase), 0U) << "the newer device was erased";
}

TEST_F(AnsiblePlaybookTest, AFailedCanaryHoldsBackTheOthersEachWithTheCommandThatLoadsIt) {
    const CSite& site = AddSite("site-a", 3, {"0:fault-silent-step=GLDN"});
    // With a canary of 1 the first device is tried alone, and that is the one set to fail, so the
    // other two never get their turn.
    Hosts()["site-a"]["didfw_canary"] = 1;
    const CPlaybookRun run = RunPlaybook("firmware.yml");
    EXPECT_EQ(run.exitStatus, kPlaybookHostFailed) << run.output;

    const nlohmann::json task = TaskResult(run, "firmware", "site-a");
    // Nothing was loaded on any device, so the host must not be reported as changed even though it
    // failed. The default of true makes a missing key fail.
    EXPECT_EQ(task.value("changed", true), false) << task.dump(2);
    EXPECT_EQ(task.at("summary").at("not_started"), 2) << task.dump(2);
    ASSERT_EQ(task.at("devices").size(), 3U) << task.dump(2);
    EXPECT_EQ(task.at("devices")[0].at("result"), "failed") << task.dump(2);
    // Only the devices held back carry a command to load them later; the one that was tried and
    // failed has null.
    EXPECT_TRUE(task.at("devices")[0].at("command").is_null()) << task.dump(2);
    for (std::size_t device = 1; device < 3; ++device) {
        const nlohmann::json& entry = task.at("devices")[device];
        EXPECT_EQ(entry.at("result"), "not started") << entry.dump();
        EXPECT_EQ(entry.at("kind"), "canary") << entry.dump();
        EXPECT_EQ(entry.at("label"), site.Label(device)) << entry.dump();
        // The command loads this device alone, and leaves it be should it be current by then.
        const std::string command = entry.value("command", "");
        EXPECT_NE(command.find(site.Target(device)), std::string::npos) << entry.dump();
        EXPECT_NE(command.find("--skip-current"), std::string::npos) << entry.dump();
        const std::string label = site.Label(device);
        const std::string named =
            site.Target(device) + (label.empty() ? "" : " (" + label + ")") + ": not started";
        EXPECT_NE(task.value("msg", "").find(named), std::string::npos) << named << "\n" << task.dump(2);
        // Counts every receipt, the version query included: a device held back is not even asked
        // what it runs.
        EXPECT_EQ(ReceivedCount(site.LogOf(device)), 0U) << site.LogOf(device);
    }
}

TEST_F(AnsiblePlaybookTest, ADowngradeIsLoadedOnlyWhenAllowed) {
    const CSite& site = AddSite("site-a", 1, {"0:firmware-version=3.9.0"});
    // Device 0 has the same 3.9.0 that is refused as a downgrade in the test of failing devices.
    // This variable is the only thing that turns the refusal into a load.
    Hosts()["site-a"]["didfw_allow_downgrade"] = true;
    const CPlaybookRun run = RunPlaybook("firmware.yml");
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const nlohmann::json entry = TaskResult(run, "firmware", "site-a").at("devices").at(0);
    EXPECT_EQ(entry.at("version_before"), "3.9.0") << entry.dump();
    EXPECT_EQ(entry.at("result"), "loaded and confirmed") << entry.dump();
    EXPECT_EQ(site.Verify(0), 0);
}

// Drives the example playbook itself over three sites, with the failure in the middle one, so that
// a site before it and a site after it can be told apart: the first is loaded, the last is left
// alone.
TEST_F(AnsiblePlaybookTest, TheExampleRolloutStopsBeforeTheSiteAfterAFailedOne) {
    // Site b's second device never answers the loader access; its first, the canary, is sound.
    const CSite& first = AddSite("site-a", 2);
    const CSite& failing = AddSite("site-b", 2, {"1:fault-silent-step=GLDN"});
    const CSite& last = AddSite("site-c", 2);
    const CPlaybookRun run = RunPlaybook(ExamplePlaybook());
    EXPECT_EQ(run.exitStatus, kPlaybookHostFailed) << run.output;

    // Results are looked up by the task's name, so renaming a task in the example playbook means
    // changing it here and in the next test as well.
    const nlohmann::json loaded = TaskResult(run, "Load the firmware into the site's devices", "site-a");
    EXPECT_EQ(loaded.value("changed", false), true) << loaded.dump(2);
    EXPECT_EQ(first.Verify(0), 0);
    EXPECT_EQ(first.Verify(1), 0);
    const nlohmann::json before = TaskResult(run, "The firmware the site's devices run now", "site-a");
    // The facts were gathered before the load, so they show the old version although the flash of
    // site a holds the new image by now.
    EXPECT_EQ(before.at("ansible_facts").at("didfw").at("devices").at(0).at("version"), "3.3.0")
        << before.dump(2);

    const nlohmann::json failed = TaskResult(run, "Load the firmware into the site's devices", "site-b");
    EXPECT_EQ(failed.value("failed", false), true) << failed.dump(2);
    EXPECT_NE(failed.value("msg", "").find(failing.Target(1)), std::string::npos) << failed.dump(2);
    // Shows that the failure came from the second device after a good canary, not from a canary
    // that stopped the site at once.
    EXPECT_EQ(failing.Verify(0), 0) << "the canary was loaded first";

    // The play ended with site b's batch: site c was never run, and its devices heard nothing.
    EXPECT_TRUE(TaskResult(run, "The firmware the site's devices run now", "site-c").is_null()) << run.output;
    for (std::size_t device = 0; device < 2; ++device) {
        EXPECT_EQ(ReceivedCount(last.LogOf(device)), 0U) << last.LogOf(device);
        EXPECT_FALSE(fs::exists(last.Flash(device)));
    }
}

TEST_F(AnsiblePlaybookTest, TheExampleRolloutLoadsEverySiteInTurn) {
    const CSite& first = AddSite("site-a", 2);
    const CSite& second = AddSite("site-b", 1);
    const CPlaybookRun run = RunPlaybook(ExamplePlaybook());
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(first.Verify(0), 0);
    EXPECT_EQ(first.Verify(1), 0);
    EXPECT_EQ(second.Verify(0), 0);
    // The batches ran one after the other: site b began only after site a's last task had ended.
    const char* const tasks[] = {"The firmware the site's devices run now", "Say what the site runs",
                                 "Load the firmware into the site's devices",
                                 "Say what each device holds now"};
    // Start values for a running maximum and a running minimum: the first result of either site
    // replaces them.
    int lastOfFirst = 0;
    int firstOfSecond = 1 << 30;
    for (const char* task : tasks) {
        // A result without its number counts against the test: site a then gets 1 << 30 and site b
        // 0, and the comparison below fails. With numbers 2 to 5 for site a and 6 to 9 for site b,
        // the maximum 5 is below the minimum 6 and the batches did not overlap.
        lastOfFirst =
            std::max(lastOfFirst, TaskResult(run, task, "site-a").value("test_result_number", 1 << 30));
        firstOfSecond =
            std::min(firstOfSecond, TaskResult(run, task, "site-b").value("test_result_number", 0));
    }
    EXPECT_LT(lastOfFirst, firstOfSecond) << run.output;
    for (const char* site : {"site-a", "site-b"}) {
        const nlohmann::json loaded = TaskResult(run, "Load the firmware into the site's devices", site);
        EXPECT_EQ(loaded.value("changed", false), true) << site << ": " << loaded.dump(2);
        EXPECT_EQ(Stats(run, site).value("failures", -1), 0) << site;
    }
}

TEST_F(AnsiblePlaybookTest, TheFactsGiveEachDevicesVersionAndSayWhyOneIsMissing) {
    const CSite& site = AddSite("site-a", 2, {"1:firmware-version=3.9.0"});
    nlohmann::json& targets = Hosts()["site-a"]["didfw_targets"];
    // Appended behind the two simulated devices, so the port that does not exist becomes index 2
    // in the facts. AddSite has to come first for that.
    targets.push_back({{"serial", Path("no-such-port")}, {"label", "gone"}});
    const CPlaybookRun run = RunPlaybook("facts.yml", {"--check"});
    // A device that cannot be reached does not fail this task, unlike the loading one: its entry
    // carries the reason in place of a version.
    ASSERT_EQ(run.exitStatus, 0) << run.output;

    const nlohmann::json task = TaskResult(run, "facts", "site-a");
    EXPECT_EQ(task.value("changed", true), false);
    const nlohmann::json facts = task.at("ansible_facts").at("didfw");
    ASSERT_EQ(facts.at("devices").size(), 3U) << facts.dump(2);
    EXPECT_EQ(facts.at("devices")[0].at("version"), "3.3.0") << facts.dump(2);
    EXPECT_EQ(facts.at("devices")[0].at("label"), site.Label(0));
    EXPECT_EQ(facts.at("devices")[1].at("version"), "3.9.0") << facts.dump(2);
    EXPECT_EQ(facts.at("devices")[1].at("target"), site.Target(1));
    EXPECT_TRUE(facts.at("devices")[2].at("version").is_null()) << facts.dump(2);
    EXPECT_NE(facts.at("devices")[2].value("message", "").find("no-such-port"), std::string::npos)
        << facts.dump(2);
    EXPECT_EQ(facts.at("program").at("embedded_firmware_version"), "3.4.0");
    // Only the kind of value is checked, since the ports found depend on the machine that runs the
    // test; an empty list passes.
    EXPECT_TRUE(facts.at("ports").is_array()) << facts.dump(2);
    // Null says that no discovery was asked for. A discovery that was asked for gives a list, as
    // the next test shows.
    EXPECT_TRUE(facts.at("discovered").is_null());
    for (std::size_t device = 0; device < 2; ++device) {
        EXPECT_EQ(BeyondVersionQuery(site.LogOf(device)), 0U) << site.LogOf(device);
    }
}

// Puts the playbook and one simulator into two network namespaces joined by a link of their own,
// so the discovery can neither reach nor hear a device of the real network. Where namespaces
// cannot be made the test is skipped, not failed.
TEST_F(AnsiblePlaybookTest, TheFactsListWhatADiscoveryFindsInsideNamespacesOfTheTest) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make network namespaces (ip netns); CI runs this as root";
    }
    CNetworkNamespaces namespaces;
    const std::string machine = namespaces.Create("ans-pc");
    const std::string device = namespaces.Create("ans-dev");
    if (machine.empty() || device.empty()) {
        GTEST_SKIP() << "this machine refuses to make network namespaces (ip netns add failed)";
    }
    ASSERT_FALSE(namespaces.Connect(machine, "10.212.0.1/24", device, "10.212.0.2/24").empty());
    // Declared after the namespaces, so it is destroyed before them: the simulator's process
    // object goes first, and then the namespace it runs in.
    const CSimulatorProcess simulator({"--discovery", "--mac", "00:20:4a:0a:1b:3d"},
                                      {"ip", "netns", "exec", device});
    // The host gets its variables without AddSite, so it has no targets and the facts can come
    // from the discovery alone.
    Hosts()["site-a"] = HostVariables();
    Hosts()["site-a"]["didfw_discover"] = true;
    Hosts()["site-a"]["didfw_discover_timeout"] = 300;
    // The third argument is put in front of the command, so that Ansible and the didfw it starts
    // both run inside the machine's namespace.
    const CPlaybookRun run = RunPlaybook("facts.yml", {}, {"ip", "netns", "exec", machine});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const nlohmann::json facts = TaskResult(run, "facts", "site-a").at("ansible_facts").at("didfw");
    // The list must equal this one entry: a second answer, or the same device listed twice, fails
    // as well.
    EXPECT_EQ(facts.at("discovered"),
              nlohmann::json::parse(R"([{"address":"10.212.0.2","mac":"00:20:4a:0a:1b:3d"}])"))
        << facts.dump(2);
    // A device that was discovered is only listed; it does not become a target whose version is
    // asked.
    EXPECT_TRUE(facts.at("devices").empty());
}

// One playbook runs every wrong set of arguments as a task of its own, and each row looks up one
// task by name. The site is there to show that none of them reached a device.
TEST_F(AnsiblePlaybookTest, WrongArgumentsFailTheTaskWithWhatIsWrongAndReachNoDevice) {
    const CSite& site = AddSite("site-a", 1);
    const CPlaybookRun run = RunPlaybook("arguments.yml");
    // The exact exit status is left open, because each task's failure is checked from its own
    // result below.
    ASSERT_NE(run.exitStatus, -1) << run.output;
    struct TRow {
        const char* task;
        const char* message; // a part of the task's msg
    };
    const TRow rows[] = {
        {"ip and serial together", "mutually exclusive: ip|serial|targets|targets_file"},
        {"no device", "one of the following is required: ip, serial, targets, targets_file"},
        {"an image without its version", "missing parameter(s) required by 'image': expect_version"},
        {"max_failures in words", "max_failures must be a count (3) or a percentage of the devices (10%)"},
        {"a canary of none", "canary must be 1 or more, not 0"},
        {"a target with ip and serial", "must give either ip or serial"},
        {"a target with a line break", "holds a \"#\", a line break or a control character"},
        {"an address that is none", "127.0.0.300"},
        {"no didfw on the PATH", "Failed to find required executable \"didfw\""},
        {"a didfw that is not didfw", "didfw update ended with exit status 1: it wrote no result"},
        {"a report of a newer layout", "has layout version 2, newer than the 1 this collection reads"},
        {"a summary that is no site report", "its summary is not a didfw site report"},
        {"facts of a target with a line break", "holds a \"#\", a line break or a control character"},
    };
    for (const TRow& row : rows) {
        const nlohmann::json task = TaskResult(run, row.task, "site-a");
        // Must stop the test here: reading a value by key from a null result would throw, and the
        // name of the missing task would be lost.
        ASSERT_FALSE(task.is_null()) << row.task << "\n" << run.output;
        EXPECT_EQ(task.value("failed", false), true) << row.task << ": " << task.dump(2);
        EXPECT_NE(task.value("msg", "").find(row.message), std::string::npos)
            << row.task << ": " << task.dump(2);
    }
    // Checked once after all the rows, so it covers every task of the run, and it counts the
    // version query too.
    EXPECT_EQ(ReceivedCount(site.LogOf(0)), 0U) << site.LogOf(0);
}

} // namespace
