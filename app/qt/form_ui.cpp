#include "app/qt/form_ui.h"

#include "app/logic/application_title.h"
#include "app/qt/address_validators.h"
#include "app/qt/form_discover_lantronix.h"
#include "app/qt/user_prompts.h"
#include "loader/image_format.h"
#include "ui_form_ui.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <string>

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TFormUI::TFormUI(IUserPrompts& prompts)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TFormUI>()), prompts_(prompts), logic_(*this, progressMessage),
      resourceInstance(logic_.resourceInstance), resourceSource(logic_.resourceSource),
      portEnumerator(logic_.portEnumerator), mutexPath(logic_.mutexPath),
      discoverySourceFactory(CreateLantronixDiscoverySource) {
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
    // Port descriptions are longer than the pick list is wide.
    ui->cbbSerialPort->view()->setMinimumWidth(250);
    ui->pbProgress->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #a0a0a0; background: white; }"
                       "QProgressBar::chunk { background-color: #2060d0; }"));

    // Only the user's click: the logic follows its own changes of the check box itself.
    connect(ui->chkUseBuiltin, &QCheckBox::clicked, this, [this] { logic_.chkUseBuiltinClick(); });
    connect(ui->btnChooseFile, &QPushButton::clicked, this, [this] { logic_.btnChooseFileClick(); });
    connect(ui->btnQuit, &QPushButton::clicked, this, [this] { logic_.btnQuitClick(); });
    connect(ui->btnDiscover, &QPushButton::clicked, this, [this] { logic_.btnDiscoverClick(); });
    connect(ui->btnUpdateCOM, &QPushButton::clicked, this,
            [this] { logic_.ClickUpdateButton(EUpdateButton::COM); });
    connect(ui->btnUpdateIP, &QPushButton::clicked, this,
            [this] { logic_.ClickUpdateButton(EUpdateButton::IP); });

    logic_.FormCreate();
}

TFormUI::~TFormUI() = default;

bool TFormUI::btnUpdateUniversalClick(QObject* sender) {
    return logic_.btnUpdateUniversalClick(sender == ui->btnUpdateCOM ? EUpdateButton::COM
                                                                     : EUpdateButton::IP);
}

void TFormUI::UpdateProgress(void* context, std::int32_t percent) {
    CUpdaterLogic::UpdateProgress(&static_cast<TFormUI*>(context)->logic_, percent);
}

void TFormUI::closeEvent(QCloseEvent* event) {
    if (logic_.RequestClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TFormUI::EndProgram(int exitStatus) {
    // Before the event loop runs, Qt only records the request (the first loop then returns at once);
    // main() sees TerminationRequested() and ends without starting one.
    QCoreApplication::exit(exitStatus);
}

void TFormUI::ShowMessage(const std::string& text) {
    prompts_.ShowMessage(Text(text));
}

bool TFormUI::AskYesNo(EPromptKind kind, const std::string& text, const std::string& instruction) {
    return prompts_.AskYesNo(kind, Text(text), Text(instruction));
}

bool TFormUI::AskYesNoDefaultNo(EPromptKind kind, const std::string& text, const std::string& instruction) {
    return prompts_.AskYesNoDefaultNo(kind, Text(text), Text(instruction));
}

void TFormUI::SetPortList(const std::vector<std::string>& entries, int selected) {
    QComboBox& ports = *ui->cbbSerialPort;
    ports.clear();
    for (const std::string& entry : entries) {
        ports.addItem(Text(entry));
    }
    ports.setCurrentIndex(selected);
}

int TFormUI::SelectedPortIndex() const {
    return ui->cbbSerialPort->currentIndex();
}

std::string TFormUI::IPAddressText() const {
    return ui->edtIPAddress->text().toStdString();
}

void TFormUI::SetIPAddressText(const std::string& text) {
    ui->edtIPAddress->setText(Text(text));
}

std::string TFormUI::PortText() const {
    return ui->edtPort->text().toStdString();
}

void TFormUI::SetPortText(const std::string& text) {
    ui->edtPort->setText(Text(text));
}

bool TFormUI::UseBuiltinChecked() const {
    return ui->chkUseBuiltin->isChecked();
}

void TFormUI::SetUseBuiltinChecked(bool checked) {
    ui->chkUseBuiltin->setChecked(checked);
}

void TFormUI::SetChooseFileEnabled(bool enabled) {
    ui->btnChooseFile->setEnabled(enabled);
}

void TFormUI::ShowFileLabel(const SChosenFileLabel& fileLabel) {
    QLabel& label = *ui->lblFileName;
    label.setVisible(fileLabel.visible);
    label.setEnabled(fileLabel.enabled);
    // A name longer than the label gives up its middle; the whole path is in the tool tip.
    label.setText(label.fontMetrics().elidedText(Text(fileLabel.text), Qt::ElideMiddle, label.width()));
    label.setToolTip(Text(fileLabel.wholeName));
}

void TFormUI::SetFirmwareVersionText(const std::string& text) {
    ui->lblFirmwareVersion->setText(Text(text));
}

void TFormUI::SetDeviceVersionText(const std::string& text) {
    QLabel& label = *ui->lblDeviceVersion;
    // A long address or port path gives up its middle, and the whole text is in the tool tip.
    const QString whole = Text(text);
    const QString shown = label.fontMetrics().elidedText(whole, Qt::ElideMiddle, label.width());
    label.setText(shown);
    label.setToolTip(shown == whole ? QString() : whole);
}

void TFormUI::SetProgramVersionText(const std::string& text) {
    ui->lblProgramVersion->setText(Text(text));
}

void TFormUI::HideMiddlePanel() {
    ui->pnlMiddle->hide();
}

void TFormUI::SetRunButtonsEnabled(bool enabled) {
    ui->btnQuit->setEnabled(enabled);
    ui->btnUpdateCOM->setEnabled(enabled);
    ui->btnUpdateIP->setEnabled(enabled);
    ui->btnDiscover->setEnabled(enabled);
}

void TFormUI::SetProgress(int percent) {
    ui->pbProgress->setValue(percent);
}

void TFormUI::SetPercentText(const std::string& text) {
    ui->lblPercent->setText(Text(text));
}

void TFormUI::ProcessPendingEvents() {
    QCoreApplication::processEvents();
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
        const std::string_view suffix = DefaultImageFileSuffix();
        dlgOpenFile->setDefaultSuffix(
            QString::fromUtf8(suffix.data(), static_cast<qsizetype>(suffix.size())));
        QStringList filters;
        for (const CImageFormat& format : ImageFormats()) {
            filters.append(QString::fromStdString(ImageFileFilter(format)));
        }
        dlgOpenFile->setNameFilters(filters);
        if (!logic_.FileName().empty()) {
            dlgOpenFile->selectFile(Text(logic_.FileName()));
        }
    }
    return *dlgOpenFile;
}

std::optional<std::string> TFormUI::ChooseFile(const std::string& current) {
    QFileDialog& dialog = OpenFileDialog();
    if (!current.empty()) {
        dialog.selectFile(Text(current));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> TFormUI::RunDiscoveryDialog() {
    TFormDiscoverLantronix dialog(this, discoverySourceFactory(), prompts_);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.SelectedIP();
}

void TFormUI::ShowAddressProblems() {
    QStringList problems;
    const std::string address = ui->edtIPAddress->text().toStdString();
    if (!IsIPv4AddressText(address)) {
        problems << QStringLiteral("IP address: four numbers from 0 to 255");
    } else if (NoDeviceAddressReason(address)) {
        // 0.0.0.0, the field's first text, among them: the run's message says why.
        problems << QStringLiteral("IP address: the interface's, or Discover");
    }
    if (!IsTcpPortText(ui->edtPort->text().toStdString())) {
        problems << QStringLiteral("Port: a number from 1 to 65535");
    }
    ui->lblAddressProblem->setText(problems.join(QLatin1Char('\n')));
}
