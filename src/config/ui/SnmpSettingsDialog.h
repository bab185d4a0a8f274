#pragma once
// "SNMP Setting": a device's SNMP name, location and contact, and whether they go to every
// selected device.

#include "commands/SettingsCommands.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace config::ui {

class SnmpSettingsDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::SnmpFormState;
    SnmpSettingsDialog(const State& start, commands::Form<State>::OkRule ok,
                       QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QLineEdit* nameField() const { return name_; }
    QLineEdit* locationField() const { return location_; }
    QLineEdit* contactField() const { return contact_; }
    QCheckBox* applyToAllBox() const { return applyToAll_; }

private:
    commands::Form<State>::OkRule rule_;
    State start_;
    QLineEdit* name_;
    QLineEdit* location_;
    QLineEdit* contact_;
    QCheckBox* applyToAll_;
};

} // namespace config::ui
