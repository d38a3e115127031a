/*
 * Joins names and descriptions into display lines, then sorts the finished lines, so descriptions
 * order ports of equal name.
 */
#include "link/serial_port_list.h"

#include <algorithm>
#include <cctype>

namespace {

// Unsigned characters keep bytes above 127 within the range std::tolower accepts.
bool CaseInsensitiveLess(const std::string& left, const std::string& right) {
    return std::ranges::lexicographical_compare(
        left, right, [](unsigned char a, unsigned char b) { return std::tolower(a) < std::tolower(b); });
}

} // namespace

std::vector<std::string> JoinAndSortPortList(const std::vector<std::string>& names,
                                             const std::vector<std::string>& descriptions) {
    std::vector<std::string> entries;
    entries.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        entries.push_back(names[i] + ": " + (i < descriptions.size() ? descriptions[i] : std::string()));
    }
    // The colon is compared too: "COM10: x" precedes "COM1: x", as '0' (48) is below ':' (58).
    std::ranges::stable_sort(entries, CaseInsensitiveLess);
    return entries;
}
