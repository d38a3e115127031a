#include "app/form_ui.h"

#include "app/address_validators.h"
#include "app/application_title.h"
#include "app/exception_report.h"
#include "app/exit_status.h"
#include "app/form_discover_lantronix.h"
#include "app/user_prompts.h"
#include "link/serial_port_enum.h"
#include "loader/image_format.h"
#include "packaging/resources.h"
#include "ui_form_ui.h"
#include "update/load_signals.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <cstdio>
#include <string>

TFormUI::TFormUI(IUserPrompts& prompts)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TFormUI>()), prompts_(prompts) {
    ui->setupUi(this);
    setWindowTitle(QString::fromUtf8(kApplicationTitle));

    // The address field takes dotted IPv4 addresses only and the port field TCP ports; the texts are what
    // the run connects to. What is not yet an address or a port is shown below the fields as it is typed.
    ui->edtIPAddress->setValidator(new CIPv4AddressValidator(ui->edtIPAddress));
    ui->edtPort->setValidator(new CPortValidator(ui->edtPort));
    QPalette problemPalette = ui->lblAddressProblem->palette();
    problemPalette.setColor(QPalette::WindowText, QColor(0xc0, 0x00, 0x00));
    ui->lblAddressProblem->setPalette(problemPalette);
    connect(ui->edtIPAddress, &QLineEdit::textChanged, this, &TFormUI::ShowAddressProblems);
    connect(ui->edtPort, &QLineEdit::textChanged, this, &TFormUI::ShowAddressProblems);
    ShowAddressProblems();
    ShowFileName();
    // Port descriptions are longer than the pick list is wide.
    ui->cbbSerialPort->view()->setMinimumWidth(250);
    ui->pbProgress->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #a0a0a0; background: white; }"
                       "QProgressBar::chunk { background-color: #2060d0; }"));

    portEnumerator = [](std::vector<std::string>* names, std::vector<std::string>* descriptions) {
        EnumSerialPorts(names, descriptions, nullptr);
    };
    discoverySourceFactory = CreateLantronixDiscoverySource;
    resourceInstance = RunningExecutablePath();
    resourceSource = RunningExecutableFile();

    connect(ui->chkUseBuiltin, &QCheckBox::toggled, this, &TFormUI::chkUseBuiltinClick);
    connect(ui->btnChooseFile, &QPushButton::clicked, this, &TFormUI::btnChooseFileClick);
    connect(ui->btnQuit, &QPushButton::clicked, this, &TFormUI::btnQuitClick);
    connect(ui->btnDiscover, &QPushButton::clicked, this,
            [this] { RunReportingExceptions(prompts_, [this] { btnDiscoverClick(); }); });
    connect(ui->btnUpdateCOM, &QPushButton::clicked, this, [this] { ClickUpdateButton(ui->btnUpdateCOM); });
    connect(ui->btnUpdateIP, &QPushButton::clicked, this, [this] { ClickUpdateButton(ui->btnUpdateIP); });

    FormCreate();
}

// Defined here because deleting ui needs the complete Ui::TFormUI, which the header only declares.
TFormUI::~TFormUI() = default;

void TFormUI::FormCreate() {
    showWarnings = true;
    quitWhenDone = false;
    ui->lblProgramVersion->setText(QStringLiteral("Program Version: ") +
                                   QString::fromStdString(GetProgramVersion()));
}

void TFormUI::ShowMessage(const QString& text) {
    if (unattended_) {
        std::fprintf(stderr, "didfwupdate: %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    prompts_.ShowMessage(text);
}

void TFormUI::ClickUpdateButton(QObject* sender) {
    lastRunLoaded_ = false;
    signalDuringLoad_ = 0;
    // Errors that the run does not handle itself go to the top-level report, as from any event.
    RunReportingExceptions(prompts_, [this, sender] { lastRunLoaded_ = btnUpdateUniversalClick(sender); });
    // A signal held during the load asked the program to end; now that the load is over, it does, with the
    // status an unattended run would have.
    if (signalDuringLoad_ != 0 && !terminationRequested_) {
        std::fprintf(stderr, "didfwupdate: the load has ended (%s); closing as %s asked.\n",
                     lastRunLoaded_ ? "loaded" : "failed",
                     std::string(LoadSignals::SignalName(signalDuringLoad_)).c_str());
        exitStatus_ = lastRunLoaded_ ? kExitSuccess : kExitUpdateFailed;
        CloseWindow();
    }
}

void TFormUI::ReportHeldSignal(std::string_view signalName) {
    const std::string notice = "didfwupdate: " + LoadSignals::HeldSignalNotice(signalName) + "\n";
    std::fputs(notice.c_str(), stderr);
}

void TFormUI::closeEvent(QCloseEvent* event) {
    if (runInProgress_) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TFormUI::FormClose() {
    mutexHandle.Release();
    Terminate(exitStatus_);
}

void TFormUI::Terminate(int exitStatus) {
    terminationRequested_ = true;
    exitStatus_ = exitStatus;
    // Before the event loop runs, Qt only records the request (the first loop then returns at once);
    // main() sees TerminationRequested() and ends without starting one.
    QCoreApplication::exit(exitStatus);
}

void TFormUI::CloseWindow() {
    close();
}

void TFormUI::SetFileName(const QString& name) {
    fileName_ = name;
    if (dlgOpenFile != nullptr) {
        dlgOpenFile->selectFile(name);
    }
    ShowFileName();
}

void TFormUI::ShowFileName() {
    QLabel& label = *ui->lblFileName;
    const bool fileUsed = !ui->chkUseBuiltin->isChecked();
    // With the built-in image and no file there is nothing to tell.
    label.setVisible(fileUsed || !fileName_.isEmpty());
    label.setEnabled(fileUsed);
    if (fileName_.isEmpty()) {
        label.setText(QStringLiteral("No file chosen"));
        label.setToolTip(QString());
        return;
    }
    // The name is what the user recognises; the whole path is in the tool tip.
    const QString name = QFileInfo(fileName_).fileName();
    const QString shown = QStringLiteral("File: ") + (name.isEmpty() ? fileName_ : name);
    label.setText(label.fontMetrics().elidedText(shown, Qt::ElideMiddle, label.width()));
    label.setToolTip(fileName_);
}

QFileDialog& TFormUI::OpenFileDialog() {
    // Made on first use: a file dialog costs more to build than the rest of the window, and most runs
    // (the embedded image, the switches) never open it.
    if (dlgOpenFile == nullptr) {
        dlgOpenFile = new QFileDialog(this, QStringLiteral("Select Firmware Image File"));
        dlgOpenFile->setObjectName(QStringLiteral("dlgOpenFile"));
        dlgOpenFile->setFileMode(QFileDialog::ExistingFile);
        dlgOpenFile->setAcceptMode(QFileDialog::AcceptOpen);
        dlgOpenFile->setOption(QFileDialog::ReadOnly, true);
        dlgOpenFile->setDefaultSuffix(QStringLiteral("txt"));
        QStringList filters;
        for (const CImageFormat& format : ImageFormats()) {
            const QString description = QString::fromUtf8(
                format.fileDescription.data(), static_cast<qsizetype>(format.fileDescription.size()));
            const QString extension = QString::fromUtf8(format.fileExtension.data(),
                                                        static_cast<qsizetype>(format.fileExtension.size()));
            filters.append(description + QStringLiteral(" (*") + extension + QStringLiteral(")"));
        }
        dlgOpenFile->setNameFilters(filters);
        if (!fileName_.isEmpty()) {
            dlgOpenFile->selectFile(fileName_);
        }
    }
    return *dlgOpenFile;
}

void TFormUI::SetSerialPortText(const QString& text) {
    QComboBox& ports = *ui->cbbSerialPort;
    int index = ports.findText(text, Qt::MatchExactly);
    if (index < 0) {
        index = ports.findData(text, Qt::UserRole, Qt::MatchExactly);
    }
    if (index < 0) {
        // A port that the list does not know (a pseudo-terminal, a by-id path) is opened by exactly this
        // name, ':' and all.
        ports.addItem(text, text);
        index = ports.count() - 1;
    }
    ports.setCurrentIndex(index);
}

QString TFormUI::SerialPortName() const {
    const QComboBox& ports = *ui->cbbSerialPort;
    if (ports.currentIndex() < 0) {
        return {};
    }
    const QVariant name = ports.currentData(Qt::UserRole);
    if (name.isValid()) {
        return name.toString();
    }
    const QString text = ports.currentText();
    return text.left(text.indexOf(QLatin1Char(':')));
}

void TFormUI::chkUseBuiltinClick() {
    ui->btnChooseFile->setEnabled(!ui->chkUseBuiltin->isChecked());
    ShowFileName();
}

void TFormUI::btnChooseFileClick() {
    // After Cancel the dialog keeps the file it held.
    QFileDialog& dialog = OpenFileDialog();
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        fileName_ = dialog.selectedFiles().front();
        ShowFileName();
    }
}

void TFormUI::btnQuitClick() {
    CloseWindow();
}

void TFormUI::btnDiscoverClick() {
    TFormDiscoverLantronix dialog(this, discoverySourceFactory(), prompts_);
    if (dialog.exec() == QDialog::Accepted) {
        ui->edtIPAddress->setText(dialog.SelectedIP);
    }
}

void TFormUI::ShowAddressProblems() {
    QStringList problems;
    if (!IsIPv4AddressText(ui->edtIPAddress->text())) {
        problems << QStringLiteral("IP address: four numbers from 0 to 255");
    }
    if (!IsPortText(ui->edtPort->text())) {
        problems << QStringLiteral("Port: a number from 1 to 65535");
    }
    ui->lblAddressProblem->setText(problems.join(QLatin1Char('\n')));
}

// Covers the buttons that start or end something; the check box, the file button and the input
// fields keep their state.
void TFormUI::SetRunButtonsEnabled(bool enabled) {
    ui->btnQuit->setEnabled(enabled);
    ui->btnUpdateCOM->setEnabled(enabled);
    ui->btnUpdateIP->setEnabled(enabled);
    ui->btnDiscover->setEnabled(enabled);
}
