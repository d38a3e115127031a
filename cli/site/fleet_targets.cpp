/*
 * Turns address texts from options, a targets file or a discovery into device targets, and throws
 * CTargetError with a message for the user when one is wrong. ReadTargetsFile reads the whole
 * file, then goes line by line and leaves each address to the link kind that the line's first word
 * selects. Single and discovered addresses go straight to IpTarget. RefuseDuplicateTargets is a
 * separate pass over a finished list: reading a file does not by itself notice a device named
 * twice.
 */
#include "cli/site/fleet_targets.h"

#include "common/small_input.h"
#include "common/utf8_path.h"
#include "link/ipv4_address.h"
#include "link/link_kinds.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <system_error>

namespace {

// How a targets file writes each kind of device: "\"ip A.B.C.D[:PORT]\" or \"serial PORT\"".
std::string TargetLineForms() {
    return JoinLinkKinds([](const SLinkKind& kind) {
        return "\"" + std::string(kind.word) + " " + std::string(kind.addressForm) + "\"";
    });
}

} // namespace

void CheckTcpPortOption(std::string_view text) {
    if (IsTcpPortText(TrimTargetText(text))) {
        return;
    }
    // How the text looks only adds a hint to the message: "COM3" is refused just as "abc" is, but
    // its message also points to --serial COM3.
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
        if (TrimTargetText(text).find(':') != std::string_view::npos) {
            throw CTargetError("--ip '" + std::string(TrimTargetText(text)) +
                               "' names its port, and --port names " + std::string(port) +
                               " as well: give the port once.");
        }
    }
    return IpTarget(text, port);
}

std::vector<CSiteTarget> ReadTargetsFile(const std::filesystem::path& file, std::string_view defaultPort) {
    const std::string name = Utf8FromPath(file);
    std::string content;
    try {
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
    // Only a mark at the very start is dropped. One further on stays in the content and is refused
    // below with its line number.
    if (content.starts_with(kByteOrderMark)) {
        content.erase(0, kByteOrderMark.size());
    }
    std::istringstream stream(content);
    std::vector<CSiteTarget> targets;
    int lineNumber = 0;
    for (std::string line; std::getline(stream, line);) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // what an editor shows.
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
        // Without a '#', hash is npos and substr takes the whole line. A line that is only a
        // comment becomes empty and is skipped.
        const std::string_view entry = TrimTargetText(std::string_view(line).substr(0, hash));
        if (entry.empty()) {
            continue;
        }
        std::string label(hash == std::string::npos
                              ? std::string_view()
                              : TrimTargetText(std::string_view(line).substr(hash + 1)));
        // A label goes onto the terminal's live lines, where a control character would move the cursor.
        std::ranges::replace_if(
            label, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
        const auto gap = entry.find_first_of(" \t");
        std::string_view word = entry.substr(0, gap);
        if (word.starts_with("--")) {
            word.remove_prefix(2);
        }
        const std::string_view value = gap == std::string_view::npos ? std::string_view() : entry.substr(gap);
        // The throw for an unknown word is caught just below as well, so it gets the file name and
        // line number like an error from the link kind.
        try {
            const SLinkKind* kind = FindLinkKindByWord(word);
            if (kind == nullptr) {
                throw CTargetError("give " + TargetLineForms() + ", not '" + std::string(entry) + "'.");
            }
            targets.push_back({kind->target(value, defaultPort), label});
        } catch (const CTargetError& error) {
            throw CTargetError(where + ": " + error.what());
        }
    }
    // A file with nothing in it is a wrong file or a list not yet written, never a site loaded.
    if (targets.empty()) {
        throw CTargetError("The targets file " + name + " lists no device: give one a line, " +
                           TargetLineForms() + ".");
    }
    return targets;
}

CDeviceTarget DiscoveredTarget(const TDiscoveredInterface& unit, std::string_view defaultPort) {
    return IpTarget(unit.IPAddress, defaultPort);
}

void RefuseDuplicateTargets(const std::vector<CSiteTarget>& targets) {
    std::map<std::string, const CDeviceTarget*> seen;
    for (const auto& [target, label] : targets) {
        // A serial port is the same device under each of its names; each kind says what makes one device.
        const SLinkKind* kind = target.LinkKind();
        // The kind is part of the key, so equal address texts of two kinds do not clash. A target
        // without a link kind is compared by its plain address.
        const std::string key =
            target.kind + " " + (kind == nullptr ? target.address : kind->identity(target.address));
        // emplace leaves an existing entry alone, so on a clash where->second is the device named
        // first. The map holds pointers into targets, which stays unchanged during the loop.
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
