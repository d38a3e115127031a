// Any bytes read as the headers of a Linux executable: every offset and size they give is checked against
// the bytes, every loop ends, and a program size is never more than the bytes hold.
#include "packaging/elf_file.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
    std::string problem;
    const auto programSize = ElfProgramSize(file, size, problem);
    if (programSize ? (*programSize > size || !problem.empty()) : problem.empty()) {
        std::abort();
    }
    return 0;
}
