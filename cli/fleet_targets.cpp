/*
 * Turns what names a device (an option's value, a line of a targets file, a discovered interface's
 * address) into a CDeviceTarget, or throws CTargetError with a message for the user. IP targets
 * from each of these sources go through IpTarget, so one set of address and port rules holds for
 * them all. ReadTargetsFile hands each line's value to the same parsers and puts the file's name
 * and the line number before what they throw. The parsers see one target at a time, so
 * RefuseDuplicateTargets needs the finished list.
 */
#include "cli/fleet_targets.h"

#include "common/small_input.h"
#include "common/utf8_path.h"
#include "link/ipv4_address.h"
#include "link/serial_port.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>
#include <system_error>

namespace {

// The result is a view into text, so the caller's string must outlive it. The '\r' counts as blank
// because getline leaves it at the end of a line saved with Windows line ends.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    // The second search cannot fail, as a character to keep was found above: for " ip " first is
    // 1, the last one is 2, and the length is 2.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A decimal number without sign or leading zero, within limit.
bool DecimalIn(std::string_view text, unsigned minimum, unsigned maximum) {
    // A lone "0" passes here and is left to the range check, while "080" is refused.
    if (text.empty() || (text.size() > 1 && text.front() == '0')) {
        return false;
    }
    unsigned value = 0;
    // from_chars takes no '+', and no '-' for an unsigned type. It stops at the first character
    // that is no digit, so the pointer check below refuses "80x"; a number too large for unsigned
    // comes back as an error.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= minimum &&
           value <= maximum;
}

// One name for a serial port however it was written: the path it opens, with links followed.
std::string SerialPortKey(const std::string& port) {
    const std::filesystem::path path = port.starts_with('/') ? port : "/dev/" + port;
    std::error_code error;
    // The overload with an error code does not throw, and a port that does not exist yet still
    // gets a key. When the path cannot be resolved, the unresolved one serves, so two spellings of
    // it are then told apart only by their text.
    const auto canonical = std::filesystem::weakly_canonical(path, error);
    return "serial " + Utf8FromPath(error ? path : canonical);
}

} // namespace

CDeviceTarget IpTarget(std::string_view text, std::string_view defaultPort) {
    const std::string_view trimmed = Trim(text);
    const auto colon = trimmed.find(':');
    const std::string_view address = trimmed.substr(0, colon);
    // A colon with nothing after it gives an empty port, which is refused below; it does not fall
    // back to defaultPort.
    const std::string_view port = colon == std::string_view::npos ? defaultPort : trimmed.substr(colon + 1);
    if (!IsIPv4AddressText(address)) {
        throw CTargetError("'" + std::string(trimmed) + "' is not an IPv4 address such as 192.168.1.50 or " +
                           "192.168.1.50:10001.");
    }
    if (const auto reason = NoDeviceAddressReason(address)) {
        throw CTargetError("'" + std::string(address) + "' is no device's address: " + std::string(*reason) +
                           ". Give the interface's own address, or find it with didfw discover.");
    }
    // defaultPort passes through this check too, so a bad default is reported here as well.
    if (!DecimalIn(port, 1, 65535)) {
        throw CTargetError("'" + std::string(port) + "' in '" + std::string(trimmed) +
                           "' is not a TCP port (1 to 65535).");
    }
    return CDeviceTarget::Tcp(std::string(address), std::string(port));
}

void CheckTcpPortOption(std::string_view text) {
    if (DecimalIn(Trim(text), 1, 65535)) {
        return;
    }
    // The test is only on how the text begins and changes nothing but the hint: "COM3" is refused
    // either way, with the advice to use --serial.
    const bool devicePath = text.starts_with('/') || text.starts_with("tty") || text.starts_with("COM") ||
                            text.starts_with("com");
    throw CTargetError(
        "--port '" + std::string(text) + "' is not a TCP port (1 to 65535)." +
        (devicePath ? " --port is the TCP port; use --serial " + std::string(text) + " for a serial port."
                    : std::string()));
}

CDeviceTarget SingleIpTarget(std::string_view text, std::string_view port, bool portGiven) {
    if (portGiven) {
        CheckTcpPortOption(port);
        // Any colon counts as naming a port, even when both ports are the same. Without --port
        // this check is skipped, and a port in the text simply takes the place of the default.
        if (Trim(text).find(':') != std::string_view::npos) {
            throw CTargetError("--ip '" + std::string(Trim(text)) + "' names its port, and --port names " +
                               std::string(port) + " as well: give the port once.");
        }
    }
    return IpTarget(text, port);
}

CDeviceTarget SerialTarget(std::string_view text) {
    const std::string_view trimmed = Trim(text);
    if (trimmed.empty()) {
        throw CTargetError("A serial port needs " + std::string(SerialPortNameHelp()) + ".");
    }
    return CDeviceTarget::Serial(SerialPortName(trimmed));
}

std::vector<CSiteTarget> ReadTargetsFile(const std::filesystem::path& file, std::string_view defaultPort) {
    const std::string name = Utf8FromPath(file);
    std::string content;
    try {
        // Its failures are rethrown as CTargetError, so callers have one type to catch for all
        // that can be wrong with the file.
        content = ReadSmallInput(file, "The targets file", kMaxTargetsFileSize);
    } catch (const CInputFileError& error) {
        throw CTargetError(error.what());
    }
    // Notepad saves "Unicode" as UTF-16, whose every other byte is a NUL, and UTF-8 after a byte-order mark.
    if (content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF")) {
        throw CTargetError("The targets file " + name +
                           " is UTF-16 text (Notepad's \"Unicode\"): save it as UTF-8 or ANSI text.");
    }
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (content.starts_with(kByteOrderMark)) {
        // Taken off before the lines are split, so that the check in the loop finds only marks
        // further in.
        content.erase(0, kByteOrderMark.size());
    }
    std::istringstream stream(content);
    std::vector<CSiteTarget> targets;
    int lineNumber = 0;
    for (std::string line; std::getline(stream, line);) {
        ++lineNumber;
        const std::string where = name + " line " + std::to_string(lineNumber);
        if (line.find('\0') != std::string::npos) {
            throw CTargetError(where + " holds a NUL byte: the file is not plain text.");
        }
        if (line.find(kByteOrderMark) != std::string::npos) {
            throw CTargetError(where +
                               " holds a byte-order mark (U+FEFF), as where two saved files were joined: "
                               "remove it.");
        }
        const auto hash = line.find('#');
        // With no '#' hash is npos and substr takes the whole line. The entry is a view into line
        // and holds for this round only; the label below is a copy.
        const std::string_view entry = Trim(std::string_view(line).substr(0, hash));
        if (entry.empty()) {
            continue;
        }
        std::string label(hash == std::string::npos ? std::string_view()
                                                    : Trim(std::string_view(line).substr(hash + 1)));
        // A label goes onto the terminal's live lines, where a control character would move the cursor.
        std::ranges::replace_if(
            label, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
        const auto gap = entry.find_first_of(" \t");
        std::string_view kind = entry.substr(0, gap);
        if (kind.starts_with("--")) {
            kind.remove_prefix(2);
        }
        // The value keeps its leading blanks, which the parsers trim. A kind standing alone gives
        // an empty value, which both parsers refuse.
        const std::string_view value = gap == std::string_view::npos ? std::string_view() : entry.substr(gap);
        try {
            if (kind == "ip") {
                targets.push_back({IpTarget(value, defaultPort), label});
            } else if (kind == "serial") {
                targets.push_back({SerialTarget(value), label});
            } else {
                throw CTargetError("give \"ip A.B.C.D[:PORT]\" or \"serial PORT\", not '" +
                                   std::string(entry) + "'.");
            }
        } catch (const CTargetError& error) {
            // Also catches the unknown kind thrown just above, so each wrong entry is reported
            // with its line. The first one ends the reading, and no partial list is returned.
            throw CTargetError(where + ": " + error.what());
        }
    }
    // A file with nothing in it is a wrong file or a list not yet written, never a site loaded.
    if (targets.empty()) {
        throw CTargetError("The targets file " + name +
                           " lists no device: give one a line, \"ip A.B.C.D[:PORT]\" or \"serial PORT\".");
    }
    return targets;
}

CDeviceTarget DiscoveredTarget(const TDiscoveredInterface& unit, std::string_view defaultPort) {
    return IpTarget(unit.IPAddress, defaultPort);
}

void RefuseDuplicateTargets(const std::vector<CSiteTarget>& targets) {
    std::map<std::string, const CDeviceTarget*> seen;
    for (const auto& [target, label] : targets) {
        // A serial port is the same device under each of its names; other kinds by their address.
        const std::string key =
            target.kind + " " + (target.kind == "serial" ? SerialPortKey(target.address) : target.address);
        // emplace leaves an existing entry alone, so on a duplicate where points to the target
        // named first. The map holds pointers into targets, which stays unchanged during the loop.
        const auto [where, added] = seen.emplace(key, &target);
        if (!added) {
            const std::string first = where->second->Describe();
            const std::string second = target.Describe();
            throw CTargetError("The device " + first + " is named twice" +
                               (first == second ? "" : " (also as " + second + ")") +
                               "; each device may be loaded once per run. Nothing was sent.");
        }
    }
}
