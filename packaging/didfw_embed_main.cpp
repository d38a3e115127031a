// didfw-embed: a build tool that gives a linked updater its embedded firmware image, the image's version
// text and the program's file version. Not installed.

#include "packaging/firmware_cipher.h"
#include "packaging/resources.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr
            << "usage: didfw-embed EXECUTABLE IMAGE FIRMWARE-VERSION FILE-VERSION\n"
               "Encrypts the plain image IMAGE with the build's firmware passphrase and writes it, with\n"
               "FIRMWARE-VERSION and FILE-VERSION, into EXECUTABLE's resources.\n";
        return 2;
    }
    const std::string executable = argv[1];
    const std::string imageFile = argv[2];
    try {
        std::ifstream image(imageFile, std::ios::binary);
        if (!image) {
            std::cerr << "didfw-embed: cannot read the firmware image " << imageFile << "\n";
            return 1;
        }
        std::stringstream encrypted;
        EncryptFirmwareStream(image, encrypted);
        const std::string bytes = std::move(encrypted).str();
        const std::string fileVersion = argv[4];

        CResourceTable resources;
        resources.emplace(kFirmwareResource, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        resources.emplace(kFirmwareVersionResource, EncodeUtf16Le(argv[3]));
        resources.emplace(kFileVersionResource,
                          std::vector<std::uint8_t>(fileVersion.begin(), fileVersion.end()));
        WriteResources(executable, resources);
    } catch (const std::exception& error) {
        std::cerr << "didfw-embed: " << executable << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
