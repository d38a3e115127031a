#include "link/serial_port_enum_linux.h"

#include "common/exception.h"
#include "link/serial_port_enum.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

// Three sources, read in this order:
//  1. sysfs: /sys/class/tty entries backed by a device with a driver (not the 8250 driver's placeholders
//     for UARTs that are not there), described by the USB product (or interface) text, else by the
//     driver's name; the device id is the device's sysfs path.
//  2. the kernel's own lists: the real UARTs of /proc/tty/driver/serial, and the device nodes in /dev of
//     every other serial driver in /proc/tty/drivers; ports that source 1 did not report are the extras.
//  3. the USB-serial drivers' ports in /sys/bus/usb-serial/devices, whose USB product names describe
//     those extras.
// Names are compared without regard to letter case when deciding whether a port is already known.

namespace fs = std::filesystem;

namespace {

struct PortLists {
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    std::vector<std::string> deviceIds;

    void Add(std::string name, std::string description, std::string deviceId) {
        names.push_back(std::move(name));
        descriptions.push_back(std::move(description));
        deviceIds.push_back(std::move(deviceId));
    }
};

[[noreturn]] void ThrowUnreadable(const fs::path& path, const std::error_code& error) {
    throw CException("Could not list the serial ports: " + path.string() + " cannot be read (" +
                     error.message() + ").");
}

bool SameName(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::optional<std::size_t> IndexOf(const std::vector<std::string>& list, std::string_view name) {
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const auto& item) { return SameName(item, name); });
    if (found == list.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - list.begin());
}

// ttyS2 before ttyS10: runs of digits compare by value.
bool NaturalLess(const std::string& left, const std::string& right) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        const bool leftDigit = std::isdigit(static_cast<unsigned char>(left[i])) != 0;
        const bool rightDigit = std::isdigit(static_cast<unsigned char>(right[j])) != 0;
        if (leftDigit && rightDigit) {
            const std::size_t leftEnd = left.find_first_not_of("0123456789", i);
            const std::size_t rightEnd = right.find_first_not_of("0123456789", j);
            std::string_view leftRun = std::string_view(left).substr(i, leftEnd - i);
            std::string_view rightRun = std::string_view(right).substr(j, rightEnd - j);
            leftRun.remove_prefix(std::min(leftRun.find_first_not_of('0'), leftRun.size()));
            rightRun.remove_prefix(std::min(rightRun.find_first_not_of('0'), rightRun.size()));
            if (leftRun.size() != rightRun.size()) {
                return leftRun.size() < rightRun.size();
            }
            if (leftRun != rightRun) {
                return leftRun < rightRun;
            }
            i = leftEnd == std::string::npos ? left.size() : leftEnd;
            j = rightEnd == std::string::npos ? right.size() : rightEnd;
            continue;
        }
        if (left[i] != right[j]) {
            return left[i] < right[j];
        }
        ++i;
        ++j;
    }
    return left.size() - i < right.size() - j;
}

// The names in a directory, in natural order. A missing directory has none; one that exists but cannot
// be listed is an error.
std::vector<std::string> EntryNames(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
            return names;
        }
        ThrowUnreadable(directory, error);
    }
    for (const auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
        names.push_back(entries->path().filename().string());
    }
    if (error) {
        ThrowUnreadable(directory, error);
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

// The first line of a small attribute file without its line end; nullopt when it cannot be read.
std::optional<std::string> ReadAttribute(const fs::path& path) {
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::string line;
    std::getline(file, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())) != 0) {
        line.pop_back();
    }
    return line;
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool IsUnder(const fs::path& path, const fs::path& directory) {
    const auto [end, rest] = std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
    return end == directory.end();
}

// Where a symbolic link of the tree leads, inside the tree; nullopt when it leads nowhere.
std::optional<fs::path> Resolve(const fs::path& link, const fs::path& root) {
    std::error_code error;
    fs::path target = fs::canonical(link, error);
    if (error || !IsUnder(target, root)) {
        return std::nullopt;
    }
    return target;
}

// A stable id for a device: its path under /sys.
std::string DeviceId(const fs::path& device, const fs::path& root) {
    return "/" + device.lexically_relative(root).generic_string();
}

// The USB product text of the device that a port belongs to, else its USB interface text, else empty.
std::string UsbDescription(const fs::path& device, const fs::path& root) {
    std::string interfaceText;
    const fs::path sys = root / "sys";
    for (fs::path at = device; at != sys && IsUnder(at, sys) && at.has_relative_path();
         at = at.parent_path()) {
        if (fs::exists(at / "idVendor")) {
            const auto product = ReadAttribute(at / "product");
            if (product && !product->empty()) {
                return *product;
            }
            break;
        }
        if (interfaceText.empty() && fs::exists(at / "bInterfaceNumber")) {
            interfaceText = ReadAttribute(at / "interface").value_or("");
        }
    }
    return interfaceText;
}

// The name of the driver that describes a device that is no USB device. Newer kernels put the serial
// core's own "port" and "ctrl" devices between the tty and the real UART; their drivers say nothing about
// the hardware, so the walk goes up to the first device of another bus.
std::string DriverDescription(const fs::path& device, const fs::path& driver, const fs::path& root) {
    fs::path at = device;
    for (int depth = 0; depth < 8; ++depth) {
        const auto subsystem = Resolve(at / "subsystem", root);
        if (!subsystem || subsystem->filename() != "serial-base" ||
            !IsUnder(at.parent_path(), root / "sys")) {
            break;
        }
        at = at.parent_path();
    }
    if (at != device) {
        if (const auto hardwareDriver = Resolve(at / "driver", root)) {
            return hardwareDriver->filename().string();
        }
    }
    return driver.filename().string();
}

std::optional<unsigned long> NumberIn(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(*text, &used, 0);
        return used == text->size() ? std::optional(value) : std::nullopt;
    } catch (const std::logic_error&) {
        return std::nullopt;
    }
}

// The 8250 driver registers ttyS0 to ttyS31 whether or not a UART is there; those that are not report
// the unknown port type 0, or neither an I/O port nor an interrupt.
bool IsPlaceholderUart(const fs::path& classEntry) {
    if (const auto type = NumberIn(ReadAttribute(classEntry / "type"))) {
        return *type == 0;
    }
    const auto port = NumberIn(ReadAttribute(classEntry / "port"));
    const auto irq = NumberIn(ReadAttribute(classEntry / "irq"));
    return port && irq && *port == 0 && *irq == 0;
}

PortLists DevicePorts(const fs::path& root) {
    PortLists ports;
    const fs::path classDirectory = root / "sys" / "class" / "tty";
    for (const auto& name : EntryNames(classDirectory)) {
        const fs::path entry = classDirectory / name;
        // Most entries are virtual terminals without a device link. One lstat rules them out; resolving
        // the missing link would cost a readlink for every component of its path.
        std::error_code missing;
        if (!fs::exists(fs::symlink_status(entry / "device", missing))) {
            continue;
        }
        const auto device = Resolve(entry / "device", root);
        if (!device) {
            continue;
        }
        const auto driver = Resolve(*device / "driver", root);
        if (!driver || IsPlaceholderUart(entry)) {
            continue;
        }
        std::string description = UsbDescription(*device, root);
        if (description.empty()) {
            description = DriverDescription(*device, *driver, root);
        }
        ports.Add(name, std::move(description), DeviceId(*device, root));
    }
    return ports;
}

// The real UARTs of the 8250 driver: lines such as "1: uart:16550A port:000002F8 irq:3 ...".
std::vector<std::string> KernelUarts(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& line : ReadLines(root / "proc" / "tty" / "driver" / "serial")) {
        const std::size_t colon = line.find(':');
        const std::size_t uart = line.find(" uart:");
        if (colon == std::string::npos || uart == std::string::npos || colon == 0 ||
            line.find_first_not_of("0123456789") != colon) {
            continue;
        }
        const std::size_t typeStart = uart + 6;
        const std::string type = line.substr(typeStart, line.find(' ', typeStart) - typeStart);
        if (!type.empty() && type != "unknown") {
            names.push_back("ttyS" + line.substr(0, colon));
        }
    }
    return names;
}

// The device nodes of the other serial drivers: a line of /proc/tty/drivers such as
// "usbserial /dev/ttyUSB 188 0-511 serial" stands for /dev/ttyUSB0 to /dev/ttyUSB511.
std::vector<std::string> KernelDriverPorts(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& line : ReadLines(root / "proc" / "tty" / "drivers")) {
        std::istringstream fields(line);
        std::string driver;
        std::string prefix;
        std::string major;
        std::string minors;
        std::string kind;
        if (!(fields >> driver >> prefix >> major >> minors >> kind) || kind != "serial" ||
            driver == "serial" || !prefix.starts_with("/dev/")) {
            continue;
        }
        const std::size_t dash = minors.find('-');
        const auto first = NumberIn(minors.substr(0, dash));
        const auto last = dash == std::string::npos ? first : NumberIn(minors.substr(dash + 1));
        if (!first || !last || *last < *first) {
            continue;
        }
        const fs::path relative = fs::path(prefix.substr(5)).lexically_normal();
        if (relative.empty() || !relative.has_filename() || *relative.begin() == "..") {
            continue;
        }
        const std::string base = relative.filename().string();
        const fs::path folder = relative.parent_path();
        for (const auto& node : EntryNames(root / "dev" / folder)) {
            if (!node.starts_with(base) || node.size() == base.size()) {
                continue;
            }
            const std::string digits = node.substr(base.size());
            const auto number =
                digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 10
                    ? NumberIn(digits)
                    : std::nullopt;
            if (number && *number <= *last - *first) {
                names.push_back((folder / node).generic_string());
            }
        }
    }
    return names;
}

PortLists ExtraPorts(const fs::path& root, const std::vector<std::string>& knownNames) {
    PortLists extras;
    std::vector<std::string> kernelNames = KernelUarts(root);
    for (auto& name : KernelDriverPorts(root)) {
        kernelNames.push_back(std::move(name));
    }
    // Only the ports of the first source count as known here, as they did when the lists were merged.
    for (auto& name : kernelNames) {
        if (!IndexOf(knownNames, name)) {
            extras.Add(std::move(name), "", "");
        }
    }

    const fs::path usbSerial = root / "sys" / "bus" / "usb-serial" / "devices";
    for (const auto& name : EntryNames(usbSerial)) {
        const auto index = IndexOf(extras.names, name);
        const auto device = Resolve(usbSerial / name, root);
        if (!index || !device) {
            continue;
        }
        // A later device that claims the same port overwrites the earlier description.
        extras.descriptions[*index] = UsbDescription(*device, root);
        extras.deviceIds[*index] = DeviceId(*device, root);
    }
    return extras;
}

} // namespace

void EnumSerialPorts(std::vector<std::string>* names, std::vector<std::string>* descriptions,
                     std::vector<std::string>* deviceIds) {
    EnumSerialPorts(names, descriptions, deviceIds, "/");
}

void EnumSerialPorts(std::vector<std::string>* names, std::vector<std::string>* descriptions,
                     std::vector<std::string>* deviceIds, const std::filesystem::path& systemRoot) {
    if (names == nullptr && descriptions == nullptr && deviceIds == nullptr) {
        return;
    }
    std::error_code error;
    const fs::path root = fs::canonical(systemRoot, error);
    if (error) {
        ThrowUnreadable(systemRoot, error);
    }
    if (!fs::is_directory(root, error)) {
        ThrowUnreadable(systemRoot, error ? error : std::make_error_code(std::errc::not_a_directory));
    }

    PortLists ports = DevicePorts(root);
    PortLists extras = ExtraPorts(root, ports.names);
    for (std::size_t i = 0; i < extras.names.size(); ++i) {
        ports.Add(std::move(extras.names[i]), std::move(extras.descriptions[i]),
                  std::move(extras.deviceIds[i]));
    }

    if (names != nullptr) {
        *names = std::move(ports.names);
    }
    if (descriptions != nullptr) {
        *descriptions = std::move(ports.descriptions);
    }
    if (deviceIds != nullptr) {
        *deviceIds = std::move(ports.deviceIds);
    }
}
