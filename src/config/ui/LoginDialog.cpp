/*
 * Builds the Login or Authorize window from a LoginFormState and hands the edited state to the OK
 * rule before closing. The constructor fills the widgets from the start state. state() copies that
 * start state and overwrites only the user name, password and apply-to-all flag, so fields the
 * window never shows pass through unchanged. accept() asks the rule for a verdict and either
 * closes or leaves the window open with the named field focused.
 */
#include "config/ui/LoginDialog.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace config::ui {

using inventory::ui::T;

LoginDialog::LoginDialog(const State& start, commands::Form<State>::OkRule ok, QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), start_(start), userName_(new QLineEdit(this)),
      password_(new QLineEdit(this)),
      applyToAll_(new QCheckBox(T(res::kApplyToAllSelected), this)) {
    // One flag picks the title, the prompt and the OK caption, so the two modes differ only in
    // their text.
    const bool authorize = start.mode == State::Mode::Authorize;
    setWindowTitle(T(authorize ? res::kAuthorizeTitle : res::kLoginTitle));

    auto* prompt = new QLabel(T(authorize ? res::kAuthorizePrompt : res::kLoginPrompt), this);
    prompt->setWordWrap(true);
    userName_->setText(QString::fromStdString(start.userName));
    // The user name is shown but disabled; its text still goes back through state().
    userName_->setEnabled(false);
    password_->setEchoMode(QLineEdit::Password);
    password_->setText(QString::fromStdString(start.password));
    applyToAll_->setChecked(start.applyToAll);
    applyToAll_->setEnabled(start.applyToAllEnabled);

    auto* fields = new QFormLayout;
    fields->addRow(T(res::kLoginDevice), new QLabel(QString::fromStdString(start.device), this));
    fields->addRow(T(res::kLoginUserName), userName_);
    fields->addRow(T(res::kLoginPassword), password_);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(T(authorize ? res::kAuthorizeButton : res::kLoginButton),
                             QDialogButtonBox::AcceptRole);
    ok_->setDefault(true);
    buttons->addButton(T(res::kButtonCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addLayout(fields);
    layout->addWidget(applyToAll_);
    layout->addWidget(buttons);
    password_->setFocus();
}

LoginDialog::State LoginDialog::state() const {
    State state = start_;
    state.userName = userName_->text().toStdString();
    state.password = password_->text().toStdString();
    state.applyToAll = applyToAll_->isChecked();
    return state;
}

void LoginDialog::accept() {
    const commands::OkVerdict verdict = rule_(state());
    if (!verdict.accepted) {
        // Only the user-name code picks that field, and any other focus code lands on the
        // password. Selecting the text lets the next keystroke replace it. Returning here skips
        // QDialog::accept, so the window stays open.
        QLineEdit* field = verdict.focusField == State::kUserNameField ? userName_ : password_;
        field->setFocus();
        field->selectAll();
        return;
    }
    QDialog::accept();
}

} // namespace config::ui
