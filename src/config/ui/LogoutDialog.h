#pragma once
// "Logout": the question with the device and, with several rows selected, "Apply for all
// selected devices".

#include "commands/Auth.h"

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace config::ui {

class LogoutDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::LogoutFormState;
    LogoutDialog(const State& start, commands::Form<State>::OkRule ok, QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QCheckBox* applyToAllBox() const { return applyToAll_; }
    QPushButton* okButton() const { return ok_; }

private:
    commands::Form<State>::OkRule rule_;
    State start_;
    QCheckBox* applyToAll_;
    QPushButton* ok_;
};

} // namespace config::ui
