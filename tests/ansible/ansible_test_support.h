#pragma once

// What the collection's tests share: sites of simulated devices, an inventory with one host per site (a
// local connection, the build's didfw), and ansible-playbook runs whose results are read from Ansible's
// own JSON output rather than from its text. Ansible's settings, temporary files and caches stay in the
// test's folder, so that no run sees another's or the user's.

#include "support/child_process.h"
#include "support/simulator_process.h"
#include "support/temporary_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// ansible-playbook's exit status when a host failed a task.
inline constexpr int kPlaybookHostFailed = 2;

// One site: a didfw-sim of several devices, each on TCP and on a pseudo-terminal. Its targets alternate:
// even devices over TCP, odd ones over their pseudo-terminal, so that every run meets both links.
class CSite {
public:
    CSite(const std::filesystem::path& folder, const std::string& name, std::size_t count,
          const std::vector<std::string>& deviceSettings);

    // The target of device K as didfw names it, and the label the inventory gives it.
    std::string Target(std::size_t device) const;
    std::string Label(std::size_t device) const;
    // The targets as the inventory lists them: mappings with labels, and the last device as a bare text.
    nlohmann::json Targets() const;

    std::string Flash(std::size_t device) const;
    std::string LogOf(std::size_t device) const;
    // didfw-sim verify of the device's flash against the embedded image: 0 when it holds the image.
    int Verify(std::size_t device) const;

private:
    std::string File(const std::string& kind, std::size_t device) const;

    std::filesystem::path folder_;
    std::string name_;
    bool suffixed_; // the simulator names a device's files FILE.K, except those of a site of one alike device
    std::unique_ptr<CSimulatorProcess> simulator_;
    std::vector<std::string> tcp_;
    std::vector<std::string> pty_;
};

struct CPlaybookRun {
    int exitStatus = -1;
    nlohmann::json result; // the json callback's document; null when the output was not one
    std::string output;    // both streams, for the failure messages of a test
};

class CAnsibleTest : public testing::Test {
protected:
    // Skips the test, saying why, when Debian's ansible-core was not found at configuration time.
    void SetUp() override;

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    // Starts a site of count devices ("K:OPTION=VALUE" settings for some) and adds its host to the
    // inventory.
    const CSite& AddSite(const std::string& name, std::size_t count,
                         const std::vector<std::string>& deviceSettings = {});
    // The variables of a host: a local connection, this machine's Python and the build's didfw.
    static nlohmann::json HostVariables();
    // The hosts of the group "sites", by name; a test may add variables before a run.
    nlohmann::json& Hosts() { return hosts_; }

    // The playbook of tests/ansible/playbooks, or a path.
    CPlaybookRun RunPlaybook(const std::string& playbook, const std::vector<std::string>& options = {},
                             const std::vector<std::string>& launcher = {});
    static std::string ExamplePlaybook();

    // The result of the task of that name on that host; null when the host never ran it.
    static nlohmann::json TaskResult(const CPlaybookRun& run, const std::string& task,
                                     const std::string& host);
    // The play recap of a host (ok, changed, failures, ...); null when the host was never run.
    static nlohmann::json Stats(const CPlaybookRun& run, const std::string& host);

    // The settings that keep Ansible inside the test's folder.
    std::map<std::string, std::optional<std::string>> Environment() const;

private:
    CTemporaryFolder directory_;
    std::filesystem::path folder_ = directory_.Path();
    std::vector<std::unique_ptr<CSite>> sites_;
    nlohmann::json hosts_ = nlohmann::json::object();
};
