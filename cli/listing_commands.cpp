#include "cli/listing_commands.h"

#include "cli/exit_codes.h"
#include "common/exception.h"
#include "discovery/lantronix_discovery.h"
#include "link/serial_port.h"
#include "link/serial_port_enum.h"
#include "link/serial_port_list.h"

#include <algorithm>
#include <chrono>
#include <optional>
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
    // A port this user may not open is marked, with the way in said once below the list.
    std::optional<std::string> deniedExample;
    for (std::size_t i = 0; i < names.size() && i < descriptions.size(); ++i) {
        if (const auto group = SerialPortDeniedGroup(names[i])) {
            descriptions[i] += " [no permission: group " + *group + "]";
            if (!deniedExample) {
                deniedExample = SerialPortPermissionAdvice(names[i], *group);
            }
        }
    }
    const std::vector<std::string> entries = JoinAndSortPortList(names, descriptions);
    for (const auto& entry : entries) {
        console.out << entry << "\n";
    }
    if (entries.empty()) {
        console.err << "No serial ports found." << std::endl;
    }
    if (deniedExample) {
        console.err << "Ports marked [no permission] cannot be opened by you. " << *deniedExample
                    << std::endl;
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
