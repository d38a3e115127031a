#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The updater's command-line switches. A switch parameter starts with '-' or '/'; names are compared
// without regard to case. Parameters that are not switches are ignored.
class CSwitches {
public:
    // parameters: the command line without the program's own name, as the platform split it.
    explicit CSwitches(std::vector<std::string> parameters);

    // True when some parameter is a switch character followed by exactly name ("/QUITNOW" is not "QUIT").
    bool HasFlag(std::string_view name) const;

    // The value of the first parameter that is a switch character followed by text beginning with name:
    // everything after name, less one ':' directly after it, untrimmed. Nothing when no parameter matches;
    // an empty text when nothing follows. A following separate parameter is never taken as the value.
    std::optional<std::string> Value(std::string_view name) const;

private:
    std::vector<std::string> parameters_;
};
