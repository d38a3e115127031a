/*
 * Registers options that several commands can share, so that they read and behave alike. Values
 * land in the caller's structures during the parse, and the device target is then made from them
 * in the command's callback.
 */
#include "cli/commands/command_options.h"

#include "cli/site/fleet_targets.h"
#include "link/link_kinds.h"
#include "loader/image_format.h"

// The callback keeps references to options and target, so both must outlive the parse. CLI11 holds
// one such callback per command: a later callback() on the same command would replace these
// checks.
void AddTargetOptions(CLI::App& command, STargetOptions& options, CDeviceTarget& target) {
    auto* serial =
        command.add_option("--serial", options.serialPort, OptionHelp("serial", false))->type_name("PORT");
    auto* ip = command.add_option("--ip", options.ipAddress, OptionHelp("ip", false))->type_name("ADDRESS");
    auto* port = command.add_option("--port", options.tcpPort, "TCP port of the Ethernet interface")
                     ->type_name("PORT")
                     ->capture_default_str();
    serial->excludes(ip);
    // Wrong addresses and ports throw CTargetError from the parse, before anything is said or opened.
    command.callback([serial, ip, port, &options, &target] {
        // Only a port given by the user is checked, and before the other rules, so a bad port is
        // reported first even when --ip is missing.
        if (port->count() > 0) {
            CheckTcpPortOption(options.tcpPort);
        }
        if (serial->count() + ip->count() == 0) {
            throw CLI::RequiredError("--serial or --ip");
        }
        if (port->count() > 0 && ip->count() == 0) {
            throw CLI::ValidationError("--port", "it is the TCP port of --ip");
        }
        // The last argument tells a port that was typed from the default, even when the numbers
        // are equal.
        target = serial->count() > 0 ? SerialTarget(options.serialPort)
                                     : SingleIpTarget(options.ipAddress, options.tcpPort, port->count() > 0);
    });
}

void AddImageCheckOptions(CLI::App& command, CImageCheckOptions& options) {
    command.add_flag(
        "--truncate-addresses", options.truncateAddresses,
        "Take data above FFFF at the low 16 bits of their addresses, the only ones a load packet "
        "carries, as older updaters loaded them (without it such an image is refused)");
    // Takes its wording from the same function as ImageCheckHelp, so the option and the footer
    // name the same refusals.
    command.add_flag("--ignore-checksums", options.ignoreChecksums,
                     "Take " + ImageChecksumRefusals() +
                         " as they stand (a damaged file; without it such an image is "
                         "refused)");
}
