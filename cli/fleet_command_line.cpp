#include "cli/fleet_command_line.h"

#include "cli/exit_codes.h"
#include "cli/fleet_targets.h"
#include "cli/fleet_update.h"
#include "common/utf8_path.h"
#include "discovery/lantronix_discovery.h"
#include "link/serial_port.h"

#include <algorithm>
#include <istream>
#include <ostream>

void AddUpdateTargetOptions(CLI::App& command, CUpdateTargets& targets) {
    auto* serial = command
                       .add_option("--serial", targets.serial,
                                   "Serial port of a USB interface: " + std::string(SerialPortNameHelp()) +
                                       "; may be given more than once")
                       ->type_name("PORT")
                       ->allow_extra_args(false);
    auto* ip =
        command
            .add_option("--ip", targets.ip,
                        "IPv4 address of an Ethernet interface, A.B.C.D or A.B.C.D:PORT; may be given more "
                        "than once")
            ->type_name("ADDRESS")
            ->allow_extra_args(false);
    auto* port =
        command.add_option("--port", targets.port, "TCP port of the Ethernet interfaces named without one")
            ->type_name("PORT")
            ->capture_default_str();
    auto* file = command
                     .add_option("--targets", targets.targetsFile,
                                 "A file of devices to update, one a line: \"ip A.B.C.D[:PORT]\" or \"serial "
                                 "PORT\"; '#' starts a comment")
                     ->type_name("FILE");
    auto* discovered = command.add_flag("--discovered", targets.discovered,
                                        "Update every Ethernet interface a discovery finds on the local "
                                        "networks, after showing them and asking");
    command.add_flag("--yes", targets.yes, "With --discovered: do not ask before updating the units found")
        ->needs(discovered);
    command
        .add_option("--jobs", targets.jobs,
                    "Update at most N devices at once (default: all of them, up to " +
                        std::to_string(kMaxFleetJobs) + ")")
        ->type_name("N")
        ->check(CLI::Range(1, kMaxFleetJobs));
    command
        .add_option("--report", targets.reportFile,
                    "Write the summary of an update of several devices to FILE as JSON")
        ->type_name("FILE");
    command.callback([&targets, &command, serial, ip, port, file, discovered] {
        // A device path after --port is the usual slip; its hint comes before anything else is said.
        targets.portGiven = port->count() > 0;
        if (targets.portGiven) {
            CheckTcpPortOption(targets.port);
        }
        if (serial->count() + ip->count() + file->count() + discovered->count() == 0) {
            throw CLI::RequiredError("--serial, --ip, --targets or --discovered");
        }
        if (targets.portGiven && ip->count() + file->count() + discovered->count() == 0) {
            throw CLI::ValidationError("--port", "it is the port of --ip, --targets or --discovered devices");
        }
        targets.ipFirst.clear();
        for (const CLI::Option* option : command.parse_order()) {
            if (option == ip || option == serial) {
                targets.ipFirst.push_back(option == ip);
            }
        }
    });
}

// --yes needs no test, as the parser accepts it only with --discovered. One --ip with --jobs 1
// already counts as an update of several devices.
bool IsSingleUpdate(const CUpdateTargets& targets) {
    return targets.ip.size() + targets.serial.size() == 1 && targets.targetsFile.empty() &&
           !targets.discovered && targets.reportFile.empty() && targets.jobs == 0;
}

// One of the two lists must hold an entry, as IsSingleUpdate ensures: front() of an empty vector
// is undefined.
CDeviceTarget SingleTarget(const CUpdateTargets& targets) {
    if (!targets.serial.empty()) {
        return SerialTarget(targets.serial.front());
    }
    return SingleIpTarget(targets.ip.front(), targets.port, targets.portGiven);
}

int CollectTargets(const CUpdateTargets& options, CConsole console, std::vector<CDeviceTarget>& targets) {
    try {
        auto ip = options.ip.begin();
        auto serial = options.serial.begin();
        for (const bool isIp : options.ipFirst) {
            targets.push_back(isIp ? IpTarget(*ip++, options.port) : SerialTarget(*serial++));
        }
        if (!options.targetsFile.empty()) {
            const std::vector<CDeviceTarget> listed =
                ReadTargetsFile(PathFromUtf8(options.targetsFile), options.port);
            targets.insert(targets.end(), listed.begin(), listed.end());
        }
    } catch (const CTargetError& error) {
        console.err << "didfw: " << error.what() << std::endl;
        return ExitUsage;
    }

    if (options.discovered) {
        std::vector<TDiscoveredInterface> units;
        try {
            CLantronixDiscovery discovery;
            units = discovery.Run();
        } catch (const CException& error) {
            console.err << "didfw: " << error.what() << std::endl;
            return ExitFailure;
        }
        std::ranges::sort(units, ListedBefore);
        if (units.empty()) {
            console.err << "didfw: No Ethernet DALI interface answered the discovery; nothing was sent."
                        << std::endl;
            return ExitFailure;
        }
        console.err << "The discovery found " << units.size()
                    << (units.size() == 1 ? " Ethernet DALI interface" : " Ethernet DALI interfaces")
                    << ":\n";
        for (const TDiscoveredInterface& unit : units) {
            console.err << "  " << DiscoveredInterfaceLine(unit) << "\n";
            try {
                targets.push_back(DiscoveredTarget(unit, options.port));
            } catch (const CTargetError& error) {
                console.err << "didfw: " << error.what() << std::endl;
                return ExitFailure;
            }
        }
        console.err << std::flush;
        if (!options.yes) {
            // Default No: a slip of the Enter key must not update a whole site.
            console.err << "Update " << (units.size() == 1 ? "this device" : "these devices") << " (port "
                        << options.port << ")? [y/N] " << std::flush;
            std::string answer;
            if (!std::getline(console.in, answer) ||
                !(answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes")) {
                console.err
                    << "didfw: The update was cancelled; nothing was sent. Give --yes to update the units "
                       "found without asking."
                    << std::endl;
                return ExitCancelled;
            }
        }
    }

    try {
        RefuseDuplicateTargets(targets);
    } catch (const CTargetError& error) {
        console.err << "didfw: " << error.what() << std::endl;
        return ExitUsage;
    }
    return ExitSuccess;
}
