#include "app/qt/form_discover_lantronix.h"

#include "app/qt/user_prompts.h"
#include "ui_form_discover_lantronix.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <future>

TFormDiscoverLantronix::TFormDiscoverLantronix(QWidget* owner, std::unique_ptr<IDiscoverySource> source,
                                               IUserPrompts& prompts)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TFormDiscoverLantronix>()), prompts_(prompts),
      logic_(static_cast<IDiscoveryDialogView&>(*this), std::move(source)) {
    ui->setupUi(this);
    // The white top panel gets its colour from its palette: a style sheet there would also give the text
    // inside it a font of the style sheet's own.
    QPalette topPalette = ui->pnlTop->palette();
    topPalette.setColor(QPalette::Window, Qt::white);
    ui->pnlTop->setPalette(topPalette);
    connect(ui->btnDiscover, &QPushButton::clicked, this, &TFormDiscoverLantronix::btnDiscoverClick);
    connect(ui->btnOK, &QPushButton::clicked, this, &TFormDiscoverLantronix::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TFormDiscoverLantronix::btnCancelClick);
    connect(ui->lstBox, &QListWidget::itemSelectionChanged, this, &TFormDiscoverLantronix::lstBoxClick);
    connect(ui->lstBox, &QListWidget::itemDoubleClicked, this, &TFormDiscoverLantronix::lstBoxDblClick);
    logic_.FormCreate();
}

TFormDiscoverLantronix::~TFormDiscoverLantronix() = default;

namespace {

// Ends the waiting event loop however the run ends. The quit is queued, so it also ends a loop that starts
// only after the run is over.
class CQuitWhenDone {
public:
    explicit CQuitWhenDone(QEventLoop& loop) : loop_(loop) {}
    ~CQuitWhenDone() { QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection); }
    CQuitWhenDone(const CQuitWhenDone&) = delete;
    CQuitWhenDone& operator=(const CQuitWhenDone&) = delete;

private:
    QEventLoop& loop_;
};

} // namespace

void TFormDiscoverLantronix::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    showing_ = true;
    logic_.FormShow();
    showing_ = false;
}

void TFormDiscoverLantronix::keyPressEvent(QKeyEvent* event) {
    // The dialog has no cancel button: only a click on Cancel (or OK) ends it, never the Escape key.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormDiscoverLantronix::ShowLines(const std::vector<std::string>& lines) {
    ui->lstBox->clear();
    for (const std::string& line : lines) {
        ui->lstBox->addItem(QString::fromStdString(line));
    }
}

std::optional<std::size_t> TFormDiscoverLantronix::SelectedLine() const {
    const auto selected = ui->lstBox->selectedItems();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(ui->lstBox->row(selected.front()));
}

void TFormDiscoverLantronix::SetOKEnabled(bool enabled) {
    ui->btnOK->setEnabled(enabled);
}

void TFormDiscoverLantronix::WaitForDiscovery(const std::function<void()>& discovery) {
    // The first run comes while the dialog is being shown, before its window is on the screen, and holds
    // this thread as it always did (within the run's limit).
    if (showing_) {
        discovery();
        return;
    }
    // Later ones wait on a thread of their own and leave this one free to paint. Input waits until the run
    // is over, as it would while this thread was busy.
    QEventLoop waiting;
    auto run = std::async(std::launch::async, [&discovery, &waiting] {
        const CQuitWhenDone quit(waiting);
        discovery();
    });
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
    run.get();
}

void TFormDiscoverLantronix::ShowMessage(const std::string& text) {
    prompts_.ShowMessage(QString::fromStdString(text));
}

void TFormDiscoverLantronix::CloseDialog(bool accepted) {
    if (accepted) {
        accept();
    } else {
        reject();
    }
}
