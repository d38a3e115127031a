#include "common/file_descriptor.h"
#include "common/small_input.h"
#include "common/small_input_system.h"

#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

bool IsStandardInput(const std::filesystem::path& file) {
    struct stat named {};
    struct stat input {};
    return ::stat(file.c_str(), &named) == 0 && ::fstat(STDIN_FILENO, &input) == 0 &&
           named.st_dev == input.st_dev && named.st_ino == input.st_ino;
}

std::string ReadStandardInput(std::size_t limit) {
    std::string content;
    std::array<char, 65536> buffer{};
    while (content.size() <= limit) {
        const ssize_t got =
            RetryOnInterrupt([&] { return ::read(STDIN_FILENO, buffer.data(), buffer.size()); });
        if (got < 0) {
            throw std::system_error(errno, std::generic_category(), "Could not read standard input");
        }
        if (got == 0) {
            break;
        }
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return content;
}

std::filesystem::path StandardInputPath() {
    return "/dev/stdin";
}
