/*
 * Shows the two erase windows. The confirm dialog makes Quit the default and closes on Continue
 * only when the command's rule accepts. The wait dialog polls a clock on a timer, steps a progress
 * bar and enables OK once the wait allows closing. Until then, Esc, OK, done and the window's
 * close event are all refused.
 */
#include "config/ui/EraseDialogs.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace config::ui {

using inventory::ui::T;

namespace {

// Catalogue texts keep the devices' "\r\n" line breaks; a label wants "\n".
QString Lines(int id) {
    // Converts every "\r\n" in the catalogue text to "\n".
    return T(id).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QLabel* WrappedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The start state is not used; state() supplies what the rule checks.
EraseConfirmDialog::EraseConfirmDialog(const State&, commands::Form<State>::OkRule ok,
                                       QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)) {
    setWindowTitle(T(res::kEraseTitle));
    auto* buttons = new QDialogButtonBox(this);
    continue_ = buttons->addButton(T(res::kEraseContinue), QDialogButtonBox::AcceptRole);
    // Quit is the default button, so Enter declines the erase.
    buttons->addButton(T(res::kEraseQuit), QDialogButtonBox::RejectRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(WrappedLabel(Lines(res::kEraseWarning), this));
    layout->addWidget(WrappedLabel(Lines(res::kEraseNote), this));
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

void EraseConfirmDialog::accept() {
    // A refused rule leaves the dialog open.
    if (rule_(state()).accepted) {
        QDialog::accept();
    }
}

EraseWaitDialog::EraseWaitDialog(const commands::EraseWait& wait, const platform::TickClock& clock,
                                 QWidget* parent)
    : QDialog(parent), wait_(wait), clock_(clock), bar_(new QProgressBar(this)),
      timer_(new QTimer(this)) {
    setWindowTitle(T(res::kErasingTitle));
    // No close button in the title bar: the window ends only through "OK" after the last step.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Each tick moves the bar one step, from 0 to kSteps.
    bar_->setRange(0, commands::EraseWait::kSteps);
    bar_->setTextVisible(true);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(T(res::kButtonOk), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(WrappedLabel(T(res::kErasingText), this));
    layout->addWidget(bar_);
    layout->addWidget(buttons);
    setMinimumWidth(360);

    connect(timer_, &QTimer::timeout, this, &EraseWaitDialog::Refresh);
    // The timer polls once per step, and the first Refresh runs at once so the bar is right before
    // the first tick.
    timer_->start(static_cast<int>(commands::EraseWait::kStepMilliseconds));
    Refresh();
}

void EraseWaitDialog::Refresh() {
    const int step = wait_.StepAt(clock_.Now());
    bar_->setValue(step);
    bar_->setFormat(QString::fromStdString(commands::EraseWait::StepText(step)));
    // Once closing is allowed the timer stops and OK becomes the default, focused button.
    const bool done = CanClose();
    ok_->setEnabled(done);
    if (done) {
        timer_->stop();
        ok_->setDefault(true);
        ok_->setFocus();
    }
}

bool EraseWaitDialog::CanClose() const {
    return wait_.CanCloseAt(clock_.Now());
}

void EraseWaitDialog::reject() {
    // Esc does nothing while the device erases.
    if (CanClose()) {
        QDialog::reject();
    }
}

// QDialog::accept ends through done, so this gate also holds back OK until the wait allows
// closing.
void EraseWaitDialog::done(int result) {
    if (CanClose()) {
        QDialog::done(result);
    }
}

void EraseWaitDialog::closeEvent(QCloseEvent* event) {
    if (CanClose()) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

void EraseWaitWindow::Show(const commands::EraseWait& wait, const platform::TickClock& clock) {
    // Runs the wait dialog through exec_, parented to parent_.
    EraseWaitDialog dialog(wait, clock, parent_);
    exec_(dialog);
}

} // namespace config::ui
