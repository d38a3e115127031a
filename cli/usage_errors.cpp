#include "cli/usage_errors.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string_view word) {
    std::string lower(word);
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The edit distance of two words: how many letters must be put in, left out or changed.
std::size_t EditDistance(std::string_view first, std::string_view second) {
    std::vector<std::size_t> row(second.size() + 1);
    for (std::size_t column = 0; column < row.size(); ++column) {
        row[column] = column;
    }
    for (std::size_t line = 1; line <= first.size(); ++line) {
        std::size_t diagonal = row[0];
        row[0] = line;
        for (std::size_t column = 1; column <= second.size(); ++column) {
            const std::size_t above = row[column];
            row[column] = std::min({row[column] + 1, row[column - 1] + 1,
                                    diagonal + (first[line - 1] == second[column - 1] ? 0U : 1U)});
            diagonal = above;
        }
    }
    return row.back();
}

std::vector<std::string> CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) {
        names.push_back(command->get_name());
    }
    return names;
}

// The options of a command as they are typed: "--ip", "-q".
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const std::string& name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
    return names;
}

std::string Join(const std::vector<std::string>& words, std::string_view separator) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : std::string(separator)) + word;
    }
    return text;
}

// The command the command line named, or nothing.
const CLI::App* ChosenCommand(const CLI::App& app) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    return chosen.empty() ? nullptr : chosen.front();
}

std::string HelpLine(const CLI::App& app, const CLI::App* command) {
    if (command == nullptr) {
        return "Run '" + app.get_name() + " --help' for the commands and what they do.";
    }
    return "Run '" + app.get_name() + " " + command->get_name() + " --help' for its options.";
}

// For words the parser did not expect: each option that is close to one of the command's, or that belongs
// to a command when none was named, said as such.
std::optional<std::string> UnexpectedWordsMessage(const CLI::App& app, const CLI::App* command,
                                                  const std::vector<std::string>& words) {
    const std::string where =
        command == nullptr ? app.get_name() : app.get_name() + " " + command->get_name();
    for (const std::string& typed : words) {
        if (typed == "-" || typed == "--") {
            continue;
        }
        if (!typed.starts_with('-')) {
            return app.get_name() + ": unexpected argument '" + typed + "' for '" + where + "'.\n" +
                   HelpLine(app, command);
        }
        const std::string word = typed.substr(0, typed.find('='));
        const std::string message = app.get_name() + ": unknown option '" + word + "' for '" + where + "'";
        if (const auto meant = ClosestName(word, OptionNames(command == nullptr ? app : *command))) {
            return message + " \u2014 did you mean '" + *meant + "'?\n" + HelpLine(app, command);
        }
        if (command == nullptr) {
            // An option of a command given before any command: say which commands take it.
            std::vector<std::string> owners;
            for (const CLI::App* candidate : app.get_subcommands({})) {
                for (const std::string& option : OptionNames(*candidate)) {
                    if (Lower(option) == Lower(word)) {
                        owners.push_back("'" + app.get_name() + " " + candidate->get_name() + " " + option +
                                         "'");
                    }
                }
            }
            if (!owners.empty()) {
                return app.get_name() + ": " + word +
                       " is an option of a command and goes after it: " + Join(owners, " or ") + ".\n" +
                       HelpLine(app, nullptr);
            }
        }
        return message + ".\n" + HelpLine(app, command);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> ClosestName(std::string_view word, const std::vector<std::string>& candidates) {
    const std::string typed = Lower(word);
    const std::size_t letters = typed.size() - std::min(typed.find_first_not_of('-'), typed.size());
    // A start of a name counts from two letters on, dashes not counted. Two slips are allowed in a word of
    // four letters or more, one in a shorter word: two slips in "-s" make any short option of it.
    const bool longEnoughToStart = letters >= 2;
    std::optional<std::string> nearest;
    std::size_t nearestDistance = letters >= 4 ? 3 : 2;
    std::optional<std::string> firstStartingWithIt;
    for (const std::string& candidate : candidates) {
        const std::string name = Lower(candidate);
        if (name == typed) {
            return candidate;
        }
        if (const std::size_t distance = EditDistance(typed, name); distance < nearestDistance) {
            nearest = candidate;
            nearestDistance = distance;
        }
        if (!firstStartingWithIt && longEnoughToStart && name.starts_with(typed)) {
            firstStartingWithIt = candidate;
        }
    }
    return nearest ? nearest : firstStartingWithIt;
}

std::optional<std::string> UnknownCommandMessage(const CLI::App& app, std::string_view word) {
    if (word.empty() || word.starts_with('-')) {
        return std::nullopt;
    }
    const std::vector<std::string> names = CommandNames(app);
    if (std::ranges::find(names, word) != names.end()) {
        return std::nullopt;
    }
    const std::optional<std::string> meant = ClosestName(word, names);
    return app.get_name() + ": unknown command '" + std::string(word) + "'" +
           (meant ? " \u2014 did you mean '" + *meant + "'?"
                  : "; the commands are " + Join(names, ", ") + ".") +
           "\n" + HelpLine(app, nullptr);
}

std::string UsageErrorMessage(const CLI::App& app, const CLI::Error& error) {
    const CLI::App* command = ChosenCommand(app);
    // Words the parser left over: an unknown option (often a slip), or an option before its command.
    std::vector<std::string> words = app.remaining();
    if (command != nullptr) {
        const std::vector<std::string> commandWords = command->remaining();
        words.insert(words.end(), commandWords.begin(), commandWords.end());
    }
    // An ExtrasError is named after the command that had words left over, not after its kind.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr || command == nullptr) {
        if (const auto message = UnexpectedWordsMessage(app, command, words)) {
            return *message + "\n";
        }
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && command == nullptr) {
        return app.get_name() + ": a command is needed, one of " + Join(CommandNames(app), ", ") + ".\n" +
               HelpLine(app, nullptr) + "\n";
    }
    return app.get_name() + ": " + error.what() + "\n" + HelpLine(app, command) + "\n";
}

std::string UsageErrorEventText(const CLI::App& app, const CLI::Error& error) {
    std::string text = UsageErrorMessage(app, error);
    const std::string prefix = app.get_name() + ": ";
    if (text.starts_with(prefix)) {
        text.erase(0, prefix.size());
    }
    while (text.ends_with('\n')) {
        text.pop_back();
    }
    return text;
}
