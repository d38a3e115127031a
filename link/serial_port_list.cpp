/*
 * Orders serial ports in two independent ways. One function joins names and descriptions into
 * display lines and sorts those as plain text; the other is a comparison for bare names that
 * weighs digit runs by value. They share no state, and the joined list does not use the numeric
 * order.
 */
#include "link/serial_port_list.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

bool CaseInsensitiveLess(const std::string& left, const std::string& right) {
    return std::ranges::lexicographical_compare(
        left, right, [](unsigned char a, unsigned char b) { return std::tolower(a) < std::tolower(b); });
}

bool IsDigit(char character) {
    return character >= '0' && character <= '9';
}

// The run of digits at the start of text, without leading zeros, and the text after it.
std::pair<std::string_view, std::string_view> Number(std::string_view text) {
    // A text of digits alone yields npos, which min turns into the full length.
    const std::size_t end = std::min(text.find_first_not_of("0123456789"), text.size());
    std::string_view digits = text.substr(0, end);
    // The last digit stays, so "000" becomes "0" and not an empty run.
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    return {digits, text.substr(end)};
}

} // namespace

bool PortNameLess(std::string_view left, std::string_view right) {
    const std::string_view wholeLeft = left;
    const std::string_view wholeRight = right;
    while (!left.empty() && !right.empty()) {
        if (IsDigit(left.front()) && IsDigit(right.front())) {
            const auto [leftDigits, leftRest] = Number(left);
            const auto [rightDigits, rightRest] = Number(right);
            // Without leading zeros the longer number is the larger one.
            if (leftDigits.size() != rightDigits.size()) {
                // Comparing lengths and then text avoids converting to an integer, so no digit run
                // can overflow: "2" is shorter than "10", hence COM2 precedes COM10.
                return leftDigits.size() < rightDigits.size();
            }
            if (leftDigits != rightDigits) {
                return leftDigits < rightDigits;
            }
            left = leftRest;
            right = rightRest;
            continue;
        }
        const int leftLetter = std::tolower(static_cast<unsigned char>(left.front()));
        const int rightLetter = std::tolower(static_cast<unsigned char>(right.front()));
        if (leftLetter != rightLetter) {
            return leftLetter < rightLetter;
        }
        left.remove_prefix(1);
        right.remove_prefix(1);
    }
    // A name that is the beginning of the other comes first: "COM" before "COM1".
    if (left.empty() != right.empty()) {
        return left.empty();
    }
    // Names that differ only in case or leading zeros still have one order.
    return wholeLeft < wholeRight;
}

std::vector<std::string> JoinAndSortPortList(const std::vector<std::string>& names,
                                             const std::vector<std::string>& descriptions) {
    std::vector<std::string> entries;
    entries.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        entries.push_back(names[i] + ": " + (i < descriptions.size() ? descriptions[i] : std::string()));
    }
    // The whole entry is compared, separator included: '0' sorts before ':', so "COM10: x"
    // precedes "COM1: x".
    std::ranges::stable_sort(entries, CaseInsensitiveLess);
    return entries;
}
