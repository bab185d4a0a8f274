#pragma once
// "Login" and "Authorize": the device, its user name (never edited), the password and, with
// several rows selected, "Apply for all selected devices".

#include "commands/Authorize.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace config::ui {

class LoginDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::LoginFormState;
    LoginDialog(const State& start, commands::Form<State>::OkRule ok, QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QLineEdit* userNameField() const { return userName_; }
    QLineEdit* passwordField() const { return password_; }
    QCheckBox* applyToAllBox() const { return applyToAll_; }
    QPushButton* okButton() const { return ok_; }

private:
    commands::Form<State>::OkRule rule_;
    State start_;
    QLineEdit* userName_;
    QLineEdit* password_;
    QCheckBox* applyToAll_;
    QPushButton* ok_;
};

} // namespace config::ui
