/*
 * Starts simulated sites and runs ansible-playbook against them with an inventory built from those
 * sites. Each site launches a simulator, reads back the addresses it serves and offers them as
 * inventory targets, while its flash and log files let a test check what a run did. Sites must be
 * added before a run, because the inventory is written from the collected hosts when the run
 * starts. The parsed output of a run is then searched for task results and host totals.
 */
#include "ansible_test_support.h"

#include "support/simulator_log.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// An empty text gives no parts, and a separator at the end adds none: "a,b," gives two parts,
// while "a,,b" gives three with an empty one in the middle.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

// A file that can't be opened reads as an empty string, so a missing log looks the same as an
// empty one.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

} // namespace

CSite::CSite(const fs::path& folder, const std::string& name, std::size_t count,
             const std::vector<std::string>& deviceSettings)
    : folder_(folder), name_(name), suffixed_(count > 1 || !deviceSettings.empty()) {
    // TCP port 0 lets the system pick a free port, so the real addresses are known only from the
    // simulator's fields read below.
    std::vector<std::string> options{"--count", std::to_string(count),
                                     "--tcp",   "127.0.0.1:0",
                                     "--pty",   (folder_ / (name_ + ".tty")).string(),
                                     "--flash", (folder_ / (name_ + ".flash")).string(),
                                     "--log",   (folder_ / (name_ + ".log")).string()};
    for (const std::string& setting : deviceSettings) {
        options.insert(options.end(), {"--device", setting});
    }
    simulator_ = std::make_unique<CSimulatorProcess>(options);
    tcp_ = Split(simulator_->Field("tcp"), ',');
    pty_ = Split(simulator_->Field("pty"), ',');
    // Equal sizes let one device number index both lists. Targets() counts by tcp_ alone and still
    // reaches into pty_.
    if (tcp_.size() != count || pty_.size() != count) {
        throw std::runtime_error("didfw-sim did not serve " + std::to_string(count) +
                                 " devices: " + simulator_->ReadyLine());
    }
}

std::string CSite::Target(std::size_t device) const {
    return device % 2 == 0 ? tcp_.at(device) : pty_.at(device);
}

// With three devices, 0 and 1 get a label and 2 gets an empty one. A site's only device keeps its
// label, because the last-device rule needs a number above 0.
std::string CSite::Label(std::size_t device) const {
    // The last device is listed as a bare text, which carries no label.
    if (device + 1 == tcp_.size() && device > 0) {
        return "";
    }
    return name_ + ", device " + std::to_string(device) + " # in the riser";
}

nlohmann::json CSite::Targets() const {
    nlohmann::json targets = nlohmann::json::array();
    for (std::size_t device = 0; device < tcp_.size(); ++device) {
        // This is the same condition as in Label(); the two must change together, or the expected
        // labels no longer match the inventory.
        if (device + 1 == tcp_.size() && device > 0) {
            targets.push_back(Target(device));
        } else {
            // Two pairs that each start with a string become a JSON object here, not an array of
            // arrays.
            targets.push_back(
                {{device % 2 == 0 ? "ip" : "serial", Target(device)}, {"label", Label(device)}});
        }
    }
    return targets;
}

// These names must match the paths given to the simulator in the constructor. Site "a" with one
// device and no settings has "a.flash"; with two devices, device 1 has "a.flash.1".
std::string CSite::File(const std::string& kind, std::size_t device) const {
    return (folder_ / (name_ + "." + kind + (suffixed_ ? "." + std::to_string(device) : ""))).string();
}

std::string CSite::Flash(std::size_t device) const {
    return File("flash", device);
}

std::string CSite::LogOf(std::size_t device) const {
    return ReadFile(File("log", device));
}

int CSite::Verify(std::size_t device) const {
    // The simulator writes the flash as it takes "CC"; didfw has confirmed the restart after that, so
    // the wait is short unless the device was never loaded.
    WaitForFile(
        File("log", device),
        [](const std::string& log) { return log.find("flash written") != std::string::npos; },
        std::chrono::seconds(5));
    return RunSimulator({"verify", "--flash", Flash(device), "--image", DIDFW_SAMPLE_IMAGE}).exitStatus;
}

void CAnsibleTest::SetUp() {
    if (!DIDFW_HAVE_ANSIBLE) {
        GTEST_SKIP()
            << "ansible-core is not installed (scripts/setup --test installs it); configure again after";
    }
}

// The host is recorded only once the site has started. Sites are held by pointer, so a returned
// reference stays valid when more are added. Reusing a name replaces the host entry, but the
// earlier site keeps running.
const CSite& CAnsibleTest::AddSite(const std::string& name, std::size_t count,
                                   const std::vector<std::string>& deviceSettings) {
    sites_.push_back(std::make_unique<CSite>(folder_, name, count, deviceSettings));
    nlohmann::json host = HostVariables();
    host["didfw_targets"] = sites_.back()->Targets();
    hosts_[name] = host;
    return *sites_.back();
}

nlohmann::json CAnsibleTest::HostVariables() {
    return {{"ansible_connection", "local"},
            {"ansible_python_interpreter", DIDFW_PYTHON},
            {"didfw_program", DIDFW_PATH}};
}

std::map<std::string, std::optional<std::string>> CAnsibleTest::Environment() const {
    const std::string home = Path("ansible-home");
    // RunPlaybook() parses standard output as JSON, so it depends on the callback chosen here.
    return {
        {"ANSIBLE_CONFIG", Path("ansible.cfg")},
        {"ANSIBLE_HOME", home},
        {"ANSIBLE_LOCAL_TEMP", home + "/tmp"},
        {"ANSIBLE_REMOTE_TEMP", home + "/tmp"},
        {"ANSIBLE_COLLECTIONS_PATH", DIDFW_COLLECTIONS_PATH},
        {"ANSIBLE_STDOUT_CALLBACK", "test_results"},
        {"ANSIBLE_CALLBACK_PLUGINS", DIDFW_TEST_CALLBACKS},
        {"ANSIBLE_NOCOLOR", "1"},
        {"ANSIBLE_RETRY_FILES_ENABLED", "0"},
        {"ANSIBLE_LOCALHOST_WARNING", "0"},
        {"ANSIBLE_PYTHON_INTERPRETER", DIDFW_PYTHON},
        {"HOME", home},
    };
}

CPlaybookRun CAnsibleTest::RunPlaybook(const std::string& playbook, const std::vector<std::string>& options,
                                       const std::vector<std::string>& launcher) {
    CPlaybookRun run;
    // An empty configuration file: no ansible.cfg of the user's or of the working folder counts.
    std::ofstream(Path("ansible.cfg")) << "";
    fs::create_directories(Path("ansible-home/tmp"));
    const fs::path inventory = Path("inventory.json");
    // The temporary stream closes at the end of this statement, so the inventory is complete on
    // disk before the child process starts.
    std::ofstream(inventory) << nlohmann::json{{"sites", {{"hosts", hosts_}}}}.dump(2);
    // A slash decides: "load.yml" is looked up in the playbook folder, "./load.yml" is used as
    // given.
    const fs::path path = playbook.find('/') == std::string::npos ? fs::path(DIDFW_TEST_PLAYBOOKS) / playbook
                                                                  : fs::path(playbook);
    // The launcher's words come first, so it is the program started and receives the
    // ansible-playbook command as its arguments.
    std::vector<std::string> command = launcher;
    command.insert(command.end(), {DIDFW_ANSIBLE_PLAYBOOK, "-i", inventory.string(), path.string()});
    command.insert(command.end(), options.begin(), options.end());
    CChildProcess::TOptions settings;
    settings.environment = Environment();
    const CProcessResult end = RunProcess(command, {}, std::chrono::seconds(150), settings);
    run.exitStatus = end.exitStatus;
    run.output = end.out + "\n--- standard error:\n" + end.err;
    try {
        run.result = nlohmann::json::parse(end.out);
    } catch (const nlohmann::json::exception&) {
        // Output that isn't JSON doesn't end the test here; the exit status and both streams
        // remain for its failure message.
        run.result = nullptr;
    }
    return run;
}

std::string CAnsibleTest::ExamplePlaybook() {
    return DIDFW_EXAMPLE_PLAYBOOK;
}

nlohmann::json CAnsibleTest::TaskResult(const CPlaybookRun& run, const std::string& task,
                                        const std::string& host) {
    if (!run.result.is_object()) {
        return nullptr;
    }
    // The first matching task that lists the host wins. A later task of the same name is reached
    // only if the earlier ones don't list that host.
    for (const auto& play : run.result.value("plays", nlohmann::json::array())) {
        for (const auto& entry : play.value("tasks", nlohmann::json::array())) {
            if (entry.at("task").value("name", "") != task) {
                continue;
            }
            const auto& hosts = entry.value("hosts", nlohmann::json::object());
            if (hosts.contains(host)) {
                return hosts.at(host);
            }
        }
    }
    return nullptr;
}

nlohmann::json CAnsibleTest::Stats(const CPlaybookRun& run, const std::string& host) {
    // The order matters: at() would throw on a result without "stats", so its presence is tested
    // first.
    if (!run.result.is_object() || !run.result.contains("stats") || !run.result.at("stats").contains(host)) {
        return nullptr;
    }
    return run.result.at("stats").at(host);
}
