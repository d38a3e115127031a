/*
 * Runs Windows programs from Linux by putting scripts/wine-run before them and pointing Wine at
 * one prefix through the environment. The constructor must succeed first: it starts the prefix and
 * makes its server stay, and Run then joins Command and Options for each program. MapComPort works
 * on the prefix's files, not through Wine.
 */
#include "support/wine_session.h"

#include <stdexcept>
#include <system_error>

namespace {

std::filesystem::path WineRun() {
    return std::filesystem::path(DIDFW_SOURCE_DIR) / "scripts" / "wine-run";
}

} // namespace

// prefix_ is built from build_, which works because build_ is declared first and so initialised
// first.
CWineSession::CWineSession() : build_(DIDFW_WINDOWS_BUILD), prefix_(build_ / "wine-prefix") {
    // The first start makes the prefix, which takes long; later ones only meet the running server.
    const auto started =
        RunProcess({WineRun().string(), "cmd", "/c", "exit"}, {}, std::chrono::minutes(3), Options());
    if (started.exitStatus != 0) {
        throw std::runtime_error("Wine did not start in " + prefix_.string() + ": " + started.err);
    }
    // Keeps the server for a minute after its last program, then it ends by itself.
    const auto persistent = RunProcess({"wineserver", "-p60"}, {}, std::chrono::seconds(30), Options());
    if (persistent.exitStatus != 0) {
        throw std::runtime_error("wineserver -p60 failed: " + persistent.err);
    }
}

std::filesystem::path CWineSession::Program(const std::string& relative) const {
    return build_ / relative;
}

std::vector<std::string> CWineSession::Command(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{WineRun().string(), program.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

CChildProcess::TOptions CWineSession::Options() const {
    CChildProcess::TOptions options;
    options.environment["WINEPREFIX"] = prefix_.string();
    // Switches off Wine's own debug output, which would otherwise mix with the program's standard
    // error.
    options.environment["WINEDEBUG"] = "-all";
    return options;
}

CProcessResult CWineSession::Run(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds timeout) const {
    return RunProcess(Command(program, arguments), {}, timeout, Options());
}

void CWineSession::MapComPort(int number, const std::filesystem::path& device) const {
    // Wine takes a link in dosdevices as the device of that name: number 9 gives dosdevices/com9.
    const auto link = prefix_ / "dosdevices" / ("com" + std::to_string(number));
    std::error_code ignored;
    // create_symlink throws when the name exists, so a link from an earlier mapping goes first; a
    // missing one is no error.
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(device, link);
}

std::string CWineSession::WindowsPath(const std::filesystem::path& path) {
    // Made absolute first, since Z: stands for the root: "/tmp/a.s37" becomes "Z:\tmp\a.s37".
    std::string windows = "Z:" + std::filesystem::absolute(path).string();
    for (auto& character : windows) {
        if (character == '/') {
            character = '\\';
        }
    }
    return windows;
}
