#include "cli/site/device_log.h"

#include "cli/time_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <set>
#include <system_error>

CDeviceLog::CDeviceLog(const std::filesystem::path& file) {
    out_.open(file, std::ios::out | std::ios::app | std::ios::binary);
    if (!out_) {
        throw std::system_error(errno, std::generic_category());
    }
}

void CDeviceLog::Line(std::string_view text) {
    if (!out_) {
        return;
    }
    const std::string stamp = UtcTimeText(std::chrono::system_clock::now(), true);
    std::size_t start = 0;
    do {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out_ << stamp << ' ' << text.substr(start, end - start) << '\n';
        start = end + 1;
    } while (start < text.size());
    out_.flush();
}

namespace {

// Long enough for any address or port path, short enough for every file system's name limit.
constexpr std::size_t kMostNameCharacters = 120;

std::string SafeName(const CDeviceTarget& target) {
    std::string name = target.kind + "-";
    for (const char c : target.address) {
        const bool kept =
            std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
        // A run of refused characters is one '_': "/dev/ttyUSB0" is "dev_ttyUSB0", not "_dev_ttyUSB0".
        if (kept) {
            name += c;
        } else if (name.back() != '_' && name.back() != '-') {
            name += '_';
        }
    }
    while (name.size() > target.kind.size() + 1 && (name.back() == '_' || name.back() == '.')) {
        name.pop_back();
    }
    if (name.size() > kMostNameCharacters) {
        name.resize(kMostNameCharacters);
    }
    return name;
}

std::string Folded(std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return text;
}

} // namespace

std::vector<std::string> DeviceLogNames(const std::vector<CDeviceTarget>& targets) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const CDeviceTarget& target : targets) {
        const std::string base = SafeName(target);
        std::string name = base + ".log";
        for (int copy = 2; !taken.insert(Folded(name)).second; ++copy) {
            name = base + "-" + std::to_string(copy) + ".log";
        }
        names.push_back(std::move(name));
    }
    return names;
}
