/*
 * Builds the Change Password window with three masked fields and an apply-to-all box, all seeded
 * from the start state. state() copies the start state and replaces the three passwords and the
 * checkbox value. accept() passes that state to the OK rule and, on refusal, keeps the window open
 * with the offending field selected.
 */
#include "config/ui/PasswordDialog.h"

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

PasswordDialog::PasswordDialog(const State& start, commands::Form<State>::OkRule ok,
                               QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), start_(start), old_(new QLineEdit(this)),
      new_(new QLineEdit(this)), verified_(new QLineEdit(this)),
      applyToAll_(new QCheckBox(T(res::kApplyToAllSelected), this)) {
    setWindowTitle(T(res::kPasswordTitle));
    auto* text = new QLabel(QString::fromStdString(start.text), this);
    text->setWordWrap(true);
    // All three fields mask their input, including the old password, which starts with whatever
    // text the start state holds.
    for (QLineEdit* field : {old_, new_, verified_}) {
        field->setEchoMode(QLineEdit::Password);
    }
    old_->setText(QString::fromStdString(start.oldPassword));
    new_->setText(QString::fromStdString(start.newPassword));
    verified_->setText(QString::fromStdString(start.verifiedPassword));
    applyToAll_->setChecked(start.applyToAll);
    applyToAll_->setEnabled(start.applyToAllEnabled);

    auto* fields = new QFormLayout;
    fields->addRow(T(res::kOldPasswordLabel), old_);
    fields->addRow(T(res::kNewPasswordLabel), new_);
    fields->addRow(T(res::kVerifiedPasswordLabel), verified_);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(T(res::kButtonPlainOk), QDialogButtonBox::AcceptRole);
    ok_->setDefault(true);
    buttons->addButton(T(res::kButtonCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(fields);
    layout->addWidget(applyToAll_);
    layout->addWidget(buttons);
    // Focus starts on the new password rather than the old one.
    new_->setFocus();
}

PasswordDialog::State PasswordDialog::state() const {
    State state = start_;
    state.oldPassword = old_->text().toStdString();
    state.newPassword = new_->text().toStdString();
    state.verifiedPassword = verified_->text().toStdString();
    state.applyToAll = applyToAll_->isChecked();
    return state;
}

void PasswordDialog::accept() {
    const commands::OkVerdict verdict = rule_(state());
    if (!verdict.accepted) {
        // The verified and old codes map to their own fields; any other code, including an unknown
        // one, falls to the new password.
        QLineEdit* field = verdict.focusField == State::kVerifiedField ? verified_
                           : verdict.focusField == State::kOldField    ? old_
                                                                       : new_;
        field->setFocus();
        // Selecting the text lets retyping replace it, and returning without QDialog::accept keeps
        // the window open.
        field->selectAll();
        return;
    }
    QDialog::accept();
}

} // namespace config::ui
