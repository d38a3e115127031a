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

// The pick list as the combo box shows it, and the port a COM run on its chosen entry opens: the window's
// side of what the logic decides (its order and choice are UpdaterStartupTest's).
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

// The label as the widget shows it: hidden, greyed, its tool tip and a long name shortened to fit.
TEST_F(FormUITest, ChosenImageFileIsNamedUnderTheBuiltinCheckBox) {
    TFormUI& window = Start();
    QLabel& label = *window.Controls().lblFileName;
    EXPECT_TRUE(label.isHidden()) << "the built-in image and no file: nothing to name";

    window.Controls().chkUseBuiltin->click();
    EXPECT_FALSE(label.isHidden());
    EXPECT_TRUE(label.isEnabled());
    EXPECT_EQ(label.text(), QStringLiteral("No file chosen"));

    window.SetFileName(QString::fromStdString(imageFile.string()));
    // The label gives the bare file name and leaves the folder to the tool tip, so files of one
    // name in two folders can still be told apart.
    EXPECT_EQ(label.text(), QStringLiteral("File: small.s37"));
    EXPECT_EQ(label.toolTip().toStdString(), imageFile.string());

    // Back on the built-in image the file is still held but would not be loaded.
    window.Controls().chkUseBuiltin->click();
    EXPECT_FALSE(label.isHidden());
    EXPECT_FALSE(label.isEnabled());

    // A name too wide for the label loses its middle: both the beginning and the version at the
    // end must remain readable. The file itself is never created, as SetFileName() only needs its
    // name.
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

} // namespace
