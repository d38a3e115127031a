/*
 * Finds the session bus address, tests whether a server answers there, and can replace the address
 * in the process's environment. A list is split into entries, an entry for a local socket becomes
 * a socket address, and the start of a D-Bus authentication over a non-blocking socket shows
 * whether the server is alive. One deadline covers the whole list, so several silent entries cost
 * no more time than one. Callers get back address text, not the probing connection.
 */
#include "app/qt/session_bus_probe.h"
#include "common/file_descriptor.h"
#include "common/poll_posix.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A transport that no D-Bus client knows: libdbus refuses it at once, without trying anything else.
constexpr char kHiddenBusAddress[] = "disabled:";

// The parts are views into the caller's text, which must outlive them. Empty parts are kept:
// "a;;b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(end + 1);
    }
}

// Address values escape bytes as %XX.
std::string Unescape(std::string_view value) {
    std::string text;
    for (std::size_t index = 0; index < value.size(); ++index) {
        // Both hex digits must be there: "%2f" becomes "/", while a "%" with fewer than two
        // characters after it stays as it is.
        if (value[index] == '%' && index + 2 < value.size()) {
            const std::string pair(value.substr(index + 1, 2));
            char* end = nullptr;
            const long byte = std::strtol(pair.c_str(), &end, 16);
            if (end == pair.c_str() + 2) {
                text += static_cast<char>(byte);
                index += 2;
                continue;
            }
        }
        text += value[index];
    }
    return text;
}

// The socket address of one "unix:" address entry (a path, or a name in Linux's abstract namespace);
// nothing for other transports and server-only keys.
std::optional<std::pair<sockaddr_un, socklen_t>> UnixSocketAddress(std::string_view entry) {
    const auto colon = entry.find(':');
    if (colon == std::string_view::npos || entry.substr(0, colon) != "unix") {
        return std::nullopt;
    }
    // The first usable path or name wins, and other keys are passed over: in
    // "path=/run/user/1000/bus,guid=..." the guid plays no part.
    for (const std::string_view parameter : Split(entry.substr(colon + 1), ',')) {
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = parameter.substr(0, equals);
        const std::string value = Unescape(parameter.substr(equals + 1));
        // One byte of sun_path is kept back, for the NUL that ends a path or the one that starts
        // an abstract name.
        if ((key != "path" && key != "abstract") || value.empty() ||
            value.size() >= sizeof(sockaddr_un::sun_path)) {
            continue;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // An abstract name starts with a NUL byte and is not NUL-terminated.
        const std::size_t offset = key == "abstract" ? 1 : 0;
        // The structure was zeroed above, so neither NUL has to be written.
        std::memcpy(address.sun_path + offset, value.data(), value.size());
        // The length decides which bytes belong to an abstract name, so a NUL counted at its end
        // would name another socket. The 18 characters of "/run/user/1000/bus" give the offset of
        // sun_path + 0 + 18 + 1; an abstract name of 5 gives the offset + 1 + 5.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + value.size() +
                                                   (offset == 0 ? 1 : 0));
        return std::make_pair(address, length);
    }
    return std::nullopt;
}

// True only when a requested event was seen: a time-out, or an error or hang-up reported alone, is
// false.
bool WaitFor(int descriptor, short events, Clock::time_point deadline) {
    const auto seen = PollUntil(descriptor, events, deadline);
    return seen && (*seen & events) != 0;
}

// Connects, sends the authentication line of a D-Bus client and waits for the server's answer line (OK,
// REJECTED or ERROR: any answer shows that the bus is alive).
bool Answers(const sockaddr_un& address, socklen_t length, Clock::time_point deadline) {
    CFileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) {
        return false;
    }
    if (RetryOnInterrupt([&] {
            return ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), length);
        }) != 0) {
        int error = 0;
        socklen_t size = sizeof error;
        // Being writable only means that a pending connect has ended; SO_ERROR tells whether it
        // succeeded.
        if ((errno != EINPROGRESS && errno != EAGAIN) || !WaitFor(socket.Get(), POLLOUT, deadline) ||
            ::getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            return false;
        }
    }
    // EXTERNAL takes the user ID as the hex codes of its decimal digits: 1000 becomes "31303030".
    std::string hexUid;
    for (const char digit : std::to_string(::geteuid())) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(digit));
        hexUid += pair;
    }
    // The protocol starts with a NUL byte ahead of the first line. It is added as a counted
    // string, since a literal starting with NUL would convert to an empty one.
    const std::string request = std::string(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n";
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a server that has hung up into an error return; SIGPIPE would end the
        // program.
        const ssize_t count = RetryOnInterrupt(
            [&] { return ::send(socket.Get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL); });
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EAGAIN && WaitFor(socket.Get(), POLLOUT, deadline)) {
            continue;
        } else {
            return false;
        }
    }
    std::string answer;
    // The answer is gathered over several reads, so a line end split between two of them is still
    // found.
    while (answer.find("\r\n") == std::string::npos) {
        if (!WaitFor(socket.Get(), POLLIN, deadline)) {
            return false;
        }
        char buffer[256];
        const ssize_t count =
            RetryOnInterrupt([&] { return ::recv(socket.Get(), buffer, sizeof buffer, 0); });
        if (count < 0 && errno == EAGAIN) {
            continue;
        }
        // Zero means that the server closed the connection before finishing its line.
        if (count <= 0) {
            return false;
        }
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

} // namespace

// DBUS_SESSION_BUS_ADDRESS, or else the socket "bus" in XDG_RUNTIME_DIR.
std::optional<std::string> SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && address[0] != '\0') {
        return std::string(address);
    }
    const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDirectory == nullptr || runtimeDirectory[0] != '/') {
        return std::nullopt;
    }
    const std::filesystem::path socket = std::filesystem::path(runtimeDirectory) / "bus";
    struct stat status {};
    if (::stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return std::nullopt;
    }
    return "unix:path=" + socket.string();
}

std::optional<std::string> FirstAnsweringBusAddress(const std::string& addresses,
                                                    std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (const std::string_view entry : Split(addresses, ';')) {
        const auto socket = UnixSocketAddress(entry);
        if (socket && Answers(socket->first, socket->second, deadline)) {
            // The entry is returned as written, still escaped and with all its keys, because the
            // client that connects parses it again.
            return std::string(entry);
        }
    }
    return std::nullopt;
}

// Without any address there is nothing to hide, and the result is false. The replacement goes into
// the variable that SessionBusAddress reads first; merely unsetting it would let the socket in
// XDG_RUNTIME_DIR be found again.
bool HideUnansweringSessionBus(std::chrono::milliseconds timeout) {
    const std::optional<std::string> addresses = SessionBusAddress();
    if (!addresses || FirstAnsweringBusAddress(*addresses, timeout)) {
        return false;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kHiddenBusAddress, 1);
    return true;
}
