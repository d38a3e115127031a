// Any file read as a Windows executable: every offset the bytes give is checked, so nothing outside them is
// read, every loop ends, and whatever is found is a copy of bytes from the file.
#include "packaging/pe_resources.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const CResourceTable resources = ParsePeResources(bytes);
    for (const auto& [name, content] : resources) {
        if (name.empty() || content.size() > size) {
            std::abort();
        }
    }
    static_cast<void>(ParseFileVersionText(bytes));
    return 0;
}
