#pragma once

// What the packaging tests need of POSIX: running an action as another user.

#include "common/file_descriptor.h"
#include "packaging_test_support.h"

#include <grp.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace packaging_test {

// Runs the action as the user nobody when the tests run as root, since root is not stopped by file
// permissions, and returns its Outcome. nullopt when it could not be run that way.
inline std::optional<std::string> OutcomeAsUnprivilegedUser(const std::function<void()>& action) {
    if (::geteuid() != 0) {
        return Outcome(action);
    }
    int ends[2];
    if (::pipe(ends) != 0) {
        return std::nullopt;
    }
    CFileDescriptor reader(ends[0]);
    CFileDescriptor writer(ends[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        std::string result = "could not become nobody";
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            result = Outcome(action);
        }
        const auto written = ::write(writer.Get(), result.data(), result.size());
        ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    writer.Reset();
    std::string result;
    char buffer[256];
    for (ssize_t count; (count = ::read(reader.Get(), buffer, sizeof buffer)) > 0;) {
        result.append(buffer, static_cast<std::size_t>(count));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || result == "could not become nobody") {
        return std::nullopt;
    }
    return result;
}

} // namespace packaging_test
