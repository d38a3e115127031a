#include "link/ipv4_address.h"

#include <array>

namespace {

// A decimal number of ASCII digits, at most maxDigits of them, without leading zeros (some readers take
// 010 for octal, others refuse it); its value, or -1 when the text is no such number.
long DecimalValue(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text.front() == '0')) {
        return -1;
    }
    long value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return -1;
        }
        value = value * 10 + (character - '0');
    }
    return value;
}

// The four numbers of a dotted address; nothing for any other text.
std::optional<std::array<long, 4>> AddressNumbers(std::string_view text) {
    std::array<long, 4> numbers{};
    for (std::size_t field = 0; field < numbers.size(); ++field) {
        const std::size_t dot = text.find('.');
        const bool last = field == numbers.size() - 1;
        if (last != (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        numbers[field] = DecimalValue(text.substr(0, dot), 3);
        if (numbers[field] < 0 || numbers[field] > 255) {
            return std::nullopt;
        }
        text = last ? std::string_view() : text.substr(dot + 1);
    }
    return numbers;
}

} // namespace

bool IsIPv4AddressText(std::string_view text) {
    return AddressNumbers(text).has_value();
}

std::optional<std::string_view> NoDeviceAddressReason(std::string_view address) {
    const auto numbers = AddressNumbers(address);
    if (!numbers) {
        return std::nullopt;
    }
    if (*numbers == std::array<long, 4>{0, 0, 0, 0}) {
        return "it stands for this computer";
    }
    if (*numbers == std::array<long, 4>{255, 255, 255, 255}) {
        return "it is the broadcast address";
    }
    if ((*numbers)[0] >= 224 && (*numbers)[0] <= 239) {
        return "it is a multicast address";
    }
    return std::nullopt;
}

bool IsTcpPortText(std::string_view text) {
    const long value = DecimalValue(text, 5);
    return value >= 1 && value <= 65535;
}
