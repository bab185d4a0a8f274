#pragma once
// "Add a Device": the address, mask, gateway and model name of a device that does not answer
// searches.

#include "commands/ManualEntry.h"

#include <QDialog>

class QLineEdit;

namespace config::ui {

class AddDeviceDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::AddDeviceFormState;
    AddDeviceDialog(const State& start, commands::Form<State>::OkRule ok,
                    QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QLineEdit* addressField() const { return address_; }
    QLineEdit* netmaskField() const { return netmask_; }
    QLineEdit* gatewayField() const { return gateway_; }
    QLineEdit* modelField() const { return model_; }

private:
    commands::Form<State>::OkRule rule_;
    QLineEdit* address_;
    QLineEdit* netmask_;
    QLineEdit* gateway_;
    QLineEdit* model_;
};

} // namespace config::ui
