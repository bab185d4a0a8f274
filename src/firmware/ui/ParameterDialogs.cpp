/*
 * Builds the parameter download windows. There is a file dialog and an FTP log-in form, and both
 * check their state with the given OkRule before closing. There is also a modeless notice, shown
 * while an upload blocks. Each form starts from the state it was given and overwrites only the
 * fields it edits.
 */
#include "firmware/ui/ParameterDialogs.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace firmware::ui {

using inventory::ui::T;

ParameterDownloadDialog::ParameterDownloadDialog(const State& start,
                                                 commands::Form<State>::OkRule ok, QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), start_(start),
      path_(new QLineEdit(QString::fromStdString(start.path), this)),
      browse_(new QPushButton(QStringLiteral("..."), this)) {
    setWindowTitle(T(res::kParameterFormTitle));
    auto* intro = new QLabel(QString::fromStdString(start.intro), this);
    intro->setWordWrap(true);
    path_->setMinimumWidth(360);
    // The browse button is just wide enough for four dots plus 16 pixels.
    browse_->setFixedWidth(browse_->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    connect(browse_, &QPushButton::clicked, this, &ParameterDownloadDialog::Browse);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(T(res::kParameterFileLabel), this));
    row->addWidget(path_, 1);
    row->addWidget(browse_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(row);
    layout->addWidget(inventory::ui::OkCancelButtons(this));
    path_->setFocus();
}

void ParameterDownloadDialog::Browse() {
    QString start = path_->text();
    // A path ending in a slash gets ".par" appended, so the file dialog opens in that folder with
    // that suggestion. Cancelling keeps the field as it was.
    if (start.endsWith(QLatin1Char('/'))) {
        start += QStringLiteral(".par");
    }
    const QString chosen =
        QFileDialog::getOpenFileName(this, windowTitle(), start, T(res::kParameterFileFilter));
    if (!chosen.isEmpty()) {
        path_->setText(chosen);
    }
}

ParameterDownloadDialog::State ParameterDownloadDialog::state() const {
    State state = start_;
    state.path = path_->text().toStdString();
    return state;
}

void ParameterDownloadDialog::accept() {
    // Any refusal refocuses and selects the single path field; the verdict's focus field is not
    // read.
    if (rule_(state()).accepted) {
        QDialog::accept();
        return;
    }
    path_->setFocus();
    path_->selectAll();
}

FtpAuthorizeDialog::FtpAuthorizeDialog(const State& start, commands::Form<State>::OkRule ok,
                                       QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), start_(start),
      userName_(new QLineEdit(QString::fromStdString(start.userName), this)),
      password_(new QLineEdit(QString::fromStdString(start.password), this)) {
    setWindowTitle(T(res::kAuthorizeTitle));
    auto* prompt = new QLabel(T(res::kAuthorizePrompt), this);
    prompt->setWordWrap(true);
    password_->setEchoMode(QLineEdit::Password);

    auto* fields = new QFormLayout;
    fields->addRow(T(res::kLoginDevice), new QLabel(QString::fromStdString(start.device), this));
    fields->addRow(T(res::kLoginUserName), userName_);
    fields->addRow(T(res::kLoginPassword), password_);

    // The accept-role button carries the Authorize label and is the default, so Enter goes through
    // accept() and the OkRule.
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(T(res::kAuthorizeButton), QDialogButtonBox::AcceptRole);
    ok_->setDefault(true);
    buttons->addButton(T(res::kButtonCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    (start.userName.empty() ? userName_ : password_)->setFocus();
}

FtpAuthorizeDialog::State FtpAuthorizeDialog::state() const {
    State state = start_;
    state.userName = userName_->text().toStdString();
    state.password = password_->text().toStdString();
    return state;
}

void FtpAuthorizeDialog::accept() {
    const commands::OkVerdict verdict = rule_(state());
    if (verdict.accepted) {
        QDialog::accept();
        return;
    }
    // A refusal naming any field other than the user name puts the focus on the password.
    QLineEdit* field = verdict.focusField == State::kUserNameField ? userName_ : password_;
    field->setFocus();
    field->selectAll();
}

// CustomizeWindowHint without a title hint leaves the notice without a title bar. setModal(false)
// keeps it from blocking input elsewhere.
ParameterWaitingNotice::ParameterWaitingNotice(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint), mainWindow_(mainWindow),
      text_(new QLabel(this)) {
    setModal(false);
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    text_->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->addWidget(text_);
}

void ParameterWaitingNotice::Open(const std::string& text) {
    text_->setText(QString::fromStdString(text));
    // The size is fitted to the new text before centring, so rect() already has its final size
    // when the notice is moved.
    adjustSize();
    // The notice is centred over the main window's frame when that window is visible, and
    // otherwise over the available area of the notice's screen.
    const QRect over = mainWindow_ != nullptr && mainWindow_->isVisible()
                           ? mainWindow_->frameGeometry()
                           : screen()->availableGeometry();
    move(over.center() - rect().center());
    show();
    raise();
    activateWindow();
    // busy_ keeps repeated Open calls from pushing the wait cursor more than once, since each
    // override needs its own restore. Close restores it once.
    if (!busy_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        busy_ = true;
    }
    // The upload blocks: paint the notice first.
    QApplication::processEvents();
}

void ParameterWaitingNotice::Close() {
    if (busy_) {
        QApplication::restoreOverrideCursor();
        busy_ = false;
    }
    hide();
}

} // namespace firmware::ui
