// The updater's start-up and its switches, over a scripted view: the port list, the embedded version, the
// single instance and the file commands, on every system.

#include "app/logic/exit_status.h"
#include "app/logic/single_instance.h"
#include "tests/app/logic_startup_fixture.h"

#ifdef _WIN32
#include "common/utf8_path.h"

#include <windows.h>
#endif

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using UpdaterStartupTest = CLogicStartupFixture;

// How the system words a missing file, as the file commands pass it on.
#ifdef _WIN32
const std::string kFileNotFoundText = [] {
    wchar_t text[512] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  ERROR_FILE_NOT_FOUND, 0, text, 512, nullptr);
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                          text[length - 1] == L'.' || text[length - 1] == L' ')) {
        --length;
    }
    return Utf8FromPath(std::filesystem::path(std::wstring(text, length)));
}();
#else
const std::string kFileNotFoundText = "No such file or directory";
#endif

TEST_F(UpdaterStartupTest, PortListIsFilledSortedWithTheFirstSelected) {
    portNames = {"ttyUSB2", "ttyUSB10", "ttyS0"};
    portDescriptions = {"CP2102", "FT232R USB UART", ""};
    CUpdaterLogic& updater = Start();
    EXPECT_EQ(view.portEntries,
              (std::vector<std::string>{"ttyS0: ", "ttyUSB10: FT232R USB UART", "ttyUSB2: CP2102"}));
    EXPECT_EQ(view.selectedPort, 0);
    EXPECT_EQ(updater.SerialPortName(), "ttyS0");
}

TEST_F(UpdaterStartupTest, EmptyPortListSelectsNothingAndNamesNoPort) {
    portNames.clear();
    portDescriptions.clear();
    CUpdaterLogic& updater = Start();
    EXPECT_TRUE(view.portEntries.empty());
    EXPECT_EQ(view.selectedPort, -1);
    EXPECT_EQ(updater.SerialPortName(), "");
}

TEST_F(UpdaterStartupTest, ComPortValueSelectsOrAddsExactlyThatPort) {
    struct TRow {
        const char* description;
        const char* value;
        const char* shown;
        const char* opened;
    };
    const TRow rows[] = {
        {"a listed port name selects its entry", "ttyUSB0", "ttyUSB0: FT232R USB UART", "ttyUSB0"},
        {"a listed entry's text selects it", "ttyUSB0: FT232R USB UART", "ttyUSB0: FT232R USB UART",
         "ttyUSB0"},
        {"a pseudo-terminal is added", "/dev/pts/9", "/dev/pts/9", "/dev/pts/9"},
        {"a path with a colon stays whole", "/tmp/a:b", "/tmp/a:b", "/tmp/a:b"},
        {"an empty value is an empty name", "", "", ""},
    };
    for (const TRow& row : rows) {
        CUpdaterLogic& updater = Start({std::string("/ComPort:") + row.value});
        EXPECT_EQ(ShownPort(), row.shown) << row.description;
        EXPECT_EQ(updater.SerialPortName(), row.opened) << row.description;
    }
}

TEST_F(UpdaterStartupTest, EmbeddedVersionTexts) {
    struct TRow {
        const char* description;
        std::optional<std::string> text;
        bool builtinChecked;
        std::uint8_t major, minor, build;
        const char* label;
    };
    const TRow rows[] = {
        {"three numbers", std::string("3.4.0"), true, 3, 4, 0, "3.4.0"},
        {"two numbers are no version", std::string("3.4"), false, 0, 0, 0, "3.4"},
        {"a number above 255 is no version", std::string("3.300.1"), false, 0, 0, 0, "3.300.1"},
        {"a sign is no version", std::string("-1.0.0"), false, 0, 0, 0, "-1.0.0"},
        {"no resource", std::nullopt, false, 0, 0, 0, "- No firmware embedded -"},
    };
    for (const TRow& row : rows) {
        WriteEmbedded(row.text);
        CUpdaterLogic& updater = Start();
        EXPECT_EQ(view.useBuiltin, row.builtinChecked) << row.description;
        EXPECT_EQ(view.chooseFileEnabled, !row.builtinChecked) << row.description;
        EXPECT_EQ(updater.FirmwareMajor(), row.major) << row.description;
        EXPECT_EQ(updater.FirmwareMinor(), row.minor) << row.description;
        EXPECT_EQ(updater.FirmwareBuild(), row.build) << row.description;
        EXPECT_EQ(view.firmwareVersionText, row.label) << row.description;
    }
}

TEST_F(UpdaterStartupTest, BuiltinCheckBoxEnablesTheFileButtonWhenUnchecked) {
    Start();
    ClickUseBuiltin();
    EXPECT_TRUE(view.chooseFileEnabled);
    ClickUseBuiltin();
    EXPECT_FALSE(view.chooseFileEnabled);
}

TEST_F(UpdaterStartupTest, ChosenImageFileIsNamedUnderTheBuiltinCheckBox) {
    CUpdaterLogic& updater = Start();
    EXPECT_FALSE(view.fileLabel.visible) << "the built-in image and no file: nothing to name";

    ClickUseBuiltin();
    EXPECT_TRUE(view.fileLabel.visible);
    EXPECT_TRUE(view.fileLabel.enabled);
    EXPECT_EQ(view.fileLabel.text, "No file chosen");

    updater.SetFileName(imageFile.string());
    EXPECT_EQ(view.fileLabel.text, "File: small.s37");
    EXPECT_EQ(view.fileLabel.wholeName, imageFile.string());

    // Back on the built-in image the file is still held but would not be loaded.
    ClickUseBuiltin();
    EXPECT_TRUE(view.fileLabel.visible);
    EXPECT_FALSE(view.fileLabel.enabled);
    EXPECT_EQ(updater.FileName(), imageFile.string());

    // "FileName" on the command line is shown the same way.
    Start({"/FileName:" + imageFile.string()});
    EXPECT_EQ(view.fileLabel.text, "File: small.s37");
}

TEST_F(UpdaterStartupTest, SecondInstanceIsRefusedBeforeAnySwitch) {
    CSingleInstanceLock firstInstance(mutexPath);
    ASSERT_EQ(firstInstance.Acquire(), CSingleInstanceLock::EResult::Acquired);
    CUpdaterLogic& updater = Start({"/Encrypt:" + imageFile.string(), "/LIP", "/QUIT"});
    EXPECT_EQ(view.Texts(), std::vector<std::string>{
                                "It appears that the firmware updater is already running.\nUse of multiple "
                                "instances of the updater is not desirable.\nThis instance will now "
                                "terminate.\n"});
    EXPECT_TRUE(updater.TerminationRequested());
    EXPECT_EQ(updater.ExitStatus(), ExitAlreadyRunning);
    EXPECT_FALSE(std::filesystem::exists(folder / "small.enc"));

    // Once the first instance has ended, the next one runs.
    firstInstance.Release();
    EXPECT_FALSE(Start().TerminationRequested());
    EXPECT_TRUE(view.shown.empty());
}

TEST_F(UpdaterStartupTest, DeleteOldRemovesTheOldCopyEvenWhileAnotherInstanceRuns) {
    WriteWholeFile(folder / "didfwupdate.OLD", "previous executable");
    CSingleInstanceLock oldInstance(mutexPath);
    ASSERT_EQ(oldInstance.Acquire(), CSingleInstanceLock::EResult::Acquired);
    CUpdaterLogic& updater = Start({"/deleteold", "/LIP", "/QUIT"});
    EXPECT_FALSE(std::filesystem::exists(folder / "didfwupdate.OLD"));
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Old EXE removed, patching complete."});
    EXPECT_TRUE(updater.TerminationRequested());
    EXPECT_EQ(updater.ExitStatus(), ExitSuccess);
    EXPECT_TRUE(view.middlePanelHidden);

    // With nothing to delete the message does not say that something was removed.
    oldInstance.Release();
    Start({"/DeleteOld"});
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Patching complete. There was no old EXE to remove (" +
                                                     (folder / "didfwupdate.OLD").string() + ")."});
}

TEST_F(UpdaterStartupTest, PatchNeedsVersionThenFileName) {
    struct TRow {
        const char* description;
        std::vector<std::string> switches;
        const char* message;
    };
    const TRow rows[] = {
        {"neither: the version is reported first", {"/Patch"}, "Version must be specified when patching."},
        {"file name without version",
         {"/Patch", "/FileName:/tmp/x.s37"},
         "Version must be specified when patching."},
        {"empty version",
         {"/Patch", "/Version:", "/FileName:/tmp/x.s37"},
         "Version must be specified when patching."},
        {"version without file name",
         {"/Patch", "/Version:3.5.0"},
         "Filename must be specified when patching."},
    };
    for (const TRow& row : rows) {
        CUpdaterLogic& updater = Start(row.switches);
        EXPECT_EQ(view.Texts(), std::vector<std::string>{row.message}) << row.description;
        EXPECT_TRUE(updater.TerminationRequested()) << row.description;
        EXPECT_EQ(updater.ExitStatus(), ExitCommandFailed) << row.description;
    }
}

TEST_F(UpdaterStartupTest, PresetsGoIntoTheControls) {
    CUpdaterLogic& updater = Start({"/NoWarning", "/IP:10.0.0.1", "/IP:10.0.0.2", "/Port:4001",
                                    "/FileName:" + imageFile.string(), "/Version:9.9.9"});
    EXPECT_FALSE(updater.ShowWarnings());
    EXPECT_FALSE(updater.QuitWhenDone());
    EXPECT_EQ(view.ipAddress, "10.0.0.1");
    EXPECT_EQ(view.port, "4001");
    EXPECT_EQ(updater.FileName(), imageFile.string());
    EXPECT_FALSE(view.useBuiltin);
    EXPECT_TRUE(view.chooseFileEnabled);
    EXPECT_FALSE(updater.TerminationRequested());
    EXPECT_TRUE(view.shown.empty());
}

TEST_F(UpdaterStartupTest, EncryptRunsAloneAndDecryptRestoresTheImage) {
    CUpdaterLogic& updater =
        Start({"/Encrypt:" + imageFile.string(), "/Decrypt:" + imageFile.string(), "/LC"});
    EXPECT_TRUE(updater.TerminationRequested());
    EXPECT_EQ(updater.ExitStatus(), ExitSuccess);
    EXPECT_TRUE(view.shown.empty()) << "no update run, no message on success";
    ASSERT_TRUE(std::filesystem::exists(folder / "small.enc"));
    EXPECT_FALSE(std::filesystem::exists(folder / "small.rec"));
    EXPECT_EQ(std::filesystem::file_size(folder / "small.enc"), std::filesystem::file_size(imageFile));

    Start({"/Decrypt:" + (folder / "small.enc").string()});
    EXPECT_EQ(ReadWholeFile(folder / "small.rec"), ReadWholeFile(imageFile));
}

// A file never encrypted "decrypts" to bytes that are no image; the window has no way to force it.
TEST_F(UpdaterStartupTest, DecryptOfAFileThatGivesNoImageWritesNothing) {
    WriteWholeFile(folder / "small.rec", "earlier output");
    CUpdaterLogic& updater = Start({"/Decrypt:" + imageFile.string()});
    EXPECT_EQ(view.Texts(), std::vector<std::string>{
                                "The decrypted file does not begin as a firmware image does ('S' or '@' on "
                                "its first line): the source was not encrypted, or not under this "
                                "updater's passphrase. Nothing was written."});
    EXPECT_EQ(updater.ExitStatus(), ExitCommandFailed);
    EXPECT_EQ(ReadWholeFile(folder / "small.rec"), "earlier output");
}

// An updater that could never load its image, or whose version reads back as another, is not written.
TEST_F(UpdaterStartupTest, PatchChecksTheImageAndTheVersionBeforeWritingAnything) {
    struct TRow {
        const char* description;
        std::string image;
        std::string version;
        std::string message;
    };
    const TRow rows[] = {
        {"image without data", "S00600004844521B\nS9030000FC\n", "3.5.0",
         "The firmware source file is not an image the updater can load. The firmware image holds no data to "
         "load, so loading it would erase the device and write nothing. Nothing was written."},
        {"version of two numbers", SmallImage(), "3.5",
         "The version text \"3.5\" is not three numbers from 0 to 255 separated by dots, such as 3.4.0. "
         "Nothing "
         "was written."},
        {"version number above 255", SmallImage(), "3.300.0",
         "The version text \"3.300.0\" is not three numbers from 0 to 255 separated by dots, such as 3.4.0. "
         "Nothing was written."},
    };
    const std::string executable = ReadWholeFile(resourceFile);
    for (const TRow& row : rows) {
        WriteWholeFile(folder / "patch.s37", row.image);
        CUpdaterLogic& updater =
            Start({"/Patch", "/Version:" + row.version, "/FileName:" + (folder / "patch.s37").string()});
        EXPECT_EQ(view.Texts(), std::vector<std::string>{row.message}) << row.description;
        EXPECT_EQ(updater.ExitStatus(), ExitCommandFailed) << row.description;
        EXPECT_EQ(ReadWholeFile(resourceFile), executable) << row.description;
        EXPECT_FALSE(std::filesystem::exists(folder / "didfwupdate.NEW")) << row.description;
        EXPECT_FALSE(std::filesystem::exists(folder / "didfwupdate.OLD")) << row.description;
    }
}

TEST_F(UpdaterStartupTest, FailedCommandIsShownAndEndsWithAnError) {
    CUpdaterLogic& updater = Start({"/Encrypt:" + (folder / "missing.s37").string()});
    EXPECT_EQ(view.Texts(),
              std::vector<std::string>{"Error opening source file.\n" + (folder / "missing.s37").string() +
                                       ": " + kFileNotFoundText});
    EXPECT_TRUE(updater.TerminationRequested());
    EXPECT_EQ(updater.ExitStatus(), ExitCommandFailed);
}

} // namespace
