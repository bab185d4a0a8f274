/*
 * Builds the SNMP settings window from a starting State and lets the user edit the name, location
 * and contact fields and the apply-to-all box. On OK, the edited State goes to the caller's rule.
 * If the rule refuses it, the window stays open with the field the rule named focused and
 * selected, so a verdict always comes before the dialog closes.
 */
#include "config/ui/SnmpSettingsDialog.h"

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

SnmpSettingsDialog::SnmpSettingsDialog(const State& start, commands::Form<State>::OkRule ok,
                                       QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), start_(start), name_(new QLineEdit(this)),
      location_(new QLineEdit(this)), contact_(new QLineEdit(this)),
      applyToAll_(new QCheckBox(T(res::kApplyToAllSelected), this)) {
    setWindowTitle(T(res::kSnmpTitle));
    auto* intro = new QLabel(QString::fromStdString(start.intro), this);
    intro->setWordWrap(true);
    name_->setText(QString::fromStdString(start.name));
    location_->setText(QString::fromStdString(start.location));
    contact_->setText(QString::fromStdString(start.contact));
    applyToAll_->setChecked(start.applyToAll);
    // The box keeps its starting tick even when it is disabled; state() ignores that tick unless
    // the start allowed apply-to-all.
    applyToAll_->setEnabled(start.applyToAllEnabled);

    auto* fields = new QFormLayout;
    fields->addRow(T(res::kSnmpNameLabel), name_);
    fields->addRow(T(res::kSnmpLocationLabel), location_);
    fields->addRow(T(res::kSnmpContactLabel), contact_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(fields);
    layout->addWidget(applyToAll_);
    layout->addWidget(inventory::ui::OkCancelButtons(this));
    setMinimumWidth(420);
}

SnmpSettingsDialog::State SnmpSettingsDialog::state() const {
    // Copying start_ first carries the fields this window does not edit, such as the intro and the
    // enable flag, through unchanged.
    State state = start_;
    state.name = name_->text().toStdString();
    state.location = location_->text().toStdString();
    state.contact = contact_->text().toStdString();
    state.applyToAll = applyToAll_->isChecked() && start_.applyToAllEnabled;
    return state;
}

void SnmpSettingsDialog::accept() {
    const commands::OkVerdict verdict = rule_(state());
    if (!verdict.accepted) {
        // A focusField other than location or contact, including none at all, falls back to the
        // name field.
        QLineEdit* field = verdict.focusField == State::kLocationField  ? location_
                           : verdict.focusField == State::kContactField ? contact_
                                                                        : name_;
        field->setFocus();
        field->selectAll();
        return;
    }
    QDialog::accept();
}

} // namespace config::ui
