// Any command line: the switch parser finds a flag exactly when a parameter is a switch character and the
// name in any case, its values come from the parameters themselves, and the case of a name never matters.
#include "app/logic/switches.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

bool SameIgnoringCase(std::string_view left, std::string_view right) {
    return Upper(std::string(left)) == Upper(std::string(right));
}

bool IsSwitch(std::string_view parameter) {
    return !parameter.empty() && (parameter.front() == '-' || parameter.front() == '/');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // NUL separates the parts: the name asked for, then the parameters.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const auto end = input.find('\0', start);
        parts.emplace_back(
            input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    const std::string name = parts.front();
    const std::vector<std::string> parameters(parts.begin() + 1, parts.end());
    const CSwitches switches(parameters);

    const bool expectedFlag =
        std::any_of(parameters.begin(), parameters.end(), [&](const std::string& parameter) {
            return IsSwitch(parameter) && SameIgnoringCase(std::string_view(parameter).substr(1), name);
        });
    if (switches.HasFlag(name) != expectedFlag) {
        std::abort();
    }

    const auto value = switches.Value(name);
    // A flag is a switch that begins with the name, so its value is there too.
    if (expectedFlag && !value) {
        std::abort();
    }
    if (value) {
        // Some parameter is a switch character, the name, perhaps one ':', then exactly the value.
        const bool found =
            std::any_of(parameters.begin(), parameters.end(), [&](const std::string& parameter) {
                if (!IsSwitch(parameter) || parameter.size() < 1 + name.size() ||
                    !SameIgnoringCase(std::string_view(parameter).substr(1, name.size()), name)) {
                    return false;
                }
                std::string_view rest = std::string_view(parameter).substr(1 + name.size());
                if (!rest.empty() && rest.front() == ':') {
                    rest.remove_prefix(1);
                }
                return rest == *value;
            });
        if (!found) {
            std::abort();
        }
    }

    // The same command line in upper case answers the same for the name in upper case.
    std::vector<std::string> upperParameters;
    for (const auto& parameter : parameters) {
        upperParameters.push_back(Upper(parameter));
    }
    const CSwitches upper(upperParameters);
    const auto upperValue = upper.Value(Upper(name));
    if (upper.HasFlag(Upper(name)) != expectedFlag || upperValue.has_value() != value.has_value() ||
        (value && Upper(*value) != *upperValue)) {
        std::abort();
    }
    return 0;
}
