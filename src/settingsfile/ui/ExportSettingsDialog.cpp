/*
 * Builds the export form and turns its widgets back into an export state. The form shows read-only
 * IP and SNMP fields for what was read, a PortView of the ports with a button that rereads the
 * chosen port, the target path with a save chooser, and a save-all box that governs two exclusive
 * radio choices. The constructor fills every widget from the starting State, and state() folds the
 * widgets back into a copy of the held State. Refresh is the only method that changes the held
 * State: it writes a reread port into its port list. accept() passes state() to the command's OK
 * rule and closes the dialog only when the rule accepts.
 */
#include "settingsfile/ui/ExportSettingsDialog.h"

#include "inventory/ui/UiText.h"
#include "platform/FixedText.h"
#include "resources/StringTable.h"
#include "settingsfile/ui/PortView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace settingsfile::ui {
namespace {

using inventory::ui::T;

// Makes a read-only line edit owned by parent. The export form only displays these values, so none
// of them can be edited.
QLineEdit* Shown(QWidget* parent, const std::string& text) {
    auto* field = new QLineEdit(QString::fromStdString(text), parent);
    field->setReadOnly(true);
    return field;
}

} // namespace

// Keeps only the text before the first '|' of the catalogue's filter string. If the string holds
// no '|', section(…, 0, 0) returns the whole string.
QString AdmFilter() {
    return T(res::kAdmFilter).section(QLatin1Char('|'), 0, 0);
}

ExportSettingsDialog::ExportSettingsDialog(const State& start, commands::Form<State>::OkRule ok,
                                           QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), state_(start),
      path_(new QLineEdit(QString::fromStdString(start.path), this)),
      saveAll_(new QCheckBox(T(res::kExportSaveAll), this)),
      popup_(new QRadioButton(T(start.zeta ? res::kExportPopupZeta : res::kExportPopup), this)),
      autoNames_(new QRadioButton(T(res::kExportAutoNames), this)), ports_(new PortView(this)),
      refresh_(new QPushButton(T(res::kRefresh), this)) {
    setWindowTitle(QString::fromStdString(start.title));
    // When nothing was read, a default-constructed summary stands in. `read` then leaves the
    // address fields blank instead of formatting default addresses, while the SNMP fields show
    // whatever FieldText gives for the default values.
    const SettingsSummary summary = start.summary.value_or(SettingsSummary{});
    const bool read = start.summary.has_value();
    const auto address = [&](platform::Ipv4 a) {
        return Shown(this, read ? platform::FormatIpv4(a) : std::string());
    };
    auto* fields = new QFormLayout;
    fields->addRow(T(res::kSettingsIpLabel), address(summary.ipAddress));
    fields->addRow(T(res::kSettingsMaskLabel), address(summary.netmask));
    fields->addRow(T(res::kSettingsGatewayLabel), address(summary.gateway));
    fields->addRow(T(res::kSnmpNameLabel),
                   Shown(this, std::string(platform::FieldText(summary.snmpName))));
    fields->addRow(T(res::kSnmpLocationLabel),
                   Shown(this, std::string(platform::FieldText(summary.snmpLocation))));
    fields->addRow(T(res::kSnmpContactLabel),
                   Shown(this, std::string(platform::FieldText(summary.snmpContact))));
    // The ports come straight from the start state. The category decides how PortView lays out
    // each port's lines.
    ports_->SetPorts(start.ports, start.category);

    auto* browse = new QPushButton(QStringLiteral("..."), this);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(path_, 1);
    pathRow->addWidget(browse);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(ports_, 1);
    portRow->addWidget(refresh_, 0, Qt::AlignTop);

    // The group makes the two radio buttons exclusive. UpdateChoices reaches this same group
    // through popup_->group().
    auto* choices = new QButtonGroup(this);
    choices->addButton(popup_);
    choices->addButton(autoNames_);
    // Save-all starts checked only if the start state both asks for it and allows it, so a
    // disabled box is never shown checked.
    saveAll_->setChecked(start.saveAll && start.saveAllEnabled);
    saveAll_->setEnabled(start.saveAllEnabled);
    popup_->setChecked(start.popup);
    // If the start state sets both choices, popup wins, so at most one radio starts checked.
    autoNames_->setChecked(start.autoNames && !start.popup);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(portRow, 1);
    layout->addLayout(pathRow);
    layout->addWidget(saveAll_);
    layout->addWidget(popup_);
    layout->addWidget(autoNames_);
    layout->addWidget(inventory::ui::OkCancelButtons(this));
    setMinimumSize(520, 560);

    // If save-all is turned on while neither choice is checked, the popup choice is picked, so the
    // enabled group always has a selection. UpdateChoices then enables the choices, or clears them
    // when save-all goes off.
    connect(saveAll_, &QCheckBox::toggled, this, [this](bool on) {
        if (on && !popup_->isChecked() && !autoNames_->isChecked()) {
            popup_->setChecked(true);
        }
        UpdateChoices();
    });
    connect(browse, &QPushButton::clicked, this, &ExportSettingsDialog::Browse);
    connect(refresh_, &QPushButton::clicked, this, &ExportSettingsDialog::Refresh);
    // Refresh is offered only when the state carries a refresh callback and there is at least one
    // port to reread.
    refresh_->setEnabled(static_cast<bool>(start.refresh) && !start.ports.empty());
    // Runs once after the initial checks are set, so an unchecked save-all starts with both
    // choices cleared and disabled.
    UpdateChoices();
}

void ExportSettingsDialog::UpdateChoices() {
    const bool on = saveAll_->isChecked();
    if (!on) {
        // Cleared and disabled together.
        auto* group = popup_->group();
        // An exclusive group will not let its checked button be unchecked. Exclusivity is
        // therefore lifted while both buttons are cleared, then restored.
        group->setExclusive(false);
        popup_->setChecked(false);
        autoNames_->setChecked(false);
        group->setExclusive(true);
    }
    popup_->setEnabled(on);
    autoNames_->setEnabled(on);
}

void ExportSettingsDialog::Browse() {
    // Opens a save chooser at the current path text. The adm suffix is added to a name typed
    // without one, and overwrite confirmation stays on. If the chooser is cancelled, the path is
    // left unchanged.
    QFileDialog dialog(this, QString(), path_->text(), AdmFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("adm"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        path_->setText(dialog.selectedFiles().front());
    }
}

// Rereads the chosen port through the state's refresh callback. The record is stored both in the
// held state, where state() returns it, and in the view. Nothing happens when no port is chosen
// (chosenPort gives 0) or there is no callback. Example: with three ports and COM2 chosen, port is
// 2 and the record goes to ports[1]. The size check guards the write into the state's list.
void ExportSettingsDialog::Refresh() {
    const int port = ports_->chosenPort();
    if (port < 1 || !state_.refresh) {
        return;
    }
    auto record = state_.refresh(port);
    if (static_cast<std::size_t>(port) <= state_.ports.size()) {
        state_.ports[static_cast<std::size_t>(port - 1)] = record;
    }
    ports_->SetPort(port, record);
}

ExportSettingsDialog::State ExportSettingsDialog::state() const {
    // Starts from the held state, so values the form does not edit, such as a refreshed port list,
    // pass through unchanged.
    State state = state_;
    state.path = path_->text().toStdString();
    state.saveAll = saveAll_->isChecked();
    // The two choices are reported as true only while save-all is checked.
    state.popup = saveAll_->isChecked() && popup_->isChecked();
    state.autoNames = saveAll_->isChecked() && autoNames_->isChecked();
    return state;
}

void ExportSettingsDialog::accept() {
    // If the rule refuses, the dialog stays open and the path text is focused and fully selected
    // so it can be retyped. Only the verdict's accepted flag is used here.
    const commands::OkVerdict verdict = rule_(state());
    if (!verdict.accepted) {
        path_->setFocus();
        path_->selectAll();
        return;
    }
    QDialog::accept();
}

} // namespace settingsfile::ui
