#include "cli/listing_commands.h"

#include "cli/exit_codes.h"
#include "common/exception.h"
#include "discovery/lantronix_discovery.h"
#include "link/serial_port_enum.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <strings.h>
#include <vector>

int RunPorts(CConsole console) {
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    try {
        EnumSerialPorts(&names, &descriptions, nullptr);
    } catch (const CException& error) {
        console.err << "didfw: " << error.what() << std::endl;
        return ExitFailure;
    }
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        entries.push_back(names[i] + ": " + descriptions[i]);
    }
    std::ranges::sort(entries, [](const std::string& a, const std::string& b) {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    for (const auto& entry : entries) {
        console.out << entry << "\n";
    }
    if (entries.empty()) {
        console.err << "No serial ports found." << std::endl;
    }
    console.out << std::flush;
    return ExitSuccess;
}

int RunDiscover(int waitMs, CConsole console) {
    std::vector<std::string> lines;
    try {
        TLantronixDiscoverySettings settings;
        settings.Wait = std::chrono::milliseconds(waitMs);
        CLantronixDiscovery discovery(settings);
        lines = discovery.Run();
    } catch (const CException& error) {
        console.err << "didfw: " << error.what() << std::endl;
        return ExitFailure;
    }
    std::ranges::sort(lines);
    for (const auto& line : lines) {
        console.out << line << "\n";
    }
    if (lines.empty()) {
        console.err << "No Ethernet DALI interface answered." << std::endl;
    }
    console.out << std::flush;
    return ExitSuccess;
}
