// Any reply to the version query: parsed without reading past what arrived, or refused with a CException.
#include "common/exception.h"
#include "loader/load_sequence.h"
#include "support/scripted_device.h"

#include <array>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CScriptedDevice device;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto split = bytes.empty() ? 0 : static_cast<std::size_t>(bytes[0]) % (bytes.size() + 1);
    device.Reply("OK");
    if (split > 1) {
        device.Reply(bytes.substr(1, split - 1));
    }
    if (split < bytes.size()) {
        device.Reply(bytes.substr(split));
    }
    std::array<std::uint8_t, 3> version{};
    try {
        // Whether the whole version was read does not matter here, only that nothing past the reply is.
        static_cast<void>(GetDeviceFirmwareVersion(CScriptedDevice::Read, &device, CScriptedDevice::Write,
                                                   &device, version));
    } catch (const CException&) {
    }
    return 0;
}
