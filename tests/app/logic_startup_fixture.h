#pragma once

#include "app/logic/switches.h"
#include "app/logic/updater_logic.h"
#include "support/temporary_folder.h"
#include "tests/app/app_test_files.h"
#include "tests/app/scripted_view.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The updater's logic over a scripted view, set up in a folder of its own: an embedded image (the small
// image, version "3.4.0" unless told otherwise), its own instance lock and a fixed port list. Needs no
// device, so it runs on every system.
class CLogicStartupFixture : public testing::Test {
protected:
    void SetUp() override {
        WriteWholeFile(imageFile, SmallImage());
        WriteEmbedded(std::string("3.4.0"));
    }

    // The program file the start-up reads its embedded image (the small image) and version text from; no
    // version text leaves the version out.
    void WriteEmbedded(const std::optional<std::string>& versionText) {
#ifdef _WIN32
        // Windows reads resources only from an executable, and writes them only into an updater: a copy of
        // one. Its resources cannot be taken out, so without a version text the file carries none at all.
        if (!versionText) {
            WriteWholeFile(resourceFile, "not a program\n");
            return;
        }
        std::filesystem::copy_file(DIDFW_PE_UPDATER, resourceFile,
                                   std::filesystem::copy_options::overwrite_existing);
        WriteResources(resourceFile, {{std::string(kFirmwareResource), Encrypted(SmallImage())},
                                      { std::string(kFirmwareVersionResource),
                                        EncodeUtf16Le(*versionText) }});
#else
        WriteResourceFile(resourceFile, SmallImage(), versionText);
#endif
    }

    // Makes the logic over a fresh view, as each start makes a fresh window, and runs the window's creation
    // and the start-up with the switches. None of these starts asks a question, so no answer is scripted.
    CUpdaterLogic& Start(const std::vector<std::string>& switches = {}) {
        logic.reset();
        view = CScriptedView();
        logic = std::make_unique<CUpdaterLogic>(view, broadcast);
        view.SetLogic(logic.get());
        logic->resourceInstance = resourceFile;
        logic->resourceSource = resourceFile;
        logic->mutexPath = mutexPath;
        logic->portEnumerator = [this](std::vector<std::string>* names,
                                       std::vector<std::string>* descriptions) {
            *names = portNames;
            *descriptions = portDescriptions;
        };
        logic->FormCreate();
        logic->ProcessStartup(CSwitches(switches));
        return *logic;
    }

    // What a click on chkUseBuiltin does: the box toggles, then the logic hears of it.
    void ClickUseBuiltin() {
        view.useBuiltin = !view.useBuiltin;
        logic->chkUseBuiltinClick();
    }

    // The text the serial port pick list shows for its chosen entry (empty when none is chosen).
    std::string ShownPort() const {
        if (view.selectedPort < 0 || view.selectedPort >= static_cast<int>(view.portEntries.size())) {
            return {};
        }
        return view.portEntries[static_cast<std::size_t>(view.selectedPort)];
    }

    CTemporaryFolder folder;
    std::filesystem::path imageFile = folder / "small.s37";
    std::filesystem::path resourceFile = folder / "didfwupdate";
#ifdef _WIN32
    // A mutex's name, of this test's own: a name holds no backslash.
    std::filesystem::path mutexPath = "DIDFWUpdateTest" + folder.Path().filename().string();
#else
    std::filesystem::path mutexPath = folder / "DIDFWUpdateMutex";
#endif
    std::vector<std::string> portNames{"ttyS0", "ttyUSB0"};
    std::vector<std::string> portDescriptions{"", "FT232R USB UART"};
    CScriptedView view;
    CRecordingBroadcast broadcast;
    std::unique_ptr<CUpdaterLogic> logic;
};
