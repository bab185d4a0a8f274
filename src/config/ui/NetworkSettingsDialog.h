#pragma once
// "Network Setting": a device's address, mask, gateway, DHCP and host name, and for the
// dual-address model a second address.

#include "commands/NetworkCommand.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace config::ui {

class NetworkSettingsDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::NetworkFormState;
    NetworkSettingsDialog(const State& start, commands::Form<State>::OkRule ok,
                          QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QLineEdit* addressField() const { return address_; }
    QLineEdit* netmaskField() const { return netmask_; }
    QLineEdit* gatewayField() const { return gateway_; }
    QCheckBox* dhcpBox() const { return dhcp_; }
    QLineEdit* hostNameField() const { return hostName_; }
    QLineEdit* address2Field() const { return address2_; } // null in the single-address template

private:
    void UpdateControls();

    commands::Form<State>::OkRule rule_;
    State start_;
    QLineEdit* address_;
    QLineEdit* netmask_;
    QLineEdit* gateway_;
    QCheckBox* dhcp_;
    QLineEdit* hostName_;
    QLineEdit* address2_ = nullptr;
};

} // namespace config::ui
