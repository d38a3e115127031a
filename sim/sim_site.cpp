/*
 * Runs several simulated devices in one process, one thread for each. All servers are built first,
 * their ready lines are merged into a single one and printed, and only then do the threads start.
 * A constructor that throws therefore leaves no ready line and no running device.
 */
#include "sim/sim_site.h"

#include "sim/sim_server.h"

#include <atomic>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>

namespace {

// "ready tcp=X pty=Y" of each device into "ready tcp=X0,X1 pty=Y0,Y1"; a device without a part shows "-".
std::string SiteReadyLine(const std::vector<std::string>& lines) {
    const std::vector<std::string> parts{"tcp", "pty", "discovery"};
    std::map<std::string, std::vector<std::string>> values;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string word;
        words >> word; // "ready"
        std::map<std::string, std::string> fields;
        while (words >> word) {
            // Only the first '=' separates, so a value may itself contain one.
            const auto equals = word.find('=');
            fields[word.substr(0, equals)] = word.substr(equals + 1);
        }
        for (const std::string& part : parts) {
            // Each device adds an entry to each part, so a value's position tells which device it
            // belongs to.
            values[part].push_back(fields.count(part) != 0 ? fields[part] : "-");
        }
    }
    std::string ready = "ready";
    for (const std::string& part : parts) {
        bool any = false;
        std::string joined;
        for (const std::string& value : values[part]) {
            any = any || value != "-";
            joined += (joined.empty() ? "" : ",") + value;
        }
        // A part that no device has is left out altogether, rather than shown as a row of dashes.
        if (any) {
            ready += " " + part + "=" + joined;
        }
    }
    return ready;
}

} // namespace

int RunSimSite(const std::vector<SSimOptions>& devices, std::ostream& out, std::ostream& diagnostics) {
    // Every server is made on this thread before any runs: each blocks the stop signals here, and the
    // threads started afterwards inherit that.
    std::vector<std::unique_ptr<CSimServer>> servers;
    std::vector<std::string> readyLines;
    for (const SSimOptions& device : devices) {
        servers.push_back(std::make_unique<CSimServer>(device));
        readyLines.push_back(servers.back()->ReadyLine());
    }
    out << SiteReadyLine(readyLines) << std::endl;

    std::atomic<int> status{0};
    {
        // The threads are joined at the end of this block, before the status is read and the
        // servers are destroyed.
        std::vector<std::jthread> threads;
        for (std::size_t index = 0; index < servers.size(); ++index) {
            // The index is captured by value because the loop goes on changing it while the
            // threads run.
            threads.emplace_back([&, index] {
                // An exception leaving a thread would terminate the process; caught here, it ends
                // one device and the others go on.
                try {
                    if (servers[index]->Run(diagnostics) != 0) {
                        status = 1;
                    }
                } catch (const std::exception& error) {
                    diagnostics << ("didfw-sim " + devices[index].label + ": " + error.what() + "\n")
                                << std::flush;
                    status = 1;
                }
            });
        }
    }
    return status;
}
