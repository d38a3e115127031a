/*
 * Cuts the name at its extension's dot and appends the new one.
 */
#include "common/file_names.h"

std::string ReplaceExtension(std::string_view fileName, std::string_view newExtension,
                             std::string_view separators) {
    const auto lastSeparator = fileName.find_last_of(separators);
    const auto nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
    const auto dot = fileName.find_last_of('.');
    // In "/fw/.image" dot and nameStart are both 4, so ".enc" gives "/fw/.enc".
    const auto stemEnd = (dot == std::string_view::npos || dot < nameStart) ? fileName.size() : dot;

    std::string result(fileName.substr(0, stemEnd));
    result += newExtension;
    return result;
}
