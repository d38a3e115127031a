#include "cli/terminal_question.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>
#include <string>

namespace {

std::string Lowered(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
    return text;
}

} // namespace

bool AskOnTerminal(CConsole& console, std::string_view question, EDefaultAnswer byDefault) {
    const bool yesByDefault = byDefault == EDefaultAnswer::Yes;
    // A paragraph of its own, as the last one of the window's warnings.
    console.err << "\n" << question << (yesByDefault ? " [Y/n] " : " [y/N] ") << std::flush;
    std::string answer;
    if (!std::getline(console.in, answer)) {
        // Ctrl-D leaves the cursor behind the question; the next message starts a line of its own.
        console.err << "\n";
        return false;
    }
    // A console that hands over its line ending whole leaves a carriage return before the line feed.
    if (!answer.empty() && answer.back() == '\r') {
        answer.pop_back();
    }
    answer = Lowered(answer);
    return (answer.empty() && yesByDefault) || answer == "y" || answer == "yes";
}

std::string StartQuestion(std::string_view devices) {
    return "Continue with the firmware update of " + std::string(devices) + "?";
}
