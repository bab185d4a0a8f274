/*
 * Shows the Logout question taken from the start state, with an apply-to-all box, and closes only
 * when the OK rule accepts. state() copies the start state and overwrites just the checkbox value,
 * so the rule sees the question text and flags as they came in.
 */
#include "config/ui/LogoutDialog.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace config::ui {

using inventory::ui::T;

LogoutDialog::LogoutDialog(const State& start, commands::Form<State>::OkRule ok, QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), start_(start),
      applyToAll_(new QCheckBox(T(res::kApplyToAllSelected), this)) {
    setWindowTitle(T(res::kLogoutTitle));
    auto* question = new QLabel(QString::fromStdString(start.text), this);
    question->setWordWrap(true);
    applyToAll_->setChecked(start.applyToAll);
    // Whether the box can be changed comes from the caller's start state, not from this window.
    applyToAll_->setEnabled(start.applyToAllEnabled);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(T(res::kLogoutButton), QDialogButtonBox::AcceptRole);
    ok_->setDefault(true);
    buttons->addButton(T(res::kButtonCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(question);
    layout->addWidget(applyToAll_);
    layout->addWidget(buttons);
}

LogoutDialog::State LogoutDialog::state() const {
    State state = start_;
    state.applyToAll = applyToAll_->isChecked();
    return state;
}

void LogoutDialog::accept() {
    // A refused verdict simply leaves the window open; this method shows no message and moves no
    // focus.
    if (rule_(state()).accepted) {
        QDialog::accept();
    }
}

} // namespace config::ui
