/*
 * Answers each query by scanning the stored parameters anew; nothing is parsed or checked
 * beforehand, so an unknown switch simply matches no query. Both lookups strip the switch
 * character first, then compare names ignoring ASCII case.
 */
#include "app/logic/switches.h"

#include <algorithm>
#include <utility>

namespace {

char LowerAscii(char character) {
    return (character >= 'A' && character <= 'Z') ? static_cast<char>(character - 'A' + 'a') : character;
}

bool EqualIgnoringCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

// The text after the switch character, or nothing when the parameter is not a switch.
std::optional<std::string_view> SwitchBody(std::string_view parameter) {
    if (parameter.empty() || (parameter.front() != '-' && parameter.front() != '/')) {
        return std::nullopt;
    }
    // Just one character goes, so "--help" leaves "-help", and a lone "/" leaves an empty body.
    return parameter.substr(1);
}

} // namespace

CSwitches::CSwitches(std::vector<std::string> parameters) : parameters_(std::move(parameters)) {}

bool CSwitches::HasFlag(std::string_view name) const {
    return std::any_of(parameters_.begin(), parameters_.end(), [name](const std::string& parameter) {
        const auto body = SwitchBody(parameter);
        // The body is tested first, because reading an empty optional is undefined.
        return body && EqualIgnoringCase(*body, name);
    });
}

std::optional<std::string> CSwitches::Value(std::string_view name) const {
    for (const std::string& parameter : parameters_) {
        const auto body = SwitchBody(parameter);
        if (!body || body->size() < name.size() || !EqualIgnoringCase(body->substr(0, name.size()), name)) {
            continue;
        }
        // With name "port", "/Port::80" leaves "::80" here and yields ":80"; "/Port80" yields
        // "80".
        std::string_view value = body->substr(name.size());
        if (!value.empty() && value.front() == ':') {
            value.remove_prefix(1);
        }
        return std::string(value);
    }
    return std::nullopt;
}
