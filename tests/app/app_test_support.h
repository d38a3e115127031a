#pragma once

#include "app/logic/switches.h"
#include "app/qt/form_ui.h"
#include "app/qt/progress_broadcast.h"
#include "support/temporary_folder.h"
#include "tests/app/app_test_files.h"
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
