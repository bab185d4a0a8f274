/*
 * Edits a device's network form: address, mask, gateway, an optional second address, the DHCP flag
 * and the host name. The constructor fills the fields from the start state and wires the DHCP box
 * to UpdateControls, which greys out the address fields while DHCP is on. state() rebuilds the
 * form state from the widgets on top of the start state. accept() gives that state to the OK rule
 * and closes only on acceptance.
 */
#include "config/ui/NetworkSettingsDialog.h"

#include "config/ui/AddressControl.h"

#include "inventory/ui/BroadcastSearchDialog.h"
#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace config::ui {
namespace {

using inventory::ui::T;

} // namespace

NetworkSettingsDialog::NetworkSettingsDialog(const State& start, commands::Form<State>::OkRule ok,
                                             QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), start_(start),
      address_(AddressField(this, start.address)), netmask_(AddressField(this, start.netmask)),
      gateway_(AddressField(this, start.gateway)),
      dhcp_(new QCheckBox(T(res::kNetworkDhcpLabel), this)), hostName_(new QLineEdit(this)) {
    setWindowTitle(T(res::kNetworkTitle));
    auto* intro = new QLabel(QString::fromStdString(start.intro), this);
    intro->setWordWrap(true);
    dhcp_->setChecked(start.dhcp);
    hostName_->setText(QString::fromStdString(start.hostName));

    auto* fields = new QFormLayout;
    fields->addRow(T(res::kNetworkIpLabel), address_);
    fields->addRow(T(res::kNetworkMaskLabel), netmask_);
    fields->addRow(T(res::kNetworkGatewayLabel), gateway_);
    // The second address field exists only for dual-address devices; otherwise address2_ stays
    // null, and each later use checks for that.
    if (start.dualAddress) {
        address2_ = new QLineEdit(this);
        inventory::ui::MakeAddressField(address2_);
        if (start.address2) {
            address2_->setText(QString::fromStdString(platform::FormatIpv4(*start.address2)));
        }
        fields->addRow(T(res::kNetworkIp2Label), address2_);
    }
    fields->addRow(QString(), dhcp_);
    fields->addRow(T(res::kNetworkHostLabel), hostName_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(fields);
    layout->addWidget(inventory::ui::OkCancelButtons(this));
    connect(dhcp_, &QCheckBox::toggled, this, &NetworkSettingsDialog::UpdateControls);
    // Called once by hand because setChecked above ran before the connection was made, so the
    // initial DHCP value would not otherwise disable the fields.
    UpdateControls();
}

void NetworkSettingsDialog::UpdateControls() {
    const bool manual = !dhcp_->isChecked();
    // The host name is not in this list, so it stays editable while DHCP is on.
    for (QLineEdit* field : {address_, netmask_, gateway_, address2_}) {
        if (field) {
            field->setEnabled(manual);
        }
    }
}

NetworkSettingsDialog::State NetworkSettingsDialog::state() const {
    State state = start_;
    state.address = AddressOf(address_);
    state.netmask = AddressOf(netmask_);
    state.gateway = AddressOf(gateway_);
    state.dhcp = dhcp_->isChecked();
    state.hostName = hostName_->text().toStdString();
    // A blank or whitespace-only second address becomes an empty optional instead of a parsed
    // address. The reset comes first so that a start value never carries through.
    state.address2.reset();
    if (address2_ && !address2_->text().trimmed().isEmpty()) {
        state.address2 = AddressOf(address2_);
    }
    return state;
}

void NetworkSettingsDialog::accept() {
    const commands::OkVerdict verdict = rule_(state());
    if (!verdict.accepted) {
        // Only the host-name code focuses that field; every other code, such as one about the
        // mask, goes to the first address field.
        QLineEdit* field = verdict.focusField == State::kHostNameField ? hostName_ : address_;
        field->setFocus();
        field->selectAll();
        return;
    }
    QDialog::accept();
}

} // namespace config::ui
