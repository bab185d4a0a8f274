#pragma once
// "Change Password": the old password (eight spaces until typed over), the new one twice and,
// with several rows selected, "Apply for all selected devices".

#include "commands/Auth.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace config::ui {

class PasswordDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::PasswordFormState;
    PasswordDialog(const State& start, commands::Form<State>::OkRule ok, QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QLineEdit* oldField() const { return old_; }
    QLineEdit* newField() const { return new_; }
    QLineEdit* verifiedField() const { return verified_; }
    QCheckBox* applyToAllBox() const { return applyToAll_; }
    QPushButton* okButton() const { return ok_; }

private:
    commands::Form<State>::OkRule rule_;
    State start_;
    QLineEdit* old_;
    QLineEdit* new_;
    QLineEdit* verified_;
    QCheckBox* applyToAll_;
    QPushButton* ok_;
};

} // namespace config::ui
