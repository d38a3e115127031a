#include "cli/listing_commands.h"

#include "cli/exit_codes.h"
#include "common/exception.h"
#include "discovery/lantronix_discovery.h"
#include "discovery/network_adapters.h"
#include "link/serial_port_enum.h"
#include "link/serial_port_list.h"
#include "link/serial_port_permission.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <vector>

int RunPorts(bool json, CConsole console) {
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    try {
        EnumSerialPorts(&names, &descriptions, nullptr);
    } catch (const CException& error) {
        console.err << "didfw: " << error.what() << std::endl;
        return ExitFailure;
    }
    // A port this user may not open is marked, with the way in said once below the list.
    std::vector<std::optional<SSerialPortDenial>> denials;
    std::optional<std::string> deniedExample;
    for (std::size_t i = 0; i < names.size() && i < descriptions.size(); ++i) {
        denials.push_back(SerialPortDenial(names[i]));
        if (const auto& denial = denials.back()) {
            descriptions[i] +=
                (descriptions[i].empty() ? "" : " ") + ("[" + SerialPortPermissionMark(*denial) + "]");
            if (!deniedExample) {
                deniedExample = SerialPortPermissionAdvice(*denial);
            }
        }
    }
    // One order for the text and the JSON: by name, numbers by their value (COM2 before COM10).
    std::vector<std::size_t> order(std::min(names.size(), descriptions.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::ranges::stable_sort(
        order, [&names](std::size_t a, std::size_t b) { return PortNameLess(names[a], names[b]); });
    if (json) {
        // A port this user may not open says so, with the group to join when joining it would let the user
        // in.
        nlohmann::json ports = nlohmann::json::array();
        for (const std::size_t i : order) {
            nlohmann::json port{{"name", names[i]}, {"description", descriptions[i]}};
            if (const auto& denial = denials[i]) {
                port["no_permission"] = true;
                if (denial->groupGrantsAccess) {
                    port["no_permission_group"] = denial->group;
                }
            }
            ports.push_back(port);
        }
        console.out << ports.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
        return ExitSuccess;
    }
    // A port without a description is its name alone.
    for (const std::size_t i : order) {
        console.out << names[i] << (descriptions[i].empty() ? "" : ": " + descriptions[i]) << "\n";
    }
    if (order.empty()) {
        console.err << "No serial ports found." << std::endl;
    }
    if (deniedExample) {
        console.err << "Ports marked [no permission] cannot be opened by you.\n"
                    << *deniedExample << std::endl;
    }
    console.out << std::flush;
    return ExitSuccess;
}

int RunDiscover(int waitMs, bool json, CConsole console) {
    std::vector<TDiscoveredInterface> units;
    try {
        if (GetNetworkAdapters().Count() == 0) {
            console.err
                << "didfw: No network to search: no Ethernet or wireless adapter of this computer is up "
                   "with an IPv4 address. Connect it to the network of the DALI interfaces and try "
                   "again."
                << std::endl;
            return ExitFailure;
        }
    } catch (const CException& error) {
        console.err << "didfw: " << error.what() << std::endl;
        return ExitFailure;
    }
    if (!json) {
        // The probe rounds take a few seconds; the user should know something is going on.
        console.err << "Searching for Ethernet DALI interfaces\u2026" << std::endl;
    }
    try {
        TLantronixDiscoverySettings settings;
        settings.Wait = std::chrono::milliseconds(waitMs);
        CLantronixDiscovery discovery(settings);
        units = discovery.Run();
    } catch (const CException& error) {
        console.err << "didfw: " << error.what() << std::endl;
        return ExitFailure;
    }
    // In the order of their lines, as the window lists them.
    std::ranges::sort(units, ListedBefore);
    if (json) {
        nlohmann::json listed = nlohmann::json::array();
        for (const TDiscoveredInterface& unit : units) {
            listed.push_back({{"address", unit.IPAddress}, {"mac", MacAddressText(unit.MACAddress)}});
        }
        console.out << listed.dump() << std::endl;
        return ExitSuccess;
    }
    for (const TDiscoveredInterface& unit : units) {
        console.out << DiscoveredInterfaceLine(unit) << "\n";
    }
    if (units.empty()) {
        console.err << "No Ethernet DALI interface answered." << std::endl;
    }
    console.out << std::flush;
    return ExitSuccess;
}
