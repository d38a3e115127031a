#include "packaging/embedded_firmware.h"

#include "packaging/firmware_cipher.h"
#include "packaging/resources.h"
#include "packaging/utf16.h"

#include <sstream>

CEmbeddedFirmware ReadEmbeddedFirmware(const std::filesystem::path& executable) {
    return EmbeddedFirmwareOf(ReadResources(executable));
}

CEmbeddedFirmware EmbeddedFirmwareOf(const CResourceTable& resources) {
    CEmbeddedFirmware firmware;
    if (const auto found = resources.find(kFirmwareResource); found != resources.end()) {
        std::istringstream encrypted(std::string(found->second.begin(), found->second.end()));
        std::ostringstream plain;
        DecryptFirmwareStream(encrypted, plain);
        firmware.image = std::move(plain).str();
    }
    if (const auto found = resources.find(kFirmwareVersionResource); found != resources.end()) {
        firmware.versionText = DecodeUtf16Le(found->second);
    }
    return firmware;
}
