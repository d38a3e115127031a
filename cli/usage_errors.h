#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What didfw says about a command line it cannot take: each message starts with "didfw: ", names the
// command or option meant when the word typed is close to one (in any case: --IP is --ip), and ends with
// where the help is.

// The candidate closest to word: the same in another case, one that begins with it, or one at most two
// letters away; nothing when none is that close.
std::optional<std::string> ClosestName(std::string_view word, const std::vector<std::string>& candidates);

// For a first word that is no command: the message, or nothing when word is a command (or an option, left
// to the parser).
std::optional<std::string> UnknownCommandMessage(const CLI::App& app, std::string_view word);

// The message of a command line that the parser refused, for app's failure_message.
std::string UsageErrorMessage(const CLI::App& app, const CLI::Error& error);

// The same message as an error event carries it: without the program's name in front and the line break
// at the end.
std::string UsageErrorEventText(const CLI::App& app, const CLI::Error& error);
