#include "cli/listing_commands.h"

#include "cli/exit_codes.h"
#include "common/exception.h"
#include "discovery/lantronix_discovery.h"
#include "link/serial_port_enum.h"
#include "link/serial_port_list.h"

#include <algorithm>
#include <chrono>
#include <ostream>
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
    const std::vector<std::string> entries = JoinAndSortPortList(names, descriptions);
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
