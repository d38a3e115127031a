#include "link/link_kinds.h"

#include "common/update_messages.h"
#include "common/utf8_path.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/target_texts.h"
#include "link/tcp_link.h"

#include <array>
#include <filesystem>
#include <system_error>

namespace {

// The path a serial port's name opens.
std::filesystem::path SerialPortPath(const std::string& port) {
    return port.starts_with('/') ? std::filesystem::path(port) : std::filesystem::path("/dev/" + port);
}

std::string SerialOptionHelp(bool several) {
    return "Serial port of a USB interface: " + std::string(SerialPortNameHelp()) +
           (several ? "; may be given more than once" : "");
}

// ttyUSB0, /dev/ttyUSB0 and a link to it are one port: the path it opens, with links followed.
std::string SerialPortIdentity(const std::string& port) {
    const std::filesystem::path path = SerialPortPath(port);
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(path, error);
    return Utf8FromPath(error ? path : canonical);
}

std::string SerialPortAbsentHint(const std::string& port) {
    std::error_code error;
    if (std::filesystem::exists(SerialPortPath(port), error) || error) {
        return {};
    }
    return "\n`didfw ports` lists the serial ports of this computer.";
}

std::string TcpOptionHelp(bool several) {
    return several
               ? "IPv4 address of an Ethernet interface, A.B.C.D or A.B.C.D:PORT; may be given more than once"
               : "IPv4 address of an Ethernet interface (not 0.0.0.0, 255.255.255.255 or a multicast "
                 "address)";
}

// An address and port are one device as they are written: IpTarget has made them plain numbers already.
std::string TcpIdentity(const std::string& address) {
    return address;
}

std::string NoAbsentHint(const std::string& /*address*/) {
    return {};
}

CDeviceTarget SerialKindTarget(std::string_view text, std::string_view /*defaultPort*/) {
    return SerialTarget(text);
}

// Every kind of link a target can name. A new kind is the file of its link and opener, and a row here.
// Messages list them in this order.
constexpr std::array kLinkKinds{
    // The hint of the USB interface would send the user to check a cable and programs that a network
    // connection does not involve; the connection's message says what to check.
    SLinkKind{"tcp",
              "ip",
              "A.B.C.D[:PORT]",
              "Connecting to",
              {},
              {},
              "at",
              "is this the interface's address and port?",
              "`didfw discover` finds the interfaces on the local networks.",
              "Discover finds the interfaces on the local networks.",
              &TcpOptionHelp,
              &IpTarget,
              &TcpIdentity,
              &NoAbsentHint,
              &OpenTcpLinkAt},
    SLinkKind{"serial", "serial", "PORT", "Opening", UpdateMessages::kSerialPreparation,
              UpdateMessages::kOpenLinkHint, "on", "is this the interface's port?",
              "`didfw ports` lists them.", "The port list shows the ports of this computer.",
              &SerialOptionHelp, &SerialKindTarget, &SerialPortIdentity, &SerialPortAbsentHint,
              &OpenSerialLink},
};

} // namespace

std::span<const SLinkKind> LinkKinds() {
    return kLinkKinds;
}

const SLinkKind* FindLinkKind(std::string_view name) {
    for (const SLinkKind& kind : kLinkKinds) {
        if (kind.name == name) {
            return &kind;
        }
    }
    return nullptr;
}

const SLinkKind* FindLinkKindByWord(std::string_view word) {
    for (const SLinkKind& kind : kLinkKinds) {
        if (kind.word == word) {
            return &kind;
        }
    }
    return nullptr;
}

std::string OptionHelp(std::string_view word, bool several) {
    const SLinkKind* kind = FindLinkKindByWord(word);
    return kind == nullptr ? std::string() : kind->optionHelp(several);
}

std::string JoinLinkKinds(std::string (*format)(const SLinkKind& kind), std::string_view separator) {
    std::string text;
    for (const SLinkKind& kind : kLinkKinds) {
        text += (text.empty() ? std::string() : std::string(separator)) + format(kind);
    }
    return text;
}

const SLinkKind* CDeviceTarget::LinkKind() const {
    return FindLinkKind(kind);
}

std::string_view CDeviceTarget::Preparation() const {
    const SLinkKind* linkKind = LinkKind();
    return linkKind == nullptr ? std::string_view() : linkKind->preparation;
}

std::string_view CDeviceTarget::OpenFailedHint() const {
    const SLinkKind* linkKind = LinkKind();
    return linkKind == nullptr ? std::string_view() : linkKind->openFailedHint;
}
