/*
 * Qt dialog that collects the address, mask, gateway and model name of a device added by hand. On
 * OK, accept builds a State from the four fields and passes it to the OkRule given at
 * construction. If the rule refuses it, the dialog stays open with the address field focused and
 * selected.
 */
#include "config/ui/AddDeviceDialog.h"

#include "config/ui/AddressControl.h"
#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace config::ui {

using inventory::ui::T;

AddDeviceDialog::AddDeviceDialog(const State& start, commands::Form<State>::OkRule ok,
                                 QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), address_(AddressField(this, start.address)),
      netmask_(AddressField(this, start.netmask)), gateway_(AddressField(this, start.gateway)),
      model_(new QLineEdit(QString::fromStdString(start.modelName), this)) {
    setWindowTitle(T(res::kAddDeviceTitle));
    // The model name is limited to kAddedModelMax characters as it is typed.
    model_->setMaxLength(static_cast<int>(commands::kAddedModelMax));
    auto* fields = new QFormLayout;
    fields->addRow(T(res::kNetworkIpLabel), address_);
    fields->addRow(T(res::kNetworkMaskLabel), netmask_);
    fields->addRow(T(res::kNetworkGatewayLabel), gateway_);
    fields->addRow(T(res::kAddDeviceModelLabel), model_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(inventory::ui::OkCancelButtons(this));
}

AddDeviceDialog::State AddDeviceDialog::state() const {
    return State{AddressOf(address_), AddressOf(netmask_), AddressOf(gateway_),
                 model_->text().toStdString()};
}

void AddDeviceDialog::accept() {
    // A refused state does not close the dialog, and QDialog::accept is reached only when the rule
    // accepts.
    if (!rule_(state()).accepted) {
        address_->setFocus();
        address_->selectAll();
        return;
    }
    QDialog::accept();
}

} // namespace config::ui
