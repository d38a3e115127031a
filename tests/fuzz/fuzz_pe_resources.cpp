// Any file read as a Windows executable: every offset the bytes give is checked, so nothing outside them is
// read, every loop ends, and what is found is never more than the file holds.
#include "packaging/pe_resources.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const CResourceTable resources = ParsePeResources(bytes);
    // Resources of a file never hold more than the file: one large piece named many times is copied once.
    std::size_t copied = 0;
    for (const auto& [name, content] : resources) {
        copied += content.size();
        if (name.empty() || copied > size) {
            std::abort();
        }
    }
    static_cast<void>(ParseFileVersionText(bytes));
    return 0;
}
