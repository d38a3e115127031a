#pragma once

#include "app/form_ui.h"
#include "app/progress_broadcast.h"
#include "app/switches.h"
#include "packaging/firmware_cipher.h"
#include "packaging/resources.h"
#include "support/temporary_folder.h"
#include "tests/app/scripted_prompts.h"

#include <QDBusConnection>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

// A short but complete S-record image cut from the sample firmware: its header, 20 records and its end.
inline std::string SmallImage() {
    std::ifstream sample(DIDFW_SAMPLE_IMAGE);
    std::string image;
    std::string line;
    for (int i = 0; i < 21 && std::getline(sample, line); ++i) {
        image += line + "\n";
    }
    return image + "S9034000BC\n";
}

inline std::vector<std::uint8_t> Encrypted(const std::string& plain) {
    std::istringstream source(plain, std::ios::binary);
    std::stringstream destination(std::ios::in | std::ios::out | std::ios::binary);
    EncryptFirmwareStream(source, destination);
    const std::string bytes = destination.str();
    return {bytes.begin(), bytes.end()};
}

// Writes a file that carries an embedded image and version text, as the updater's executable does.
// A missing image or version is left out.
inline void WriteResourceFile(const std::filesystem::path& path, const std::optional<std::string>& image,
                              const std::optional<std::string>& versionText) {
    WriteWholeFile(path, "not a program, only resources\n");
    CResourceTable table;
    if (image) {
        table[std::string(kFirmwareResource)] = Encrypted(*image);
    }
    if (versionText) {
        table[std::string(kFirmwareVersionResource)] = EncodeUtf16Le(*versionText);
    }
    if (!table.empty()) {
        WriteResources(path, table);
    }
}

// The updater window set up in a folder of its own: an embedded image (the small image, version "3.4.0"
// unless told otherwise), its own instance lock, a fixed port list and no progress broadcast.
class CFormFixture : public testing::Test {
protected:
    void SetUp() override {
        imageFile = folder / "small.s37";
        WriteWholeFile(imageFile, SmallImage());
        resourceFile = folder / "didfwupdate";
        WriteResourceFile(resourceFile, SmallImage(), std::string("3.4.0"));
    }

    // Makes the window and runs the start-up with the given switches.
    TFormUI& Start(std::vector<std::string> switches = {}) {
        form = std::make_unique<TFormUI>(prompts);
        form->resourceInstance = resourceFile;
        form->resourceSource = resourceFile;
        form->mutexPath = folder / "DIDFWUpdateMutex";
        form->portEnumerator = [this](std::vector<std::string>* names,
                                      std::vector<std::string>* descriptions) {
            *names = portNames;
            *descriptions = portDescriptions;
        };
        form->SetProgressBroadcast(CProgressBroadcast(QDBusConnection(QStringLiteral("no bus"))));
        form->ProcessStartup(CSwitches(std::move(switches)));
        return *form;
    }

    CTemporaryFolder folder;
    std::filesystem::path imageFile;
    std::filesystem::path resourceFile;
    std::vector<std::string> portNames{"ttyS0", "ttyUSB0"};
    std::vector<std::string> portDescriptions{"", "FT232R USB UART"};
    CScriptedPrompts prompts;
    std::unique_ptr<TFormUI> form;
};

inline constexpr char kPreparationStart[] = "To update the USB DALI Interface:\n";
inline constexpr char kDamageWarningStart[] = "The update process can damage a DALI Interface Device.\n";
inline constexpr char kLoadComplete[] = "Firmware load complete.\n\nYou can now close this updater program.";
inline constexpr char kOpenHint[] =
    "\nIf opening the port has failed, check that\nKESTA Setup and KESTA Designer "
    "software\nare closed and the USB interface is connected\nto a powered DALI line.";
