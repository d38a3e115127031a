#include "support/wine_session.h"

#include <stdexcept>
#include <system_error>

namespace {

std::filesystem::path WineRun() {
    return std::filesystem::path(DIDFW_SOURCE_DIR) / "scripts" / "wine-run";
}

} // namespace

CWineSession::CWineSession(const std::string& prefixName)
    : build_(DIDFW_WINDOWS_BUILD), prefix_(build_ / prefixName) {
    // The Wine server, and the services that the first program after its start boots, inherit that program's
    // standard output and error and hold them for as long as the server lives: a test reading them would wait
    // for the server's end. So the server is started here on its own, kept for a minute after its last
    // program, and its services are booted, all with their output in a log file. A server that runs already
    // was started so by an earlier session. The first start also makes the prefix, which takes long.
    const std::string log = (build_ / (prefixName == "wine-prefix" ? std::string("wine-session.log")
                                                                   : prefixName + "-session.log"))
                                .string();
    const std::string script =
        "{ if [ ! -f \"$WINEPREFIX/system.reg\" ]; then \"$0\" cmd /c exit; wineserver -w; fi; "
        "wineserver -p60; \"$0\" cmd /c exit; } </dev/null >>\"$1\" 2>&1";
    const auto started =
        RunProcess({"sh", "-c", script, WineRun().string(), log}, {}, std::chrono::minutes(3), Options());
    if (started.exitStatus != 0) {
        throw std::runtime_error("Wine did not start in " + prefix_.string() + ": see " + log);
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

std::vector<std::string> CWineSession::TerminalCommand(const std::filesystem::path& program,
                                                       const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"/usr/bin/env", "LC_ALL=C.UTF-8"};
    for (const auto& [name, value] : Options().environment) {
        command.push_back(name + "=" + value.value_or(""));
    }
    const std::vector<std::string> wine = Command(program, arguments);
    command.insert(command.end(), wine.begin(), wine.end());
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

std::string CWineSession::SystemMessage(unsigned long code) const {
    const auto asked = Run(Program("tests/cli/system_probe.exe"), {"message", std::to_string(code)});
    if (asked.exitStatus != 0) {
        throw std::runtime_error("The system has no message for " + std::to_string(code) + ": " + asked.err);
    }
    std::string text = asked.out;
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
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
