#include "app/logic/exit_status.h"
#include "app/logic/single_instance.h"
#include "tests/app/app_test_support.h"
#include "ui_form_ui.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

namespace {

using FormUITest = CFormFixture;

TEST_F(FormUITest, WindowHasItsControlsTextsAndFixedSize) {
    TFormUI& window = Start();
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(370, 345));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("KESTA DALI Interface Firmware Updater"));
    // A customised title bar that names no button: the Motif hint for a title bar without buttons.
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint));

    struct TTextRow {
        const char* objectName;
        const char* text;
    };
    const TTextRow rows[] = {
        {"lblLoadProgress", "Load Progress:"},
        {"lblPercent", "0 %"},
        {"chkUseBuiltin", "Use the Firmware included\nwith this updater:"}, // wrapped as the form shows it
        {"btnChooseFile", "Select file"},
        {"lblFirmwareVersion", "3.4.0"},
        {"btnUpdateCOM", "Update on COM port"},
        {"pnlOR", "OR"},
        {"edtIPAddress", "0.0.0.0"},
        {"btnDiscover", "Discover"},
        {"lblPort", "Port:"},
        {"edtPort", "10001"},
        {"btnUpdateIP", "Update at IP Address"},
        {"lblProgramVersion", "Program Version: "},
        {"btnQuit", "Quit"},
    };
    for (const TTextRow& row : rows) {
        QObject* control = window.findChild<QObject*>(QString::fromLatin1(row.objectName));
        ASSERT_NE(control, nullptr) << row.objectName;
        const QString text = control->property("text").toString();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(row.text)))
            << row.objectName << ": " << text.toStdString();
    }
    for (const char* name : {"pnlTop", "pbProgress", "pnlMiddle", "cbbSerialPort", "shpLine2", "pnlBottom"}) {
        EXPECT_NE(window.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    }
    EXPECT_TRUE(window.Controls().chkUseBuiltin->isChecked());
    EXPECT_FALSE(window.Controls().btnChooseFile->isEnabled());

    QFileDialog& dialog = window.OpenFileDialog();
    EXPECT_EQ(dialog.objectName(), QStringLiteral("dlgOpenFile"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Firmware Image File"));
    EXPECT_EQ(dialog.nameFilters(), QStringList({QStringLiteral("Firmware Image File (*.s37)"),
                                                 QStringLiteral("Old Firmware Image File (*.txt)")}));
    // A name typed without an extension is taken as a legacy text image, as in the original dialog.
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("txt"));

    // The window sizes itself to its visible panels.
    window.Controls().pnlMiddle->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(370, 101));
}

// A keystroke is refused only when it can never be part of an address or a port; an out-of-range number
// stays as typed and is not acceptable.
TEST_F(FormUITest, AddressAndPortFieldsTakeOnlyWhatCanBeAnAddressOrAPort) {
    TFormUI& window = Start();
    struct TRow {
        const char* field;
        const char* text;
        QValidator::State expected;
    };
    const TRow rows[] = {
        {"edtIPAddress", "192.168.1.50", QValidator::Acceptable},
        {"edtIPAddress", "223.255.255.255", QValidator::Acceptable},
        // Well formed, and no device's: this computer, every host, a group.
        {"edtIPAddress", "0.0.0.0", QValidator::Intermediate},
        {"edtIPAddress", "255.255.255.255", QValidator::Intermediate},
        {"edtIPAddress", "224.0.0.1", QValidator::Intermediate},
        {"edtIPAddress", "239.255.255.255", QValidator::Intermediate},
        {"edtIPAddress", "192.168.", QValidator::Intermediate},
        {"edtIPAddress", "", QValidator::Intermediate},
        {"edtIPAddress", "192.168.1.300", QValidator::Intermediate},
        {"edtIPAddress", "256.1.1.1", QValidator::Intermediate},
        {"edtIPAddress", "010.0.0.1", QValidator::Intermediate},
        {"edtIPAddress", "1.2.3.4.5", QValidator::Intermediate},
        {"edtIPAddress", "host.example", QValidator::Invalid},
        {"edtIPAddress", "10.0.0.1 ", QValidator::Invalid},
        {"edtPort", "10001", QValidator::Acceptable},
        {"edtPort", "1", QValidator::Acceptable},
        {"edtPort", "65535", QValidator::Acceptable},
        {"edtPort", "", QValidator::Intermediate},
        {"edtPort", "0", QValidator::Intermediate},
        {"edtPort", "65536", QValidator::Intermediate},
        {"edtPort", "010001", QValidator::Intermediate},
        {"edtPort", "ttyUSB0", QValidator::Invalid},
        {"edtPort", "-1", QValidator::Invalid},
    };
    for (const TRow& row : rows) {
        auto* field = window.findChild<QLineEdit*>(QString::fromLatin1(row.field));
        ASSERT_NE(field, nullptr) << row.field;
        ASSERT_NE(field->validator(), nullptr) << row.field;
        QString text = QString::fromLatin1(row.text);
        int position = 0;
        EXPECT_EQ(field->validator()->validate(text, position), row.expected) << row.field << " " << row.text;
    }
}

TEST_F(FormUITest, NumberTypedOutOfRangeStaysAsTypedAndIsShownAsAnError) {
    TFormUI& window = Start();
    QLineEdit& address = *window.Controls().edtIPAddress;
    QLineEdit& port = *window.Controls().edtPort;
    const QLabel& problem = *window.Controls().lblAddressProblem;
    address.setText(QStringLiteral("192.168.1.30"));
    EXPECT_TRUE(problem.text().isEmpty());

    address.end(false);
    address.insert(QStringLiteral("0"));
    EXPECT_EQ(address.text(), QStringLiteral("192.168.1.300"));
    EXPECT_FALSE(address.hasAcceptableInput());
    EXPECT_EQ(problem.text(), QStringLiteral("IP address: four numbers from 0 to 255"));

    port.setText(QStringLiteral("6553"));
    port.end(false);
    port.insert(QStringLiteral("6"));
    EXPECT_EQ(port.text(), QStringLiteral("65536"));
    EXPECT_EQ(problem.text(),
              QStringLiteral("IP address: four numbers from 0 to 255\nPort: a number from 1 to 65535"));
    // The text still fits the space below the fields.
    EXPECT_LE(problem.sizeHint().height(), problem.height());
    EXPECT_LE(problem.sizeHint().width(), problem.width());

    address.backspace();
    port.backspace();
    EXPECT_EQ(address.text(), QStringLiteral("192.168.1.30"));
    EXPECT_TRUE(problem.text().isEmpty());
}

// The field's first text, 0.0.0.0, is no device's address (Linux would connect to this computer), nor is
// the broadcast address or a multicast group: the field says so until the interface's address is there.
TEST_F(FormUITest, AnAddressOfNoDeviceIsShownAsAnErrorFromTheStart) {
    TFormUI& window = Start();
    QLineEdit& address = *window.Controls().edtIPAddress;
    const QLabel& problem = *window.Controls().lblAddressProblem;
    const QString noDevice = QStringLiteral("IP address: the interface's, or Discover");
    EXPECT_EQ(address.text(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(problem.text(), noDevice);
    EXPECT_LE(problem.sizeHint().width(), problem.width());
    for (const char* text : {"255.255.255.255", "224.0.0.251", "239.1.2.3"}) {
        address.setText(QString::fromLatin1(text));
        EXPECT_FALSE(address.hasAcceptableInput()) << text;
        EXPECT_EQ(problem.text(), noDevice) << text;
    }
    window.Controls().edtPort->setText(QStringLiteral("0"));
    EXPECT_EQ(problem.text(), noDevice + QStringLiteral("\nPort: a number from 1 to 65535"));
    EXPECT_LE(problem.sizeHint().height(), problem.height());
    address.setText(QStringLiteral("192.168.1.50"));
    EXPECT_TRUE(address.hasAcceptableInput());
    EXPECT_EQ(problem.text(), QStringLiteral("Port: a number from 1 to 65535"));
}

TEST_F(FormUITest, PortListIsFilledSortedWithTheFirstSelected) {
    portNames = {"ttyUSB2", "ttyUSB10", "ttyS0"};
    portDescriptions = {"CP2102", "FT232R USB UART", ""};
    TFormUI& window = Start();
    QComboBox& ports = *window.Controls().cbbSerialPort;
    ASSERT_EQ(ports.count(), 3);
    EXPECT_EQ(ports.itemText(0), QStringLiteral("ttyS0: "));
    EXPECT_EQ(ports.itemText(1), QStringLiteral("ttyUSB10: FT232R USB UART"));
    EXPECT_EQ(ports.itemText(2), QStringLiteral("ttyUSB2: CP2102"));
    EXPECT_EQ(ports.currentIndex(), 0);
    EXPECT_EQ(window.SerialPortName(), QStringLiteral("ttyS0"));
}

TEST_F(FormUITest, EmptyPortListSelectsNothingAndNamesNoPort) {
    portNames.clear();
    portDescriptions.clear();
    TFormUI& window = Start();
    EXPECT_EQ(window.Controls().cbbSerialPort->currentIndex(), -1);
    EXPECT_EQ(window.SerialPortName(), QString());
}

TEST_F(FormUITest, ComPortValueSelectsOrAddsExactlyThatPort) {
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
        TFormUI& window = Start({std::string("/ComPort:") + row.value});
        EXPECT_EQ(window.Controls().cbbSerialPort->currentText(), QString::fromUtf8(row.shown))
            << row.description;
        EXPECT_EQ(window.SerialPortName(), QString::fromUtf8(row.opened)) << row.description;
        form.reset();
    }
}

TEST_F(FormUITest, EmbeddedVersionTexts) {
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
        WriteResourceFile(resourceFile, SmallImage(), row.text);
        TFormUI& window = Start();
        EXPECT_EQ(window.Controls().chkUseBuiltin->isChecked(), row.builtinChecked) << row.description;
        EXPECT_EQ(window.Controls().btnChooseFile->isEnabled(), !row.builtinChecked) << row.description;
        EXPECT_EQ(window.FirmwareMajor(), row.major) << row.description;
        EXPECT_EQ(window.FirmwareMinor(), row.minor) << row.description;
        EXPECT_EQ(window.FirmwareBuild(), row.build) << row.description;
        EXPECT_EQ(window.Controls().lblFirmwareVersion->text().toStdString(), row.label) << row.description;
        form.reset();
    }
}

TEST_F(FormUITest, BuiltinCheckBoxEnablesTheFileButtonWhenUnchecked) {
    TFormUI& window = Start();
    window.Controls().chkUseBuiltin->click();
    EXPECT_TRUE(window.Controls().btnChooseFile->isEnabled());
    window.Controls().chkUseBuiltin->click();
    EXPECT_FALSE(window.Controls().btnChooseFile->isEnabled());
}

TEST_F(FormUITest, ChosenImageFileIsNamedUnderTheBuiltinCheckBox) {
    TFormUI& window = Start();
    QLabel& label = *window.Controls().lblFileName;
    EXPECT_TRUE(label.isHidden()) << "the built-in image and no file: nothing to name";

    window.Controls().chkUseBuiltin->click();
    EXPECT_FALSE(label.isHidden());
    EXPECT_TRUE(label.isEnabled());
    EXPECT_EQ(label.text(), QStringLiteral("No file chosen"));

    window.SetFileName(QString::fromStdString(imageFile.string()));
    EXPECT_EQ(label.text(), QStringLiteral("File: small.s37"));
    EXPECT_EQ(label.toolTip().toStdString(), imageFile.string());

    // Back on the built-in image the file is still held but would not be loaded.
    window.Controls().chkUseBuiltin->click();
    EXPECT_FALSE(label.isHidden());
    EXPECT_FALSE(label.isEnabled());

    const std::string longName = "did_firmware_for_the_ethernet_interface_release_candidate_3.5.0.s37";
    window.SetFileName(QString::fromStdString((folder / longName).string()));
    EXPECT_TRUE(label.text().startsWith(QStringLiteral("File: did_"))) << label.text().toStdString();
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("3.5.0.s37"))) << label.text().toStdString();
    EXPECT_LE(label.sizeHint().width(), label.width());
    form.reset();

    // "FileName" on the command line is shown the same way.
    EXPECT_EQ(Start({"/FileName:" + imageFile.string()}).Controls().lblFileName->text(),
              QStringLiteral("File: small.s37"));
}

TEST_F(FormUITest, SecondInstanceIsRefusedBeforeAnySwitch) {
    CSingleInstanceLock firstInstance(folder / "DIDFWUpdateMutex");
    ASSERT_EQ(firstInstance.Acquire(), CSingleInstanceLock::EResult::Acquired);
    TFormUI& window = Start({"/Encrypt:" + imageFile.string(), "/LIP", "/QUIT"});
    EXPECT_EQ(
        prompts.Texts(),
        std::vector<std::string>{"It appears that the firmware updater is already running.\nUse of multiple "
                                 "instances of the updater is not desirable.\nThis instance will now "
                                 "terminate.\n"});
    EXPECT_TRUE(window.TerminationRequested());
    EXPECT_EQ(window.ExitStatus(), ExitAlreadyRunning);
    EXPECT_FALSE(std::filesystem::exists(folder / "small.enc"));

    // Once the first instance has ended, the next one runs.
    firstInstance.Release();
    prompts = CScriptedPrompts();
    EXPECT_FALSE(Start().TerminationRequested());
    EXPECT_TRUE(prompts.Texts().empty());
}

TEST_F(FormUITest, LockFileThatIsALinkIsNotUsed) {
    std::filesystem::create_symlink(folder / "elsewhere", folder / "DIDFWUpdateMutex");
    TFormUI& window = Start();
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Unable to create execution Mutex. Giving up."});
    EXPECT_TRUE(window.TerminationRequested());
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
}

TEST_F(FormUITest, DeleteOldRemovesTheOldCopyEvenWhileAnotherInstanceRuns) {
    WriteWholeFile(folder / "didfwupdate.OLD", "previous executable");
    CSingleInstanceLock oldInstance(folder / "DIDFWUpdateMutex");
    ASSERT_EQ(oldInstance.Acquire(), CSingleInstanceLock::EResult::Acquired);
    TFormUI& window = Start({"/deleteold", "/LIP", "/QUIT"});
    EXPECT_FALSE(std::filesystem::exists(folder / "didfwupdate.OLD"));
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Old EXE removed, patching complete."});
    EXPECT_TRUE(window.TerminationRequested());
    EXPECT_EQ(window.ExitStatus(), ExitSuccess);
    EXPECT_TRUE(window.Controls().pnlMiddle->isHidden());

    // With nothing to delete the message does not say that something was removed.
    prompts = CScriptedPrompts();
    oldInstance.Release();
    Start({"/DeleteOld"});
    EXPECT_EQ(prompts.Texts(),
              std::vector<std::string>{"Patching complete. There was no old EXE to remove (" +
                                       (folder / "didfwupdate.OLD").string() + ")."});
}

TEST_F(FormUITest, PatchNeedsVersionThenFileName) {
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
        prompts = CScriptedPrompts();
        TFormUI& window = Start(row.switches);
        EXPECT_EQ(prompts.Texts(), std::vector<std::string>{row.message}) << row.description;
        EXPECT_TRUE(window.TerminationRequested()) << row.description;
        EXPECT_EQ(window.ExitStatus(), ExitCommandFailed) << row.description;
        form.reset();
    }
}

TEST_F(FormUITest, PresetsGoIntoTheControls) {
    TFormUI& window = Start({"/NoWarning", "/IP:10.0.0.1", "/IP:10.0.0.2", "/Port:4001",
                             "/FileName:" + imageFile.string(), "/Version:9.9.9"});
    EXPECT_FALSE(window.ShowWarnings());
    EXPECT_FALSE(window.QuitWhenDone());
    EXPECT_EQ(window.Controls().edtIPAddress->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(window.Controls().edtPort->text(), QStringLiteral("4001"));
    EXPECT_EQ(window.FileName().toStdString(), imageFile.string());
    EXPECT_FALSE(window.Controls().chkUseBuiltin->isChecked());
    EXPECT_TRUE(window.Controls().btnChooseFile->isEnabled());
    EXPECT_FALSE(window.TerminationRequested());
    EXPECT_TRUE(prompts.Texts().empty());
}

TEST_F(FormUITest, EncryptRunsAloneAndDecryptRestoresTheImage) {
    TFormUI& window = Start({"/Encrypt:" + imageFile.string(), "/Decrypt:" + imageFile.string(), "/LC"});
    EXPECT_TRUE(window.TerminationRequested());
    EXPECT_EQ(window.ExitStatus(), ExitSuccess);
    EXPECT_TRUE(prompts.Texts().empty()) << "no update run, no message on success";
    ASSERT_TRUE(std::filesystem::exists(folder / "small.enc"));
    EXPECT_FALSE(std::filesystem::exists(folder / "small.rec"));
    EXPECT_EQ(std::filesystem::file_size(folder / "small.enc"), std::filesystem::file_size(imageFile));

    Start({"/Decrypt:" + (folder / "small.enc").string()});
    EXPECT_EQ(ReadWholeFile(folder / "small.rec"), ReadWholeFile(imageFile));
}

// A file never encrypted "decrypts" to bytes that are no image; the window has no way to force it.
TEST_F(FormUITest, DecryptOfAFileThatGivesNoImageWritesNothing) {
    WriteWholeFile(folder / "small.rec", "earlier output");
    TFormUI& window = Start({"/Decrypt:" + imageFile.string()});
    EXPECT_EQ(
        prompts.Texts(),
        std::vector<std::string>{"The decrypted file does not begin as a firmware image does ('S' or '@' on "
                                 "its first line): the source was not encrypted, or not under this "
                                 "updater's passphrase. Nothing was written."});
    EXPECT_EQ(window.ExitStatus(), ExitCommandFailed);
    EXPECT_EQ(ReadWholeFile(folder / "small.rec"), "earlier output");
}

// An updater that could never load its image, or whose version reads back as another, is not written.
TEST_F(FormUITest, PatchChecksTheImageAndTheVersionBeforeWritingAnything) {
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
        prompts = CScriptedPrompts();
        TFormUI& window =
            Start({"/Patch", "/Version:" + row.version, "/FileName:" + (folder / "patch.s37").string()});
        EXPECT_EQ(prompts.Texts(), std::vector<std::string>{row.message}) << row.description;
        EXPECT_EQ(window.ExitStatus(), ExitCommandFailed) << row.description;
        EXPECT_EQ(ReadWholeFile(resourceFile), executable) << row.description;
        EXPECT_FALSE(std::filesystem::exists(folder / "didfwupdate.NEW")) << row.description;
        EXPECT_FALSE(std::filesystem::exists(folder / "didfwupdate.OLD")) << row.description;
        form.reset();
    }
}

TEST_F(FormUITest, FailedCommandIsShownAndEndsWithAnError) {
    TFormUI& window = Start({"/Encrypt:" + (folder / "missing.s37").string()});
    EXPECT_EQ(prompts.Texts(),
              std::vector<std::string>{"Error opening source file.\n" + (folder / "missing.s37").string() +
                                       ": No such file or directory"});
    EXPECT_TRUE(window.TerminationRequested());
    EXPECT_EQ(window.ExitStatus(), ExitCommandFailed);
}

} // namespace
