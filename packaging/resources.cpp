#include "packaging/resources.h"

#include <system_error>

// What every system shares around its own way of carrying the resources.

std::optional<std::vector<std::uint8_t>> ReadResource(const std::filesystem::path& executable,
                                                      std::string_view name) {
    try {
        auto resources = ReadResources(executable);
        if (auto found = resources.find(name); found != resources.end()) {
            return std::move(found->second);
        }
    } catch (const std::system_error&) {
        // A file that cannot be read carries nothing that we could use.
    }
    return std::nullopt;
}

std::string GetFileVersionText(const std::filesystem::path& executable) {
    const auto text = ReadResource(executable, kFileVersionResource);
    return text ? std::string(text->begin(), text->end()) : std::string();
}

std::string GetProgramVersion() {
    return GetFileVersionText(RunningExecutableFile());
}
