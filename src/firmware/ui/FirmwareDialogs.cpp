/*
 * Builds the firmware download windows and the helpers that let a download run on a worker thread.
 * DownloadFromDiskDialog edits a FirmwareFormState and asks the OkRule on OK; when the rule
 * refuses, the dialog stays open with the focus on the named path field. RunOffUiThread keeps the
 * UI thread's event loop running while a job works, and OnUiThread carries a call back to that
 * thread and waits for it. DownloadProgressWindow queues its widget changes to its own thread, and
 * Cancel or Esc only set a flag that the worker polls.
 */
#include "firmware/ui/FirmwareDialogs.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>

#include <thread>

namespace firmware::ui {

using inventory::ui::T;

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

DownloadFromDiskDialog::DownloadFromDiskDialog(const State& start, commands::Form<State>::OkRule ok,
                                               QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), start_(start),
      kernel_(new QRadioButton(T(res::kDownloadKernelChoice), this)),
      ap_(new QRadioButton(T(res::kDownloadApChoice), this)),
      kernelPath_(new QLineEdit(Q(start.kernelPath), this)),
      apPath_(new QLineEdit(Q(start.apPath), this)),
      applyToAll_(new QCheckBox(T(res::kDownloadApplyToAll), this)),
      report_(new QCheckBox(T(res::kDownloadPopUpReport), this)) {
    setWindowTitle(T(res::kDownloadFromDiskTitle));
    auto* intro = new QLabel(Q(start.intro), this);
    intro->setWordWrap(true);
    auto* versions =
        new QLabel(T(res::kDownloadCurrentKernel) + QStringLiteral(" ") + Q(start.kernelVersion) +
                       QStringLiteral("\n") + T(res::kDownloadCurrentAp) + QStringLiteral(" ") +
                       Q(start.apVersion),
                   this);
    auto* grid = new QGridLayout;
    const auto browseFor = [this](QLineEdit* field) {
        auto* button = new QPushButton(T(res::kDownloadBrowse), this);
        connect(button, &QPushButton::clicked, this, [this, field] { Browse(field); });
        return button;
    };
    grid->addWidget(kernel_, 0, 0);
    grid->addWidget(kernelPath_, 0, 1);
    grid->addWidget(browseFor(kernelPath_), 0, 2);
    grid->addWidget(ap_, 1, 0);
    grid->addWidget(apPath_, 1, 1);
    grid->addWidget(browseFor(apPath_), 1, 2);
    grid->setColumnMinimumWidth(1, 320);
    (start.kernelChosen ? kernel_ : ap_)->setChecked(true);
    applyToAll_->setEnabled(start.applyToAllEnabled);
    // Apply-to-all starts checked only when it is also enabled.
    applyToAll_->setChecked(start.applyToAll && start.applyToAllEnabled);
    report_->setChecked(start.popUpReport);
    connect(kernel_, &QRadioButton::toggled, this, &DownloadFromDiskDialog::UpdateEnabling);
    connect(applyToAll_, &QCheckBox::toggled, this, &DownloadFromDiskDialog::UpdateEnabling);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(versions);
    layout->addLayout(grid);
    layout->addWidget(applyToAll_);
    layout->addWidget(report_);
    layout->addWidget(inventory::ui::OkCancelButtons(this));
    // Runs once here so the path fields and the report box match the starting choices before any
    // toggle.
    UpdateEnabling();
    (start.kernelChosen ? kernelPath_ : apPath_)->setFocus();
}

void DownloadFromDiskDialog::UpdateEnabling() {
    kernelPath_->setEnabled(kernel_->isChecked());
    apPath_->setEnabled(ap_->isChecked());
    // "Pop up report dialog" goes only with "Apply for all selected devices have same model".
    report_->setEnabled(applyToAll_->isChecked());
    // Unchecking apply-to-all also clears the report box, so state() never returns a report
    // without apply-to-all.
    if (!applyToAll_->isChecked()) {
        report_->setChecked(false);
    }
}

void DownloadFromDiskDialog::Browse(QLineEdit* field) {
    QString start = field->text();
    // A path ending in a slash names a folder. Adding "image.hex" opens the file dialog in that
    // folder with a suggested name. A cancelled dialog returns empty text and leaves the field
    // unchanged.
    if (start.endsWith(QLatin1Char('/'))) {
        start += QStringLiteral("image.hex");
    }
    const QString chosen =
        QFileDialog::getOpenFileName(this, windowTitle(), start, T(res::kDownloadFileFilter));
    if (!chosen.isEmpty()) {
        field->setText(chosen);
    }
}

DownloadFromDiskDialog::State DownloadFromDiskDialog::state() const {
    // Starts from the opening state, so fields the dialog does not edit, such as the intro and the
    // versions, pass through unchanged.
    State state = start_;
    state.kernelChosen = kernel_->isChecked();
    state.kernelPath = kernelPath_->text().toStdString();
    state.apPath = apPath_->text().toStdString();
    state.applyToAll = applyToAll_->isChecked();
    state.popUpReport = report_->isChecked();
    return state;
}

void DownloadFromDiskDialog::accept() {
    const commands::OkVerdict verdict = rule_(state());
    if (verdict.accepted) {
        QDialog::accept();
        return;
    }
    // Any focusField other than the kernel field puts the focus on the AP path, whose text is then
    // selected.
    QLineEdit* field = verdict.focusField == commands::kFirmwareKernelField ? kernelPath_ : apPath_;
    field->setFocus();
    field->selectAll();
}

// The job runs on a new thread while this thread spins a local loop. The worker queues quit to the
// loop's thread, so the quit takes effect even if it was posted before exec started. exec is
// skipped when the job has already ended. join waits for the thread, so the job reference stays
// valid throughout.
void RunOffUiThread(const std::function<void()>& job) {
    QEventLoop loop;
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        job();
        ended = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!ended) {
        loop.exec();
    }
    worker.join();
}

void OnUiThread(QObject* context, const std::function<void()>& call) {
    // The direct call matters here: a blocking queued call to an object on the caller's own thread
    // would wait for itself forever.
    if (context == nullptr || QThread::currentThread() == context->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(context, call, Qt::BlockingQueuedConnection);
}

DownloadProgressWindow::DownloadProgressWindow(QWidget* mainWindow)
    : QDialog(mainWindow), mainWindow_(mainWindow), caption_(new QLabel(this)),
      status_(new QLabel(this)), bar_(new QProgressBar(this)),
      cancel_(new QPushButton(T(res::kButtonCancel), this)) {
    setWindowTitle(T(res::kDownloadProgressTitle));
    caption_->setWordWrap(true);
    status_->setWordWrap(true);
    status_->setMinimumHeight(status_->fontMetrics().height() * 2);
    // Cancel only sets the flag. The window stays open until the transfer calls Close.
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption_);
    layout->addWidget(bar_);
    layout->addWidget(status_);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    setMinimumWidth(480);
}

bool DownloadProgressWindow::OnWindowThread() const {
    return QThread::currentThread() == thread();
}

void DownloadProgressWindow::InWindow(std::function<void()> change) {
    if (OnWindowThread()) {
        change();
    } else {
        // From a worker, the change is queued without waiting, so progress calls never block the
        // transfer.
        QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
    }
}

void DownloadProgressWindow::HoldMainWindow(bool hold) {
    held_ = hold;
    if (mainWindow_ != nullptr) {
        // The main window is enabled only when it is not held and this window is hidden.
        mainWindow_->setEnabled(!hold && isHidden());
    }
    setEnabled(true); // a child of the main window stays usable
}

void DownloadProgressWindow::Open() {
    // The flag is reset before the window shows, so a Cancel from an earlier transfer does not
    // stop this one.
    cancelled_ = false;
    InWindow([this] {
        bar_->setValue(0);
        status_->clear();
        if (mainWindow_ != nullptr) {
            mainWindow_->setEnabled(false);
        }
        setEnabled(true);
        show();
        activateWindow(); // the keyboard comes here: Esc is Cancel
    });
    if (OnWindowThread()) {
        QCoreApplication::processEvents();
    }
}

void DownloadProgressWindow::SetRange(std::uint64_t total) {
    total_ = total;
    // The bar always runs from 0 to 1000. SetPosition scales each position against total_, so
    // 64-bit counts fit the bar's int range.
    InWindow([this] { bar_->setRange(0, 1000); });
}

void DownloadProgressWindow::SetCaption(const std::string& caption) {
    InWindow([this, text = Q(caption)] { caption_->setText(text); });
}

void DownloadProgressWindow::SetStatus(const std::string& status) {
    InWindow([this, text = Q(status)] { status_->setText(text); });
    if (OnWindowThread()) {
        QCoreApplication::processEvents();
    }
}

void DownloadProgressWindow::SetPosition(std::uint64_t position) {
    const std::uint64_t total = total_;
    // The value is per mille of the total and is clamped. A total of 4000 and a position of 1000
    // give 250. A position beyond the total gives 1000. A zero total keeps the bar at 0.
    const int value = total == 0 ? 0 : static_cast<int>(std::min(position, total) * 1000 / total);
    InWindow([this, value] { bar_->setValue(value); });
}

bool DownloadProgressWindow::PollCancel() {
    if (OnWindowThread()) {
        // The window repaints and takes Cancel or Esc while the transfer runs here.
        QCoreApplication::processEvents();
    }
    return cancelled_;
}

void DownloadProgressWindow::ClearCancel() {
    cancelled_ = false;
    InWindow([this] { show(); });
}

void DownloadProgressWindow::Close() {
    InWindow([this] {
        hide();
        // A held main window stays disabled after this closes; HoldMainWindow(false) decides
        // later.
        if (mainWindow_ != nullptr && !held_) {
            mainWindow_->setEnabled(true);
        }
    });
}

void DownloadProgressWindow::reject() {
    // Esc does not close the dialog; it only flags Cancel, as the button does.
    cancelled_ = true;
}

} // namespace firmware::ui
