#pragma once
// "Broadcast Search": the address to broadcast to, and the list of addresses kept between runs.

#include "platform/Address.h"
#include "platform/SettingsStore.h"
#include "resources/UserPrompt.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace inventory::ui {

class TargetListWidget;

class BroadcastSearchDialog final : public QDialog {
    Q_OBJECT
public:
    BroadcastSearchDialog(platform::SettingsStore& store, platform::Ipv4 current,
                          res::UserPrompt& prompt, QWidget* parent = nullptr);

    // The address chosen on OK.
    platform::Ipv4 address() const { return address_; }

    QLineEdit* addressField() const { return addressField_; }
    TargetListWidget* list() const { return list_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* deleteButton() const { return delete_; }

    void accept() override;

private:
    void UpdateButtons();

    platform::SettingsStore& store_;
    res::UserPrompt& prompt_;
    platform::Ipv4 address_;
    QLineEdit* addressField_;
    TargetListWidget* list_;
    QPushButton* add_;
    QPushButton* delete_;
};

// A field for a dotted IPv4 address: digits and dots only.
void MakeAddressField(QLineEdit* field);

} // namespace inventory::ui
