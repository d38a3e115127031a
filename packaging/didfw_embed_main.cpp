// didfw-embed: a build tool that gives a linked updater its embedded firmware image, the image's version
// text and the program's file version. Not installed.

#include "common/utf8_path.h"
#include "packaging/firmware_cipher.h"
#include "packaging/resources.h"
#include "packaging/utf16.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// Holds the whole encrypted image in memory, as both callers in main need it as one byte vector.
// An unreadable file throws, which main turns into exit status 1.
std::vector<std::uint8_t> EncryptedImage(const std::string& imageFile) {
    std::ifstream image(PathFromUtf8(imageFile), std::ios::binary);
    if (!image) {
        throw std::runtime_error("cannot read the firmware image " + imageFile);
    }
    std::stringstream encrypted;
    EncryptFirmwareStream(image, encrypted);
    const std::string bytes = std::move(encrypted).str();
    return {bytes.begin(), bytes.end()};
}

void WriteContent(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(PathFromUtf8(file), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what the stream still buffers, so the check has to follow it: a full disk
    // may show only here. An open that failed leaves the stream failed too, so the same check
    // covers it.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + file);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Windows' linker puts the resources into the executable from a resource script; the build asks for
    // the resources' contents for it.
    const bool contents = argc == 6 && std::string_view(argv[1]) == "--contents";
    // argc counts the program name: four arguments give 5, and --contents with its four gives 6.
    // Status 2 tells wrong usage from a failure at work, which returns 1.
    if (argc != 5 && !contents) {
        std::cerr
            << "usage: didfw-embed EXECUTABLE IMAGE FIRMWARE-VERSION FILE-VERSION\n"
               "       didfw-embed --contents IMAGE FIRMWARE-VERSION FIRMWARE-FILE FIRMWAREVER-FILE\n"
               "Encrypts the plain image IMAGE with the build's firmware passphrase and writes it, with\n"
               "FIRMWARE-VERSION and FILE-VERSION, into EXECUTABLE's resources; or writes the contents of\n"
               "the resources FIRMWARE and FIRMWAREVER into the two files.\n";
        return 2;
    }
    const std::string target = contents ? argv[5] : argv[1];
    try {
        if (contents) {
            // The image is encrypted before WriteContent truncates the output, so an unreadable
            // image leaves an existing file as it was.
            WriteContent(argv[4], EncryptedImage(argv[2]));
            WriteContent(argv[5], EncodeUtf16Le(argv[3]));
            return 0;
        }
        const std::string fileVersion = argv[4];
        // The table is completed before WriteResources gets the executable's name, so a failure to
        // read or encrypt the image leaves the executable untouched.
        CResourceTable resources;
        resources.emplace(kFirmwareResource, EncryptedImage(argv[2]));
        resources.emplace(kFirmwareVersionResource, EncodeUtf16Le(argv[3]));
        // Stored as the argument's own bytes, unlike the firmware version, which is stored as
        // UTF-16LE.
        resources.emplace(kFileVersionResource,
                          std::vector<std::uint8_t>(fileVersion.begin(), fileVersion.end()));
        WriteResources(PathFromUtf8(argv[1]), resources);
    } catch (const std::exception& error) {
        std::cerr << "didfw-embed: " << target << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
