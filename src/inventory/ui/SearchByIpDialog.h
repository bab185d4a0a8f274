#pragma once
// "Search Devices by IP Addresses": a list of addresses and ranges, and the pacing of range walks.

#include "inventory/TargetRules.h"
#include "platform/SettingsStore.h"
#include "resources/UserPrompt.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace inventory::ui {

class TargetListWidget;

class SearchByIpDialog final : public QDialog {
    Q_OBJECT
public:
    SearchByIpDialog(platform::SettingsStore& store, res::UserPrompt& prompt,
                     QWidget* parent = nullptr);

    // What OK decided (valid after the dialog was accepted).
    const IpDialogOutcome& outcome() const { return outcome_; }

    TargetListWidget* list() const { return list_; }
    QLineEdit* rateField() const { return rate_; }
    QPushButton* newButton() const { return new_; }
    QPushButton* deleteButton() const { return delete_; }

    void accept() override;

private:
    void UpdateButtons();

    platform::SettingsStore& store_;
    res::UserPrompt& prompt_;
    IpDialogOutcome outcome_;
    TargetListWidget* list_;
    QLineEdit* rate_;
    QPushButton* new_;
    QPushButton* delete_;
};

} // namespace inventory::ui
